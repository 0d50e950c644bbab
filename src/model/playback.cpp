// The playback scheduler and the key preview. Both run once per frame and
// measure time in whole milliseconds on the record's monotonic clock.
#include "playback.h"

#include "convert.h"
#include "gesture.h"

namespace {

// Whole milliseconds elapsed since `since`, which is moved on by exactly that
// much: the part of a millisecond left over counts towards the next step, so
// the position follows real time however long the frames are. A clock that
// went backwards counts as no time and re-anchors.
int64_t take_whole_ms(ClockTime& since, ClockTime now) {
    if (now < since) {
        since = now;
        return 0;
    }
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
    since += whole;
    return whole.count();
}

// Sends what an event plays: notes and program changes, and the kept
// controllers, pitch bends and pressure of a song that keeps everything.
// Tempo changes, sysex and meta events send nothing.
void send_event(MidiOutput& out, const MidiNote& event) {
    switch (event.kind) {
    case EventKind::NoteOn:
        (void)midi::note_on(out, event.channel, event.key, event.velocity);
        break;
    case EventKind::NoteOff:
        (void)midi::note_off(out, event.channel, event.key, event.velocity);
        break;
    case EventKind::ProgramChange:
        (void)midi::program_change(out, event.channel, event.program);
        break;
    case EventKind::Controller:
        (void)midi::control_change(out, event.channel, event.key, event.velocity);
        break;
    case EventKind::PitchBend:
        (void)midi::pitch_bend(out, event.channel, event.key, event.velocity);
        break;
    case EventKind::KeyPressure:
        (void)midi::key_pressure(out, event.channel, event.key, event.velocity);
        break;
    case EventKind::ChannelPressure:
        (void)midi::channel_pressure(out, event.channel, event.key);
        break;
    case EventKind::Tempo:
    case EventKind::SysEx:
    case EventKind::Meta:
        break;
    }
}

} // namespace

uint64_t tick_time_us(const Velmora& app, uint64_t tick) {
    if (app.keep_everything) return to_u64(app.notes.tempo_map(app.tempo, app.resolution).time_us(tick));
    const double low_tick = static_cast<double>(tick & 0xFFFFFFFFu);
    return to_u64(static_cast<double>(app.tempo) * low_tick / static_cast<double>(app.resolution));
}

double tick_at_ms(const Velmora& app, float position_ms) {
    const double us = static_cast<double>(position_ms) * 1000.0;
    if (app.keep_everything) return app.notes.tempo_map(app.tempo, app.resolution).tick_at(us);
    if (app.tempo == 0 || app.resolution == 0) return 0.0;
    return us * static_cast<double>(app.resolution) / static_cast<double>(app.tempo);
}

void stop_playback(Velmora& app) {
    app.mute();
    app.playing = false;
    app.play_index = 0;
}

void mute_sparing_preview(Velmora& app) {
    const bool sounding = app.preview_state == PreviewState::Start || app.preview_state == PreviewState::Sounding;
    if (!sounding) {
        app.connection->silence_sounding();
        return;
    }
    app.connection->silence_sounding(
        ChannelKey{static_cast<uint8_t>(app.current_channel & 0x0F), static_cast<uint8_t>(app.current_key & 0x7F)});
}

void halt_sparing_preview(Velmora& app) {
    mute_sparing_preview(app);
    app.playing = false;
    app.play_index = 0;
}

bool playback_step(Velmora& app) {
    if (!app.playing) return false;
    const int64_t elapsed = take_whole_ms(app.play_clock, app.clock());
    app.position_ms += static_cast<float>(elapsed);
    const uint64_t now_us = to_u64(app.position_ms * 1000.0f);

    while (app.play_index < app.notes.size()) {
        const MidiNote& event = app.notes[app.play_index];
        if (tick_time_us(app, event.tick) > now_us) return true;
        send_event(*app.connection, event);
        ++app.play_index;
    }
    // The song has ended (or was emptied while playing).
    stop_playback(app);
    return true;
}

void preview_step(Velmora& app) {
    const uint8_t key = static_cast<uint8_t>(app.current_key & 0x7F);
    switch (app.preview_state) {
    case PreviewState::Start:
        app.preview_clock = app.clock();
        app.preview_elapsed_ms = 0.0f;
        (void)midi::program_change(*app.connection, app.current_channel, app.current_program);
        (void)midi::note_on(*app.connection, app.current_channel, key, 127);
        app.preview_state = PreviewState::Sounding;
        break;
    case PreviewState::Sounding: {
        const int64_t elapsed = take_whole_ms(app.preview_clock, app.clock());
        app.preview_elapsed_ms += static_cast<float>(elapsed);
        if (to_u64(app.preview_elapsed_ms * 1000.0f) < 100001) break;
        (void)midi::note_off(*app.connection, app.current_channel, key, 0);
        app.preview_state = PreviewState::Idle;
        break;
    }
    default:
        break;
    }
}

void control_play(Velmora& app) {
    finish_gesture(app);
    app.mute();
    app.play_clock = app.clock();
    app.playing = true;
    app.play_index = 0;
}

void control_stop(Velmora& app) {
    finish_gesture(app);
    stop_playback(app);
}

void control_first(Velmora& app) {
    finish_gesture(app);
    app.rewind = true;
    stop_playback(app);
}

void control_panic(Velmora& app) {
    constexpr uint8_t all_sound_off = 120;
    constexpr uint8_t all_notes_off = 123;
    finish_gesture(app);
    stop_playback(app);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        (void)midi::control_change(*app.connection, channel, all_notes_off, 0);
        (void)midi::control_change(*app.connection, channel, all_sound_off, 0);
    }
}
