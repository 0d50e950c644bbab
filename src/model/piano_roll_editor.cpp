// The piano roll's editor: the selection, the gestures, the clipboard and the
// group edits.
//
// A group edit gathers the notes it changes with all of their events, works
// out each note's new events, checks the result against the other notes of
// the channel and then swaps the events in one batch. Ends go in as the first
// events of their ticks and note-ons as the last, so that a note that ends
// where another of its key begins closes before the other opens, and no
// event the edit did not touch changes its place.
#include "piano_roll_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "canvas_units.h"
#include "convert.h"
#include "declare.h"
#include "editing.h"
#include "playback.h"

bool NoteSelection::contains(NoteId id) const { return std::binary_search(ids.begin(), ids.end(), id); }

void NoteSelection::assign(uint8_t on_channel, std::vector<NoteId> notes) {
    channel = on_channel;
    if (!std::is_sorted(notes.begin(), notes.end())) std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    ids = std::move(notes);
    if (primary && !contains(*primary)) primary.reset();
}

uint8_t track_channel(const Velmora& app) { return static_cast<uint8_t>(app.track & 0x0F); }

namespace {

// Notes side by side with all of their events: note i is events[first[i]]
// (its note-on) and the ends after it up to events[first[i + 1]].
template <class Event>
struct Notes {
    std::vector<Event> events;
    std::vector<size_t> first{0};

