// Test stand-ins for the record's surroundings: an output that records the
// bytes sent, a clock the test steps, a window and a file dialog that answer
// as the test says.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "declare.h"
#include "null_output.h"
#include "platform.h"

using Message = std::vector<uint8_t>;

struct RecordingOutput final : MidiOutput {
    explicit RecordingOutput(std::shared_ptr<std::vector<Message>> log) : sent(std::move(log)) {}
    Status send_message(std::span<const uint8_t> bytes) override {
        sent->emplace_back(bytes.begin(), bytes.end());
        return Status::success();
    }
    std::shared_ptr<std::vector<Message>> sent;
};

// A sequencer with destination ports to choose from. The test changes the
// ports and the connection as it likes; every message is recorded with the
// label of the port it went to ("" while disconnected).
struct FakePorts {
    std::vector<OutputPort> ports;
    std::optional<OutputPort> connected;
    std::vector<std::pair<std::string, Message>> sent;
    std::vector<std::string> asked;      // labels of the ports connect was asked for
    std::string refusal;                 // when set, connecting fails with it
    Hearing hearing = Hearing::Likely;
};

struct FakeSequencer final : MidiOutput {
    explicit FakeSequencer(std::shared_ptr<FakePorts> s) : state(std::move(s)) {}
    Status send_message(std::span<const uint8_t> bytes) override {
        state->sent.emplace_back(state->connected ? port_label(*state->connected) : "",
                                 Message(bytes.begin(), bytes.end()));
        return Status::success();
    }
    std::vector<OutputPort> destinations() override { return state->ports; }
    std::optional<OutputPort> connected() const override { return state->connected; }
    Status connect(const OutputPort& to) override {
        state->asked.push_back(port_label(to));
        if (!state->refusal.empty()) return Status::failure(state->refusal);
        state->connected = to;
        return Status::success();
    }
    Hearing hearing() override { return state->hearing; }
    std::shared_ptr<FakePorts> state;
};


// A record with a silent output holding `note_count` notes on each of the
// channels 0..channels-1: 200 ticks long, one every 240 ticks, on keys
// cycling through four octaves; every channel has the same notes.
Velmora record_with_notes(int64_t note_count, int channels = 1);

// Selects the notes of channel 0 that start at the ticks given.
void select_at(Velmora& app, const std::vector<uint64_t>& ticks);
// A song of `events` events (record_with_notes of half as many notes on
// channel 0) with the note in the middle selected for dragging its end.
Velmora song_with_a_held_note(int64_t events);

struct ManualClock {
    ClockTime now{std::chrono::hours(1)};
    void advance(std::chrono::microseconds step) { now += step; }
    void advance_ms(double ms) {
        now += std::chrono::duration_cast<ClockTime::duration>(std::chrono::duration<double, std::milli>(ms));
    }
};

// A record with a recording output and a manual clock.
struct TestApp {
    TestApp();
    // With the monotonic clock instead, and the playback engine on a thread
    // of its own, as the program has it. The recording may be read once
    // playback has stopped.
    struct RealTime {};
    explicit TestApp(RealTime);
    std::shared_ptr<std::vector<Message>> sent = std::make_shared<std::vector<Message>>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Velmora app;

    // The messages sent since the last call.
    std::vector<Message> take_sent();
};

struct FakeWindow final : WindowHandle {
    void request_repaint() override { ++repaints; }
    void close() override { closed = true; }
    int repaints = 0;
    bool closed = false;
};

struct FakeDialog final : FileDialog {
    PathChoice choose_open_path() override { return next("open"); }
    PathChoice choose_save_path(const std::string& suggestion) override {
        suggested.push_back(suggestion);
        return next("save");
    }
    PathChoice next(const char* which);
    std::deque<PathChoice> answers; // taken front first; cancel when empty
    std::vector<std::string> asked;  // "open" or "save", in order
    std::vector<std::string> suggested; // what each save dialog proposed
    std::function<void()> while_open; // runs while the dialog is "open"
};

// The note list of a track as the note index gives it, with positions in the
// event list, to compare with the note list built from scratch.
NoteList indexed_note_list(const Velmora& app, uint64_t track);

// Event kinds by name in test failures.
inline void PrintTo(EventKind kind, std::ostream* os) {
    static constexpr const char* names[] = {"Tempo",      "NoteOn",    "NoteOff",     "ProgramChange",
                                            "Controller", "PitchBend", "KeyPressure", "ChannelPressure",
                                            "SysEx",      "Meta"};
    const auto index = static_cast<size_t>(kind);
    *os << (index < std::size(names) ? names[index] : "?");
}

// One note as the song pairs it: a note-on with a velocity and the end that
// follows it in its key and channel.
struct Note {
    uint8_t channel, key;
    uint64_t on_tick, off_tick;
    uint8_t on_velocity, off_velocity;
    EventKind off_kind;
    uint64_t on_track, off_track;
    friend auto operator<=>(const Note&, const Note&) = default;
};

// The song's notes, or the first fault of pairing or order found.
struct Pairing {
    std::multiset<Note> notes;
    std::string fault;
};

Pairing pair_up(const EventList& song);

// A song's notes as the piano roll pairs them in the lane of their key and
// channel: a note-on with a velocity and every end that follows it up to
// the next note-on. Files hold notes that nothing ends (two overlapping
// notes of a key: the second note-on comes first), notes with more than one
// end, and ends before a lane's first note-on that end nothing; these are
// kept apart from the ticks, so that a song's can be compared across edits
// and resolution changes.
struct NoteEnd {
    uint64_t tick;
    EventKind kind;
    uint8_t velocity;
    uint64_t track;
    friend auto operator<=>(const NoteEnd&, const NoteEnd&) = default;
};
struct LaneNote {
    uint8_t channel, key;
    uint64_t on_tick;
    uint8_t on_velocity;
    uint64_t on_track;
    std::vector<NoteEnd> ends;
    friend auto operator<=>(const LaneNote&, const LaneNote&) = default;
};
// An event apart from its tick: channel, key, kind, velocity, file track.
using EventIdentity = std::tuple<uint8_t, uint8_t, EventKind, uint8_t, uint64_t>;
struct LanePairing {
    std::multiset<LaneNote> notes;
    std::multiset<EventIdentity> unended;    // the note-ons of notes that nothing ends
    std::multiset<EventIdentity> extra_ends; // second and later ends, and ends of no note
    std::string fault;                       // ticks that decrease
};

// Without `notes` only the rest is gathered, which is much quicker.
LanePairing pair_by_lane(const EventList& song, bool notes = true);

// A song as text, one line per event with every field, so that comparing
// two songs shows where they part.
std::string describe(const std::vector<MidiNote>& song);

// Messages as (status, data...) for readable failures.
Message note_on(uint8_t channel, uint8_t key, uint8_t velocity);
Message note_off(uint8_t channel, uint8_t key, uint8_t velocity);
Message program_change(uint8_t channel, uint8_t program);
Message control_change(uint8_t channel, uint8_t controller, uint8_t value);
// The 2048 note-offs of mute.
std::vector<Message> mute_messages();
// All Notes Off: mute, then controllers 123 and 120 on each channel.
std::vector<Message> panic_messages();

MidiNote event(EventKind kind, uint64_t tick, uint8_t key = 0, uint8_t velocity = 0,
               uint8_t channel = 0, uint8_t program = 0, uint64_t file_track = 0);
MidiNote on(uint64_t tick, uint8_t key, uint8_t velocity = 127, uint8_t channel = 0);
MidiNote off(uint64_t tick, uint8_t key, uint8_t velocity = 0, uint8_t channel = 0);
