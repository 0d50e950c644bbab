// The File menu's commands and the failure message.
#include "file_menu.h"

void file_menu_items(Velmora&, WindowHandle&, FileDialog&) {}
void message_popup(Velmora&) {}
