// Playback as the GUI thread sees it, and the key preview. The song is sent
// by the playback engine, in time; here the record's fields and the engine
// are kept in step once a frame. The preview measures time in whole
// milliseconds on the record's monotonic clock, once a frame.
#include "playback.h"

#include <cmath>

#include "convert.h"
#include "gesture.h"

namespace {

// Whole milliseconds elapsed since `since`, which is moved on by exactly that
// much: the part of a millisecond left over counts towards the next step, so
// the count follows real time however long the frames are. A clock that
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

uint64_t us_of_ms(float ms) { return to_u64(static_cast<double>(ms) * 1000.0); }
float ms_of_us(uint64_t us) { return static_cast<float>(static_cast<double>(us) / 1000.0); }

std::optional<LoopSpan> current_loop(Velmora& app) {
    if (!app.loop) return std::nullopt;
    return loop_span(app);
}

// A bar of clicks before the song starts: the bar the playhead is in, at the
// tempo there, a click on each of its beats.
void add_count_in(PerformanceStart& start) {
    const uint64_t at = to_u64(std::floor(start.timing.tick_at(static_cast<double>(start.position_us))));
    const std::optional<uint64_t> bar = start.bars.bar_at_or_before(at);
    if (!bar) return;
    const std::optional<uint64_t> bar_end = start.bars.bar_at_or_after(*bar + 1);
    if (!bar_end) return;
    const double from = start.timing.time_us(static_cast<double>(*bar));
    const double length = start.timing.time_us(static_cast<double>(*bar_end)) - from;
    if (!(length > 0.0)) return;
    for (std::optional<Beat> beat = start.bars.beat_at_or_after(*bar); beat && beat->tick < *bar_end;
         beat = start.bars.beat_at_or_after(beat->tick + 1)) {
        const double after = start.timing.time_us(static_cast<double>(beat->tick)) - from;
        start.count_in.push_back({to_u64(std::round(after)), beat->tick == *bar});
    }
    start.count_in_us = to_u64(std::round(length));
}

// Starts the song from the record's position at `play_clock`. The copy of a
// song of millions of events takes a while: Play makes it before it reads
// its clock, so that the song does not start late.
void start_performance(Velmora& app, std::vector<TimedMessage> messages, bool count_in = false) {
    PerformanceStart start;
    start.messages = std::move(messages);
    start.timing = song_timing(app);
    start.bars = song_bars(app);
    start.first = app.play_index;
    start.position_us = us_of_ms(app.position_ms);
    start.at = app.play_clock;
    start.metronome = app.metronome;
    start.loop = current_loop(app);
    if (app.take && count_in) add_count_in(start);
    start.open_end = app.take.has_value();
    app.engine->handed = {app.position_ms, app.tempo,    app.resolution, app.keep_everything,
                          app.notes.revision(), app.metronome, start.loop};
    const Status started = app.engine->start(std::move(start), *app.connection, app.clock);
    if (!started.ok()) {
        app.message = "Could not play the song:\n" + started.message();
        app.playing = false;
        app.play_index = 0;
    }
}

// Ends the performance, if one runs, and keeps the position it reached,
// unless the position was set since the engine was last asked (a click that
// stops playback also puts the playhead where it clicked).
void halt_engine(Velmora& app) {
    PlaybackEngine& engine = *app.engine;
    const bool moved = app.position_ms != engine.handed.position_ms;
    // The notes played up to now belong to the take.
    if (app.take) follow_keyboard(app);
    const ClockTime now = app.clock();
    const std::optional<uint64_t> reached = engine.stop(now);
    if (app.take) finish_take(app, reached ? nearest_tick_at_us(app, *reached) : nearest_playhead_tick(app));
    if (reached && !moved) app.position_ms = ms_of_us(*reached);
}

// What the record changed since the engine was last told: the position (a
// click on the roll), the song (an instrument chosen, another resolution, the
// song emptied), the tempo, the metronome and the loop.
void hand_over(Velmora& app, ClockTime now) {
    PlaybackEngine& engine = *app.engine;
    PlaybackEngine::Handed& handed = engine.handed;
    if (app.position_ms != handed.position_ms) {
        const uint64_t to = us_of_ms(app.position_ms);
        engine.change([&](Performance& p) { p.seek(now, to); });
        handed.position_ms = app.position_ms;
    }
    if (app.notes.revision() != handed.song_revision || app.resolution != handed.resolution ||
        app.keep_everything != handed.keep_everything) {
        // The song keeps its time in microseconds: a new resolution leaves
        // every event where it was in time.
        engine.replace_song(now, song_messages(app.notes), song_timing(app), song_bars(app));
        handed.song_revision = app.notes.revision();
        handed.resolution = app.resolution;
        handed.keep_everything = app.keep_everything;
        handed.tempo = app.tempo;
    } else if (app.tempo != handed.tempo) {
        // The tempo slider: on from the tick reached, at the new speed.
        engine.change([&](Performance& p) { p.set_timing(now, song_timing(app), song_bars(app)); });
        handed.tempo = app.tempo;
    }
    if (app.metronome != handed.metronome) {
        engine.change([&](Performance& p) { p.set_metronome(now, app.metronome); });
        handed.metronome = app.metronome;
    }
    const std::optional<LoopSpan> loop = current_loop(app);
    if (loop != handed.loop) {
        engine.change([&](Performance& p) { p.set_loop(now, loop); });
        handed.loop = loop;
    }
}

// The engine's position and next message into the record; false once the
// song has ended, which stops playback where it ended.
bool take_back(Velmora& app, ClockTime now) {
    PlaybackEngine& engine = *app.engine;
    const PlaybackEngine::Progress progress = engine.progress(now);
    app.position_ms = ms_of_us(progress.position_us);
    engine.handed.position_ms = app.position_ms;
    if (progress.ended) {
        if (app.take) {
            follow_keyboard(app);
            finish_take(app, nearest_tick_at_us(app, progress.position_us));
        }
        (void)engine.stop(now);
        app.playing = false;
        app.play_index = 0;
        return false;
    }
    app.play_index = progress.next_index;
    return true;
}

// The ticks the selection spans, from its first start to its last end;
// none while nothing is selected.
std::optional<LoopSpan> selection_span(const Velmora& app) {
    const uint8_t channel = track_channel(app);
    const std::vector<NoteId> ids = selected_ids(app);
    std::optional<LoopSpan> span;
    for (const NoteId id : ids) {
        const std::optional<IndexedNote> note = app.notes.index().find(channel, id);
        if (!note) continue;
        if (!span) span = LoopSpan{note->on.tick, note->off.tick};
        span->start = std::min(span->start, note->on.tick);
        span->end = std::max(span->end, note->off.tick);
    }
    return span;
}

std::optional<LoopSpan> work_out_loop(const Velmora& app) {
    const SongBars bars = song_bars(app);
    std::optional<LoopSpan> span = selection_span(app);
    if (!span) {
        if (app.notes.empty()) return std::nullopt;
        span = LoopSpan{0, app.notes.back().tick};
    }
    const std::optional<uint64_t> start = bars.bar_at_or_before(span->start);
    std::optional<uint64_t> end = bars.bar_at_or_after(span->end);
    if (!start || !end) return std::nullopt;
    // A span of no length (a note of no length on a bar line) loops its bar.
    if (*end == *start) end = bars.bar_at_or_after(*start + 1);
    if (!end) return std::nullopt;
    return LoopSpan{*start, *end};
}

} // namespace

