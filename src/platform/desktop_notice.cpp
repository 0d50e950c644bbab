// A desktop notification through GIO's D-Bus client. The session bus is
// looked for only where a session puts it (DBUS_SESSION_BUS_ADDRESS, else
// the socket in XDG_RUNTIME_DIR): GIO's own search would go on to start a
// bus of its own (dbus-launch), which no failing program should do.
#include "desktop_notice.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr int answer_wait_ms = 1000;
// The menu entry's name, by which the desktop finds the program's icon and name.
constexpr const char* desktop_entry = "org.velmora.velmora";
constexpr const char* icon = "velmora";

std::string session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

} // namespace

void notify_desktop(const std::string& summary, const std::string& body) {
    const std::string address = session_bus_address();
    if (address.empty()) return;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    GVariant* arguments = g_variant_new("(susssasa{sv}i)", "Velmora", 0U, icon, summary.c_str(), body.c_str(),
                                        &actions, &hints, -1);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                  "org.freedesktop.Notifications", "Notify", arguments,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, answer_wait_ms,
                                                  nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}