    size_t size() const { return first.size() - 1; }
    const Event& on(size_t i) const { return events[first[i]]; }
    std::span<const Event> ends(size_t i) const {
        return std::span<const Event>(events).subspan(first[i] + 1, first[i + 1] - first[i] - 1);
    }
    void close_note() { first.push_back(events.size()); }
};

const MidiNote& event_of(const MidiNote& e) { return e; }
const MidiNote& event_of(const EventEntry& e) { return e.event; }

template <class Event>
uint64_t end_tick(const Notes<Event>& notes, size_t i) {
    const auto ends = notes.ends(i);
    return ends.empty() ? event_of(notes.on(i)).tick : event_of(ends.back()).tick;
}

// The notes as the song holds them (with their order keys), and as an edit
// would make them.
using HeldNotes = Notes<EventEntry>;
using Made = Notes<MidiNote>;

// Below this many notes, a note's events are found through the note index
// one by one; above, one walk over the song finds them all.
constexpr size_t FEW = 256;

// The notes of the channel begun by `ids` (sorted) with all of their
// events, in the order of `ids`; ids that begin no note are passed over.
HeldNotes gather(const Velmora& app, uint8_t channel, const std::vector<NoteId>& ids) {
    HeldNotes held;
    const NoteIndex& index = app.notes.index();
    if (ids.size() <= FEW) {
        for (const NoteId id : ids) {
            const std::optional<IndexedNote> note = index.find(channel, id);
            if (!note) continue;
            const MidiNote* on = app.notes.find(id);
            if (on == nullptr) continue;
            held.events.push_back({*on, id.seq});
            for (const OrderKey end : index.ends_of(channel, note->key, id)) {
                if (const MidiNote* e = app.notes.find(end)) held.events.push_back({*e, end.seq});
            }
            held.close_note();
        }
        return held;
    }
    // One walk: a note-on that begins a selected note opens it; an end joins
    // the note begun last in its key, if that one is selected. The ends are
    // then put behind their note-ons.
    std::vector<EventEntry> ons;
    std::vector<std::pair<size_t, EventEntry>> ends;
    std::array<int64_t, 128> latest{};
    latest.fill(-1);
    auto next = ids.begin();
    app.notes.for_each_entry([&](const EventEntry& e) {
        const MidiNote& event = e.event;
        if (event.channel != channel || event.key > 127) return;
        if (event.begins_note()) {
            const OrderKey key = e.key();
            while (next != ids.end() && *next < key) ++next;
            if (next != ids.end() && *next == key) {
                latest[event.key] = static_cast<int64_t>(ons.size());
                ons.push_back(e);
            } else {
                latest[event.key] = -1;
            }
        } else if (event.ends_note() && latest[event.key] >= 0) {
            ends.emplace_back(static_cast<size_t>(latest[event.key]), e);
        }
    });
    std::vector<size_t> count(ons.size() + 1, 0);
    for (const auto& end : ends) ++count[end.first + 1];
    held.first.assign(ons.size() + 1, 0);
    for (size_t i = 0; i < ons.size(); ++i) held.first[i + 1] = held.first[i] + 1 + count[i + 1];
    held.events.resize(ons.size() + ends.size());
    std::vector<size_t> fill(ons.size());
    for (size_t i = 0; i < ons.size(); ++i) {
        held.events[held.first[i]] = ons[i];
        fill[i] = held.first[i] + 1;
    }
    for (const auto& end : ends) held.events[fill[end.first]++] = end.second;
    return held;
}

std::vector<NoteId> ids_of(const HeldNotes& held) {
    std::vector<NoteId> ids;
    ids.reserve(held.size());
    for (size_t i = 0; i < held.size(); ++i) ids.push_back(held.on(i).key());
    return ids;
}

struct Span {
    uint64_t start = 0;
    uint64_t end = 0;
    bool changed = false;
};

// Whether, within one key, a changed note shares more than a tick with
// another note: a note ending where the next begins is fine, and two notes
// the edit leaves alone are not its business.
bool lane_clear(std::vector<Span>& spans) {
    const auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
    if (!std::is_sorted(spans.begin(), spans.end(), by_start)) std::sort(spans.begin(), spans.end(), by_start);
    uint64_t changed_end = 0;
    uint64_t other_end = 0;
    bool any_changed = false;
    bool any_other = false;
    for (const Span& s : spans) {
        const bool into_changed = any_changed && s.start < changed_end;
        const bool into_other = any_other && s.start < other_end;
        if (into_changed || (s.changed && into_other)) return false;
        if (s.changed) {
            changed_end = any_changed ? std::max(changed_end, s.end) : s.end;
            any_changed = true;
        } else {
            other_end = any_other ? std::max(other_end, s.end) : s.end;
            any_other = true;
        }
    }
    return true;
}

// Whether the made notes fit among the notes of the channel that the edit
// leaves alone (every note but those of `gone`, sorted). Notes moved all
// alike (`rigid`) keep their distances, so only the notes left alone can
// be in their way.
bool fits(const Velmora& app, uint8_t channel, const std::vector<NoteId>& gone, const Made& made, bool rigid) {
    for (size_t i = 0; i < made.size(); ++i) {
        if (made.on(i).key > 127) return false;
    }
    const NoteIndex& index = app.notes.index();
    if (rigid && gone.size() >= index.count(channel)) return true; // the whole track moves alike
    std::array<std::vector<Span>, 128> lanes;
    for (size_t i = 0; i < made.size(); ++i) {
        const MidiNote& on = made.on(i);
        lanes[on.key].push_back({on.tick, end_tick(made, i), true});
    }
    if (made.size() <= FEW) {
        const auto other = [&](const IndexedNote& note) {
            if (!std::binary_search(gone.begin(), gone.end(), note.on)) {
                lanes[note.key].push_back({note.on.tick, note.off.tick, false});
            }
        };
        for (size_t key = 0; key < lanes.size(); ++key) {
            for (size_t s = 0, n = lanes[key].size(); s < n; ++s) {
                const Span span = lanes[key][s];
                index.visit_key_span(channel, static_cast<uint8_t>(key), span.start, span.end, other);
            }
        }
    } else {
        // Every note of the channel, in the order of their note-ons as `gone`.
        auto next = gone.begin();
        index.for_each(channel, [&](size_t, const IndexedNote& note) {
            while (next != gone.end() && *next < note.on) ++next;
            if (next != gone.end() && *next == note.on) return;
            if (!lanes[note.key].empty()) lanes[note.key].push_back({note.on.tick, note.off.tick, false});
        });
    }
    for (std::vector<Span>& lane : lanes) {
        if (lane.size() > 1 && !lane_clear(lane)) return false;
    }
    return true;
}

// Takes the held notes' events out of the song and puts the made notes in,
// as one change: ends first at their ticks, note-ons last. Returns the made
// notes' ids in order.
std::vector<NoteId> swap_notes(Velmora& app, const HeldNotes& held, const Made& made) {
    std::vector<OrderKey> remove;
    remove.reserve(held.events.size());
    for (const EventEntry& e : held.events) remove.push_back(e.key());
    std::vector<MidiNote> firsts;
    std::vector<MidiNote> lasts;
    firsts.reserve(made.events.size() - made.size());
    lasts.reserve(made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        lasts.push_back(made.on(i));
        for (const MidiNote& end : made.ends(i)) firsts.push_back(end);
    }
    std::vector<OrderKey> keys = app.notes.apply_batch(remove, firsts, lasts);
    keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(firsts.size()));
    return keys;
}

