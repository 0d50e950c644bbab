// The File menu's commands (New, Open, Save, Save As, Quit, Keep Everything) and the message that
// tells the user why a file could not be read or written.
#pragma once

#include <string>
#include <string_view>

#include "declare.h"
#include "platform.h"

// The items of the open "File" menu; a chosen item runs its command.
void file_menu_items(Velmora& app, WindowHandle& window, FileDialog& dialog);

// The commands behind the items, for the menu and for tests.
void file_new(Velmora& app);
void file_open(Velmora& app, FileDialog& dialog);
void file_save_as(Velmora& app, FileDialog& dialog);
// Writes the song to the file last opened or saved, without a dialog; acts
// as Save As when there is none.
void file_save(Velmora& app, FileDialog& dialog);
// Quits at once when the song is as last opened or saved, and otherwise
// asks first (quit_question).
void file_quit(Velmora& app, WindowHandle& window);
// Opens the file as Open does once its dialog has answered: for a file
// given on the command line.
void file_open_path(Velmora& app, const std::string& path);
// The name Save As proposes: the song's file, or "untitled.mid".
std::string save_suggestion(const Velmora& app);
// File > Keep Everything: turns the setting on or off.
void file_keep_everything(Velmora& app);
// The notice's button: turns Keep Everything on and opens the file again,
// as one undo step.
void keep_everything_and_reopen(Velmora& app, const std::string& path);

// A modal message inside the window while `app.message` holds a failure.
void message_popup(Velmora& app);
// The modal question "Save changes before closing?" while
// `app.quit_question_open`, after any message has been read: Save (S or
// Enter) saves as File > Save does and quits once the song is saved,
// Don't Save (D) quits, Cancel (Escape) goes back to the song.
void quit_question(Velmora& app, WindowHandle& window, FileDialog& dialog);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view text);
