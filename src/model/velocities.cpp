// Velocities of notes: changed by the keys for the selection, and set in the
// velocity lane by dragging a stem or drawing a line across the lane.
#include <algorithm>
#include <cmath>

#include "declare.h"
#include "piano_roll_editor.h"

namespace {

uint8_t clamped_velocity(double velocity) {
    return static_cast<uint8_t>(std::clamp(std::lround(velocity), 1L, 127L));
}

// The note-on of a note of the current track, if `id` begins one.
const MidiNote* note_on(const Velmora& app, NoteId id) {
    if (!app.notes.index().find(track_channel(app), id)) return nullptr;
    const MidiNote* on = app.notes.find(id);
    return on != nullptr && on->begins_note() ? on : nullptr;
}

// The velocity a note had at the press, kept the first time the gesture
// changes it.
uint8_t original_velocity(gesture::Velocity& g, NoteId id, uint8_t now) {
    const auto at = std::lower_bound(g.original.begin(), g.original.end(), id,
                                     [](const auto& entry, NoteId key) { return entry.first < key; });
    if (at != g.original.end() && at->first == id) return at->second;
    g.original.insert(at, {id, now});
    return now;
}

} // namespace

bool change_velocities(Velmora& app, int by) {
    std::vector<std::pair<NoteId, uint8_t>> changes;
    for (const NoteId id : selected_ids(app)) {
        const MidiNote* on = note_on(app, id);
        if (on == nullptr) continue;
        const uint8_t velocity = clamped_velocity(on->velocity + by);
        if (velocity != on->velocity) changes.emplace_back(id, velocity);
    }
    if (changes.empty()) return false;
    const HistoryScope step(app);
    for (const auto& [id, velocity] : changes) (void)app.notes.set_velocity(id, velocity);
    app.editor.last_velocity = changes.back().second;
    if (const std::optional<NoteId> primary = app.editor.selection.primary) {
        if (const MidiNote* on = note_on(app, *primary)) app.editor.last_velocity = on->velocity;
    }
    return true;
}

void press_velocity(Velmora& app, std::optional<NoteId> note, bool line, uint64_t tick, double velocity) {
    PianoRollEditor& editor = app.editor;
    gesture::Velocity g;
    g.line = line;
    g.from_tick = tick;
    g.from_velocity = velocity;
    if (!line) {
        if (!note || note_on(app, *note) == nullptr) return;
        // The stem of a selected note takes the whole selection with it.
        const std::vector<NoteId> ids = selected_ids(app);
        if (std::binary_search(ids.begin(), ids.end(), *note) && ids.size() > 1) {
            g.notes = ids;
        } else {
            g.notes = {*note};
        }
    }
    editor.holds_step = app.history.begin(app);
    editor.gesture = std::move(g);
}

void drag_velocity(Velmora& app, uint64_t tick, double velocity) {
    auto* g = std::get_if<gesture::Velocity>(&app.editor.gesture);
    if (g == nullptr) return;
    velocity = std::clamp(velocity, 1.0, 127.0);
    if (!g->line) {
        // Every note by the amount the stem moved, each held to 1..127.
        const double by = velocity - g->from_velocity;
        for (const NoteId id : g->notes) {
            const MidiNote* on = note_on(app, id);
            if (on == nullptr) continue;
            const uint8_t from = original_velocity(*g, id, on->velocity);
            const uint8_t now = clamped_velocity(from + by);
            (void)app.notes.set_velocity(id, now);
            if (id == g->notes.front() || g->notes.size() == 1) app.editor.last_velocity = now;
        }
        return;
    }
    // A line from the press to the pointer: the notes starting under it take
    // its height there; a note the line no longer spans gets its own back.
    const uint64_t low = std::min(g->from_tick, tick);
    const uint64_t high = std::max(g->from_tick, tick);
    for (const auto& [id, was] : g->original) {
        if (id.tick < low || id.tick > high) (void)app.notes.set_velocity(id, was);
    }
    const uint8_t channel = track_channel(app);
    std::vector<NoteId> spanned;
    app.notes.index().for_each(channel, [&](size_t, const IndexedNote& n) {
        if (n.on.tick >= low && n.on.tick <= high) spanned.push_back(n.on);
    });
    for (const NoteId id : spanned) {
        const MidiNote* on = note_on(app, id);
        if (on == nullptr) continue;
        (void)original_velocity(*g, id, on->velocity);
        const double along = high == low ? 1.0
                                         : (static_cast<double>(id.tick) - static_cast<double>(g->from_tick)) /
                                               (static_cast<double>(tick) - static_cast<double>(g->from_tick));
        const uint8_t now = clamped_velocity(g->from_velocity + (velocity - g->from_velocity) * along);
        (void)app.notes.set_velocity(id, now);
    }
    app.editor.last_velocity = clamped_velocity(velocity);
}
