/* A stand-in for the kernel's ALSA sequencer device, for tests on machines
 * without /dev/snd/seq. Preloaded (LD_PRELOAD) into a process, it answers
 * open, ioctl, write and close on "/dev/snd/seq" the way the kernel would, so
 * that alsa-lib's own "hw" code runs unchanged above it. Everything else is
 * passed on to the C library.
 *
 * Environment, read at every open of the device:
 *   VELMORA_SEQ_PORTS  destination ports besides the System client 0, as
 *                      "client:port:type:caps:port name[:client name]" entries
 *                      separated by ';' ("\:" for a colon in a name). type and
 *                      caps are numbers or names joined by '|' or '+'
 *                      (midi_generic|synth, write|subs_write).
 *                      Unset: one synth at 128:0. Empty: no ports but System's.
 *   VELMORA_SEQ_LOG    file that gets one line per happening (appended).
 *   VELMORA_SEQ_FAIL   steps to make fail, separated by ',': open,
 *                      client_name, list_clients, port_info, create_port,
 *                      subscribe, send, unsubscribe, delete_port; and
 *                      send_after=N (the first N sends succeed, later ones
 *                      fail, as when the destination has gone away).
 *   VELMORA_SEQ_CONTROL a FIFO that the test writes commands to, one a line
 *                      (see below); read by a thread of the stand-in.
 *
 * Commands, from the FIFO or from velmora_seq_standin_command() in the same
 * process, make other programs' ports come and go while the program runs:
 *   add CLIENT:PORT:TYPE:CAPS:PORT NAME[:CLIENT NAME]   a port appears (and
 *                      its client, when new), as in VELMORA_SEQ_PORTS
 *   remove CLIENT:PORT  the port is deleted by its program
 *   exit CLIENT         the client ends (quits or crashes) with its ports
 *   connect SENDER DEST    another program subscribes DEST (CLIENT:PORT) to
 *                      SENDER, as `aconnect SENDER DEST` does
 *   disconnect SENDER DEST the subscription is removed (`aconnect -d`)
 *   play CLIENT:PORT noteon|noteoff|controller CHANNEL NOTE VALUE
 *                      the port (a keyboard) sends the event to the ports
 *                      subscribed to it
 * Like the kernel, the stand-in announces clients and ports that start and
 * end (client_start, client_exit, port_start, port_exit) and subscriptions
 * made and removed (port_subscribed, port_unsubscribed) to the subscribers
 * of the System client's Announce port 0:1, which read them from the device.
 * It answers the query for a port's subscribers as the kernel does.
 *
 * Log lines are "what key=value ... t=SECONDS" with a monotonic time. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <sound/asequencer.h>

#define DEVICE_PATH "/dev/snd/seq"
#define MAX_CLIENTS 32
#define MAX_PORTS 128
#define MAX_SUBSCRIPTIONS 64
#define MAX_DEVICES 8
#define FIRST_USER_CLIENT 128
#define MAX_QUEUED 64

struct client {
    bool used;
    int number;
    bool own; /* opened through the device, as opposed to configured */
    char name[64];
};

struct port {
    bool used;
    int client;
    int port;
    unsigned type;
    unsigned caps;
    char name[64];
};

struct subscription {
    bool used;
    struct snd_seq_addr sender;
    struct snd_seq_addr dest;
    unsigned flags;
    int queue;
};

struct device {
    int fd; /* -1 when free */
    int client;
    bool input;    /* opened for reading: events are delivered to it */
    bool blocking;
    /* Events waiting to be read; the eventfd counts above 0 while any do. */
    struct snd_seq_event queue[MAX_QUEUED];
    int queued;
    bool overrun; /* events were dropped; the next read reports it */
};

enum step {
    STEP_OPEN,
    STEP_CLIENT_NAME,
    STEP_LIST_CLIENTS,
    STEP_PORT_INFO,
    STEP_CREATE_PORT,
    STEP_SUBSCRIBE,
    STEP_SEND,
    STEP_UNSUBSCRIBE,
    STEP_DELETE_PORT,
    STEP_COUNT
};

static const char* const step_names[STEP_COUNT] = {
    "open", "client_name", "list_clients", "port_info", "create_port",
    "subscribe", "send", "unsubscribe", "delete_port"};

/* The errno each injected failure gives, as the kernel would for that step. */
static const int step_errors[STEP_COUNT] = {ENOENT, EPERM, ENXIO, ENOENT, ENOMEM,
                                            EPERM, EAGAIN, ENOENT, ENOENT};

static struct {
    pthread_mutex_t lock;
    struct client clients[MAX_CLIENTS];
    struct port ports[MAX_PORTS];
    struct subscription subscriptions[MAX_SUBSCRIPTIONS];
    struct device devices[MAX_DEVICES];
    bool fail[STEP_COUNT];
    long send_after; /* -1: no limit */
    long sends;
    char log_path[4096];
    int open_devices; /* read without the lock, so that other files pass quickly */
    bool control_started;
} sys = {.lock = PTHREAD_MUTEX_INITIALIZER,
         .devices = {{.fd = -1}, {.fd = -1}, {.fd = -1}, {.fd = -1}, {.fd = -1}, {.fd = -1}, {.fd = -1}, {.fd = -1}},
         .send_after = -1};

/* ---- the C library's own functions ---- */

static void* next_symbol(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

typedef int (*open_fn)(const char*, int, ...);
typedef int (*open2_fn)(const char*, int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef int (*close_fn)(int);

/* ---- logging ---- */

static const char* errno_name(int err) {
    switch (err) {
    case ENOENT: return "ENOENT";
    case EPERM: return "EPERM";
    case ENXIO: return "ENXIO";
    case ENOMEM: return "ENOMEM";
    case EAGAIN: return "EAGAIN";
    case EINVAL: return "EINVAL";
    case EBUSY: return "EBUSY";
    case ENOTTY: return "ENOTTY";
    default: return "E?";
    }
}

/* Appends one line; the file is opened for each line so that a test can add
 * its own marks in between. Called with the lock held. */
static void log_line(const char* format, ...) {
    if (sys.log_path[0] == '\0') return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 40, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > (int)sizeof line - 40) length = (int)sizeof line - 40;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    length += snprintf(line + length, sizeof line - (size_t)length, " t=%lld.%06ld\n",
                       (long long)now.tv_sec, now.tv_nsec / 1000);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, sys.log_path,
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)syscall(SYS_write, fd, line, (size_t)length);
    (void)syscall(SYS_close, fd);
}

