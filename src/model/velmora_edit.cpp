// The edit operations on the song (add, cut, check a span) and the piano
// roll's command routine that reads and edits the current track.
#include <algorithm>
#include <charconv>
#include <limits>

#include "canvas_units.h"
#include "convert.h"
#include "declare.h"

namespace {

MidiNote made_note(EventKind kind, uint64_t tick, uint8_t key, uint8_t channel) {
    const uint8_t velocity = kind == EventKind::NoteOn ? 127 : 0;
    return MidiNote{0, tick, key, velocity, channel, 0, kind};
}

bool by_tick(const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; }

// The new note's events go where a stable sort on the tick would put them:
// an event that enters the list at a position whose neighbours all lie at or
// before its tick ends up last among the events of its tick, one that enters
// in front of an event of an earlier tick ends up first among its tick. That
// keeps an edit linear in the length of the song.
void insert_last_at_tick(std::vector<MidiNote>& notes, const MidiNote& event) {
    notes.insert(std::upper_bound(notes.begin(), notes.end(), event, by_tick), event);
}

void insert_first_at_tick(std::vector<MidiNote>& notes, const MidiNote& event) {
    notes.insert(std::lower_bound(notes.begin(), notes.end(), event, by_tick), event);
}

int64_t add_ticks(int64_t tick, int32_t delta) {
    int64_t sum = 0;
    if (__builtin_add_overflow(tick, static_cast<int64_t>(delta), &sum)) {
        return delta < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return sum;
}

} // namespace

void Velmora::add_note(float start, float end) {
    const uint64_t s = to_u64(start);
    const uint64_t e = to_u64(end);
    const auto k = static_cast<uint8_t>(current_key & 0x7F);
    const uint8_t ch = current_channel;

    // Puts `inserted` in front of position `at` and appends `appended`, then
    // sorts. On a list in tick order (every change keeps it so) the result is
    // known without sorting: an event inserted in front of a later tick
    // (`leads`) becomes the first of its tick, any other the last of its tick.
    const auto place = [this](const MidiNote& inserted, size_t at, bool leads, const MidiNote& appended) {
        if (std::is_sorted(notes.begin(), notes.end(), by_tick)) {
            if (leads) {
                insert_first_at_tick(notes, inserted);
            } else {
                insert_last_at_tick(notes, inserted);
            }
            insert_last_at_tick(notes, appended);
        } else {
            notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(at), inserted);
            notes.push_back(appended);
            std::stable_sort(notes.begin(), notes.end(), by_tick);
        }
    };

    // A note of this key that ends inside the new span: the new note starts
    // one tick after that end. Kind and channel do not matter here.
    for (size_t i = 0; i < notes.size(); ++i) {
        const MidiNote& found = notes[i];
        if (found.tick > s && found.tick < e && found.key == k && found.velocity == 0) {
            const uint64_t t = found.tick;
            place(made_note(EventKind::NoteOn, t + 1, k, ch), i, true, made_note(EventKind::NoteOff, e, k, ch));
            return;
        }
    }

    // A note of this key that begins inside the new span: the new note ends
    // one tick before that start. One that begins right at the new start
    // leaves no room: its note-off would come before its note-on (at tick 0
    // it would even wrap to the far end of time and break the order of the
    // list), so nothing is added then.
    for (size_t i = 0; i < notes.size(); ++i) {
        const MidiNote& found = notes[i];
        if (found.tick >= s && found.tick <= e && found.key == k && found.velocity > 0) {
            if (found.tick == s) return;
            const uint64_t t = found.tick;
            place(made_note(EventKind::NoteOff, t - 1, k, ch), i, false, made_note(EventKind::NoteOn, s, k, ch));
            return;
        }
    }

    place(made_note(EventKind::NoteOn, s, k, ch), notes.size(), false, made_note(EventKind::NoteOff, e, k, ch));
}

void Velmora::cut(NoteList list) {
    const int32_t n = selected_note;
    if (n < 0 || static_cast<int64_t>(n) >= static_cast<int64_t>(list.size())) return;
    const NoteMap& map = list[static_cast<size_t>(n)];
    // A note's ending event always lies after its note-on, so removing it
    // first leaves the note-on's position as it was.
    notes.erase(notes.begin() + map.select_off);
    if (map.select_off != map.select_on) notes.erase(notes.begin() + map.select_on);
}

bool Velmora::duplicate(const NoteList& list, int64_t start, int64_t end) const {
    const auto n = static_cast<size_t>(selected_note);
    const uint32_t key = list[n].key;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == n || list[i].key != key) continue;
        const auto begins = static_cast<int64_t>(notes[list[i].select_on].tick);
        const auto ends = static_cast<int64_t>(notes[list[i].select_off].tick);
        // Only the two ends of the span are tested: a span that encloses a
        // note is shortened against it by add_note instead.
        if ((begins <= start && start <= ends) || (begins <= end && end <= ends)) return false;
    }
    return true;
}

NoteList Velmora::pianoroll(uint64_t for_track, std::string_view command) {
    NoteList list = note_list(for_track);
    if (command == "cut") {
        cut(std::move(list));
        return {};
    }
    if (command == "get") return list;

    // Anything else is the pointer's horizontal movement in pixels. A text
    // that is not wholly a number changes nothing.
    float pixels = 0.0f;
    const char* first = command.data();
    const char* last = first + command.size();
    const auto [stop, error] = std::from_chars(first, last, pixels);
    if (error != std::errc{} || stop != last) return {};
    const int32_t delta = to_i32(pixel_ticks(pixels));

    const int32_t n = selected_note;
    if (n < 0 || static_cast<int64_t>(n) >= static_cast<int64_t>(list.size())) return {};
    const NoteMap& map = list[static_cast<size_t>(n)];
    int64_t start = static_cast<int64_t>(notes[map.select_on].tick);
    int64_t end = static_cast<int64_t>(notes[map.select_off].tick);
    if (drag_edge == DragEdge::Start) {
        start = add_ticks(start, delta);
    } else if (drag_edge == DragEdge::End) {
        end = add_ticks(end, delta);
    } else {
        return {};
    }
    if (!duplicate(list, start, end)) return {};

    // Should add_note find no room for the new span (it begins right where a
    // note of that key on another channel begins), the note is put back as it
    // was instead of being lost: the frame's movement is refused.
    const MidiNote note_on = notes[map.select_on];
    const MidiNote note_off = notes[map.select_off];
    const uint32_t on_at = map.select_on;
    const uint32_t off_at = map.select_off;
    cut(std::move(list));
    const size_t remaining = notes.size();
    add_note(static_cast<float>(start), static_cast<float>(end));
    if (notes.size() == remaining) {
        notes.insert(notes.begin() + on_at, note_on);
        if (off_at != on_at) notes.insert(notes.begin() + off_at, note_off);
    }
    return {};
}
