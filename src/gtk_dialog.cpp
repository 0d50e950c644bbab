// The GTK 3 native file chooser.
#include "gtk_dialog.h"

namespace {
// Both choices answer Cancelled with an empty path without showing anything, so an Open or Save
// caller gets no path to use.
struct GtkFileDialog final : FileDialog {
    PathChoice choose_open_path() override { return {PathChoice::Outcome::Cancelled, {}}; }
    PathChoice choose_save_path() override { return {PathChoice::Outcome::Cancelled, {}}; }
};
} // namespace

std::unique_ptr<FileDialog> make_gtk_file_dialog() { return std::make_unique<GtkFileDialog>(); }