struct bit_name {
    unsigned bit;
    const char* name;
};

static const struct bit_name type_bits[] = {
    {SNDRV_SEQ_PORT_TYPE_SPECIFIC, "specific"},
    {SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC, "midi_generic"},
    {SNDRV_SEQ_PORT_TYPE_MIDI_GM, "midi_gm"},
    {SNDRV_SEQ_PORT_TYPE_MIDI_GS, "midi_gs"},
    {SNDRV_SEQ_PORT_TYPE_MIDI_XG, "midi_xg"},
    {SNDRV_SEQ_PORT_TYPE_MIDI_MT32, "midi_mt32"},
    {SNDRV_SEQ_PORT_TYPE_MIDI_GM2, "midi_gm2"},
    {SNDRV_SEQ_PORT_TYPE_SYNTH, "synth"},
    {SNDRV_SEQ_PORT_TYPE_DIRECT_SAMPLE, "direct_sample"},
    {SNDRV_SEQ_PORT_TYPE_SAMPLE, "sample"},
    {SNDRV_SEQ_PORT_TYPE_HARDWARE, "hardware"},
    {SNDRV_SEQ_PORT_TYPE_SOFTWARE, "software"},
    {SNDRV_SEQ_PORT_TYPE_SYNTHESIZER, "synthesizer"},
    {SNDRV_SEQ_PORT_TYPE_PORT, "port"},
    {SNDRV_SEQ_PORT_TYPE_APPLICATION, "application"},
    {0, NULL}};

static const struct bit_name cap_bits[] = {
    {SNDRV_SEQ_PORT_CAP_READ, "read"},
    {SNDRV_SEQ_PORT_CAP_WRITE, "write"},
    {SNDRV_SEQ_PORT_CAP_SYNC_READ, "sync_read"},
    {SNDRV_SEQ_PORT_CAP_SYNC_WRITE, "sync_write"},
    {SNDRV_SEQ_PORT_CAP_DUPLEX, "duplex"},
    {SNDRV_SEQ_PORT_CAP_SUBS_READ, "subs_read"},
    {SNDRV_SEQ_PORT_CAP_SUBS_WRITE, "subs_write"},
    {SNDRV_SEQ_PORT_CAP_NO_EXPORT, "no_export"},
    {0, NULL}};

/* "read|subs_read", bits in ascending order; unknown bits in hex; "none". */
static const char* bits_text(unsigned value, const struct bit_name* names, char* out, size_t size) {
    out[0] = '\0';
    size_t used = 0;
    unsigned rest = value;
    for (const struct bit_name* n = names; n->name; ++n) {
        if (!(value & n->bit)) continue;
        used += (size_t)snprintf(out + used, size - used, "%s%s", used ? "|" : "", n->name);
        rest &= ~n->bit;
        if (used >= size) return out;
    }
    if (rest) used += (size_t)snprintf(out + used, size - used, "%s0x%x", used ? "|" : "", rest);
    if (used == 0) snprintf(out, size, "none");
    return out;
}

static bool parse_bits(const char* text, const struct bit_name* names, unsigned* value) {
    *value = 0;
    char buffer[256];
    snprintf(buffer, sizeof buffer, "%s", text);
    char* save = NULL;
    for (char* token = strtok_r(buffer, "|+", &save); token; token = strtok_r(NULL, "|+", &save)) {
        if (strcmp(token, "none") == 0) continue;
        char* end = NULL;
        unsigned long number = strtoul(token, &end, 0);
        if (end != token && *end == '\0') {
            *value |= (unsigned)number;
            continue;
        }
        const struct bit_name* n = names;
        while (n->name && strcmp(n->name, token) != 0) ++n;
        if (!n->name) return false;
        *value |= n->bit;
    }
    return true;
}

/* ---- the simulated system ---- */

static struct client* find_client(int number) {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (sys.clients[i].used && sys.clients[i].number == number) return &sys.clients[i];
    }
    return NULL;
}

static struct client* add_client(int number, const char* name, bool own) {
    struct client* c = find_client(number);
    if (c) return c;
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (sys.clients[i].used) continue;
        c = &sys.clients[i];
        c->used = true;
        c->number = number;
        c->own = own;
        snprintf(c->name, sizeof c->name, "%s", name);
        return c;
    }
    return NULL;
}

static struct port* find_port(int client, int port) {
    for (int i = 0; i < MAX_PORTS; ++i) {
        struct port* p = &sys.ports[i];
        if (p->used && p->client == client && p->port == port) return p;
    }
    return NULL;
}

static struct port* add_port(int client, int port, unsigned type, unsigned caps, const char* name) {
    if (find_port(client, port)) return NULL;
    for (int i = 0; i < MAX_PORTS; ++i) {
        struct port* p = &sys.ports[i];
        if (p->used) continue;
        p->used = true;
        p->client = client;
        p->port = port;
        p->type = type;
        p->caps = caps;
        snprintf(p->name, sizeof p->name, "%s", name);
        return p;
    }
    return NULL;
}

static int port_count(int client) {
    int count = 0;
    for (int i = 0; i < MAX_PORTS; ++i) count += sys.ports[i].used && sys.ports[i].client == client;
    return count;
}

static void remove_port(int client, int port) {
    struct port* p = find_port(client, port);
    if (p) p->used = false;
    for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
        struct subscription* s = &sys.subscriptions[i];
        if (s->used && ((s->sender.client == client && s->sender.port == port) ||
                        (s->dest.client == client && s->dest.port == port))) {
            s->used = false;
        }
    }
}

/* A client ends: the kernel drops its ports and their subscriptions. False
 * when there was no such client. */
static bool drop_client(int client) {
    for (int i = 0; i < MAX_PORTS; ++i) {
        if (sys.ports[i].used && sys.ports[i].client == client) remove_port(client, sys.ports[i].port);
    }
    struct client* c = find_client(client);
    if (c) c->used = false;
    return c != NULL;
}

static bool any_device_open(void) {
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (sys.devices[i].fd >= 0) return true;
    }
    return false;
}

