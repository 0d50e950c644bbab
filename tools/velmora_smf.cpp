// velmora-smf: reads and writes Standard MIDI Files the way the program does,
// for debugging files and for timing the import and export on their own.
//   velmora-smf dump [--keep-everything] FILE      the record an import leaves, event by event
//   velmora-smf convert [--keep-everything] IN OUT import IN, export it to OUT
//   velmora-smf --help                             the usage and what the commands do
// --keep-everything does what File > Keep Everything does in the program.
// Its help and usage texts are those of its manual page
// (packaging/man/velmora-smf.1); a packaging test holds them together.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "declare.h"
#include "memory_policy.h"
#include "null_output.h"

namespace {

constexpr const char* USAGE = "usage: velmora-smf dump [--keep-everything] FILE\n"
                              "       velmora-smf convert [--keep-everything] IN OUT\n"
                              "       velmora-smf --help\n";

constexpr const char* HELP = "Reads and writes Standard MIDI Files the way Velmora does.\n"
                             "\n"
                             "  dump FILE          print the song Velmora reads from FILE, event by event\n"
                             "  convert IN OUT     read IN and write it to OUT as Velmora saves a song\n"
                             "  --keep-everything  read and write every event of the file, as Velmora\n"
                             "                     does with File > Keep Everything\n"
                             "  --help             print this help\n"
                             "\n"
                             "Exit status: 0 on success, 1 on a usage error or a file that cannot be\n"
                             "read or written, with the reason on standard error.\n";

const char* kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::Tempo: return "Tempo";
    case EventKind::NoteOn: return "NoteOn";
    case EventKind::NoteOff: return "NoteOff";
    case EventKind::ProgramChange: return "ProgramChange";
    case EventKind::Controller: return "Controller";
    case EventKind::PitchBend: return "PitchBend";
    case EventKind::KeyPressure: return "KeyPressure";
    case EventKind::ChannelPressure: return "ChannelPressure";
    case EventKind::SysEx: return "SysEx";
    case EventKind::Meta: return "Meta";
    }
    return "?";
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// Whether the event's data lies in the song's store (its program field
// then tells where, which is nothing to show).
bool stored(const MidiNote& note) { return note.kind == EventKind::SysEx || note.kind == EventKind::Meta; }

// A record that reads and writes files as the program does, with Keep
// Everything on or off.
Velmora tool_record(bool keep_everything) {
    Velmora app(std::make_unique<NullOutput>());
    app.keep_everything = keep_everything;
    return app;
}

int dump(const std::string& path, bool keep_everything) {
    Velmora app = tool_record(keep_everything);
    Status status = app.import_midi(path);
    if (!status.ok()) return fail(status.message());

    // Written in blocks as it is made: the listing of a huge song would
    // otherwise need more memory than the song itself.
    std::string out;
    constexpr size_t BLOCK = size_t{1} << 16;
    out.reserve(BLOCK + 256);
    const auto flush = [&out] {
        const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
        out.clear();
        return written;
    };
    out += "resolution ";
    out += std::to_string(app.resolution);
    out += "\ntempo ";
    out += std::to_string(app.tempo);
    out += "\nprograms";
    for (uint8_t program : app.track_programs) {
        out += ' ';
        out += std::to_string(program);
    }
    out += "\nevents ";
    out += std::to_string(app.notes.size());
    out += '\n';
    char line[128];
    for (const MidiNote& note : app.notes) {
        const int n = std::snprintf(line, sizeof line, "%llu %llu %s %u %u %u %u\n",
                                    static_cast<unsigned long long>(note.file_track),
                                    static_cast<unsigned long long>(note.tick), kind_name(note.kind),
                                    unsigned{note.channel}, unsigned{note.key}, unsigned{note.velocity},
                                    stored(note) ? 0u : unsigned{note.program});
        out.append(line, static_cast<size_t>(n));
        // What a song that keeps everything holds beyond the fields: a tempo
        // change's value, and the bytes of sysex and meta events in hex.
        if (keep_everything && note.kind == EventKind::Tempo) {
            out.pop_back();
            out += ' ';
            out += std::to_string(note.tempo_value());
            out += '\n';
        } else if (stored(note)) {
            out.pop_back();
            for (const uint8_t byte : app.notes.data_of(note)) {
                const int written = std::snprintf(line, sizeof line, " %02X", unsigned{byte});
                out.append(line, static_cast<size_t>(written));
            }
            out += '\n';
        }
        if (out.size() >= BLOCK && !flush()) return fail("cannot write to standard output");
    }
    if (!flush() || std::fflush(stdout) != 0) return fail("cannot write to standard output");
    return 0;
}

int convert(const std::string& in, const std::string& out, bool keep_everything) {
    Velmora app = tool_record(keep_everything);
    Status status = app.import_midi(in);
    if (!status.ok()) return fail(status.message());
    status = app.export_midi(out);
    if (!status.ok()) return fail(status.message());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    keep_freed_memory();
    const std::string_view command = argc > 1 ? argv[1] : "";
    // --keep-everything right after the command.
    const bool keep = argc > 2 && std::string_view(argv[2]) == "--keep-everything";
    const int first = keep ? 3 : 2;
    const int operands = argc - first;
    // A file size limit makes a save fail with its message, as in the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // The import and export report running out of memory themselves; the
    // listing of a huge song may run out too.
    try {
        if (command == "dump" && operands == 1) return dump(argv[first], keep);
        if (command == "convert" && operands == 2) return convert(argv[first], argv[first + 1], keep);
    } catch (const std::bad_alloc&) {
        return fail(std::strerror(ENOMEM));
    }
    if (command == "--help" && argc == 2) {
        const std::string text = std::string(USAGE) + "\n" + HELP;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            return fail("cannot write to standard output");
        }
        return 0;
    }
    std::fputs(USAGE, stderr);
    return 1;
}
