// Notes played on a MIDI keyboard: what the keyboard sounds through the
// output on the current track's channel (thru), the notes step entry writes
// at the playhead, and the take a recording collects and writes at Stop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "midi_note.h"
#include "song_clock.h"
#include "sounding_output.h"

struct Velmora;
using NoteId = OrderKey;

// One message played, with the moment it arrived on the playback clock.
struct PlayedMessage {
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;
    ClockTime at;

    std::span<const uint8_t> message() const { return {bytes.data(), size}; }
    bool presses() const { return size == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0; }
    bool releases() const {
        return size == 3 && ((bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0));
    }
};

// The message as the keyboard sounds it: a channel message (note, key
// pressure, controller, program, channel pressure, pitch bend) moved to
// `channel`; none for anything else, which is not passed on.
std::optional<PlayedMessage> on_channel(const PlayedMessage& played, uint8_t channel);

// Where what the keyboard plays goes: the thread that reads the keyboard
// hands each message here as it arrives. A channel message is sent on at
// once, on the current track's channel, so the keyboard sounds with the
// track's instrument (thru); a note is also kept for the GUI thread, which
// records it or enters it, and which `wake` wakes.
//
// Threads: `arrive` runs on the reading thread, the rest on the GUI thread.
// They share the channel (an atomic), the notes waiting and the figures
// (under `lock_`); the output has a lock of its own.
class KeyboardRoute {
public:
    KeyboardRoute(SoundingOutput& out, ClockSource clock) : out_(out), clock_(std::move(clock)) {}
    KeyboardRoute(const KeyboardRoute&) = delete;
    KeyboardRoute& operator=(const KeyboardRoute&) = delete;

    // Set before any message arrives; called from the reading thread.
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }
    // A message that arrived at `at` on the playback clock.
    void arrive(std::span<const uint8_t> bytes, ClockTime at);
    void set_channel(uint8_t channel) { channel_.store(channel & 0x0F, std::memory_order_relaxed); }
    // The notes that arrived since the last call, oldest first.
    std::vector<PlayedMessage> take_notes();

    // How long passing a message on took, from its arrival to the return
    // of the output's send.
    struct Figures {
        uint64_t sent = 0;
        std::chrono::nanoseconds last{0};
        std::chrono::nanoseconds largest{0};
    };
    Figures figures() const;

private:
    SoundingOutput& out_;
    ClockSource clock_;
    std::function<void()> wake_;
    std::atomic<uint8_t> channel_{0};
    mutable std::mutex lock_;
    std::vector<PlayedMessage> notes_;
    Figures figures_;
};

// A note of a take, in ticks of the song; `end` is none while it is held.
struct TakeNote {
    uint8_t key = 0;
    uint64_t start = 0;
    std::optional<uint64_t> end;
    uint8_t velocity = 0;
    uint8_t release = 0;
    friend bool operator==(const TakeNote&, const TakeNote&) = default;
};

// The notes played while recording, in the order they were pressed.
struct Take {
    std::vector<TakeNote> notes;

    // A key pressed while held (a keyboard that sends no release between
    // two presses) ends the note it held there first.
    void press(uint8_t key, uint8_t velocity, uint64_t tick);
    // A release of a key not held is passed over.
    void release(uint8_t key, uint8_t velocity, uint64_t tick);
    // Stop: the notes still held end at the tick reached.
    void end_held(uint64_t tick);

private:
    std::optional<size_t> held(uint8_t key) const;
};

// Writes the take's ended notes into the current track as one undo step,
// each as a new note would go: shortened to begin after a note of its key
// that ends inside it and to end before one that begins inside it, and
// left out where no room is left. Returns how many it wrote.
size_t write_take(Velmora& app, const Take& take);

// The Input menu's choices: a port listened to stops being listened to, any
// other is listened to as well; "None" stops them all. A failure is kept in
// `app.message`.
void choose_input(Velmora& app, const OutputPort& port);
void choose_no_input(Velmora& app);

// Once a frame, on the GUI thread: the current track's channel to thru, and
// the notes played since the last frame into the take while recording, or
// into the song while step entering and stopped.
void follow_keyboard(Velmora& app);

// The tick a note that arrived at `at` is recorded at: where the song is on
// the engine's clock at that moment, to the nearest tick.
uint64_t recorded_tick(const Velmora& app, ClockTime at);
// The take ends: notes still held end at `tick`, and it goes into the song.
void finish_take(Velmora& app, uint64_t tick);

// Control > Step Entry turns it on and off, while stopped only.
void control_step_entry(Velmora& app);
// A step still open (keys held) ends: before playback, and when step entry
// is turned off.
void end_open_step(Velmora& app);

// Step entry: what it has written, for Backspace, and the keys held.
struct StepEntry {
    bool on = false;
    std::vector<uint8_t> held;
    // The step being played: its notes go in at `step_tick`, one step long.
    bool step_open = false;
    uint64_t step_tick = 0;
    struct Step {
        uint64_t tick = 0;
        std::vector<NoteId> notes;
    };
    std::vector<Step> steps;
    // The playhead moved by a step since the view last looked; the view
    // brings it into sight.
    bool moved = false;
};

// The length of one step: a step of the snap grid, an eighth while Snap is
// off; at least a tick.
uint64_t step_ticks(const Velmora& app);
// The tick nearest the playhead (the playhead is kept in float milliseconds,
// which may fall a hair short of the tick it was put at), and the playhead
// put at a tick.
uint64_t nearest_playhead_tick(const Velmora& app);
void put_playhead(Velmora& app, uint64_t tick);

// A key pressed or released during step entry. Every key pressed writes its
// note at the step's tick; once every key is released the step ends: it is
// one undo step, and the playhead moves one step on.
void step_key(Velmora& app, uint8_t key, uint8_t velocity, bool pressed);
// Backspace during step entry: the playhead steps back and the notes the
// last step wrote are removed (one undo step); false when nothing is left.
bool step_back(Velmora& app);