static struct device* find_device(int fd) {
    if (fd < 0) return NULL;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (sys.devices[i].fd == fd) return &sys.devices[i];
    }
    return NULL;
}

/* ---- announcements ---- */

static const char* announce_name(int type) {
    switch (type) {
    case SNDRV_SEQ_EVENT_CLIENT_START: return "client_start";
    case SNDRV_SEQ_EVENT_CLIENT_EXIT: return "client_exit";
    case SNDRV_SEQ_EVENT_PORT_START: return "port_start";
    case SNDRV_SEQ_EVENT_PORT_EXIT: return "port_exit";
    case SNDRV_SEQ_EVENT_PORT_SUBSCRIBED: return "port_subscribed";
    case SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED: return "port_unsubscribed";
    default: return "?";
    }
}

static struct device* device_of_client(int client) {
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (sys.devices[i].fd >= 0 && sys.devices[i].client == client) return &sys.devices[i];
    }
    return NULL;
}

/* Puts an event in the device's queue and makes its descriptor readable. */
static void deliver(struct device* device, const struct snd_seq_event* event) {
    if (device->queued == MAX_QUEUED) {
        device->overrun = true;
        return;
    }
    device->queue[device->queued++] = *event;
    const uint64_t one = 1;
    (void)syscall(SYS_write, device->fd, &one, sizeof one);
}

/* Sends an announcement from the Announce port 0:1 to its subscribers, as
 * the kernel does; `data` is what the event carries, `what` how the log
 * names it. Called with the lock held. */
static void announce_event(int type, const struct snd_seq_connect* data, const char* what) {
    for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
        const struct subscription* s = &sys.subscriptions[i];
        if (!s->used || s->sender.client != 0 || s->sender.port != 1) continue;
        struct device* device = device_of_client(s->dest.client);
        if (!device || !device->input || !find_port(s->dest.client, s->dest.port)) continue;
        struct snd_seq_event event;
        memset(&event, 0, sizeof event);
        event.type = (snd_seq_event_type_t)type;
        event.flags = SNDRV_SEQ_EVENT_LENGTH_FIXED;
        event.queue = SNDRV_SEQ_QUEUE_DIRECT;
        event.source.client = 0;
        event.source.port = 1;
        event.dest = s->dest;
        event.data.connect = *data;
        deliver(device, &event);
        log_line("announce type=%s %s to=%d:%d", announce_name(type), what, s->dest.client, s->dest.port);
    }
}

/* A client or port that starts or ends; the event carries its address. */
static void announce(int type, int client, int port) {
    struct snd_seq_connect data;
    memset(&data, 0, sizeof data);
    data.sender.client = (unsigned char)client;
    data.sender.port = (unsigned char)port;
    char what[40];
    snprintf(what, sizeof what, "addr=%d:%d", client, port);
    announce_event(type, &data, what);
}

/* A subscription made or removed; the event carries both its ends. */
static void announce_subscription(int type, const struct snd_seq_addr* sender, const struct snd_seq_addr* dest) {
    struct snd_seq_connect data;
    data.sender = *sender;
    data.dest = *dest;
    char what[60];
    snprintf(what, sizeof what, "sender=%d:%d dest=%d:%d", sender->client, sender->port, dest->client, dest->port);
    announce_event(type, &data, what);
}

static void read_failures(void) {
    memset(sys.fail, 0, sizeof sys.fail);
    sys.send_after = -1;
    sys.sends = 0;
    const char* text = getenv("VELMORA_SEQ_FAIL");
    if (!text) return;
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", text);
    char* save = NULL;
    for (char* token = strtok_r(buffer, ", ", &save); token; token = strtok_r(NULL, ", ", &save)) {
        if (strncmp(token, "send_after=", 11) == 0) {
            sys.send_after = strtol(token + 11, NULL, 10);
            continue;
        }
        for (int s = 0; s < STEP_COUNT; ++s) {
            if (strcmp(token, step_names[s]) == 0) sys.fail[s] = true;
        }
    }
}

/* Adds the port of one "client:port:type:caps:name[:client name]" entry
 * (changed in place), and its client when it is new; with `announced`, tells
 * the Announce port's subscribers. Called with the lock held. */
