// The GTK 3 native file chooser behind the File menu's Open and Save As.
// GTK shares the GUI thread with GLFW: it is initialised the first time a
// dialog is needed, and each dialog runs its own modal loop.
#include "gtk_dialog.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <string>

GtkFileFilter* new_midi_file_filter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "midi file");
    gtk_file_filter_add_pattern(filter, "*.[Mm][Ii][Dd]");
    return filter;
}

namespace {

struct GtkFileDialog final : FileDialog {
    explicit GtkFileDialog(unsigned long main_window) : main_window_id(main_window) {}
    ~GtkFileDialog() override {
        if (main_window_handle != nullptr) g_object_unref(main_window_handle);
    }
    GtkFileDialog(const GtkFileDialog&) = delete;
    GtkFileDialog& operator=(const GtkFileDialog&) = delete;

    PathChoice choose_open_path() override {
        return choose(GTK_FILE_CHOOSER_ACTION_OPEN, "Open File", "Open", {});
    }
    PathChoice choose_save_path(const std::string& suggestion) override {
        return choose(GTK_FILE_CHOOSER_ACTION_SAVE, "Save File", "Save", suggestion);
    }

    // Whether GTK has been set up and has a display; a failed start is
    // tried again at the next command.
    bool tried = false;
    bool ready = false;
    // The main window: its X11 id, and GDK's handle of it once a dialog has
    // needed it. GDK keeps no reference of its own to a transient parent,
    // so the handle lives as long as this object.
    unsigned long main_window_id;
    GdkWindow* main_window_handle = nullptr;

    bool initialise() {
        if (ready) return true;
        if (!tried) {
            // GTK would otherwise switch the whole process to the user's
            // locale, and numbers drawn or parsed by the rest of the program
            // would change their decimal separator after the first dialog.
            gtk_disable_setlocale();
            // The main window is an X11 window; a dialog can only be its
            // transient on the same display.
            if (main_window_id != 0) gdk_set_allowed_backends("x11");
            tried = true;
        }
        ready = gtk_init_check(nullptr, nullptr);
        if (ready) gdk_event_handler_set(realize_focus_then_handle, nullptr, nullptr);
        return ready;
    }

    // The chooser shows its location field (on Ctrl+L, or when a path is
    // typed) and gives it the keyboard at once, but realizes it only when
    // the window is next laid out. A key event that arrives in between (the
    // release of the L, a character typed at once) is passed to a widget
    // that is not realized: GTK refuses it with a critical warning on
    // standard error, and a typed character is lost. The field is realized
    // before the event is handled, as it would be a moment later.
    static void realize_focus_then_handle(GdkEvent* event, gpointer) {
        if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
            GtkWidget* target = gtk_get_event_widget(event);
            GtkWidget* toplevel = target != nullptr ? gtk_widget_get_toplevel(target) : nullptr;
            if (toplevel != nullptr && GTK_IS_WINDOW(toplevel) && gtk_widget_get_realized(toplevel)) {
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
                if (focus != nullptr && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
            }
        }
        gtk_main_do_event(event);
    }

    // Without a desktop portal the native chooser is a GtkFileChooserDialog
    // of this process, made along with the native object. It becomes the
    // main window's transient once it is realized, before it is mapped, so
    // that a window manager keeps it above the main window from the start
    // and cannot raise the (frozen) main window over it.
    void make_transient() {
        GdkDisplay* display = gdk_display_get_default();
        if (main_window_id == 0 || !GDK_IS_X11_DISPLAY(display)) return;
        if (main_window_handle == nullptr) {
            main_window_handle = gdk_x11_window_foreign_new_for_display(display, main_window_id);
            if (main_window_handle == nullptr) return;
        }
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item != nullptr; item = item->next) {
            auto* window = static_cast<GtkWidget*>(item->data);
            if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || gtk_widget_get_realized(window)) continue;
            // Disconnected by GObject when the handle goes.
            g_signal_connect_object(window, "realize", G_CALLBACK(set_transient_for), main_window_handle,
                                    G_CONNECT_AFTER);
        }
        g_list_free(toplevels);
    }

    static void set_transient_for(GtkWidget* dialog, gpointer main_window) {
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), static_cast<GdkWindow*>(main_window));
    }

    static void pump_events() {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }

    // A whole path opens the dialog in its folder with its name filled in;
    // a bare name fills in the name in the chooser's own folder.
    static void suggest(GtkFileChooser* chooser, const std::string& suggestion) {
        if (suggestion.empty()) return;
        gchar* name = g_path_get_basename(suggestion.c_str());
        if (suggestion.find('/') != std::string::npos) {
            gchar* folder = g_path_get_dirname(suggestion.c_str());
            gtk_file_chooser_set_current_folder(chooser, folder);
            g_free(folder);
        }
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(name);
    }

    PathChoice choose(GtkFileChooserAction action, const char* title, const char* accept,
                      const std::string& suggestion) {
        if (!initialise()) {
            return {PathChoice::Outcome::Failed, "GTK could not be initialised (no display?)"};
        }
        // Made fresh for every command, so that nothing (folder, name,
        // filter) carries over from the last one.
        GtkFileChooserNative* native = gtk_file_chooser_native_new(title, nullptr, action, accept, "Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_add_filter(chooser, new_midi_file_filter()); // takes the floating reference
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            suggest(chooser, suggestion);
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        make_transient();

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

std::unique_ptr<FileDialog> make_gtk_file_dialog(unsigned long parent_window) {
    return std::make_unique<GtkFileDialog>(parent_window);
}
