// A mutex and a condition for sharing with the real-time playback thread.
// The mutex passes priority on: a thread that holds it, the GUI thread for
// a moment, runs at the priority of the highest thread waiting for it, so
// that other work cannot keep the playback thread waiting through it. The
// condition waits on the monotonic clock, as the playback thread's due
// times are.
#pragma once

#include <pthread.h>

#include <chrono>
#include <ctime>
#include <mutex>

class RealtimeMutex {
public:
    RealtimeMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~RealtimeMutex() { pthread_mutex_destroy(&mutex_); }
    RealtimeMutex(const RealtimeMutex&) = delete;
    RealtimeMutex& operator=(const RealtimeMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    pthread_mutex_t* native_handle() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

class RealtimeCondition {
public:
    RealtimeCondition() {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&condition_, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~RealtimeCondition() { pthread_cond_destroy(&condition_); }
    RealtimeCondition(const RealtimeCondition&) = delete;
    RealtimeCondition& operator=(const RealtimeCondition&) = delete;

    void notify_all() { pthread_cond_broadcast(&condition_); }

    template <class Predicate>
    void wait(std::unique_lock<RealtimeMutex>& hold, Predicate woken) {
        while (!woken()) pthread_cond_wait(&condition_, hold.mutex()->native_handle());
    }
    // Until `woken` holds or the monotonic clock reaches `until` (a time of
    // std::chrono::steady_clock, which is that clock).
    template <class Predicate>
    void wait_until(std::unique_lock<RealtimeMutex>& hold, std::chrono::steady_clock::time_point until,
                    Predicate woken) {
        const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch());
        timespec at{};
        at.tv_sec = static_cast<time_t>(since_epoch.count() / 1000000000);
        at.tv_nsec = static_cast<long>(since_epoch.count() % 1000000000);
        while (!woken()) {
            if (pthread_cond_timedwait(&condition_, hold.mutex()->native_handle(), &at) != 0) return;
        }
    }

private:
    pthread_cond_t condition_;
};