static bool add_configured_port(char* entry, bool announced) {
    /* Fields are separated by ':'; "\:" is a colon inside a name, as
     * FluidSynth's "Synth input port (PID:0)". */
    char* fields[6] = {0};
    int count = 0;
    char* out = entry;
    fields[count++] = entry;
    for (const char* in = entry; *in; ++in) {
        if (in[0] == '\\' && in[1] == ':') {
            *out++ = ':';
            ++in;
        } else if (*in == ':' && count < 6) {
            *out++ = '\0';
            fields[count++] = out;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    if (count < 5) {
        log_line("config error entry=\"%s\" (want client:port:type:caps:name[:client name])", entry);
        return false;
    }
    unsigned type = 0;
    unsigned caps = 0;
    if (!parse_bits(fields[2], type_bits, &type) || !parse_bits(fields[3], cap_bits, &caps)) {
        log_line("config error type=\"%s\" caps=\"%s\"", fields[2], fields[3]);
        return false;
    }
    const int client = atoi(fields[0]);
    const int port = atoi(fields[1]);
    char client_name[64];
    if (count >= 6) {
        snprintf(client_name, sizeof client_name, "%s", fields[5]);
    } else {
        snprintf(client_name, sizeof client_name, "Client-%d", client);
    }
    const bool new_client = find_client(client) == NULL;
    if (client <= 0 || client > 255 || port < 0 || port > 255 ||
        !add_client(client, client_name, false) || !add_port(client, port, type, caps, fields[4])) {
        log_line("config error client=%d port=%d (out of range or repeated)", client, port);
        return false;
    }
    if (announced) {
        if (new_client) announce(SNDRV_SEQ_EVENT_CLIENT_START, client, 0);
        announce(SNDRV_SEQ_EVENT_PORT_START, client, port);
    }
    return true;
}

/* Builds the system from the environment: the System client with its Timer
 * and Announce ports, as every kernel has them, then the configured ports. */
static bool read_configuration(void) {
    memset(sys.clients, 0, sizeof sys.clients);
    memset(sys.ports, 0, sizeof sys.ports);
    memset(sys.subscriptions, 0, sizeof sys.subscriptions);
    add_client(0, "System", false);
    add_port(0, 0, 0,
             SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_READ |
                 SNDRV_SEQ_PORT_CAP_SUBS_WRITE,
             "Timer");
    add_port(0, 1, 0, SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, "Announce");

    const char* text = getenv("VELMORA_SEQ_PORTS");
    if (!text) text = "128:0:midi_generic|synth|software|synthesizer:write|subs_write:Synth input port:Stand-in Synth";
    char buffer[4096];
    snprintf(buffer, sizeof buffer, "%s", text);
    char* save = NULL;
    for (char* entry = strtok_r(buffer, ";", &save); entry; entry = strtok_r(NULL, ";", &save)) {
        if (!add_configured_port(entry, false)) return false;
    }
    return true;
}

static int lowest_free_client(void) {
    int number = FIRST_USER_CLIENT;
    while (find_client(number)) ++number;
    return number;
}

/* ---- commands ---- */

static int change_subscription(bool subscribe, const struct snd_seq_port_subscribe* sub, int connector);

/* Runs one command line; false when it is not understood. Called with the
 * lock held. */
static bool run_command(const char* line) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", line);
    buffer[strcspn(buffer, "\r\n")] = '\0';
    if (strncmp(buffer, "add ", 4) == 0) {
        char entry[512];
        snprintf(entry, sizeof entry, "%s", buffer + 4);
        const int client = atoi(entry);
        const char* after = strchr(entry, ':');
        const int port = after ? atoi(after + 1) : -1;
        if (!add_configured_port(entry, true)) return false;
        const struct port* p = find_port(client, port);
        log_line("port_appear addr=%d:%d name=\"%s\" client_name=\"%s\"", client, port, p ? p->name : "?",
                 find_client(client) ? find_client(client)->name : "?");
        return true;
    }
    int client = 0;
    int port = 0;
    if (sscanf(buffer, "remove %d:%d", &client, &port) == 2) {
        if (!find_port(client, port)) return false;
        remove_port(client, port);
        log_line("port_remove addr=%d:%d", client, port);
        announce(SNDRV_SEQ_EVENT_PORT_EXIT, client, port);
        return true;
    }
    int dest_client = 0;
    int dest_port = 0;
    char verb[16];
    if (sscanf(buffer, "%15s %d:%d %d:%d", verb, &client, &port, &dest_client, &dest_port) == 5 &&
        (strcmp(verb, "connect") == 0 || strcmp(verb, "disconnect") == 0)) {
        /* As another program (aconnect) does it: a third client connects them. */
        struct snd_seq_port_subscribe sub;
        memset(&sub, 0, sizeof sub);
        sub.sender.client = (unsigned char)client;
        sub.sender.port = (unsigned char)port;
        sub.dest.client = (unsigned char)dest_client;
        sub.dest.port = (unsigned char)dest_port;
        return change_subscription(strcmp(verb, "connect") == 0, &sub, -1) == 0;
    }
    int channel = 0;
    int note = 0;
    int velocity = 0;
    if (sscanf(buffer, "play %d:%d %15s %d %d %d", &client, &port, verb, &channel, &note, &velocity) == 6) {
        /* A keyboard (another client's port) plays: the event goes to every
         * port subscribed to it, as the kernel delivers it. */
        if (!find_port(client, port)) return false;
        int type = -1;
        if (strcmp(verb, "noteon") == 0) type = SNDRV_SEQ_EVENT_NOTEON;
        if (strcmp(verb, "noteoff") == 0) type = SNDRV_SEQ_EVENT_NOTEOFF;
        if (strcmp(verb, "controller") == 0) type = SNDRV_SEQ_EVENT_CONTROLLER;
        if (type < 0) return false;
        for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
            const struct subscription* s = &sys.subscriptions[i];
            if (!s->used || s->sender.client != client || s->sender.port != port) continue;
            struct device* device = device_of_client(s->dest.client);
            if (!device || !device->input) continue;
            struct snd_seq_event event;
            memset(&event, 0, sizeof event);
            event.type = (snd_seq_event_type_t)type;
            event.flags = SNDRV_SEQ_EVENT_LENGTH_FIXED;
            event.queue = SNDRV_SEQ_QUEUE_DIRECT;
            event.source = s->sender;
            event.dest = s->dest;
            if (type == SNDRV_SEQ_EVENT_CONTROLLER) {
                event.data.control.channel = (unsigned char)channel;
                event.data.control.param = (unsigned int)note;
                event.data.control.value = velocity;
            } else {
                event.data.note.channel = (unsigned char)channel;
                event.data.note.note = (unsigned char)note;
                event.data.note.velocity = (unsigned char)velocity;
            }
            /* Logged first: its time is the moment of arrival. */
            log_line("input type=%s from=%d:%d to=%d:%d channel=%d value=%d,%d", verb, client, port, s->dest.client,
                     s->dest.port, channel, note, velocity);
            deliver(device, &event);
        }
        return true;
    }
    if (sscanf(buffer, "exit %d", &client) == 1) {
        const struct client* c = find_client(client);
        if (!c || c->own) return false;
        drop_client(client);
        log_line("client_exit client=%d", client);
        announce(SNDRV_SEQ_EVENT_CLIENT_EXIT, client, 0);
        return true;
    }
    return false;
}

/* Lets a test in the same process run a command; 0 on success, -1 when the
 * command is not understood. */
int velmora_seq_standin_command(const char* line) {
    pthread_mutex_lock(&sys.lock);
    const bool done = run_command(line);
    if (!done) log_line("command error line=\"%s\"", line);
    pthread_mutex_unlock(&sys.lock);
    return done ? 0 : -1;
}

/* Reads commands from the FIFO for as long as the process lives. The FIFO is
 * opened for writing too, so that it never reports an end when a writer
 * closes it. */
static void* control_thread(void* arg) {
    const int fd = (int)(intptr_t)arg;
    char line[512];
    size_t used = 0;
    for (;;) {
        const ssize_t got = syscall(SYS_read, fd, line + used, sizeof line - 1 - used);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return NULL;
        }
        used += (size_t)got;
        line[used] = '\0';
        char* end = NULL;
        while ((end = strchr(line, '\n')) != NULL) {
            *end = '\0';
            if (line[0] != '\0') velmora_seq_standin_command(line);
            used -= (size_t)(end + 1 - line);
            memmove(line, end + 1, used + 1);
        }
        if (used == sizeof line - 1) used = 0; /* a line too long for anything */
    }
}

