// The playback engine's thread: named, without timer slack, at the lowest
// real-time priority when the system grants it.
#include "playback_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

void ask_for_prompt_wakeups() {
    // The kernel may put a timed wake-up off by the thread's timer slack,
    // 50 µs unless told otherwise.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Busy programs beside it would otherwise delay a wake-up by up to
    // their time slice. The thread sleeps between messages, so the lowest
    // real-time priority is enough to come first; a refusal leaves it an
    // ordinary thread.
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

std::thread start_playback_thread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        pthread_setname_np(pthread_self(), PLAYBACK_THREAD_NAME);
        ask_for_prompt_wakeups();
        body();
    });
}
