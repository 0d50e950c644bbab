// The shared types: the event record of the song, the note map of the piano
// roll, and the application record that owns every piece of state.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_list.h"
#include "history.h"
#include "midi_note.h"
#include "midi_output.h"
#include "status.h"
#include "view_state.h"

// The key preview's states, with the numbers the record has always used for
// them. Any other value acts as Idle.
enum class PreviewState : uint8_t { Start = 0, Sounding = 1, Idle = 2 };

// Which end of the selected note a drag moves, numbered as the record has
// always numbered them; any other value moves nothing.
enum class DragEdge : uint8_t { None = 0, Start = 1, End = 2 };

// One note of the current track as the piano roll sees it: canvas x of both
// ends and the positions of its events in the event list as it stood when
// the note list was built.
struct NoteMap {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t key = 0;
    uint32_t select_on = 0;
    uint32_t select_off = 0;

    friend bool operator==(const NoteMap&, const NoteMap&) = default;
};

using NoteList = std::vector<NoteMap>;

// Playback and the key preview measure time on a monotonic clock, so that
// setting the system time neither jumps nor rewinds a song. Tests step it.
using ClockTime = std::chrono::steady_clock::time_point;
using ClockSource = std::function<ClockTime()>;

// The application record: the whole state of the program.
struct Velmora {
    // The record starts with an open output. `create` opens it first and
    // makes no record when that fails; the program passes the ALSA opener.
    using OutputOpener = std::function<Outcome<std::unique_ptr<MidiOutput>>()>;
    explicit Velmora(std::unique_ptr<MidiOutput> connection,
                     ClockSource clock = [] { return std::chrono::steady_clock::now(); });
    static Outcome<Velmora> create(const OutputOpener& open_connection);

    Velmora(Velmora&&) = default;
    Velmora& operator=(Velmora&&) = default;
    Velmora(const Velmora&) = delete;
    Velmora& operator=(const Velmora&) = delete;
    ~Velmora() = default;

    // Declared first so that it is released last, after the song.
    std::unique_ptr<MidiOutput> connection;
    ClockSource clock;

    // Song and timing.
    EventList notes;
    uint32_t tempo = 375000;   // microseconds per quarter note
    uint16_t resolution = 480; // ticks per quarter note

    // Track and instruments.
    uint64_t track = 0; // 0..15, written by the Track menu only
    std::array<uint8_t, 16> track_programs{};

    // Playback.
    bool playing = false;
    uint64_t play_index = 0;
    ClockTime play_clock;
    float position_ms = 0.0f;

    // Key preview.
    PreviewState preview_state = PreviewState::Idle;
    uint64_t current_key = 0;
    uint8_t current_channel = 1;
    uint8_t current_program = 0;
    ClockTime preview_clock;
    float preview_elapsed_ms = 0.0f;

    // Editing and view state.
    int32_t selected_note = -1;
    DragEdge drag_edge = DragEdge::None;
    bool initial_scroll = true;
    bool rewind = true;
    bool tempo_window_open = false;
    bool help_window_open = false;
    // Quitting waits for the answer to "Save changes before closing?".
    bool quit_question_open = false;
    // Zoom, snap grid, other tracks and note names (View menu).
    ViewState view;

    // A drag holds the undo step it opened at the press until the release.
    bool drag_holds_step = false;

    // A failure of a file command waiting to be shown to the user; empty
    // when there is none.
    std::string message;

    // The file last opened or saved, which Save writes again; empty when
    // the song has none.
    std::string file_path;

    // The canvas asked the scroll area to move this frame; the frame loop
    // draws the next frame to let it get there.
    bool scroll_requested = false;

    // Undo and redo.
    History history;

    // Operations on the song.
    NoteList note_list(uint64_t for_track) const;
    // Returns the new note-on's key, or none when there was no room.
    std::optional<OrderKey> add_note(float start, float end);
    void cut(NoteList note_list);
    bool duplicate(const NoteList& note_list, int64_t start, int64_t end) const;
    NoteList pianoroll(uint64_t for_track, std::string_view command);
    void mute();
    Status import_midi(const std::string& path);
    Status export_midi(const std::string& path) const;
};
