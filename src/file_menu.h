// The File menu's commands (New, Open, Save As, Quit) and the message that
// tells the user why a file could not be read or written.
#pragma once

#include "declare.h"
#include "platform.h"

// The four items of the open "File" menu; a chosen item runs its command.
void file_menu_items(Velmora& app, WindowHandle& window, FileDialog& dialog);

// A modal message inside the window while `app.message` holds a failure.
void message_popup(Velmora& app);