/* Starts the FIFO's reader once, when VELMORA_SEQ_CONTROL names one. Called
 * with the lock held. */
static void start_control(void) {
    if (sys.control_started) return;
    const char* path = getenv("VELMORA_SEQ_CONTROL");
    if (!path || path[0] == '\0') return;
    sys.control_started = true;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        log_line("control error path=\"%s\" (cannot open)", path);
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, control_thread, (void*)(intptr_t)fd) != 0) {
        log_line("control error path=\"%s\" (no thread)", path);
        (void)syscall(SYS_close, fd);
        return;
    }
    pthread_detach(thread);
}

/* ---- open and close ---- */

static int open_device(int flags) {
    pthread_mutex_lock(&sys.lock);
    if (!any_device_open()) {
        const char* log = getenv("VELMORA_SEQ_LOG");
        snprintf(sys.log_path, sizeof sys.log_path, "%s", log ? log : "");
        read_failures();
        if (!read_configuration()) {
            pthread_mutex_unlock(&sys.lock);
            errno = EINVAL;
            return -1;
        }
    }
    const char* mode = (flags & O_ACCMODE) == O_WRONLY   ? "output"
                       : (flags & O_ACCMODE) == O_RDONLY ? "input"
                                                         : "duplex";
    const int nonblock = (flags & O_NONBLOCK) != 0;
    if (sys.fail[STEP_OPEN]) {
        log_line("open mode=%s nonblock=%d failed=%s", mode, nonblock, errno_name(step_errors[STEP_OPEN]));
        pthread_mutex_unlock(&sys.lock);
        errno = step_errors[STEP_OPEN];
        return -1;
    }
    struct device* device = NULL;
    for (int i = 0; i < MAX_DEVICES && !device; ++i) {
        if (sys.devices[i].fd < 0) device = &sys.devices[i];
    }
    const int client = lowest_free_client();
    char client_name[64];
    snprintf(client_name, sizeof client_name, "Client-%d", client);
    /* An eventfd stands in for the device so that poll, fcntl and close work. */
    const int fd = device ? eventfd(0, ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0) |
                                           (nonblock ? EFD_NONBLOCK : 0))
                          : -1;
    if (fd < 0 || !add_client(client, client_name, true)) {
        const int err = fd < 0 ? (device ? errno : EMFILE) : ENOMEM;
        if (fd >= 0) syscall(SYS_close, fd);
        pthread_mutex_unlock(&sys.lock);
        errno = err;
        return -1;
    }
    device->fd = fd;
    device->client = client;
    device->input = (flags & O_ACCMODE) != O_WRONLY;
    device->blocking = !nonblock;
    device->queued = 0;
    device->overrun = false;
    __atomic_add_fetch(&sys.open_devices, 1, __ATOMIC_SEQ_CST);
    log_line("open mode=%s nonblock=%d client=%d", mode, nonblock, client);
    announce(SNDRV_SEQ_EVENT_CLIENT_START, client, 0);
    start_control();
    pthread_mutex_unlock(&sys.lock);
    return fd;
}

static bool is_device_path(const char* path) {
    return path && strcmp(path, DEVICE_PATH) == 0;
}

