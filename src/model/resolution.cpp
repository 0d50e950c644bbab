// Changing the song's resolution.
#include "resolution.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "convert.h"

namespace {

// One key of one channel while the song is rescaled: the new tick of its
// last event so far, and the old and new ticks of the note-on of the note
// it is in.
struct Lane {
    uint64_t last = 0;
    std::optional<uint64_t> note_on;
    uint64_t note_on_was = 0;
};

constexpr size_t CHANNELS = 16;
constexpr size_t KEYS = 128;

uint64_t one_tick_after(uint64_t tick) { return tick == std::numeric_limits<uint64_t>::max() ? tick : tick + 1; }

} // namespace

void change_resolution(Velmora& app, uint16_t resolution) {
    // With a resolution of 0 (a file can declare it) the ticks have no known
    // length, and the ratio would be infinite: they are kept as they are.
    // The whole tick is rescaled: taking only its low 32 bits, as playback
    // times ticks, would move events from 2^32 on before earlier ones and
    // break the order of the song.
    if (!app.notes.empty() && app.resolution != 0) {
        const double ratio = static_cast<double>(resolution) / static_cast<double>(app.resolution);
        std::vector<Lane> lanes(CHANNELS * KEYS);
        // The selected notes are followed by the new order keys of their
        // note-ons.
        NoteSelection& selection = app.editor.selection;
        std::vector<NoteId> ids;
        ids.reserve(selection.ids.size());
        std::optional<NoteId> primary;
        const auto renamed = [&](OrderKey was, OrderKey now) {
            if (std::binary_search(selection.ids.begin(), selection.ids.end(), was)) ids.push_back(now);
            if (selection.primary == was) primary = now;
        };
        app.notes.retime([&](const MidiNote& event) {
            const uint64_t tick = to_u64(ratio * static_cast<double>(event.tick));
            const bool note = event.begins_note() || event.ends_note();
            if (!note || event.channel >= CHANNELS || event.key >= KEYS) return tick;
            // Truncation never reverses two events, but it can bring them to
            // one tick. Along a lane no event goes before the one before it,
            // and an end that lay after its note-on stays at least a tick
            // after it. (A note that began and ended on one tick is left so.)
            Lane& lane = lanes[event.channel * KEYS + event.key];
            uint64_t placed = std::max(tick, lane.last);
            if (event.begins_note()) {
                lane.note_on = placed;
                lane.note_on_was = event.tick;
            } else if (lane.note_on && event.tick > lane.note_on_was) {
                placed = std::max(placed, one_tick_after(*lane.note_on));
            }
            lane.last = placed;
            return placed;
        }, renamed);
        selection.assign(selection.channel, std::move(ids));
        selection.primary = primary;
    }
    app.resolution = resolution;
}
