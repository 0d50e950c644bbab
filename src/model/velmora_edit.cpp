// The edit operations on the song (add, cut, check a span, move a note) and
// the piano roll's command routine that reads and edits the current track.
//
// Every edit keeps the song's notes properly paired: each note-on of a key
// and channel is followed by exactly one end before the next note-on of that
// key and channel. The placement rules below never put a new note where it
// would overlap a note of its key on its channel, and refuse instead.
#include <algorithm>
#include <charconv>
#include <limits>

#include "canvas_units.h"
#include "convert.h"
#include "declare.h"
#include "editing.h"
#include "piano_roll_editor.h"

namespace {

MidiNote made_note(EventKind kind, uint64_t tick, uint8_t key, uint8_t channel) {
    const uint8_t velocity = kind == EventKind::NoteOn ? 127 : 0;
    return MidiNote{0, tick, key, velocity, channel, 0, kind};
}

// A tick from a signed drag result: before the song's start is its start.
uint64_t clamp_tick(int64_t tick) { return tick < 0 ? 0 : static_cast<uint64_t>(tick); }

} // namespace

int64_t shifted_tick(uint64_t tick, int64_t by) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t from = tick > static_cast<uint64_t>(most) ? most : static_cast<int64_t>(tick);
    int64_t sum = 0;
    if (__builtin_add_overflow(from, by, &sum)) return by < 0 ? std::numeric_limits<int64_t>::min() : most;
    return sum;
}

std::optional<NotePlacement> place_note(const EventList& notes, uint64_t s, uint64_t e, uint8_t key,
                                        uint8_t channel, std::span<const OrderKey> ignoring) {
    if (e <= s) return std::nullopt; // no room for an empty or reversed note
    const auto ignored = [ignoring](const EventEntry& entry) {
        return std::find(ignoring.begin(), ignoring.end(), entry.key()) != ignoring.end();
    };

    // A note of this key that ends inside the span, on any channel: the new
    // note begins one tick after that end, as the first event of its tick.
    NotePlacement placed{s, e, false};
    notes.for_each_in_ticks(s + 1, e - 1, [&](const EventEntry& entry) {
        if (entry.event.key != key || !entry.event.ends_note() || ignored(entry)) return true;
        placed.start = entry.event.tick + 1;
        placed.on_first_at_tick = true;
        return false;
    });
    if (placed.start >= e) return std::nullopt;

    // A note of this key that begins inside what is left, on any channel: the
    // new note ends one tick before it. Beginning at the new start or one
    // tick after leaves no room at all.
    bool no_room = false;
    notes.for_each_in_ticks(placed.start, e, [&](const EventEntry& entry) {
        if (entry.event.key != key || !entry.event.begins_note() || ignored(entry)) return true;
        if (entry.event.tick <= placed.start + 1) {
            no_room = true;
        } else {
            placed.end = entry.event.tick - 1;
        }
        return false;
    });
    if (no_room) return std::nullopt;

    // The span must not reach into a note of the key on the new note's own
    // channel (a note around the new start, say).
    bool overlaps = false;
    notes.index().visit_key_span(channel, key, placed.start, placed.end, [&](const IndexedNote& note) {
        if (ignoring.empty() || note.on != ignoring.front()) overlaps = true;
    });
    if (overlaps) return std::nullopt;
    return placed;
}

OrderKey insert_placed_note(EventList& notes, const NotePlacement& placed, uint8_t key, uint8_t channel,
                            uint8_t velocity, uint8_t release) {
    MidiNote on = made_note(EventKind::NoteOn, placed.start, key, channel);
    on.velocity = velocity;
    const OrderKey added = placed.on_first_at_tick ? notes.insert_first(on) : notes.push_back(on);
    MidiNote off = made_note(EventKind::NoteOff, placed.end, key, channel);
    off.velocity = release;
    notes.push_back(off);
    return added;
}

std::optional<OrderKey> Velmora::add_note(float start, float end) {
    const auto k = static_cast<uint8_t>(current_key & 0x7F);
    const std::optional<NotePlacement> placed = place_note(notes, to_u64(start), to_u64(end), k, current_channel);
    if (!placed) return std::nullopt;
    // Written with the velocity last set in the lane or by the keys.
    return insert_placed_note(notes, *placed, k, current_channel, editor.last_velocity);
}

void Velmora::cut(NoteList list) {
    const int32_t n = selected_note;
    if (n < 0 || static_cast<int64_t>(n) >= static_cast<int64_t>(list.size())) return;
    const NoteMap& map = list[static_cast<size_t>(n)];
    // The note as the index holds it, with every end it has: the map names
    // only the last one.
    const uint8_t channel = notes[map.select_on].channel;
    const std::optional<size_t> rank = notes.index().rank_of(channel, notes.key_at(map.select_on));
    if (!rank) return;
    if (const std::optional<IndexedNote> note = notes.index().at(channel, *rank)) cut_note(*this, channel, *note);
}

