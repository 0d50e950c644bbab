// Import (parse and merge) and export of Standard MIDI Files: a large real
// orchestral file, and generated files of a thousand to ten million events
// to show that both stay linear in the file size. A fresh import also
// reports its peak memory over the event list it made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>

#include "declare.h"
#include "file_io.h"
#include "files.h"
#include "generated_smf.h"
#include "memory_policy.h"
#include "sizes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

const std::string CONCERTO = (CORPUS_DIR / "tonejs__concerto_for_orchestra_1.mid").string();

// Every benchmark starts from a record made here; the allocator is set up
// as the program's main sets it.
Velmora fresh_record() {
    keep_freed_memory();
    return Velmora(std::make_unique<NullOutput>());
}

std::vector<uint8_t> concerto_bytes() {
    auto bytes = read_whole_file(CONCERTO);
    if (!bytes.ok()) {
        std::fprintf(stderr, "%s: %s\n", CONCERTO.c_str(), bytes.message().c_str());
        std::exit(1);
    }
    return bytes.value();
}

// An import into a fresh record, as the first Open of a session, measures
// growing the event list into new memory too; on this virtual machine a page
// fault costs microseconds, so for big songs that dominates. An import into
// a record that held the song before (a second Open) reuses its memory and
// shows the cost of parsing and merging alone.
enum class Record { Fresh, Reused };

// The process's resident memory from /proc (kB fields, as bytes).
size_t status_field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
    }
    return 0;
}

// Starts a new measure of the peak resident memory; false where the
// system does not allow it.
bool reset_peak_memory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// The generated files are made once per size.
const std::vector<uint8_t>& generated(size_t events) {
    static std::map<size_t, std::vector<uint8_t>> files;
    auto it = files.find(events);
    if (it == files.end()) it = files.emplace(events, generated_smf(events)).first;
    return it->second;
}

// With `index`, the import also builds the note index, as the first frame
// after File > Open does: the whole cost until the song can be drawn.
// With `keep`, the song keeps every event (File > Keep Everything), and the
// peak is taken over the event list and the store of event bytes.
void import_bytes(benchmark::State& state, const std::vector<uint8_t>& bytes, Record record, bool index = false,
                  bool keep = false) {
    size_t events = 0;
    double peak_ratio = 0.0;
    Velmora app = fresh_record();
    app.keep_everything = keep;
    if (record == Record::Reused) (void)import_midi_bytes(app, bytes);
    for (auto _ : state) {
        bool measure = false;
        size_t before = 0;
        if (record == Record::Fresh) {
            state.PauseTiming();
            app = fresh_record();
            app.keep_everything = keep;
            // Peak memory of the first import: what it holds at most beyond
            // the memory in use before, plus the file it reads (which the
            // program reads inside the import), over the event list made.
            // Memory freed earlier and kept for reuse would hide part of
            // the peak, so it goes back to the system first.
            if (peak_ratio == 0.0) malloc_trim(0);
            measure = peak_ratio == 0.0 && reset_peak_memory();
            before = status_field("VmRSS");
            state.ResumeTiming();
        }
        Status status = import_midi_bytes(app, bytes);
        if (!status.ok()) state.SkipWithError(status.message().c_str());
        if (index) benchmark::DoNotOptimize(&app.notes.index());
        benchmark::DoNotOptimize(app.notes.revision());
        events = app.notes.size();
        if (measure) {
            const size_t peak = status_field("VmHWM");
            const size_t store = app.notes.store() ? app.notes.store()->bytes.size() : 0;
            const double list = static_cast<double>(events * sizeof(EventEntry) + store);
            if (peak > 0 && list > 0) peak_ratio = static_cast<double>(peak - before + bytes.size()) / list;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["events"] = static_cast<double>(events);
    if (peak_ratio > 0.0) state.counters["peak_over_list"] = peak_ratio;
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

// The same, keeping every event of the file.
void BM_ImportConcertoKeep(benchmark::State& state) {
    import_bytes(state, concerto_bytes(), Record::Fresh, false, true);
}
BENCHMARK(BM_ImportConcertoKeep)->Unit(benchmark::kMillisecond);

void BM_ImportConcertoKeepAgain(benchmark::State& state) {
    import_bytes(state, concerto_bytes(), Record::Reused, false, true);
}
BENCHMARK(BM_ImportConcertoKeepAgain)->Unit(benchmark::kMillisecond);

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

// Generated files by number of events in the file (the song keeps all but
// the controller, pitch bend, text and End of Track events).
void BM_ImportGenerated(benchmark::State& state) {
    import_bytes(state, generated(static_cast<size_t>(state.range(0))), Record::Fresh);
    state.SetComplexityN(state.range(0));
}

void BM_ImportGeneratedKeep(benchmark::State& state) {
    import_bytes(state, generated(static_cast<size_t>(state.range(0))), Record::Fresh, false, true);
    state.SetComplexityN(state.range(0));
}

void BM_ImportGeneratedAgain(benchmark::State& state) {
    import_bytes(state, generated(static_cast<size_t>(state.range(0))), Record::Reused);
    state.SetComplexityN(state.range(0));
}

// File > Open of a generated file up to its first frame: the import and the
// note index built from the song.
void BM_OpenGenerated(benchmark::State& state) {
    import_bytes(state, generated(static_cast<size_t>(state.range(0))), Record::Fresh, true);
    state.SetComplexityN(state.range(0));
}

void BM_ExportGenerated(benchmark::State& state) {
    export_bytes(state, generated(static_cast<size_t>(state.range(0))));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_ImportGenerated)->Apply(song_sizes)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ImportGeneratedKeep)->Apply(song_sizes)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ImportGeneratedAgain)->Apply(song_sizes)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_OpenGenerated)->Apply(song_sizes)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ExportGenerated)->Apply(song_sizes)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
