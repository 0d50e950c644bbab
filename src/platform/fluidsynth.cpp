// Starting and stopping a FluidSynth process for the user. It is started
// with an argument list, never through a shell, so that nothing in a path
// or the environment can change what runs; its standard input is a pipe
// the program keeps open, since FluidSynth's interactive shell ends it when
// its input ends (and so it also ends should the program crash); what it
// prints is thrown away. Its port is known by the process id that
// FluidSynth puts into its client's name, "FLUID Synth (PID)".
//
// The audio drivers are tried in turn, as ./run.sh tries them: the sound
// server when the session has one (PipeWire serves the PulseAudio protocol
// too), then ALSA. A FluidSynth whose audio output fails ends right after
// its MIDI port has appeared, so a started one counts as up only once it has
// outlived its port's appearance by a moment.
#include "fluidsynth.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a started FluidSynth may take to show its port (loading a large
// sound font takes a while), and how long it must outlive that.
constexpr auto port_wait = std::chrono::seconds(10);
constexpr auto outlive = std::chrono::seconds(2);
// How long the program waits for FluidSynth to end after asking it to.
constexpr auto stop_wait = std::chrono::seconds(3);

constexpr const char* program = "fluidsynth";
// General MIDI sound fonts by the names Debian's packages give them under a
// data directory: the system's choice among those installed, then
// FluidSynth's own.
constexpr const char* soundfont_names[] = {"sounds/sf2/default-GM.sf2", "sounds/sf2/FluidR3_GM.sf2"};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t colon = text.find(':', from);
        const std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (!part.empty()) parts.push_back(part);
        if (colon == std::string::npos) return parts;
        from = colon + 1;
    }
}

std::string environment(const char* name, const char* otherwise = "") {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : otherwise;
}

bool executable_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Whether posix_spawnp will find the program on PATH.
bool installed_on_path(const std::string& name) {
    for (std::string path : split(environment("PATH", "/usr/local/bin:/usr/bin:/bin"))) {
        path += "/";
        path += name;
        if (executable_file(path)) return true;
    }
    return false;
}

// The first General MIDI sound font found in the data directories.
std::optional<std::string> find_soundfont() {
    for (const std::string& folder : split(environment("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
        for (const char* name : soundfont_names) {
            const std::string path = folder + "/" + name;
            if (access(path.c_str(), R_OK) == 0) return path;
        }
    }
    return std::nullopt;
}

bool is_socket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::vector<std::string> audio_drivers() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    const bool sound_server =
        !environment("PULSE_SERVER").empty() || (!runtime.empty() && is_socket(runtime + "/pulse/native"));
    if (sound_server) return {"pulseaudio", "alsa"};
    return {"alsa"};
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

class FluidSynthLauncher final : public SynthLauncher {
public:
    FluidSynthLauncher() = default;
    FluidSynthLauncher(const FluidSynthLauncher&) = delete;
    FluidSynthLauncher& operator=(const FluidSynthLauncher&) = delete;
    ~FluidSynthLauncher() override { stop(); }

    bool installed() override { return installed_on_path(program) && find_soundfont(); }

    Status start() override {
        if (starting()) return Status::success();
        // One started before that has lost its port, or ended.
        stop();
        const std::optional<std::string> soundfont = find_soundfont();
        if (!soundfont) return Status::failure("no General MIDI sound font is installed (fluid-soundfont-gm)");
        soundfont_ = *soundfont;
        drivers_ = audio_drivers();
        next_driver_ = 0;
        return spawn_next();
    }

    bool starting() const override { return phase_ == Phase::AwaitingPort || phase_ == Phase::Outliving; }

    SynthProgress look_after(const std::function<std::vector<OutputPort>()>& destinations) override {
        SynthProgress progress;
        if (child_ < 0) return progress;
        const bool ended = reap();
        const Clock::time_point now = Clock::now();
        if (!starting()) {
            if (ended) phase_ = Phase::Idle;
            return progress;
        }
        const bool timed_out = phase_ == Phase::AwaitingPort && now >= deadline_;
        if (ended || timed_out) {
            stop();
            if (next_driver_ < drivers_.size()) {
                if (Status spawned = spawn_next(); !spawned.ok()) progress.failure = spawned.message();
                return progress;
            }
            if (timed_out) {
                progress.failure = "FluidSynth did not show its MIDI port within 10 seconds.";
            } else {
                progress.failure = "FluidSynth ended as it started, with every audio output tried (";
                progress.failure += joined(drivers_);
                progress.failure += ").\nRun fluidsynth in a terminal to see why.";
            }
            return progress;
        }
        if (phase_ == Phase::AwaitingPort) {
            // Built piece by piece, as the texts here are: GCC 12 warns of
            // an overlapping copy in "(" + string.
            std::string mark = "(";
            mark += std::to_string(child_);
            mark += ')';
            for (const OutputPort& port : destinations()) {
                if (port.client_name.ends_with(mark)) {
                    phase_ = Phase::Outliving;
                    deadline_ = now + outlive;
                    progress.port = port;
                    return progress;
                }
            }
        } else if (now >= deadline_) {
            phase_ = Phase::Running;
        }
        return progress;
    }

private:
    enum class Phase { Idle, AwaitingPort, Outliving, Running };

    // Starts FluidSynth with the next audio driver.
    Status spawn_next() {
        const std::string driver = drivers_[next_driver_++];
        int input[2] = {-1, -1};
        if (pipe2(input, O_CLOEXEC) != 0) {
            return Status::failure(std::string("could not make its input (") + std::strerror(errno) + ")");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // Nothing of the program's (the sequencer, the display) stays open in it.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Signals the program ignores (SIGXFSZ) or blocks are not passed on.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> arguments = {program, "-a", driver, "-m", "alsa_seq", "-g", "0.6", soundfont_};
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int err = posix_spawnp(&pid, program, &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(input[0]);
        if (err != 0) {
            close(input[1]);
            phase_ = Phase::Idle;
            return Status::failure(std::string("could not run fluidsynth (") + std::strerror(err) + ")");
        }
        child_ = pid;
        input_ = input[1];
        phase_ = Phase::AwaitingPort;
        deadline_ = Clock::now() + port_wait;
        return Status::success();
    }

    // Whether the process has ended; it is reaped then.
    bool reap() {
        if (child_ < 0) return true;
        int status = 0;
        const pid_t got = waitpid(child_, &status, WNOHANG);
        if (got == 0 || (got < 0 && errno == EINTR)) return false;
        child_ = -1;
        close_input();
        return true;
    }

    // Asks the process to end, waits a while, then ends it.
    void stop() {
        if (child_ > 0) {
            kill(child_, SIGTERM);
            const Clock::time_point until = Clock::now() + stop_wait;
            while (!reap() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (child_ > 0) {
                kill(child_, SIGKILL);
                while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
                }
                child_ = -1;
            }
        }
        close_input();
        phase_ = Phase::Idle;
    }

    void close_input() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }

    pid_t child_ = -1;
    int input_ = -1; // the write end of its standard input, never written
    Phase phase_ = Phase::Idle;
    Clock::time_point deadline_;
    std::string soundfont_;
    std::vector<std::string> drivers_;
    size_t next_driver_ = 0;
};

} // namespace

std::unique_ptr<SynthLauncher> make_fluidsynth_launcher() { return std::make_unique<FluidSynthLauncher>(); }