// The note a gesture holds, after the held notes became the made ones.
void follow_held(Gesture& g, const std::vector<NoteId>& before, const std::vector<NoteId>& after) {
    NoteId* held = nullptr;
    if (auto* edge = std::get_if<gesture::Edge>(&g)) held = &edge->held;
    if (auto* move = std::get_if<gesture::Move>(&g)) held = &move->held;
    if (held == nullptr) return;
    const auto at = std::lower_bound(before.begin(), before.end(), *held);
    if (at != before.end() && *at == *held) *held = after[static_cast<size_t>(at - before.begin())];
}

// The selection after the held notes became the made ones, note for note.
void follow(Velmora& app, uint8_t channel, const std::vector<NoteId>& before, const std::vector<NoteId>& after) {
    follow_held(app.editor.gesture, before, after);
    NoteSelection& selection = app.editor.selection;
    if (selection.channel != channel) return;
    // One walk along both sorted lists: the selected notes the edit left
    // alone stay, the selected ones it changed are named anew.
    std::vector<NoteId> ids;
    ids.reserve(selection.ids.size());
    std::optional<NoteId> primary = selection.primary;
    auto was = before.begin();
    for (const NoteId id : selection.ids) {
        while (was != before.end() && *was < id) ++was;
        if (was != before.end() && *was == id) {
            const NoteId now = after[static_cast<size_t>(was - before.begin())];
            ids.push_back(now);
            if (primary && *primary == id) primary = now;
        } else {
            ids.push_back(id);
        }
    }
    selection.assign(channel, std::move(ids));
    selection.primary = primary;
    if (primary && !selection.contains(*primary)) selection.primary.reset();
}

// Each made note is the held one changed by `change(note, made)`, which
// appends the new note-on and ends to `made` or returns false to refuse.
template <class Change>
bool change_notes(Velmora& app, uint8_t channel, const HeldNotes& held, bool rigid, Change&& change) {
    if (held.size() == 0) return false;
    Made made;
    made.events.reserve(held.events.size());
    made.first.reserve(held.size() + 1);
    for (size_t i = 0; i < held.size(); ++i) {
        if (!change(i, made)) return false;
        made.close_note();
    }
    const std::vector<NoteId> before = ids_of(held); // sorted: gathered in id order
    if (!fits(app, channel, before, made, rigid)) return false;
    const HistoryScope step(app);
    const std::vector<NoteId> after = swap_notes(app, held, made);
    follow(app, channel, before, after);
    sync_selected_note(app);
    return true;
}

// A tick moved by a signed amount, or none when it would leave the song.
std::optional<uint64_t> shifted(uint64_t tick, int64_t by) {
    const int64_t moved = shifted_tick(tick, by);
    if (moved < 0 || moved == std::numeric_limits<int64_t>::max()) return std::nullopt;
    return static_cast<uint64_t>(moved);
}

// Every event of held note i moved by ticks and keys, into `made`.
bool moved_note(const HeldNotes& held, size_t i, int64_t ticks, int keys, Made& made) {
    const int key = int{held.on(i).event.key} + keys;
    if (key < 0 || key > 127) return false;
    for (size_t e = held.first[i]; e < held.first[i + 1]; ++e) {
        MidiNote event = held.events[e].event;
        const std::optional<uint64_t> tick = shifted(event.tick, ticks);
        if (!tick) return false;
        event.tick = *tick;
        event.key = static_cast<uint8_t>(key);
        made.events.push_back(event);
    }
    return true;
}

