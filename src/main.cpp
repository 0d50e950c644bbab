// The entry point: reads the command line, opens the window on GLFW with
// OpenGL 3, creates the application record and runs the frame loop until the
// window closes.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alsa_input.h"
#include "alsa_output.h"
#include "appgui.h"
#include "desktop_notice.h"
#include "fluidsynth.h"
#include "input_queue.h"
#include "memory_policy.h"
#include "declare.h"
#include "file_menu.h"
#include "gtk_dialog.h"
#include "output_choice.h"
#include "playback.h"
#include "playback_thread.h"
#include "port_watcher.h"
#include "window_icon.h"

// Last: Xlib's macros (Status, Bool, None) would clash with names above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace {

constexpr int initial_width = 1024;
constexpr int initial_height = 768;
constexpr int max_width = 1920;
constexpr int max_height = 1080;
// While frames are requested one after the other (a song playing), they are
// paced to this rate instead of spinning as fast as the renderer allows.
constexpr double paced_frame_seconds = 1.0 / 60.0;
// ImGui needs a few frames after an input event to settle (a menu opened by a
// click shows its popup on the following frame).
constexpr int frames_after_input = 3;
// While a synthesiser the program started comes up, it is looked after this
// often even without input.
constexpr double synth_check_seconds = 0.1;

struct LoopState {
    int input_events = 0;
    InputQueue input;
    ImVec2 pointer_at{-FLT_MAX, -FLT_MAX}; // as the last pointer event left it
    bool close_asked = false;              // by the window manager, not yet answered
};

LoopState& loop_state(GLFWwindow* window) { return *static_cast<LoopState*>(glfwGetWindowUserPointer(window)); }

void count_input(GLFWwindow* window) { loop_state(window).input_events++; }

void queue_input(GLFWwindow* window, const InputEvent& event) {
    count_input(window);
    loop_state(window).input.push(event);
}

