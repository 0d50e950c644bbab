// The playback engine's thread as the program starts it, and the prompt
// wake-ups it asks for.
#pragma once

#include <functional>
#include <thread>

// The thread's name, as ps -L and /proc/PID/task/*/comm show it.
inline constexpr const char* PLAYBACK_THREAD_NAME = "playback";

// Starts a thread that runs `body`, named, and woken as close to its due
// times as the system allows: no timer slack, and a real-time priority where
// the system grants one (root, or a real-time limit such as an audio group
// gives); without one it runs as an ordinary thread.
std::thread start_playback_thread(std::function<void()> body);

// The same for the calling thread: no timer slack, and the lowest real-time
// priority where it is granted. The keyboard's thread asks for it too.
void ask_for_prompt_wakeups();