HeldNotes selected_notes(const Velmora& app) { return gather(app, track_channel(app), selected_ids(app)); }

// The playhead as a tick of the song, across its tempo changes when it keeps
// them.
uint64_t playhead_tick(const Velmora& app) { return to_u64(tick_at_ms(app, app.position_ms)); }

// The notes of the clipboard made at `at` on the channel.
bool paste_at(Velmora& app, const std::vector<NoteEvents>& notes, uint64_t at) {
    if (notes.empty()) return false;
    const uint8_t channel = track_channel(app);
    Made made;
    const auto place = [&](MidiNote e) {
        if (e.tick > std::numeric_limits<uint64_t>::max() - at) return false;
        e.tick += at;
        e.channel = channel;
        made.events.push_back(e);
        return true;
    };
    for (const NoteEvents& note : notes) {
        if (!place(note.on)) return false;
        for (const MidiNote& end : note.ends) {
            if (!place(end)) return false;
        }
        made.close_note();
    }
    if (!fits(app, channel, {}, made, false)) return false;
    const HistoryScope step(app);
    const std::vector<NoteId> pasted = swap_notes(app, HeldNotes{}, made);
    app.editor.selection.assign(channel, pasted);
    app.editor.selection.primary = pasted.empty() ? std::nullopt : std::optional<NoteId>(pasted.front());
    sync_selected_note(app);
    return true;
}

