// The GTK 3 native file chooser behind the File menu's Open and Save As.
#pragma once

#include <memory>

#include "platform.h"

typedef struct _GtkFileFilter GtkFileFilter;

// The dialogs are made transient for, and modal to, the X11 window
// `parent_window` (0 for none), so that a window manager keeps them above it.
std::unique_ptr<FileDialog> make_gtk_file_dialog(unsigned long parent_window);

// The dialogs' one filter, "midi file": names ending in .mid in any letter
// case, since files from other systems are often named SONG.MID. Floating,
// as gtk_file_filter_new gives it.
GtkFileFilter* new_midi_file_filter();
