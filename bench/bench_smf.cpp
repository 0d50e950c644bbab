// Import (parse and merge) and export of Standard MIDI Files: a large real
// orchestral file, and generated files of growing size to show that both
// stay linear in the file size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "declare.h"
#include "files.h"
#include "smf_bytes.h"
#include "test_app.h"
#include "file_io.h"
#include "velmora_files.h"

namespace {

const std::string CONCERTO = (CORPUS_DIR / "tonejs__concerto_for_orchestra_1.mid").string();

Velmora fresh_record() { return Velmora(std::make_unique<NullOutput>()); }

std::vector<uint8_t> concerto_bytes() {
    auto bytes = read_whole_file(CONCERTO);
    if (!bytes.ok()) {
        std::fprintf(stderr, "%s: %s\n", CONCERTO.c_str(), bytes.message().c_str());
        std::exit(1);
    }
    return bytes.value();
}

// A format 1 file of about `size` bytes in 16 tracks, shaped like a real
// one: notes in running status, with controllers, program changes, tempo
// changes and text events in between.
std::vector<uint8_t> generated_file(size_t size) {
    constexpr int tracks = 16;
    std::vector<std::vector<uint8_t>> bodies(tracks);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int t = 0; t < tracks; ++t) {
        std::vector<uint8_t>& body = bodies[static_cast<size_t>(t)];
        const uint8_t channel = static_cast<uint8_t>(t);
        body.insert(body.end(), {0x00, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(t * 7)});
        while (body.size() < size / tracks) {
            const uint32_t r = next();
            const uint8_t key = static_cast<uint8_t>(36 + r % 48);
            put_vlq(body, r % 4 == 0 ? 0 : r % 240);
            body.insert(body.end(), {static_cast<uint8_t>(0x90 | channel), key, 100});
            put_vlq(body, 60 + r % 180);
            body.insert(body.end(), {key, 0}); // running status
            switch (r % 16) {
            case 0: body.insert(body.end(), {0x00, static_cast<uint8_t>(0xB0 | channel), 0x07, 0x64}); break;
            case 1: body.insert(body.end(), {0x00, 0xFF, 0x01, 0x04, 'n', 'o', 't', 'e'}); break;
            case 2:
                if (t == 0) body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
                break;
            default: break;
            }
        }
        body.insert(body.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    }
    return smf(bodies, 480);
}

// An import into a fresh record, as the first Open of a session, measures
// growing the event list into new memory too; on this virtual machine a page
// fault costs microseconds, so for big songs that dominates. An import into
// a record that held the song before (a second Open) reuses its memory and
// shows the cost of parsing and merging alone.
enum class Record { Fresh, Reused };

void import_bytes(benchmark::State& state, const std::vector<uint8_t>& bytes, Record record) {
    size_t events = 0;
    Velmora app = fresh_record();
    if (record == Record::Reused) (void)import_midi_bytes(app, bytes);
    for (auto _ : state) {
        if (record == Record::Fresh) {
            state.PauseTiming();
            app = fresh_record();
            state.ResumeTiming();
        }
        Status status = import_midi_bytes(app, bytes);
        if (!status.ok()) state.SkipWithError(status.message().c_str());
        benchmark::DoNotOptimize(app.notes.revision());
        events = app.notes.size();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["events"] = static_cast<double>(events);
}

void export_bytes(benchmark::State& state, const std::vector<uint8_t>& source) {
    Velmora app = fresh_record();
    if (!import_midi_bytes(app, source).ok()) state.SkipWithError("import failed");
    size_t size = 0;
    for (auto _ : state) {
        auto bytes = export_midi_bytes(app);
        if (!bytes.ok()) state.SkipWithError(bytes.message().c_str());
        size = bytes.value().size();
        benchmark::DoNotOptimize(bytes.value().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    state.counters["events"] = static_cast<double>(app.notes.size());
}

void BM_ImportConcerto(benchmark::State& state) { import_bytes(state, concerto_bytes(), Record::Fresh); }
BENCHMARK(BM_ImportConcerto)->Unit(benchmark::kMillisecond);

void BM_ImportConcertoAgain(benchmark::State& state) { import_bytes(state, concerto_bytes(), Record::Reused); }
BENCHMARK(BM_ImportConcertoAgain)->Unit(benchmark::kMillisecond);

// The whole command: reading the file from disk too.
void BM_ImportConcertoFromFile(benchmark::State& state) {
    Velmora app = fresh_record();
    for (auto _ : state) {
        Status status = app.import_midi(CONCERTO);
        if (!status.ok()) state.SkipWithError(status.message().c_str());
    }
}
BENCHMARK(BM_ImportConcertoFromFile)->Unit(benchmark::kMillisecond);

void BM_ExportConcerto(benchmark::State& state) { export_bytes(state, concerto_bytes()); }
BENCHMARK(BM_ExportConcerto)->Unit(benchmark::kMillisecond);

// The whole command: encoding, writing a temporary file, flushing it to
// disk and renaming it over the target. The flush dominates.
void BM_ExportConcertoToFile(benchmark::State& state) {
    Velmora app = fresh_record();
    if (!import_midi_bytes(app, concerto_bytes()).ok()) state.SkipWithError("import failed");
    char folder[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) state.SkipWithError("no temporary folder");
    const std::string path = std::string(folder) + "/out.mid";
    for (auto _ : state) {
        Status status = app.export_midi(path);
        if (!status.ok()) state.SkipWithError(status.message().c_str());
    }
    unlink(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_ExportConcertoToFile)->Unit(benchmark::kMillisecond);

void BM_ImportGenerated(benchmark::State& state) {
    import_bytes(state, generated_file(static_cast<size_t>(state.range(0)) << 20), Record::Fresh);
}
BENCHMARK(BM_ImportGenerated)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ImportGeneratedAgain(benchmark::State& state) {
    import_bytes(state, generated_file(static_cast<size_t>(state.range(0)) << 20), Record::Reused);
}
BENCHMARK(BM_ImportGeneratedAgain)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ExportGenerated(benchmark::State& state) {
    export_bytes(state, generated_file(static_cast<size_t>(state.range(0)) << 20));
}
BENCHMARK(BM_ExportGenerated)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