std::vector<NoteEvents> copied(const HeldNotes& held) {
    std::vector<NoteEvents> notes;
    if (held.size() == 0) return notes;
    uint64_t origin = std::numeric_limits<uint64_t>::max();
    for (size_t i = 0; i < held.size(); ++i) origin = std::min(origin, held.on(i).event.tick);
    notes.reserve(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        NoteEvents note;
        note.on = held.on(i).event;
        note.on.tick -= origin;
        for (const EventEntry& end : held.ends(i)) {
            MidiNote e = end.event;
            e.tick -= origin;
            note.ends.push_back(e);
        }
        // A copy of a note that nothing ends (a file may hold one) ends where
        // the roll draws it ending, so that copying makes no such note.
        if (note.ends.empty()) {
            MidiNote off = note.on;
            off.kind = EventKind::NoteOff;
            off.velocity = 0;
            off.tick = note.on.tick + uint64_t{OPEN_NOTE_WIDTH} * TICKS_PER_PIXEL;
            note.ends.push_back(off);
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

// Removes the held notes; the selection forgets them.
bool remove_notes(Velmora& app, const HeldNotes& held) {
    if (held.size() == 0) return false;
    const HistoryScope step(app);
    (void)swap_notes(app, held, Made{});
    const std::vector<NoteId> gone = ids_of(held);
    NoteSelection& selection = app.editor.selection;
    std::vector<NoteId> left;
    std::set_difference(selection.ids.begin(), selection.ids.end(), gone.begin(), gone.end(),
                        std::back_inserter(left));
    selection.assign(selection.channel, std::move(left));
    return true;
}

} // namespace

std::vector<NoteId> selected_ids(const Velmora& app) {
    const uint8_t channel = track_channel(app);
    const NoteSelection& selection = app.editor.selection;
    if (selection.channel == channel && !selection.empty()) return selection.ids;
    if (const std::optional<IndexedNote> note = selected_note_of(app, channel)) return {note->on};
    return {};
}

void sync_selected_note(Velmora& app) {
    const uint8_t channel = track_channel(app);
    const NoteSelection& selection = app.editor.selection;
    if (selection.channel != channel || selection.empty()) return;
    const NoteId pick = selection.primary.value_or(selection.ids.front());
    if (const auto rank = app.notes.index().rank_of(channel, pick)) app.selected_note = static_cast<int32_t>(*rank);
}

void select_only(Velmora& app, NoteId id) {
    NoteSelection& selection = app.editor.selection;
    selection.assign(track_channel(app), {id});
    selection.primary = id;
    sync_selected_note(app);
}

void toggle_selected(Velmora& app, NoteId id) {
    const uint8_t channel = track_channel(app);
    std::vector<NoteId> ids = selected_ids(app);
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    const bool was = at != ids.end() && *at == id;
    if (was) {
        ids.erase(at);
    } else {
        ids.insert(at, id);
    }
    NoteSelection& selection = app.editor.selection;
    selection.assign(channel, std::move(ids));
    if (!was) selection.primary = id;
    if (selection.empty()) {
        app.selected_note = -1;
    } else {
        sync_selected_note(app);
    }
}

void select_all(Velmora& app) {
    const uint8_t channel = track_channel(app);
    std::vector<NoteId> ids;
    ids.reserve(app.notes.index().count(channel));
    app.notes.index().for_each(channel, [&ids](size_t, const IndexedNote& note) { ids.push_back(note.on); });
    NoteSelection& selection = app.editor.selection;
    const std::optional<NoteId> primary = selection.channel == channel ? selection.primary : std::nullopt;
    selection.assign(channel, std::move(ids));
    selection.primary = primary;
    sync_selected_note(app);
}

void clear_selection(Velmora& app) {
    app.editor.selection.assign(track_channel(app), {});
    app.selected_note = -1;
}

bool move_selection(Velmora& app, int64_t ticks, int keys) {
    if (ticks == 0 && keys == 0) return false;
    const HeldNotes held = selected_notes(app);
    return change_notes(app, track_channel(app), held, true,
                        [&](size_t i, Made& made) { return moved_note(held, i, ticks, keys, made); });
}

bool resize_selection(Velmora& app, bool start_edge, int64_t ticks) {
    if (ticks == 0) return false;
    const HeldNotes held = selected_notes(app);
    return change_notes(app, track_channel(app), held, false, [&](size_t i, Made& made) {
        const auto ends = held.ends(i);
        MidiNote on = held.on(i).event;
        if (start_edge) {
            const std::optional<uint64_t> tick = shifted(on.tick, ticks);
            if (!tick || (!ends.empty() && *tick >= ends.front().event.tick)) return false;
            on.tick = *tick;
            made.events.push_back(on);
            for (const EventEntry& end : ends) made.events.push_back(end.event);
            return true;
        }
        // A note that nothing ended has no end to move.
        made.events.push_back(on);
        for (const EventEntry& end : ends) {
            MidiNote e = end.event;
            const std::optional<uint64_t> tick = shifted(e.tick, ticks);
            if (!tick || *tick <= on.tick) return false;
            e.tick = *tick;
            made.events.push_back(e);
        }
        return true;
    });
}

bool delete_selection(Velmora& app) {
    const std::vector<NoteId> ids = selected_ids(app);
    if (ids.size() == 1) {
        // One note goes as the Edit menu's Cut has always taken it: through
        // `pianoroll`, whose `selected_note` then names the note after it.
        const HistoryScope step(app);
        if (const auto note = app.notes.index().find(track_channel(app), ids.front())) cut_note(app, track_channel(app), *note);
        app.editor.selection.assign(track_channel(app), {});
        return true;
    }
    const bool removed = remove_notes(app, gather(app, track_channel(app), ids));
    if (removed) app.selected_note = -1;
    return removed;
}

void copy_selection(Velmora& app) {
    const HeldNotes held = selected_notes(app);
    if (held.size() > 0) app.editor.clipboard = copied(held);
}

bool cut_selection(Velmora& app) {
    copy_selection(app);
    return delete_selection(app);
}

bool paste_clipboard(Velmora& app) {
    uint64_t at = playhead_tick(app);
    if (grid_spacing(app.view.snap, app.resolution)) at = snap_at_or_before(at, app.view.snap, app.resolution);
    return paste_at(app, app.editor.clipboard, at);
}

bool duplicate_selection(Velmora& app) {
    const HeldNotes held = selected_notes(app);
    if (held.size() == 0) return false;
    uint64_t first = std::numeric_limits<uint64_t>::max();
    uint64_t last = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        first = std::min(first, held.on(i).event.tick);
        last = std::max(last, end_tick(held, i));
    }
    const uint64_t beat = app.resolution == 0 ? 480 : app.resolution;
    const uint64_t length = last - first;
    const uint64_t beats = std::max<uint64_t>(1, (length + beat - 1) / beat);
    if (beats > std::numeric_limits<uint64_t>::max() / beat) return false;
    const uint64_t shift = beats * beat;
    if (first > std::numeric_limits<uint64_t>::max() - shift) return false;
    return paste_at(app, copied(held), first + shift);
}

bool quantize_selection(Velmora& app) {
    const uint8_t channel = track_channel(app);
    std::vector<NoteId> ids = selected_ids(app);
    if (ids.empty()) {
        app.notes.index().for_each(channel, [&ids](size_t, const IndexedNote& note) { ids.push_back(note.on); });
    }
    const SnapGrid grid = app.view.snap == SnapGrid::Off ? SnapGrid::Sixteenth : app.view.snap;
    const HeldNotes held = gather(app, channel, ids);
    std::vector<int64_t> by(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        const uint64_t start = held.on(i).event.tick;
        by[i] = static_cast<int64_t>(snap_nearest(static_cast<double>(start), grid, app.resolution)) -
                static_cast<int64_t>(start);
    }
    if (std::all_of(by.begin(), by.end(), [](int64_t b) { return b == 0; })) return false; // on the grid already
    return change_notes(app, channel, held, false,
                        [&](size_t i, Made& made) { return moved_note(held, i, by[i], 0, made); });
}

// Gestures.

void press_note(Velmora& app, const IndexedNote& note, DragEdge edge, bool shift, bool snapping) {
    PianoRollEditor& editor = app.editor;
    const std::vector<NoteId> ids = selected_ids(app);
    const bool selected = std::binary_search(ids.begin(), ids.end(), note.on);
    editor.holds_step = app.history.begin(app);
    if (shift) {
        if (!selected) toggle_selected(app, note.on);
        app.drag_edge = DragEdge::None;
        gesture::Move move{note.on, note.on.tick, note.key};
        move.snaps = snapping;
        move.deselect_on_click = selected;
        editor.gesture = move;
        return;
    }
    const bool group = selected && ids.size() > 1;
    if (!group) select_only(app, note.on);
    app.drag_edge = edge;
    gesture::Edge held{note.on, group};
    held.snaps = snapping;
    held.carried = snapping ? static_cast<double>(edge == DragEdge::Start ? note.on.tick : note.off.tick) : 0.0;
    editor.gesture = held;
}

void begin_rectangle(Velmora& app, uint64_t tick, uint8_t key, bool adding) {
    gesture::Rectangle rectangle{tick, tick, key, key, adding, {}};
    if (adding) rectangle.before = selected_ids(app);
    app.editor.gesture = std::move(rectangle);
    drag_rectangle(app, tick, key);
}

void drag_rectangle(Velmora& app, uint64_t tick, uint8_t key) {
    auto* rectangle = std::get_if<gesture::Rectangle>(&app.editor.gesture);
    if (rectangle == nullptr) return;
    rectangle->to_tick = tick;
    rectangle->to_key = key;
    const uint64_t left = std::min(rectangle->from_tick, tick);
    const uint64_t right = std::max(rectangle->from_tick, tick);
    const uint8_t low = std::min(rectangle->from_key, key);
    const uint8_t high = std::max(rectangle->from_key, key);
    const uint8_t channel = track_channel(app);
    // A note is touched where it is drawn: its canvas x, short notes widened.
    std::vector<NoteId> ids = rectangle->before;
    app.notes.index().visit_visible(channel, to_u32(tick_x(left)), to_u32(tick_x(right)),
                                    [&](size_t, const IndexedNote& note) {
                                        if (note.key >= low && note.key <= high) ids.push_back(note.on);
                                    });
    NoteSelection& selection = app.editor.selection;
    selection.assign(channel, std::move(ids));
    if (selection.empty()) {
        app.selected_note = -1;
    } else {
        sync_selected_note(app);
    }
}

void drag_edge_by(Velmora& app, double ticks, std::optional<uint8_t> pointer_key) {
    auto* edge = std::get_if<gesture::Edge>(&app.editor.gesture);
    if (edge == nullptr) return;
    const uint8_t channel = track_channel(app);
    const std::optional<IndexedNote> held = app.notes.index().find(channel, edge->held);
    // Whole ticks to move the held edge by this frame.
    int64_t whole = 0;
    if (edge->snaps) {
        edge->carried += ticks;
        if (held) {
            const uint64_t goal = snap_nearest(edge->carried, app.view.snap, app.resolution);
            const uint64_t now = app.drag_edge == DragEdge::Start ? held->on.tick : held->off.tick;
            whole = static_cast<int64_t>(goal) - static_cast<int64_t>(now);
        }
    } else {
        const double total = edge->carried + ticks;
        whole = to_i32(std::trunc(total));
        edge->carried = total - static_cast<double>(whole);
    }
    if (!held || (app.drag_edge != DragEdge::Start && app.drag_edge != DragEdge::End)) return;
    if (edge->group) {
        (void)resize_selection(app, app.drag_edge == DragEdge::Start, whole);
        return;
    }
    // One note follows the pointer to its row as well, as a drag always has.
    const uint8_t key = pointer_key.value_or(held->key);
    if (whole == 0 && key == held->key) return;
    const int64_t start = shifted_tick(held->on.tick, app.drag_edge == DragEdge::Start ? whole : 0);
    const int64_t end = shifted_tick(held->off.tick, app.drag_edge == DragEdge::End ? whole : 0);
    if (const auto moved = move_note(app, channel, *held, start, end, key)) edge->held = *moved;
}

void drag_move_by(Velmora& app, double ticks, std::optional<uint8_t> pointer_key) {
    auto* move = std::get_if<gesture::Move>(&app.editor.gesture);
    if (move == nullptr) return;
    move->moved_ticks += ticks;
    int64_t want = 0;
    if (move->snaps) {
        const double goal = static_cast<double>(move->press_tick) + move->moved_ticks;
        want = static_cast<int64_t>(snap_nearest(goal, app.view.snap, app.resolution)) -
               static_cast<int64_t>(move->press_tick);
    } else {
        want = static_cast<int64_t>(std::trunc(move->moved_ticks));
    }
    const int want_keys = pointer_key ? int{*pointer_key} - int{move->press_key} : move->applied_keys;
    const int64_t ticks_by = want - move->applied_ticks;
    const int keys_by = want_keys - move->applied_keys;
    if (ticks_by == 0 && keys_by == 0) return;
    if (move_selection(app, ticks_by, keys_by)) {
        move->applied_ticks = want;
        move->applied_keys = want_keys;
        move->deselect_on_click = false;
    }
}

namespace {

void close_step(Velmora& app) {
    if (app.editor.holds_step) app.history.commit(app);
    app.editor.holds_step = false;
    app.drag_edge = DragEdge::None;
}

} // namespace

bool release_gesture(Velmora& app) {
    PianoRollEditor& editor = app.editor;
    const bool ended = std::holds_alternative<gesture::Ended>(editor.gesture);
    if (const auto* move = std::get_if<gesture::Move>(&editor.gesture)) {
        if (move->deselect_on_click && move->applied_ticks == 0 && move->applied_keys == 0 &&
            move->moved_ticks == 0.0)
            toggle_selected(app, move->held);
    }
    close_step(app);
    editor.gesture = gesture::Idle{};
    return !ended;
}

void end_gesture(Velmora& app) {
    if (!gesture_active(app)) return;
    close_step(app);
    app.editor.gesture = gesture::Ended{};
}

bool gesture_active(const Velmora& app) {
    return !std::holds_alternative<gesture::Idle>(app.editor.gesture) &&
           !std::holds_alternative<gesture::Ended>(app.editor.gesture);
}
