// Watching the sequencer for ports that come and go, so that the output can
// follow its synthesiser without a timer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "midi_output.h"

// How the watching client and its port show up to other programs. The port
// takes no subscriptions from others, so it is nobody's MIDI destination.
inline constexpr const char* WATCHER_CLIENT_NAME = "Velmora Watcher";
inline constexpr const char* WATCHER_PORT_NAME = "Announcements";
// The watcher's thread, as ps -L and /proc/PID/task/*/comm show it.
inline constexpr const char* WATCHER_THREAD_NAME = "port watcher";

class PortWatcher {
public:
    virtual ~PortWatcher() = default;
    // The announcements that arrived since the last call, oldest first.
    virtual std::vector<PortAnnouncement> take() = 0;
};

// Opens a second sequencer client that listens to the System client's
// announcements on a thread of its own. The thread sleeps until the
// sequencer announces something; after announcements of clients, ports or
// subscriptions it calls `wake`, which must be safe to call from any
// thread. Stopping the watcher (destroying it) ends the thread before it
// returns.
Outcome<std::unique_ptr<PortWatcher>> watch_sequencer_ports(std::function<void()> wake);
