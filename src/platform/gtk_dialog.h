// The GTK 3 native file chooser behind the File menu's Open and Save As.
#pragma once

#include <memory>

#include "platform.h"

std::unique_ptr<FileDialog> make_gtk_file_dialog();
