// Thru, the take of a recording and step entry.
#include "keyboard_input.h"

#include <algorithm>
#include <cmath>

#include "convert.h"
#include "declare.h"
#include "editing.h"
#include "playback.h"

// Carries notes from a MIDI keyboard into the song. KeyboardRoute::arrive moves each channel
// message onto the current track's channel through on_channel, which passes only status bytes 0x80
// to 0xEF whose length fits their kind (two bytes for 0xC0 and 0xD0, three otherwise). It then
// sends the message straight out as thru and queues presses and releases under a lock.
// follow_keyboard drains that queue into the recording Take while the engine is active, or into
// step entry while stopped. Step entry keeps one undo step open per chord until every key is up,
// and step_back removes the last chord.
std::optional<PlayedMessage> on_channel(const PlayedMessage& played, uint8_t channel) {
    if (played.size == 0) return std::nullopt;
    const uint8_t status = played.bytes[0];
    if (status < 0x80 || status >= 0xF0) return std::nullopt;
    const uint8_t kind = status & 0xF0;
    const uint8_t wanted = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (played.size != wanted) return std::nullopt;
    PlayedMessage moved = played;
    moved.bytes[0] = static_cast<uint8_t>(kind | (channel & 0x0F));
    return moved;
}

void KeyboardRoute::arrive(std::span<const uint8_t> bytes, ClockTime at) {
    PlayedMessage played;
    // The size check comes before the copy, which writes into the fixed buffer of played.bytes.
    if (bytes.empty() || bytes.size() > played.bytes.size()) return;
    std::copy(bytes.begin(), bytes.end(), played.bytes.begin());
    played.size = static_cast<uint8_t>(bytes.size());
    played.at = at;
    const std::optional<PlayedMessage> moved = on_channel(played, channel_.load(std::memory_order_relaxed));
    if (!moved) return;
    (void)out_.send_played(moved->message());
    // took runs from the message's arrival to after the send, and is clamped to zero when the
    // clock reads earlier than at.
    const std::chrono::nanoseconds took = std::max(clock_() - at, ClockTime::duration::zero());
    const bool note = played.presses() || played.releases();
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ++figures_.sent;
        figures_.last = took;
        figures_.largest = std::max(figures_.largest, took);
        // Messages other than presses and releases are sent through and counted, but never queued.
        if (note) notes_.push_back(played);
    }
    // wake_ is called after the lock is released and the note is queued, so whoever it wakes finds
    // the note in take_notes.
    if (note && wake_) wake_();
}

std::vector<PlayedMessage> KeyboardRoute::take_notes() {
    std::vector<PlayedMessage> out;
    const std::lock_guard<std::mutex> hold(lock_);
    // Swapping hands over the whole queue and leaves notes_ empty in one step under the lock.
    out.swap(notes_);
    return out;
}

KeyboardRoute::Figures KeyboardRoute::figures() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return figures_;
}

void choose_input(Velmora& app, const OutputPort& port) {
    if (!app.input) return;
    // Choosing a port that is already listened to turns it off.
    if (MidiInput::listens_to(app.input->listened(), port)) {
        app.input->stop_listening(port);
        return;
    }
    if (const Status made = app.input->listen(port); !made.ok()) {
        app.message = "Could not listen to " + port_label(port) + ":\n" + made.message();
    }
}

void choose_no_input(Velmora& app) {
    if (!app.input) return;
    for (const MidiInput::Listened& l : app.input->listened()) app.input->stop_listening(l.port);
}

void follow_keyboard(Velmora& app) {
    app.keyboard->set_channel(track_channel(app));
    const std::vector<PlayedMessage> played = app.keyboard->take_notes();
    for (const PlayedMessage& m : played) {
        // Masking to seven bits keeps key and velocity within 0 to 127.
        const uint8_t key = m.bytes[1] & 0x7F;
        const uint8_t velocity = m.bytes[2] & 0x7F;
        // A note goes to the take while recording, to step entry while stopped, and is otherwise
        // dropped.
        if (app.take && app.engine->active()) {
            const uint64_t tick = recorded_tick(app, m.at);
            if (m.presses()) {
                app.take->press(key, velocity, tick);
            } else {
                // A Note On of velocity 0 carries no release velocity.
                app.take->release(key, (m.bytes[0] & 0xF0) == 0x80 ? velocity : 0, tick);
            }
        } else if (app.step_entry.on && !app.playing) {
            step_key(app, key, velocity, m.presses());
        }
    }
}

uint64_t recorded_tick(const Velmora& app, ClockTime at) { return nearest_tick_at_us(app, app.engine->progress(at).position_us); }

void finish_take(Velmora& app, uint64_t tick) {
    if (!app.take) return;
    Take take = std::move(*app.take);
    app.take.reset();
    // Keys still held are closed at tick, or at their own start if tick is earlier.
    take.end_held(tick);
    (void)write_take(app, take);
}