ImVec2 cursor_of(GLFWwindow* window) {
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    return ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void watch_input(GLFWwindow* window, LoopState& state) {
    glfwSetWindowUserPointer(window, &state);
    // Installed before ImGui's own callbacks, which chain to these. Pointer
    // events are queued with the position they happened at.
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        InputEvent event;
        event.position = ImVec2(static_cast<float>(x), static_cast<float>(y));
        loop_state(w).pointer_at = event.position;
        queue_input(w, event);
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        // Where the last move put the pointer: asking the window system now
        // would tell where the pointer is by the time this is handled.
        InputEvent event;
        event.kind = InputEvent::Kind::Button;
        event.position = loop_state(w).pointer_at;
        event.button = button;
        event.down = action == GLFW_PRESS;
        queue_input(w, event);
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { count_input(w); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        if (action == GLFW_REPEAT || key < 0) {
            count_input(w);
            return;
        }
        // The modifiers as they stand once this key has changed: X11 reports
        // them as they stood before.
        const bool down = action == GLFW_PRESS;
        const auto held = [&](int mod, int left, int right) {
            if (key == left || key == right) return down;
            return (mods & mod) != 0;
        };
        InputEvent event;
        event.kind = InputEvent::Kind::Key;
        event.button = key;
        event.down = down;
        event.ctrl = held(GLFW_MOD_CONTROL, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
        event.shift = held(GLFW_MOD_SHIFT, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
        event.alt = held(GLFW_MOD_ALT, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
        event.super = held(GLFW_MOD_SUPER, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
        queue_input(w, event);
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { count_input(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        if (entered) {
            InputEvent event;
            event.position = cursor_of(w);
            loop_state(w).pointer_at = event.position;
            queue_input(w, event);
        } else {
            InputEvent event;
            event.kind = InputEvent::Kind::Leave;
            queue_input(w, event);
        }
    });
    // The window manager's close is a Quit: the window stays open until
    // the question about unsaved changes, if any, has been answered.
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        loop_state(w).close_asked = true;
        count_input(w);
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { count_input(w); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { count_input(w); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { count_input(w); });
}

struct GlfwWindowHandle final : WindowHandle {
    explicit GlfwWindowHandle(GLFWwindow* w) : window(w) {}
    void request_repaint() override { repaint = true; }
    void close() override { glfwSetWindowShouldClose(window, GLFW_TRUE); }
    GLFWwindow* window;
    bool repaint = false;
};

int fail_toolkit() {
    const char* description = nullptr;
    glfwGetError(&description);
    std::fprintf(stderr, "Error: %s\n", description ? description : "unknown GLFW error");
    glfwTerminate();
    return 1;
}

// 1024 x 768, reduced in each dimension to the largest monitor.
void initial_size(int& width, int& height) {
    int monitor_count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&monitor_count);
    int largest_w = 0;
    int largest_h = 0;
    for (int i = 0; i < monitor_count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode && static_cast<long>(mode->width) * mode->height >
                        static_cast<long>(largest_w) * largest_h) {
            largest_w = mode->width;
            largest_h = mode->height;
        }
    }
    width = initial_width;
    height = initial_height;
    if (largest_w > 0) width = std::min(width, largest_w);
    if (largest_h > 0) height = std::min(height, largest_h);
}

constexpr const char* USAGE = "usage: velmora [FILE]\n"
                              "       velmora --help | --version\n";

constexpr const char* HELP = "A piano-roll MIDI sequencer. Opens FILE, a Standard MIDI File, when one is\n"
                             "given, and plays through the first ALSA sequencer port that takes MIDI.\n"
                             "\n"
                             "  --help     print this help\n"
                             "  --version  print the version\n"
                             "\n"
                             "Exit status: 0 when the window is closed, 1 when the window cannot be\n"
                             "opened, 2 on a usage error or when the MIDI output cannot be opened.\n";

// What the command line asks for: the window, with the song of a file or an
// empty one, or only a text.
struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string file; // to open at start; empty for none
};

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && argc == 2 && arg == "--help") {
            line.action = CommandLine::Action::Help;
        } else if (!options_end && argc == 2 && arg == "--version") {
            line.action = CommandLine::Action::Version;
        } else if ((!options_end && arg.starts_with('-')) || !line.file.empty() || arg.empty()) {
            return CommandLine{CommandLine::Action::Usage, {}};
        } else {
            line.file = arg;
        }
    }
    return line;
}

// The texts of the command line, printed before MIDI or the display is
// touched; returns the exit status, or nothing when the program runs.
std::optional<int> answer_command_line(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
        std::fputs(USAGE, stdout);
        std::fputs("\n", stdout);
        std::fputs(HELP, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("velmora %s\n", VELMORA_VERSION);
        return 0;
    case CommandLine::Action::Usage:
        std::fputs(USAGE, stderr);
        return 2;
    }
    return 2;
}

// The file given on the command line, opened as File > Open would; a
// failure is shown in the window over an empty song. The path is kept
// whole, so that Save As proposes the file's own folder.
void open_at_start(Velmora& app, const std::string& file) {
    if (file.empty()) return;
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(file, error);
    file_open_path(app, error ? file : whole.string());
}

// The icon the desktop shows for the window, from the packaged images.
void set_window_icon(GLFWwindow* window) {
    std::vector<IconImage> images = window_icon_images();
    std::vector<GLFWimage> glfw_images;
    glfw_images.reserve(images.size());
    for (IconImage& image : images) glfw_images.push_back({image.width, image.height, image.rgba.data()});
    if (!glfw_images.empty()) glfwSetWindowIcon(window, static_cast<int>(glfw_images.size()), glfw_images.data());
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine command_line = read_command_line(argc, argv);
    if (const std::optional<int> status = answer_command_line(command_line)) return *status;
    keep_freed_memory();
    // A file size limit then makes a save fail with its message, instead of
    // ending the program with the song unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!glfwInit()) return fail_toolkit();

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    int width = 0;
    int height = 0;
    initial_size(width, height);
    GLFWwindow* window = glfwCreateWindow(width, height, "Velmora", nullptr, nullptr);
    if (!window) return fail_toolkit();
    glfwSetWindowSizeLimits(window, GLFW_DONT_CARE, GLFW_DONT_CARE, max_width, max_height);
    set_window_icon(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    std::shared_ptr<SequencerClient> client;
    auto created = Velmora::create(
        [&client] { return open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME, &client); });
    if (!created.ok()) {
        std::fprintf(stderr, "could not open the MIDI output: %s\n", created.message().c_str());
        glfwDestroyWindow(window);
        glfwTerminate();
        // Started from the desktop's menu, nobody sees standard error.
        const std::string advice = opening_advice(created.message());
        notify_desktop("Velmora could not start",
                       "Could not open the MIDI output: " + created.message() + (advice.empty() ? "" : "\n" + advice));
        return 2;
    }
    Velmora app = std::move(created.value());
    // The song is sent in time by a thread of its own while it plays.
    app.engine = std::make_unique<PlaybackEngine>(start_playback_thread);
    app.synth = make_fluidsynth_launcher();
    // The watcher's thread wakes the event wait when ports come or go; the
    // announcements are followed here, on this thread.
    std::unique_ptr<PortWatcher> watcher;
    if (auto watching = watch_sequencer_ports([] { glfwPostEmptyEvent(); }); watching.ok()) {
        watcher = std::move(watching.value());
    } else {
        app.message = "Synthesisers that start or stop from now on will not be followed:\n" + watching.message();
    }
    // The keyboard's reading thread sends thru itself and wakes the event
    // wait for the notes that recording and step entry take.
    app.keyboard->set_wake([] { glfwPostEmptyEvent(); });
    if (auto opened = open_sequencer_input(std::move(client), *app.keyboard); opened.ok()) {
        app.input = std::move(opened.value());
    } else {
        app.message += (app.message.empty() ? "" : "\n\n") +
                       ("MIDI keyboards cannot be listened to:\n" + opened.message());
    }

    LoopState loop;
    watch_input(window, loop);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // nothing is kept between runs
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    GlfwWindowHandle handle(window);
    auto dialog = make_gtk_file_dialog(glfwGetX11Window(window));
    open_at_start(app, command_line.file);
    int frames_owed = frames_after_input;
    bool shown = false;
    auto last_frame = std::chrono::steady_clock::now();

    while (!glfwWindowShouldClose(window)) {
        if (handle.repaint) {
            const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - last_frame).count();
            if (since < paced_frame_seconds) {
                glfwWaitEventsTimeout(paced_frame_seconds - since);
            } else {
                glfwPollEvents();
            }
        } else if (frames_owed > 0) {
            glfwPollEvents();
        } else if (app.synth->starting()) {
            glfwWaitEventsTimeout(synth_check_seconds);
        } else {
            glfwWaitEvents(); // nothing to do until input arrives
        }
        if (loop.input_events > 0) {
            loop.input_events = 0;
            frames_owed = frames_after_input;
        }
        if (watcher) {
            for (const PortAnnouncement& announcement : watcher->take()) {
                app.connection->take_announcement(announcement);
                if (app.input) app.input->take_announcement(announcement);
            }
        }
        follow_started_synth(app);
        if (loop.close_asked) {
            loop.close_asked = false;
            file_quit(app, handle);
        }
        if (glfwWindowShouldClose(window)) break;
        handle.repaint = false;
        last_frame = std::chrono::steady_clock::now();

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // The backend has just read the live pointer and keys; the queued
        // events say how they changed, one change a frame.
        if (loop.input.feed(ImGui::GetIO())) frames_owed = frames_after_input;
        ImGui::NewFrame();
        update(app, handle, *dialog);
        ImGui::Render();
        int fb_w = 0;
        int fb_h = 0;
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        glViewport(0, 0, fb_w, fb_h);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        if (!shown) {
            glfwShowWindow(window);
            shown = true;
        }
        if (frames_owed > 0) --frames_owed;
        // A scroll request is applied when the scroll area is laid out on
        // the next frame, which is drawn for it as for an animation.
        if (app.scroll_requested) handle.request_repaint();
    }

    // Before GLFW, which their threads wake, is gone.
    watcher.reset();
    app.input.reset();
    // Notes still sounding would otherwise go on after the program has ended.
    stop_playback(app);

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
