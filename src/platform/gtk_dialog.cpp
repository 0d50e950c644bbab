// The GTK 3 native file chooser behind the File menu's Open and Save As.
// GTK shares the GUI thread with GLFW: it is initialised the first time a
// dialog is needed, and each dialog runs its own modal loop.
#include "gtk_dialog.h"

#include <gtk/gtk.h>

#include <string>

namespace {

struct GtkFileDialog final : FileDialog {
    PathChoice choose_open_path() override {
        return choose(GTK_FILE_CHOOSER_ACTION_OPEN, "Open File", "Open");
    }
    PathChoice choose_save_path() override {
        return choose(GTK_FILE_CHOOSER_ACTION_SAVE, "Save File", "Save");
    }

    // Whether GTK has been set up and has a display; a failed start is
    // tried again at the next command.
    bool tried = false;
    bool ready = false;

    bool initialise() {
        if (ready) return true;
        if (!tried) {
            // GTK would otherwise switch the whole process to the user's
            // locale, and numbers drawn or parsed by the rest of the program
            // would change their decimal separator after the first dialog.
            gtk_disable_setlocale();
            tried = true;
        }
        ready = gtk_init_check(nullptr, nullptr);
        return ready;
    }

    static void pump_events() {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }

    PathChoice choose(GtkFileChooserAction action, const char* title, const char* accept) {
        if (!initialise()) {
            return {PathChoice::Outcome::Failed, "GTK could not be initialised (no display?)"};
        }
        // Made fresh for every command, so that nothing (folder, name,
        // filter) carries over from the last one.
        GtkFileChooserNative* native = gtk_file_chooser_native_new(title, nullptr, action, accept, "Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "midi file");
        gtk_file_filter_add_pattern(filter, "*.mid");
        gtk_file_chooser_add_filter(chooser, filter); // takes the floating reference
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);

        const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
        PathChoice choice{PathChoice::Outcome::Cancelled, {}};
        if (response == GTK_RESPONSE_ACCEPT) {
            // The file system's bytes, not converted: whether they are text
            // is for the command to judge.
            gchar* filename = gtk_file_chooser_get_filename(chooser);
            if (filename) {
                choice = {PathChoice::Outcome::Chosen, filename};
                g_free(filename);
            } else {
                choice = {PathChoice::Outcome::Failed, "the chosen file is not on a local file system"};
            }
        }
        // GLFW's loop does not run GTK's: without this the closed dialog
        // stays on screen until the next dialog runs. The events still due
        // to the dialog (the release of the key that closed it) are handled
        // while it exists.
        pump_events();
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
        g_object_unref(native);
        pump_events();
        return choice;
    }
};

} // namespace

std::unique_ptr<FileDialog> make_gtk_file_dialog() { return std::make_unique<GtkFileDialog>(); }
