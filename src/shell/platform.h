// What the GUI code needs of the native window and the file dialogs. The
// program implements them with GLFW and GTK; tests answer them directly, so
// whole frames run without a window.
#pragma once

#include <string>

struct WindowHandle {
    virtual ~WindowHandle() = default;
    // Ask for another frame to be drawn even if no input arrives.
    virtual void request_repaint() = 0;
    // Close the window after the current frame; the program then ends.
    virtual void close() = 0;
    // The key index (into ImGui's KeysDown) of a letter, digit or sign key,
    // given as its character (letters upper case). The GLFW window indexes
    // these keys by their ASCII codes, which is the default.
    virtual int key_code(char printable) const { return static_cast<unsigned char>(printable); }
};

// The user's answer to a file dialog.
struct PathChoice {
    enum class Outcome { Chosen, Cancelled, Failed };
    Outcome outcome = Outcome::Cancelled;
    // The chosen path as the file system gives it (not necessarily UTF-8),
    // or the reason the dialog could not be shown.
    std::string text;
};

struct FileDialog {
    virtual ~FileDialog() = default;
    virtual PathChoice choose_open_path() = 0;
    // `suggestion` is the path the dialog proposes: a whole path puts the
    // dialog in its folder with its name filled in, a bare name only fills
    // in the name.
    virtual PathChoice choose_save_path(const std::string& suggestion) = 0;
};
