// Telling the user of a failure through the desktop's notifications, for a
// program started from the desktop's menu, whose standard error nobody sees.
#pragma once

#include <string>

// Shows a desktop notification (org.freedesktop.Notifications on the
// session bus). Gives up at once when the session has no bus (a script, a
// test, a text console), and after a second when nobody answers, so it
// never holds up the program's exit.
void notify_desktop(const std::string& summary, const std::string& body);
