// Real files that other programs wrote: every one either loads or fails with
// its exact text, and what loads survives a save and a second load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

const std::filesystem::path CORPUS = VELMORA_CORPUS_DIR;

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS)) {
        const auto extension = entry.path().extension();
        if (extension == ".mid" || extension == ".rmi") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the import keeps, counted by hand from the files: note-ons
// (velocity 0 included), note-offs, program changes and tempo events; or the
// failure text.
struct Expected {
    size_t note_ons = 0, note_offs = 0, programs = 0, tempos = 0;
    const char* failure = nullptr;
};

const std::map<std::string, Expected>& expectations() {
    static const std::map<std::string, Expected> table = {
        {"jazzsoft__test-empty-file.mid", {.failure = "invalid midi: not a midi file"}},
        {"jazzsoft__test-not-a-midi-file.mid", {.failure = "invalid midi: not a midi file"}},
        {"jazzsoft__test-c-major-scale.mid", {8, 8, 0, 0}},
        {"rmid__c-major-scale.rmi", {8, 8, 0, 0}},
        {"rmid__c-major-scale-info.rmi", {8, 8, 0, 0}},
        {"jazzsoft__test-non-midi-track.mid", {8, 8, 0, 0}},
        {"jazzsoft__test-corrupt-file-extra-byte.mid", {8, 8, 0, 0}},
        // Only the End of Track is cut off.
        {"jazzsoft__test-corrupt-file-missing-byte.mid", {8, 8, 0, 0}},
        // Running status carries on after a text event and after a sysex:
        // all eight notes of the scale load.
        {"jazzsoft__test-running-status-metaevent.mid", {16, 0, 0, 0}},
        {"jazzsoft__test-running-status-sysex.mid", {16, 0, 0, 0}},
        {"openjdk__SMFInterruptedRunningStatus_SMF_2.mid", {4, 0, 0, 0}},
        {"openjdk__SMFInterruptedRunningStatus_SMF_3.mid", {4, 0, 0, 0}},
        // A system status byte ends the track before the scale starts.
        {"jazzsoft__test-illegal-message-f8.mid", {0, 0, 0, 0}},
        {"jazzsoft__test-illegal-message-f2-xx-xx.mid", {0, 0, 0, 0}},
        {"jazzsoft__test-illegal-message-all.mid", {0, 0, 0, 0}},
        {"mido__invalid_data_byte.mid", {0, 0, 0, 0}},
        {"mido__eof_in_track.mid", {0, 0, 0, 0}},
        {"mido__no_tracks.mid", {0, 0, 0, 0}},
        {"mido__single_message_no_eot.mid", {1, 0, 0, 0}},
        {"mido__two_tracks_no_eot.mid", {2, 2, 0, 0}},
        {"jazzsoft__test-empty.mid", {0, 0, 0, 0}},
        {"jazzsoft__test-karaoke-kar.mid", {29, 29, 1, 1}},
        {"tonejs__concerto_for_orchestra_1.mid", {}},
    };
    return table;
}

using NoteKey = std::tuple<uint64_t, EventKind, uint8_t, uint8_t, uint8_t, uint8_t>;

// Notes and program changes in time order, without the track they came
// from: a saved file puts note-offs and program changes in its first chunk.
std::vector<NoteKey> song_events(const Velmora& app) {
    std::vector<NoteKey> out;
    for (const MidiNote& n : app.notes) {
        if (n.kind == EventKind::Tempo) continue;
        out.emplace_back(n.tick, n.kind, n.channel, n.key, n.velocity, n.program);
    }
    std::stable_sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<uint64_t, uint64_t>> note_on_tracks(const Velmora& app) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const MidiNote& n : app.notes) {
        if (n.kind == EventKind::NoteOn) out.emplace_back(n.tick, n.file_track);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SmfCorpus, EveryFileLoadsOrFailsWithItsText) {
    const auto files = corpus_files();
    ASSERT_GE(files.size(), 40u) << CORPUS;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        TestApp t;
        const Status status = t.app.import_midi(path.string());
        const auto found = expectations().find(name);
        if (found == expectations().end()) {
            EXPECT_TRUE(status.ok()) << status.message();
            continue;
        }
        const Expected& expected = found->second;
        if (expected.failure != nullptr) {
            EXPECT_EQ(status.message(), expected.failure);
            continue;
        }
        ASSERT_TRUE(status.ok()) << status.message();
        if (name == "tonejs__concerto_for_orchestra_1.mid") continue; // checked below
        Expected got;
        for (const MidiNote& n : t.app.notes) {
            got.note_ons += n.kind == EventKind::NoteOn;
            got.note_offs += n.kind == EventKind::NoteOff;
            got.programs += n.kind == EventKind::ProgramChange;
            got.tempos += n.kind == EventKind::Tempo;
        }
        EXPECT_EQ(std::tie(got.note_ons, got.note_offs, got.programs, got.tempos),
                  std::tie(expected.note_ons, expected.note_offs, expected.programs, expected.tempos));
    }
}

TEST(SmfCorpus, RunningStatusResumesAfterATextEvent) {
    // 00 90 3C 7F, 40 FF 01 04 "Test", 20 3C 00, 20 3E 7F, 60 3E 00, ...
    TestApp t;
    ASSERT_TRUE(t.app.import_midi((CORPUS / "openjdk__SMFInterruptedRunningStatus_SMF_2.mid").string()).ok());
    EXPECT_EQ(t.app.notes, (std::vector<MidiNote>{on(0, 60), on(96, 60, 0), on(128, 62), on(224, 62, 0)}));
}

TEST(SmfCorpus, TheConcertoMergesItsThirtySixTracks) {
    TestApp t;
    ASSERT_TRUE(t.app.import_midi((CORPUS / "tonejs__concerto_for_orchestra_1.mid").string()).ok());
    EXPECT_EQ(t.app.resolution, 480);
    size_t tempos = 0;
    uint64_t highest_track = 0;
    for (size_t i = 0; i < t.app.notes.size(); ++i) {
        if (i > 0) {
            ASSERT_LE(t.app.notes[i - 1].tick, t.app.notes[i].tick) << i;
        }
        tempos += t.app.notes[i].kind == EventKind::Tempo;
        highest_track = std::max(highest_track, t.app.notes[i].file_track);
    }
    EXPECT_EQ(tempos, 165u);
    EXPECT_EQ(highest_track, 35u);
}

TEST(SmfCorpus, SavingAndLoadingAgainKeepsTheSong) {
    TempDir dir;
    for (const auto& path : corpus_files()) {
        SCOPED_TRACE(path.filename().string());
        TestApp first;
        if (!first.app.import_midi(path.string()).ok()) continue;
        const std::string saved = (dir / "saved.mid").string();
        const Status exported = first.app.export_midi(saved);
        ASSERT_TRUE(exported.ok()) << exported.message();
        TestApp second;
        const Status reimported = second.app.import_midi(saved);
        ASSERT_TRUE(reimported.ok()) << reimported.message();

        EXPECT_EQ(song_events(second.app), song_events(first.app));
        EXPECT_EQ(note_on_tracks(second.app), note_on_tracks(first.app));
        EXPECT_EQ(second.app.tempo, first.app.tempo);
        EXPECT_EQ(second.app.resolution, first.app.resolution);
        EXPECT_EQ(second.app.track_programs, first.app.track_programs);
    }
}