bool Velmora::duplicate(const NoteList& list, int64_t start, int64_t end) const {
    const auto n = static_cast<size_t>(selected_note);
    const uint32_t key = list[n].key;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == n || list[i].key != key) continue;
        const auto begins = static_cast<int64_t>(notes[list[i].select_on].tick);
        const auto ends = static_cast<int64_t>(notes[list[i].select_off].tick);
        // Only the two ends of the span are tested; the drag itself also
        // refuses a span that encloses another note (move_note).
        if ((begins <= start && start <= ends) || (begins <= end && end <= ends)) return false;
    }
    return true;
}

std::optional<IndexedNote> selected_note_of(const Velmora& app, uint8_t channel) {
    if (app.selected_note < 0) return std::nullopt;
    return app.notes.index().at(channel, static_cast<size_t>(app.selected_note));
}

void cut_note(Velmora& app, uint8_t channel, const IndexedNote& note) {
    const std::vector<OrderKey> events = app.notes.index().events_of(channel, note.key, note.on);
    // The last end first: each removal leaves the note's other events where
    // the index has them.
    for (auto event = events.rbegin(); event != events.rend(); ++event) app.notes.erase_key(*event);
}

std::optional<OrderKey> move_note(Velmora& app, uint8_t channel, const IndexedNote& note, int64_t start,
                                  int64_t end, uint8_t key) {
    if (key > 127) return std::nullopt;
    const uint64_t s = clamp_tick(start);
    const uint64_t e = clamp_tick(end);
    // A span that reaches into another note of the key on this channel, an
    // end of it on that note or the note inside it, is refused as it stands:
    // shortening it would move the end the user is not holding.
    bool blocked = false;
    app.notes.index().visit_key_span(channel, key, s, e, [&](const IndexedNote& other) {
        if (other.on != note.on) blocked = true;
    });
    if (blocked) return std::nullopt;
    // None of the note's own events is in its way: they all go.
    const std::vector<OrderKey> own = app.notes.index().events_of(channel, note.key, note.on);
    const std::optional<NotePlacement> placed = place_note(app.notes, s, e, key, channel, own);
    if (!placed) return std::nullopt;

    // The note keeps its events, each with its velocity, kind and file
    // track: the note-on goes to the new start, the last end to the new end
    // and any earlier end keeps its distance before it, after the start. A
    // note that nothing ended gets a note-off.
    const std::vector<OrderKey>& keys = own;
    const MidiNote* found_on = app.notes.find(note.on);
    if (found_on == nullptr) return std::nullopt;
    MidiNote on = *found_on;
    on.tick = placed->start;
    on.key = key;
    std::vector<MidiNote> ends;
    const uint64_t last = keys.size() > 1 ? app.notes.find(keys.back())->tick : note.off.tick;
    for (size_t i = 1; i < keys.size(); ++i) {
        MidiNote moved = *app.notes.find(keys[i]);
        const uint64_t before_last = last - moved.tick;
        moved.tick = placed->end - std::min(before_last, placed->end - placed->start - 1);
        moved.key = key;
        ends.push_back(moved);
    }
    if (ends.empty()) ends.push_back(MidiNote{0, placed->end, key, 0, channel, 0, EventKind::NoteOff});
    std::vector<MidiNote> firsts = ends;
    std::vector<MidiNote> lasts;
    if (placed->on_first_at_tick) {
        firsts.insert(firsts.begin(), on);
    } else {
        lasts.push_back(on);
    }
    const std::vector<OrderKey> added = app.notes.apply_batch(keys, firsts, lasts);
    const OrderKey moved = placed->on_first_at_tick ? added.front() : added.back();
    // The moved note stays selected wherever it now lies in the note list.
    if (const auto rank = app.notes.index().rank_of(channel, moved)) app.selected_note = static_cast<int32_t>(*rank);
    NoteSelection& selection = app.editor.selection;
    if (selection.channel == channel && selection.contains(note.on)) {
        std::vector<NoteId> ids = selection.ids;
        std::replace(ids.begin(), ids.end(), note.on, moved);
        const bool primary = selection.primary == note.on;
        selection.assign(channel, std::move(ids));
        if (primary) selection.primary = moved;
    }
    return moved;
}

NoteList Velmora::pianoroll(uint64_t for_track, std::string_view command) {
    const auto channel = static_cast<uint8_t>(for_track & 0x0F);
    if (command == "get") return note_list(for_track);
    if (command == "cut") {
        if (const auto note = selected_note_of(*this, channel)) cut_note(*this, channel, *note);
        return {};
    }

    // Anything else is the pointer's horizontal movement in pixels. A text
    // that is not wholly a number changes nothing.
    float pixels = 0.0f;
    const char* first = command.data();
    const char* last = first + command.size();
    const auto [stop, error] = std::from_chars(first, last, pixels);
    if (error != std::errc{} || stop != last) return {};
    const int32_t delta = to_i32(pixel_ticks(pixels));

    const std::optional<IndexedNote> note = selected_note_of(*this, channel);
    if (!note) return {};
    if (drag_edge != DragEdge::Start && drag_edge != DragEdge::End) return {};
    const int64_t start = shifted_tick(note->on.tick, drag_edge == DragEdge::Start ? delta : 0);
    const int64_t end = shifted_tick(note->off.tick, drag_edge == DragEdge::End ? delta : 0);
    (void)move_note(*this, channel, *note, start, end, static_cast<uint8_t>(current_key & 0x7F));
    return {};
}
