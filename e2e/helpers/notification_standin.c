/* A stand-in for the desktop's notification service on a test's private
 * session bus: it owns org.freedesktop.Notifications and answers Notify as
 * a notification server does, writing each call to LOG as one line of
 * fields separated by tabs, with a line feed inside a field written as \n:
 *   app_name replaces_id app_icon summary body expire_timeout desktop-entry
 * It prints "ready" on standard output once it owns the name, and runs
 * until it is ended.
 *   velmora_notification_standin LOG */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

/* Registers the Notify interface described below on the session bus, then asks for the well-known
   name; `acquired` reports readiness, `call` answers each method, and `lost` stops the main loop
   so main returns 1. Notify appends one log line per call and replies with a new id taken from a
   shared counter. GDBus checks the arguments of incoming calls against this XML before `call` sees
   them. */
static const char* const interface_xml =
    "<node>"
    "  <interface name='org.freedesktop.Notifications'>"
    "    <method name='Notify'>"
    "      <arg type='s' name='app_name' direction='in'/>"
    "      <arg type='u' name='replaces_id' direction='in'/>"
    "      <arg type='s' name='app_icon' direction='in'/>"
    "      <arg type='s' name='summary' direction='in'/>"
    "      <arg type='s' name='body' direction='in'/>"
    "      <arg type='as' name='actions' direction='in'/>"
    "      <arg type='a{sv}' name='hints' direction='in'/>"
    "      <arg type='i' name='expire_timeout' direction='in'/>"
    "      <arg type='u' name='id' direction='out'/>"
    "    </method>"
    "    <method name='GetCapabilities'>"
    "      <arg type='as' name='capabilities' direction='out'/>"
    "    </method>"
    "    <method name='GetServerInformation'>"
    "      <arg type='s' name='name' direction='out'/>"
    "      <arg type='s' name='vendor' direction='out'/>"
    "      <arg type='s' name='version' direction='out'/>"
    "      <arg type='s' name='spec_version' direction='out'/>"
    "    </method>"
    "    <method name='CloseNotification'>"
    "      <arg type='u' name='id' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

/* Set once in main; each call reopens the file in append mode and closes it, so a line is on disk
   before the reply goes out and another process can read the log while this runs. */
static const char* log_path;
/* Pre-incremented per Notify, so ids run 1, 2, 3…; replaces_id is only logged, never used to reuse
   an id. */
static guint32 last_id;

/* Writes a field with its line feeds and tabs escaped. */
static void put_field(FILE* out, const char* text) {
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            fputs("\\n", out);
        } else if (*c == '\t') {
            fputs("\\t", out);
        } else {
            fputc(*c, out);
        }
    }
}

/* Only one object and interface are registered, so the method name alone chooses the answer. */
static void call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    (void)bus;
    (void)sender;
    (void)path;
    (void)interface;
    (void)data;
    if (strcmp(method, "Notify") == 0) {
        const gchar *app_name = NULL, *icon = NULL, *summary = NULL, *body = NULL;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariant* actions = NULL;
        GVariant* hints = NULL;
        /* The &s fields borrow strings from `parameters` without copying; the @ fields are new
           references, released after the line is written. */
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        const gchar* entry = "";
        /* Where hints has no string desktop-entry, the lookup fails and the last field stays
           empty. */
        g_variant_lookup(hints, "desktop-entry", "&s", &entry);
        /* If the log cannot be opened, the call is still answered with an id; only its line is
           lost. */
        FILE* out = fopen(log_path, "a");
        if (out) {
            put_field(out, app_name);
            fprintf(out, "\t%u\t", replaces);
            put_field(out, icon);
            fputc('\t', out);
            put_field(out, summary);
            fputc('\t', out);
            put_field(out, body);
            fprintf(out, "\t%d\t", timeout);
            put_field(out, entry);
            fputc('\n', out);
            fclose(out);
        }
        g_variant_unref(actions);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++last_id));
    } else if (strcmp(method, "GetCapabilities") == 0) {
        /* NULL ends the array that ^as reads. */
        const gchar* capabilities[] = {"body", NULL};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (strcmp(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "stand-in", "Velmora tests", "1", "1.2"));
    } else {
        /* CloseNotification has no out arguments, so an empty reply fits it. */
        g_dbus_method_invocation_return_value(invocation, NULL);
    }
}

static void acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus;
    (void)name;
    (void)data;
    /* Standard output to a pipe is block-buffered; without the flush the reader would not see the
       line. */
    puts("ready");
    fflush(stdout);
}

static void lost(GDBusConnection* bus, const gchar* name, gpointer data) {
    (void)bus;
    fprintf(stderr, "could not own %s\n", name);
    /* `data` is the loop passed when the name was requested. */
    g_main_loop_quit(data);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LOG\n", argv[0]);
        return 2;
    }
    log_path = argv[1];
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, NULL);
    const GDBusInterfaceVTable vtable = {call, NULL, NULL, {0}};
    /* The object is registered before the name is owned, so it already answers once "ready" is
       printed. */
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, NULL,
                                      NULL, NULL);
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, acquired, lost,
                                 loop, NULL);
    /* Returns only after `lost` quits the loop, so leaving it counts as failure. */
    g_main_loop_run(loop);
    return 1;
}