// The cached tempo map is read in place: the playhead asks every frame.
uint64_t tick_time_us(const Velmora& app, uint64_t tick) {
    if (app.keep_everything) return to_u64(app.notes.tempo_map(app.tempo, app.resolution).time_us(tick));
    return due_us_at(app.tempo, app.resolution, tick);
}

namespace {

double tick_at_song_us(const Velmora& app, double us) {
    if (app.keep_everything) return app.notes.tempo_map(app.tempo, app.resolution).tick_at(us);
    return tick_at_us(app.tempo, app.resolution, us);
}

} // namespace

double tick_at_ms(const Velmora& app, float position_ms) {
    return tick_at_song_us(app, static_cast<double>(position_ms) * 1000.0);
}

uint64_t nearest_tick_at_us(const Velmora& app, uint64_t us) {
    return to_u64(std::round(tick_at_song_us(app, static_cast<double>(us))));
}

SongTiming song_timing(const Velmora& app) {
    SongTiming timing{app.tempo, app.resolution, std::nullopt};
    if (app.keep_everything) timing.map = app.notes.tempo_map(app.tempo, app.resolution);
    return timing;
}

SongBars song_bars(const Velmora& app) {
    if (!app.keep_everything) return SongBars(app.resolution);
    return SongBars(app.resolution, app.notes.bar_map(app.resolution));
}

std::optional<LoopSpan> loop_span(Velmora& app) {
    Velmora::LoopCache& cache = app.loop_cache;
    if (cache.revision != app.notes.revision() || cache.track != app.track || cache.resolution != app.resolution ||
        cache.keep_everything != app.keep_everything || cache.selection != app.editor.selection) {
        cache.span = work_out_loop(app);
        cache.revision = app.notes.revision();
        cache.track = app.track;
        cache.resolution = app.resolution;
        cache.keep_everything = app.keep_everything;
        cache.selection = app.editor.selection;
    }
    return cache.span;
}

void follow_playback(Velmora& app) {
    if (!app.playing || !app.engine->active()) return;
    const ClockTime now = app.clock();
    hand_over(app, now);
    (void)take_back(app, now);
}

bool playback_step(Velmora& app) {
    PlaybackEngine& engine = *app.engine;
    if (!app.playing) {
        // Stopped without stop_playback (a record changed by hand).
        halt_engine(app);
        return false;
    }
    const ClockTime now = app.clock();
    if (engine.active()) {
        hand_over(app, now);
    } else {
        start_performance(app, song_messages(app.notes));
        if (!app.playing) return true;
    }
    engine.step(now);
    (void)take_back(app, now);
    return true;
}

void stop_playback(Velmora& app) {
    halt_engine(app);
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
    halt_engine(app);
    mute_sparing_preview(app);
    app.playing = false;
    app.play_index = 0;
}

void with_playback_held(Velmora& app, const std::function<void()>& f) { app.engine->hold(f); }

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

namespace {

// Play, and Record while stopped: the song from the playhead, recording
// after a bar of clicks.
void play_from_playhead(Velmora& app, bool recording) {
    finish_gesture(app);
    halt_engine(app);
    end_open_step(app);
    std::vector<TimedMessage> messages = song_messages(app.notes);
    app.mute();
    app.play_clock = app.clock();
    app.playing = true;
    app.play_index = 0;
    if (recording) app.take.emplace();
    start_performance(app, std::move(messages), recording);
    if (!app.playing) app.take.reset();
}

} // namespace

void control_play(Velmora& app) { play_from_playhead(app, false); }

void control_record(Velmora& app) {
    if (app.take) {
        control_stop(app);
        return;
    }
    if (app.playing) {
        // In at the position reached.
        app.take.emplace();
        return;
    }
    play_from_playhead(app, true);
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

void control_metronome(Velmora& app) { app.metronome = !app.metronome; }

void control_loop(Velmora& app) { app.loop = !app.loop; }
