/* velmora_close_window WINDOW: asks a window to close the way a window
 * manager does when the user clicks its close button, with a WM_DELETE_WINDOW
 * client message. Under a bare X server there is no window manager to do it,
 * and destroying the window instead would not let the program end normally. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

static int x_error(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "velmora_close_window: X error: %s\n", text);
    exit(3);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: velmora_close_window WINDOW_ID\n");
        return 2;
    }
    char* end = NULL;
    const Window window = strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0') {
        fprintf(stderr, "velmora_close_window: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "velmora_close_window: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(x_error);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

    Atom* taken = NULL;
    int count = 0;
    int takes_part = 0;
    if (XGetWMProtocols(display, window, &taken, &count)) {
        for (int i = 0; i < count; ++i) takes_part |= taken[i] == delete_window;
        XFree(taken);
    }
    if (!takes_part) {
        fprintf(stderr, "velmora_close_window: window 0x%lx does not take WM_DELETE_WINDOW\n", window);
        return 4;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)delete_window;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
