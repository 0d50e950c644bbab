// The playback engine and its thread.
#include "playback_engine.h"

#include <string>
#include <system_error>

namespace {

// A performance started ahead in the song sends everything up to there at
// once; the thread lets the GUI thread in after every so many messages, so
// that a Stop in the middle of that takes effect at once.
constexpr size_t BURST = 64;

} // namespace

Status PlaybackEngine::start(PerformanceStart start, MidiOutput& out, ClockSource clock) {
    (void)stop(start.at);
    performance_ = std::make_unique<Performance>(std::move(start));
    out_ = &out;
    clock_ = std::move(clock);
    if (!launcher_) return Status::success();
    // What is due at once (tick 0, the first click) leaves now rather than
    // after the thread has started, which takes a while; the rest of a
    // start far into the song follows on the thread.
    (void)performance_->advance(clock_(), *out_, BURST);
    try {
        thread_ = launcher_([this] { run(); });
    } catch (const std::system_error& failure) {
        performance_.reset();
        return Status::failure(std::string("could not start playing (") + failure.what() + ")");
    }
    return Status::success();
}

std::optional<uint64_t> PlaybackEngine::stop(ClockTime now) {
    if (!performance_) return std::nullopt;
    {
        const std::lock_guard<RealtimeMutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    const uint64_t position = performance_->position_us(now);
    performance_.reset();
    stopping_ = false;
    changed_ = false;
    return position;
}

void PlaybackEngine::step(ClockTime now) {
    if (!performance_ || launcher_) return;
    (void)performance_->advance(now, *out_);
}

PlaybackEngine::Progress PlaybackEngine::progress(ClockTime now) const {
    if (!performance_) return {};
    const std::lock_guard<RealtimeMutex> hold(lock_);
    return {performance_->ended(), performance_->position_us(now), performance_->next_index()};
}

void PlaybackEngine::change(const std::function<void(Performance&)>& change) {
    if (!performance_) return;
    {
        const std::lock_guard<RealtimeMutex> hold(lock_);
        change(*performance_);
        changed_ = true;
    }
    wake_.notify_all();
}

void PlaybackEngine::replace_song(ClockTime now, std::vector<TimedMessage> messages, SongTiming timing,
                                  SongBars bars) {
    change([&](Performance& p) {
        (void)p.advance(now, *out_);
        p.replace_song(now, std::move(messages), std::move(timing), std::move(bars));
    });
}

void PlaybackEngine::hold(const std::function<void()>& f) {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    f();
}

void PlaybackEngine::run() {
    std::unique_lock<RealtimeMutex> hold(lock_);
    while (!stopping_) {
        const Advance next = performance_->advance(clock_(), *out_, BURST);
        if (next.state == Advance::State::Ended) return;
        if (next.state == Advance::State::Due) {
            hold.unlock();
            std::this_thread::yield();
            hold.lock();
            continue;
        }
        changed_ = false;
        const auto woken = [this] { return stopping_ || changed_; };
        if (next.next == ClockTime::max()) {
            wake_.wait(hold, woken);
        } else {
            wake_.wait_until(hold, next.next, woken);
        }
    }
}