/* open and open64 take a mode only when they may create a file. */
static int open_or_forward(const char* next, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    if (is_device_path(path)) return open_device(flags);
    return ((open_fn)next_symbol(next))(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_or_forward("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_or_forward("open64", path, flags, args);
    va_end(args);
    return fd;
}

int __open_2(const char* path, int flags) {
    if (is_device_path(path)) return open_device(flags);
    return ((open2_fn)next_symbol("__open_2"))(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (is_device_path(path)) return open_device(flags);
    return ((open2_fn)next_symbol("__open64_2"))(path, flags);
}

static bool no_device_open(void) {
    return __atomic_load_n(&sys.open_devices, __ATOMIC_SEQ_CST) == 0;
}

/* The open sequencer device of a descriptor, returned with the lock held;
 * NULL, with the lock not held, when the descriptor is another file's. */
static struct device* lock_device(int fd) {
    if (no_device_open()) return NULL;
    pthread_mutex_lock(&sys.lock);
    struct device* device = find_device(fd);
    if (!device) pthread_mutex_unlock(&sys.lock);
    return device;
}

int close(int fd) {
    struct device* device = lock_device(fd);
    if (device) {
        const bool known = drop_client(device->client);
        log_line("close client=%d", device->client);
        device->fd = -1;
        device->queued = 0;
        __atomic_sub_fetch(&sys.open_devices, 1, __ATOMIC_SEQ_CST);
        /* The kernel announces the client's end, not each of its ports. */
        announce(SNDRV_SEQ_EVENT_CLIENT_EXIT, known ? device->client : -1, 0);
        pthread_mutex_unlock(&sys.lock);
    }
    return ((close_fn)next_symbol("close"))(fd);
}

/* ---- ioctl ---- */

static void fill_client_info(const struct client* c, struct snd_seq_client_info* info) {
    memset(info, 0, sizeof *info);
    info->client = c->number;
    info->type = c->own ? USER_CLIENT : (c->number < 64 ? KERNEL_CLIENT : USER_CLIENT);
    snprintf(info->name, sizeof info->name, "%s", c->name);
    info->num_ports = port_count(c->number);
    info->card = -1;
    info->pid = c->own ? getpid() : -1;
}

static void fill_port_info(const struct port* p, struct snd_seq_port_info* info) {
    memset(info, 0, sizeof *info);
    info->addr.client = (unsigned char)p->client;
    info->addr.port = (unsigned char)p->port;
    snprintf(info->name, sizeof info->name, "%s", p->name);
    info->capability = p->caps;
    info->type = p->type;
    info->midi_channels = 16;
    for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
        const struct subscription* s = &sys.subscriptions[i];
        if (!s->used) continue;
        info->read_use += s->sender.client == p->client && s->sender.port == p->port;
        info->write_use += s->dest.client == p->client && s->dest.port == p->port;
    }
}

static struct subscription* find_subscription(const struct snd_seq_addr* sender,
                                              const struct snd_seq_addr* dest) {
    for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
        struct subscription* s = &sys.subscriptions[i];
        if (s->used && s->sender.client == sender->client && s->sender.port == sender->port &&
            s->dest.client == dest->client && s->dest.port == dest->port) {
            return s;
        }
    }
    return NULL;
}

/* Makes or removes a subscription asked for by the client `connector` that
 * the program opened, or by another program (a command) when it is -1;
 * checks it as the kernel does and announces it. Injected failures hit the
 * program's own requests only. Returns 0 or a negative errno. Called with
 * the lock held. */
static int change_subscription(bool subscribe, const struct snd_seq_port_subscribe* sub, int connector) {
    const char* what = subscribe ? "subscribe" : "unsubscribe";
    const enum step step = subscribe ? STEP_SUBSCRIBE : STEP_UNSUBSCRIBE;
    char fields[200];
    snprintf(fields, sizeof fields, "sender=%d:%d dest=%d:%d time_update=%d time_real=%d exclusive=%d queue=%d",
             sub->sender.client, sub->sender.port, sub->dest.client, sub->dest.port,
             (sub->flags & SNDRV_SEQ_PORT_SUBS_TIMESTAMP) != 0,
             (sub->flags & SNDRV_SEQ_PORT_SUBS_TIME_REAL) != 0,
             (sub->flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE) != 0, sub->queue);
    int err = 0;
    const struct port* sender = find_port(sub->sender.client, sub->sender.port);
    const struct port* dest = find_port(sub->dest.client, sub->dest.port);
    struct subscription* existing = find_subscription(&sub->sender, &sub->dest);
    const bool program = connector >= 0;
    if (program && sys.fail[step]) {
        err = step_errors[step];
    } else if (program && sub->sender.client != connector && sub->dest.client != connector) {
        err = EPERM;
    } else if (!sender || !dest) {
        err = ENXIO;
    } else if (subscribe) {
        /* Ports of other clients must allow subscription. */
        const unsigned need_read = SNDRV_SEQ_PORT_CAP_READ |
                                   (sender->client != connector ? SNDRV_SEQ_PORT_CAP_SUBS_READ : 0);
        const unsigned need_write = SNDRV_SEQ_PORT_CAP_WRITE |
                                    (dest->client != connector ? SNDRV_SEQ_PORT_CAP_SUBS_WRITE : 0);
        if ((sender->caps & need_read) != need_read || (dest->caps & need_write) != need_write) {
            err = EPERM;
        } else if (existing) {
            err = EBUSY;
        }
    } else if (!existing) {
        err = ENOENT;
    }
    if (err) {
        log_line("%s %s failed=%s", what, fields, errno_name(err));
        return -err;
    }
    if (subscribe) {
        for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
            struct subscription* s = &sys.subscriptions[i];
            if (s->used) continue;
            s->used = true;
            s->sender = sub->sender;
            s->dest = sub->dest;
            s->flags = sub->flags;
            s->queue = sub->queue;
            break;
        }
    } else {
        existing->used = false;
    }
    log_line("%s %s", what, fields);
    announce_subscription(subscribe ? SNDRV_SEQ_EVENT_PORT_SUBSCRIBED : SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED,
                          &sub->sender, &sub->dest);
    return 0;
}