void end_open_step(Velmora& app) {
    StepEntry& entry = app.step_entry;
    entry.held.clear();
    if (!entry.step_open) return;
    entry.step_open = false;
    app.history.commit(app);
    // A chord whose keys all found no room is dropped, so that step_back does not spend a press on
    // it.
    if (entry.steps.back().notes.empty()) entry.steps.pop_back();
    // The playhead moves one step past the chord: step_tick 960 with step_ticks 240 puts it at
    // 1200.
    put_playhead(app, entry.step_tick + step_ticks(app));
    entry.moved = true;
}

void control_step_entry(Velmora& app) {
    if (app.playing) return;
    end_open_step(app);
    app.step_entry.on = !app.step_entry.on;
    // Turning step entry on or off forgets the chords, so step_back only reaches those entered
    // since.
    app.step_entry.steps.clear();
}

std::optional<size_t> Take::held(uint8_t key) const {
    // The search runs from the newest note, so the latest open press of the key is found.
    for (size_t i = notes.size(); i > 0; --i) {
        const TakeNote& n = notes[i - 1];
        if (n.key == key && !n.end) return i - 1;
    }
    return std::nullopt;
}

void Take::press(uint8_t key, uint8_t velocity, uint64_t tick) {
    // Pressing a key that is still held ends its earlier note at this tick before starting the new
    // one.
    if (const std::optional<size_t> i = held(key)) notes[*i].end = tick;
    notes.push_back(TakeNote{key, tick, std::nullopt, velocity, 0});
}

void Take::release(uint8_t key, uint8_t velocity, uint64_t tick) {
    const std::optional<size_t> i = held(key);
    if (!i) return;
    notes[*i].end = tick;
    notes[*i].release = velocity;
}

void Take::end_held(uint64_t tick) {
    for (TakeNote& n : notes) {
        if (!n.end) n.end = std::max(tick, n.start);
    }
}

size_t write_take(Velmora& app, const Take& take) {
    const uint8_t channel = track_channel(app);
    size_t written = 0;
    const HistoryScope step(app);
    for (const TakeNote& n : take.notes) {
        if (!n.end) continue;
        // A note released on the tick it was pressed keeps one tick.
        const uint64_t end = std::max(*n.end, n.start + 1);
        // Notes that place_note refuses are skipped and are not counted in the result.
        const std::optional<NotePlacement> placed = place_note(app.notes, n.start, end, n.key, channel);
        if (!placed) continue;
        (void)insert_placed_note(app.notes, *placed, n.key, channel, n.velocity, n.release);
        ++written;
    }
    return written;
}

uint64_t step_ticks(const Velmora& app) {
    if (const std::optional<GridSpacing> grid = grid_spacing(app.view.snap, app.resolution)) {
        return std::max<uint64_t>(1, to_u64(std::round(grid->ticks())));
    }
    // Without a grid a step is resolution / 2, so 480 gives 240, and the floor of 1 keeps
    // resolution 1 stepping.
    return std::max<uint64_t>(1, app.resolution / 2);
}

uint64_t nearest_playhead_tick(const Velmora& app) {
    return to_u64(std::round(tick_at_ms(app, app.position_ms)));
}

void put_playhead(Velmora& app, uint64_t tick) {
    app.position_ms = static_cast<float>(static_cast<double>(tick_time_us(app, tick)) / 1000.0);
}

void step_key(Velmora& app, uint8_t key, uint8_t velocity, bool pressed) {
    StepEntry& entry = app.step_entry;
    key &= 0x7F;
    if (pressed) {
        // A repeated press of a key already held adds nothing.
        if (std::find(entry.held.begin(), entry.held.end(), key) != entry.held.end()) return;
        entry.held.push_back(key);
        if (!entry.step_open) {
            // The step stays open, one undo step, until every key is up.
            (void)app.history.begin(app);
            entry.step_open = true;
            entry.step_tick = nearest_playhead_tick(app);
            entry.steps.push_back({entry.step_tick, {}});
        }
        const uint8_t channel = track_channel(app);
        const uint64_t start = entry.step_tick;
        const std::optional<NotePlacement> placed =
            place_note(app.notes, start, start + step_ticks(app), key, channel);
        if (placed) {
            entry.steps.back().notes.push_back(
                insert_placed_note(app.notes, *placed, key, channel, std::max<uint8_t>(velocity, 1)));
        }
        return;
    }
    const auto held = std::find(entry.held.begin(), entry.held.end(), key);
    if (held == entry.held.end()) return;
    entry.held.erase(held);
    if (entry.held.empty()) end_open_step(app);
}

bool step_back(Velmora& app) {
    StepEntry& entry = app.step_entry;
    // This is refused while a chord is held, so its open undo step is not mixed with the removal.
    if (entry.step_open || entry.steps.empty()) return false;
    const StepEntry::Step last = entry.steps.back();
    entry.steps.pop_back();
    const uint8_t channel = track_channel(app);
    {
        // All removals of the chord form one undo step.
        const HistoryScope step(app);
        for (const NoteId id : last.notes) {
            // A note changed since (moved, cut) is left as it is.
            if (const std::optional<IndexedNote> note = app.notes.index().find(channel, id)) {
                cut_note(app, channel, *note);
            }
        }
    }
    // The playhead goes back to the removed chord's tick.
    put_playhead(app, last.tick);
    entry.moved = true;
    return true;
}
