// The piano roll's editor: which notes are selected, the gesture in progress,
// the clipboard, and the typed operations that edit one note or many at once.
// The canvas turns the pointer into calls of these; the keys and the Edit
// menu call them directly; `pianoroll` and its text commands sit on top.
//
// A note is named by its note-on's order key, which stays the same while
// other events come and go and comes back with the note on undo and redo, so
// a selection outlives every edit that does not remove its notes. A note is
// its note-on and every end that follows it in its key and channel up to the
// next note-on (files often end a note twice): an edit takes away exactly
// those events and puts them back changed, each keeping its velocity, file
// track and kind.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "midi_note.h"

struct Velmora;
struct IndexedNote;

using NoteId = OrderKey;

// Which end of the selected note a drag moves, numbered as the record has
// always numbered them; any other value moves nothing.
enum class DragEdge : uint8_t { None = 0, Start = 1, End = 2 };

// The selected notes of one channel, by their note-ons, and the one the user
// picked last (the note the record's `selected_note` index names).
struct NoteSelection {
    uint8_t channel = 0;
    std::vector<NoteId> ids; // sorted, each once
    std::optional<NoteId> primary;

    bool empty() const { return ids.empty(); }
    bool contains(NoteId id) const;
    // Replaces the notes; `ids` in any order.
    void assign(uint8_t on_channel, std::vector<NoteId> notes);
    friend bool operator==(const NoteSelection&, const NoteSelection&) = default;
};

// One note with all of its events, as an edit takes it away and puts it back.
struct NoteEvents {
    MidiNote on;
    std::vector<MidiNote> ends; // in list order; none while nothing ended it
    uint64_t start() const { return on.tick; }
    uint64_t end() const { return ends.empty() ? on.tick : ends.back().tick; }
    friend bool operator==(const NoteEvents&, const NoteEvents&) = default;
};

// The gesture in progress, from the press that began it to the release.
namespace gesture {
struct Idle {};
// A note's start or end dragged (every selected note's, for a selection of
// several); the note under the press is held until the release.
struct Edge {
    NoteId held;
    bool group = false;
    // Without snapping, the movement below a whole tick carried to the next
    // frame; with snapping, where every movement since the press has taken
    // the held edge.
    double carried = 0.0;
    bool snaps = false;
};
// The selected notes moved whole, in time and key (Shift+drag).
struct Move {
    NoteId held;
    uint64_t press_tick = 0; // the held note's start at the press
    uint8_t press_key = 0;
    double moved_ticks = 0.0; // every movement since the press
    int64_t applied_ticks = 0; // what the notes have been moved by so far
    int applied_keys = 0;
    bool snaps = false;
    // A Shift+press on a selected note that ends without moving takes it
    // out of the selection.
    bool deselect_on_click = false;
};
// A rectangle drawn over the grid: the notes it touches are selected (added
// to the selection there was, with Shift).
struct Rectangle {
    uint64_t from_tick = 0;
    uint64_t to_tick = 0;
    uint8_t from_key = 0;
    uint8_t to_key = 0;
    bool adding = false;
    std::vector<NoteId> before;
};
// Velocities set in the lane: a stem dragged up or down (every selected
// note's by the same amount, when the stem is a selected note's), or with
// Ctrl a line drawn across the lane. `original` holds the velocity each note
// changed so far had at the press.
struct Velocity {
    std::vector<NoteId> notes; // the stem's note, or the selection (a stem drag)
    bool line = false;
    uint64_t from_tick = 0;
    double from_velocity = 0.0;
    std::vector<std::pair<NoteId, uint8_t>> original; // sorted by note
};
// A command ended the drag while the button was still held: the rest of the
// press does nothing, and its release is no click.
struct Ended {};
} // namespace gesture

using Gesture =
    std::variant<gesture::Idle, gesture::Edge, gesture::Move, gesture::Rectangle, gesture::Velocity, gesture::Ended>;

struct PianoRollEditor {
    NoteSelection selection;
    Gesture gesture;
    // Copied notes, their ticks counted from the earliest start; kept through
    // New and Open until the program ends.
    std::vector<NoteEvents> clipboard;
    // The gesture holds the undo step it opened at the press until release.
    bool holds_step = false;
    // The velocity a right click writes: the one last set in the lane or by
    // the keys.
    uint8_t last_velocity = 127;
};

// The channel of the current track, which the editor edits.
uint8_t track_channel(const Velmora& app);
// The notes the selection commands act on, on the current track: the
// selected notes, or without a selection the note `selected_note` names.
std::vector<NoteId> selected_ids(const Velmora& app);
// Makes `selected_note` name the picked note again after an edit.
void sync_selected_note(Velmora& app);

// Selection.
void select_only(Velmora& app, NoteId id);
void toggle_selected(Velmora& app, NoteId id);
void select_all(Velmora& app);
void clear_selection(Velmora& app);

// Group edits of the selected notes of the current track, each one undo
// step that brings the selection back. A change that would make a note
// overlap another note of its key and channel (sharing more than a tick with
// it), leave the song's range or empty a note is refused whole: nothing
// changes, and they answer false.
bool move_selection(Velmora& app, int64_t ticks, int keys);
bool resize_selection(Velmora& app, bool start_edge, int64_t ticks);
bool delete_selection(Velmora& app);
void copy_selection(Velmora& app);
bool cut_selection(Velmora& app);
// At the playhead (the snap point at or before it while snapping), on the
// current track's channel; the pasted notes become the selection.
bool paste_clipboard(Velmora& app);
// A copy right after the selection, by its length rounded up to whole beats.
bool duplicate_selection(Velmora& app);
// The starts of the selected notes (every note of the track without a
// selection) to the nearest point of the snap grid, or of a 1/16 grid while
// snapping is off; lengths kept.
bool quantize_selection(Velmora& app);
// The velocities of the selected notes changed by `by`, held to 1..127, as
// one undo step; false when none changed.
bool change_velocities(Velmora& app, int by);

// Gestures. A press on a note of the current track (with the half it is on)
// or on the grid, the frames of the drag, and the release; `end_gesture`
// is what every command does first while a button is held.
void press_note(Velmora& app, const IndexedNote& note, DragEdge edge, bool shift, bool snapping);
void begin_rectangle(Velmora& app, uint64_t tick, uint8_t key, bool adding);
void drag_rectangle(Velmora& app, uint64_t tick, uint8_t key);
// A frame of an edge drag: the frame's movement in ticks (fractions carried)
// and the key under the pointer; snapping takes the held edge to the grid.
void drag_edge_by(Velmora& app, double ticks, std::optional<uint8_t> pointer_key);
// A frame of a whole-note move: the movement in ticks since the last frame
// and the key under the pointer.
void drag_move_by(Velmora& app, double ticks, std::optional<uint8_t> pointer_key);
// The release: closes the gesture's undo step. True when it was a press
// that the release should still treat as a click.
bool release_gesture(Velmora& app);
// The velocity lane: a press on the stem of `note`, or with `line` anywhere
// on the lane, at `tick` and the `velocity` the pointer's height stands for;
// then each frame where the pointer is. A stem's notes change by what the
// pointer has moved since the press (1..127, fractions kept); a line sets the
// notes starting under it to its height there.
void press_velocity(Velmora& app, std::optional<NoteId> note, bool line, uint64_t tick, double velocity);
void drag_velocity(Velmora& app, uint64_t tick, double velocity);
void end_gesture(Velmora& app);
bool gesture_active(const Velmora& app);