/* Answers one request; returns 0 or a negative errno. Called with the lock held. */
static int answer_ioctl(struct device* device, unsigned long request, void* arg) {
    char caps_text[160];
    char type_text[200];
    switch (request) {
    case SNDRV_SEQ_IOCTL_PVERSION:
        *(int*)arg = SNDRV_SEQ_VERSION;
        return 0;
    case SNDRV_SEQ_IOCTL_USER_PVERSION:
        return 0;
    case SNDRV_SEQ_IOCTL_CLIENT_ID:
        *(int*)arg = device->client;
        return 0;
    case SNDRV_SEQ_IOCTL_RUNNING_MODE: {
        struct snd_seq_running_info* info = arg;
        return info->client == device->client ? 0 : -EPERM;
    }
    case SNDRV_SEQ_IOCTL_SYSTEM_INFO: {
        struct snd_seq_system_info* info = arg;
        memset(info, 0, sizeof *info);
        info->queues = 32;
        info->clients = 192;
        info->ports = 254;
        info->channels = 256;
        for (int i = 0; i < MAX_CLIENTS; ++i) info->cur_clients += sys.clients[i].used;
        return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO: {
        struct snd_seq_client_info* info = arg;
        const struct client* c = find_client(info->client);
        if (!c) return -ENOENT;
        fill_client_info(c, info);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO: {
        const struct snd_seq_client_info* info = arg;
        if (info->client != device->client) return -EPERM;
        char name[sizeof info->name + 1];
        memcpy(name, info->name, sizeof info->name);
        name[sizeof info->name] = '\0';
        if (sys.fail[STEP_CLIENT_NAME]) {
            log_line("client_name client=%d name=\"%s\" failed=%s", device->client, name,
                     errno_name(step_errors[STEP_CLIENT_NAME]));
            return -step_errors[STEP_CLIENT_NAME];
        }
        snprintf(find_client(device->client)->name, 64, "%.63s", name);
        log_line("client_name client=%d name=\"%s\"", device->client, name);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT: {
        struct snd_seq_client_info* info = arg;
        if (sys.fail[STEP_LIST_CLIENTS]) {
            log_line("list_clients failed=%s", errno_name(step_errors[STEP_LIST_CLIENTS]));
            return -step_errors[STEP_LIST_CLIENTS];
        }
        const struct client* next = NULL;
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            const struct client* c = &sys.clients[i];
            if (c->used && c->number > info->client && (!next || c->number < next->number)) next = c;
        }
        if (!next) return -ENOENT;
        fill_client_info(next, info);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT: {
        struct snd_seq_port_info* info = arg;
        if (!find_client(info->addr.client)) return -ENXIO;
        /* The port number is unsigned in the record: alsa-lib's -1 reads as 255. */
        const int after = info->addr.port == 255 ? -1 : info->addr.port;
        const struct port* next = NULL;
        for (int i = 0; i < MAX_PORTS; ++i) {
            const struct port* p = &sys.ports[i];
            if (p->used && p->client == info->addr.client && p->port > after &&
                (!next || p->port < next->port)) {
                next = p;
            }
        }
        if (!next) return -ENOENT;
        fill_port_info(next, info);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_PORT_INFO: {
        struct snd_seq_port_info* info = arg;
        const int client = info->addr.client;
        const int number = info->addr.port;
        if (sys.fail[STEP_PORT_INFO]) {
            log_line("port_info addr=%d:%d failed=%s", client, number,
                     errno_name(step_errors[STEP_PORT_INFO]));
            return -step_errors[STEP_PORT_INFO];
        }
        if (!find_client(client)) return -ENXIO;
        const struct port* p = find_port(client, number);
        if (!p) return -ENOENT;
        fill_port_info(p, info);
        log_line("port_info addr=%d:%d name=\"%s\"", client, number, p->name);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_CREATE_PORT: {
        struct snd_seq_port_info* info = arg;
        char name[sizeof info->name + 1];
        memcpy(name, info->name, sizeof info->name);
        name[sizeof info->name] = '\0';
        bits_text(info->capability, cap_bits, caps_text, sizeof caps_text);
        bits_text(info->type, type_bits, type_text, sizeof type_text);
        if (info->addr.client != device->client) return -EPERM;
        if (sys.fail[STEP_CREATE_PORT]) {
            log_line("port_create client=%d name=\"%s\" caps=%s type=%s failed=%s", device->client,
                     name, caps_text, type_text, errno_name(step_errors[STEP_CREATE_PORT]));
            return -step_errors[STEP_CREATE_PORT];
        }
        int number = 0;
        if (info->flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) {
            number = info->addr.port;
        } else {
            while (find_port(device->client, number)) ++number;
        }
        const struct port* p = add_port(device->client, number, info->type, info->capability, name);
        if (!p) return -EBUSY;
        info->addr.port = (unsigned char)number;
        log_line("port_create client=%d port=%d name=\"%s\" caps=%s type=%s", device->client, number,
                 name, caps_text, type_text);
        announce(SNDRV_SEQ_EVENT_PORT_START, device->client, number);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_DELETE_PORT: {
        const struct snd_seq_port_info* info = arg;
        if (info->addr.client != device->client) return -EPERM;
        if (sys.fail[STEP_DELETE_PORT]) {
            log_line("port_delete client=%d port=%d failed=%s", info->addr.client, info->addr.port,
                     errno_name(step_errors[STEP_DELETE_PORT]));
            return -step_errors[STEP_DELETE_PORT];
        }
        if (!find_port(info->addr.client, info->addr.port)) return -ENOENT;
        remove_port(info->addr.client, info->addr.port);
        log_line("port_delete client=%d port=%d", info->addr.client, info->addr.port);
        announce(SNDRV_SEQ_EVENT_PORT_EXIT, info->addr.client, info->addr.port);
        return 0;
    }
    case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT:
    case SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT:
        return change_subscription(request == SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT, arg, device->client);
    case SNDRV_SEQ_IOCTL_QUERY_SUBS: {
        struct snd_seq_query_subs* query = arg;
        if (!find_port(query->root.client, query->root.port)) return -ENXIO;
        /* READ: the ports that take the root's events; WRITE: those that send to it. */
        const bool read = query->type == SNDRV_SEQ_QUERY_SUBS_READ;
        int count = 0;
        const struct subscription* found = NULL;
        for (int i = 0; i < MAX_SUBSCRIPTIONS; ++i) {
            const struct subscription* s = &sys.subscriptions[i];
            if (!s->used) continue;
            const struct snd_seq_addr* end = read ? &s->sender : &s->dest;
            if (end->client != query->root.client || end->port != query->root.port) continue;
            if (count == query->index) found = s;
            ++count;
        }
        query->num_subs = count;
        if (!found) return -ENOENT;
        query->addr = read ? found->dest : found->sender;
        query->queue = (unsigned char)found->queue;
        query->flags = found->flags;
        return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_CLIENT_POOL: {
        struct snd_seq_client_pool* pool = arg;
        const int client = pool->client;
        memset(pool, 0, sizeof *pool);
        pool->client = client;
        pool->output_pool = 500;
        pool->input_pool = 1000;
        pool->output_room = 250;
        pool->output_free = 500;
        pool->input_free = 1000;
        return 0;
    }
    case SNDRV_SEQ_IOCTL_SET_CLIENT_POOL:
        return 0;
    default:
        log_line("unknown_ioctl request=0x%lx", request);
        return -ENOTTY;
    }
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    struct device* device = lock_device(fd);
    if (!device) return ((ioctl_fn)next_symbol("ioctl"))(fd, request, arg);
    const int result = answer_ioctl(device, request, arg);
    pthread_mutex_unlock(&sys.lock);
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return result;
}

/* ---- events ---- */

static const char* event_name(int type) {
    switch (type) {
    case SNDRV_SEQ_EVENT_NOTE: return "note";
    case SNDRV_SEQ_EVENT_NOTEON: return "noteon";
    case SNDRV_SEQ_EVENT_NOTEOFF: return "noteoff";
    case SNDRV_SEQ_EVENT_KEYPRESS: return "keypress";
    case SNDRV_SEQ_EVENT_CONTROLLER: return "controller";
    case SNDRV_SEQ_EVENT_PGMCHANGE: return "pgmchange";
    case SNDRV_SEQ_EVENT_CHANPRESS: return "chanpress";
    case SNDRV_SEQ_EVENT_PITCHBEND: return "pitchbend";
    case SNDRV_SEQ_EVENT_SYSEX: return "sysex";
    default: return NULL;
    }
}

/* The subscribers that an event from (client, port) reaches, as "a:b,c:d". */
static void receivers(int client, int port, char* out, size_t size) {
    size_t used = 0;
    out[0] = '\0';
    for (int i = 0; i < MAX_SUBSCRIPTIONS && used < size; ++i) {
        const struct subscription* s = &sys.subscriptions[i];
        if (!s->used || s->sender.client != client || s->sender.port != port) continue;
        if (!find_port(s->dest.client, s->dest.port)) continue;
        used += (size_t)snprintf(out + used, size - used, "%s%d:%d", used ? "," : "", s->dest.client,
                                 s->dest.port);
    }
    if (used == 0) snprintf(out, size, "none");
}

/* Logs one event record; returns its length in bytes or 0 when the buffer
 * does not hold a whole one. */
static size_t take_event(struct device* device, const unsigned char* bytes, size_t size, int failed) {
    struct snd_seq_event event;
    if (size < sizeof event) return 0;
    memcpy(&event, bytes, sizeof event);
    size_t length = sizeof event;
    const int variable = (event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
    unsigned data_length = 0;
    if (variable) {
        data_length = event.data.ext.len & ~(1u << 31);
        if (size < length + data_length) return 0;
        length += data_length;
    }
    /* The kernel stamps the sender's client number on every event. */
    event.source.client = (unsigned char)device->client;

    char fields[600];
    size_t used = 0;
    const char* name = event_name(event.type);
    if (name) {
        used += (size_t)snprintf(fields, sizeof fields, "type=%s", name);
    } else {
        used += (size_t)snprintf(fields, sizeof fields, "type=%d", event.type);
    }
    switch (event.type) {
    case SNDRV_SEQ_EVENT_NOTE:
    case SNDRV_SEQ_EVENT_NOTEON:
    case SNDRV_SEQ_EVENT_NOTEOFF:
    case SNDRV_SEQ_EVENT_KEYPRESS:
        used += (size_t)snprintf(fields + used, sizeof fields - used, " channel=%d note=%d velocity=%d",
                                 event.data.note.channel, event.data.note.note, event.data.note.velocity);
        break;
    case SNDRV_SEQ_EVENT_PGMCHANGE:
        used += (size_t)snprintf(fields + used, sizeof fields - used, " channel=%d program=%d",
                                 event.data.control.channel, event.data.control.value);
        break;
    case SNDRV_SEQ_EVENT_CONTROLLER:
    case SNDRV_SEQ_EVENT_CHANPRESS:
    case SNDRV_SEQ_EVENT_PITCHBEND:
        used += (size_t)snprintf(fields + used, sizeof fields - used, " channel=%d param=%u value=%d",
                                 event.data.control.channel, event.data.control.param,
                                 event.data.control.value);
        break;
    default:
        break;
    }
    if (variable) {
        used += (size_t)snprintf(fields + used, sizeof fields - used, " length=%u data=", data_length);
        const unsigned char* data = bytes + sizeof event;
        for (unsigned i = 0; i < data_length && used + 3 < sizeof fields; ++i) {
            used += (size_t)snprintf(fields + used, sizeof fields - used, "%02x", data[i]);
        }
    }
    char dest[16];
    if (event.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS) {
        snprintf(dest, sizeof dest, "subscribers");
    } else {
        snprintf(dest, sizeof dest, "%d:%d", event.dest.client, event.dest.port);
    }
    char queue[8];
    if (event.queue == SNDRV_SEQ_QUEUE_DIRECT) {
        snprintf(queue, sizeof queue, "direct");
    } else {
        snprintf(queue, sizeof queue, "%d", event.queue);
    }
    char to[200];
    if (failed) {
        snprintf(to, sizeof to, "none");
    } else if (event.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS) {
        receivers(event.source.client, event.source.port, to, sizeof to);
    } else {
        snprintf(to, sizeof to, "%s", find_port(event.dest.client, event.dest.port) ? dest : "none");
    }
    if (failed) {
        log_line("event %s source=%d:%d dest=%s queue=%s failed=%s", fields, event.source.client,
                 event.source.port, dest, queue, errno_name(failed));
    } else {
        log_line("event %s source=%d:%d dest=%s queue=%s to=%s", fields, event.source.client,
                 event.source.port, dest, queue, to);
    }
    return length;
}

ssize_t write(int fd, const void* buffer, size_t size) {
    struct device* device = lock_device(fd);
    if (!device) return ((write_fn)next_symbol("write"))(fd, buffer, size);
    int failed = 0;
    if (sys.fail[STEP_SEND] || (sys.send_after >= 0 && sys.sends >= sys.send_after)) {
        failed = step_errors[STEP_SEND];
    }
    ++sys.sends;
    const unsigned char* bytes = buffer;
    size_t done = 0;
    while (done < size) {
        const size_t length = take_event(device, bytes + done, size - done, failed);
        if (length == 0) break;
        done += length;
    }
    if (done != size) log_line("write_garbage bytes=%zu", size - done);
    pthread_mutex_unlock(&sys.lock);
    if (failed) {
        errno = failed;
        return -1;
    }
    return (ssize_t)size;
}

/* Hands queued events to a reader, whole ones only, oldest first. A
 * non-blocking reader gets EAGAIN when there is none; a blocking one waits
 * for the descriptor to become readable. */
ssize_t read(int fd, void* buffer, size_t size) {
    struct device* device = lock_device(fd);
    if (!device) return ((read_fn)next_symbol("read"))(fd, buffer, size);
    while (device->fd == fd && device->queued == 0 && !device->overrun && device->blocking) {
        pthread_mutex_unlock(&sys.lock);
        struct pollfd wait = {.fd = fd, .events = POLLIN};
        (void)poll(&wait, 1, -1);
        pthread_mutex_lock(&sys.lock);
    }
    int err = 0;
    size_t done = 0;
    if (device->fd != fd || !device->input) {
        err = EBADF;
    } else if (device->overrun) {
        /* As the kernel does when a client's input pool overflowed. */
        device->overrun = false;
        err = ENOSPC;
    } else if (device->queued == 0) {
        err = EAGAIN;
    } else {
        const size_t whole = size / sizeof(struct snd_seq_event);
        const int taken = whole < (size_t)device->queued ? (int)whole : device->queued;
        memcpy(buffer, device->queue, (size_t)taken * sizeof(struct snd_seq_event));
        memmove(device->queue, device->queue + taken,
                (size_t)(device->queued - taken) * sizeof(struct snd_seq_event));
        device->queued -= taken;
        done = (size_t)taken * sizeof(struct snd_seq_event);
        if (taken == 0) err = EINVAL;
        if (taken > 0 && device->queued == 0) {
            uint64_t count = 0;
            (void)syscall(SYS_read, fd, &count, sizeof count); /* no longer readable */
        }
    }
    pthread_mutex_unlock(&sys.lock);
    if (err) {
        errno = err;
        return -1;
    }
    return (ssize_t)done;
}

/* Lets a test program check that it runs on the stand-in, not on a real
 * sequencer. */
int velmora_seq_standin_present(void) {
    return 1;
}
