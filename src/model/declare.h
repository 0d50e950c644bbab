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

#include "dropped_events.h"
#include "event_list.h"
#include "history.h"
#include "keyboard_input.h"
#include "midi_input.h"
#include "midi_note.h"
#include "midi_output.h"
#include "piano_roll_editor.h"
#include "playback_engine.h"
#include "sounding_output.h"
#include "status.h"
#include "synth_launcher.h"
#include "view_state.h"

// The key preview's states, with the numbers the record has always used for
// them. Any other value acts as Idle.
enum class PreviewState : uint8_t { Start = 0, Sounding = 1, Idle = 2 };

// The button held on the piano roll or on the Tempo window's slider or
// number box, from the frame of its press to that of its release. Spent: a
// command ended what the press held before it came up (gesture.h).
enum class Held : uint8_t { None, Canvas, Tempo, Spent };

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

    // A synthesiser the program can start when none runs; none in a tool or
    // a test. Declared before the output, so that the output lets go of a
    // synthesiser the program started before that is stopped.
    std::unique_ptr<SynthLauncher> synth;
    // Declared early so that it is released late, after the song. Every
    // message goes through it, which keeps count of the keys that may sound.
    std::unique_ptr<SoundingOutput> connection;
    ClockSource clock;
    // What a MIDI keyboard plays passes here: on to the output at once, and
    // to the GUI thread for recording and step entry. Declared after the
    // output, which it sends to, and before the input, which hands it what
    // arrives, so that the input stops first.
    std::unique_ptr<KeyboardRoute> keyboard;
    // The ports listened to; none in a test or a tool, or when the
    // sequencer could not give one.
    std::unique_ptr<MidiInput> input;

    // The song: its events, timing and instruments, the file it belongs to,
    // and the undo history of its changes.
    EventList notes;
    uint32_t tempo = 375000;   // microseconds per quarter note
    uint16_t resolution = 480; // ticks per quarter note
    std::array<uint8_t, 16> track_programs{};
    // The file the song shown belongs to, which Save writes: the one it was
    // opened from or last saved as; empty when it has none. Undo and redo
    // of New and Open bring back the file of the song they bring back.
    std::string file_path;
    History history;

    // Transport: the song playing and where the playhead stands.
    bool playing = false;
    uint64_t play_index = 0;
    ClockTime play_clock;
    float position_ms = 0.0f;
    // Sends the song in time from Play on; the fields above are the GUI
    // thread's view of it, brought up to date once a frame. Declared after
    // the output it sends through, so that it stops first.
    std::unique_ptr<PlaybackEngine> engine = std::make_unique<PlaybackEngine>();
    // Control > Metronome and Control > Loop.
    bool metronome = false;
    bool loop = false;
    // Notes from a MIDI keyboard: Control > Step Entry, and the take of a
    // recording.
    StepEntry step_entry;
    std::optional<Take> take;
    // The loop's span as last worked out, and what it was worked out from.
    struct LoopCache {
        uint64_t revision = ~uint64_t{0};
        NoteSelection selection;
        uint64_t track = 0;
        uint16_t resolution = 0;
        bool keep_everything = false;
        std::optional<LoopSpan> span;
    } loop_cache;

    // Key preview: the short note a click or an instrument sounds.
    PreviewState preview_state = PreviewState::Idle;
    uint64_t current_key = 0;
    uint8_t current_channel = 1;
    uint8_t current_program = 0;
    ClockTime preview_clock;
    float preview_elapsed_ms = 0.0f;

    // Editor: the current track, the picked note and the edge a drag moves
    // (what the piano roll's text commands read), and the selection of
    // several notes, the gesture in progress and the clipboard.
    uint64_t track = 0; // 0..15, written by the Track menu only
    int32_t selected_note = -1;
    DragEdge drag_edge = DragEdge::None;
    PianoRollEditor editor;
    // Where a button is held, if anywhere (gesture.h).
    Held held = Held::None;

    // Interface: the view, the windows open, the scrolls still to make and
    // the message waiting to be shown.
    ViewState view; // zoom, snap grid, other tracks and note names
    bool initial_scroll = true;
    bool rewind = true;
    bool tempo_window_open = false;
    bool help_window_open = false;
    // Quitting waits for the answer to "Save changes before closing?".
    bool quit_question_open = false;
    // A failure of a file command waiting to be shown to the user; empty
    // when there is none.
    std::string message;

    // The notice that nothing will be heard, hidden by the user for as long
    // as what it says stays true; none while it may show.
    std::optional<Hearing> notice_hidden;
    // The canvas asked the scroll area to move this frame; the frame loop
    // draws the next frame to let it get there.
    bool scroll_requested = false;

    // File > Keep Everything: Open keeps every event of a file and Save
    // writes every event of the song, and playback and the grid follow the
    // song's tempo changes and time signatures. A setting of the program, not
    // of the song: undo leaves it as it is.
    bool keep_everything = false;
    // What the last Open passed over, and the file it read while the notice
    // that tells so is shown (empty when it is not).
    DroppedEvents dropped;
    std::string dropped_notice_path;

    // Operations on the song.
    NoteList note_list(uint64_t for_track) const;
    // Returns the new note-on's key, or none when there was no room.
    std::optional<OrderKey> add_note(float start, float end);
    void cut(NoteList note_list);
    bool duplicate(const NoteList& note_list, int64_t start, int64_t end) const;
    NoteList pianoroll(uint64_t for_track, std::string_view command);
    // Silences every key of every channel: 2048 Note Offs, whatever sounds.
    void mute();
    Status import_midi(const std::string& path);
    Status export_midi(const std::string& path) const;
};
