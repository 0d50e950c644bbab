// Real files that other programs wrote: every one either loads or fails with
// its exact text, and what loads survives a save and a second load; so do
// generated files and songs written in the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "instruments.h"
#include "files.h"
#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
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

using EventKey = std::tuple<uint64_t, EventKind, uint8_t, uint8_t, uint8_t, uint8_t>;

// The song in list order, as playback meets it. Tempo entries are left out:
// a saved file holds the record's tempo alone, at its head.
std::vector<EventKey> song_events(const Velmora& app) {
    std::vector<EventKey> out;
    for (const MidiNote& n : app.notes) {
        if (n.kind == EventKind::Tempo) continue;
        out.emplace_back(n.tick, n.kind, n.channel, n.key, n.velocity, n.program);
    }
    return out;
}

// The first event where two songs part, for a readable failure.
std::string first_difference(const std::vector<EventKey>& got, const std::vector<EventKey>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return "none";
    auto describe = [](const std::vector<EventKey>& song, size_t at) {
        return at < song.size() ? ::testing::PrintToString(song[at]) : std::string("the end");
    };
    return "event " + std::to_string(i) + ": " + describe(got, i) + " where " + describe(want, i) + " was";
}

// Saving `first` and reading it back gives the same song: the same events in
// the same order, the same tempo, resolution and programs, and one Tempo
// entry at the head.
void expect_same_song_after_reading(const Velmora& first, const Velmora& second) {
    const auto want = song_events(first);
    const auto got = song_events(second);
    EXPECT_TRUE(got == want) << "first difference at " << first_difference(got, want);
    ASSERT_FALSE(second.notes.empty());
    MidiNote tempo_at_head;
    tempo_at_head.set_tempo_value(first.tempo & 0xFFFFFF);
    EXPECT_EQ(second.notes[0], tempo_at_head);
    EXPECT_EQ(std::count_if(second.notes.begin(), second.notes.end(),
                            [](const MidiNote& n) { return n.kind == EventKind::Tempo; }),
              1);
    EXPECT_EQ(second.tempo, first.tempo & 0xFFFFFF);
    EXPECT_EQ(second.resolution, first.resolution);
    EXPECT_EQ(second.track_programs, first.track_programs);
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

// A track in which many events share their ticks with events of the other
// tracks: small and zero deltas, notes of a few keys on a few channels (so
// that note-offs and note-ons of one key meet at equal ticks), release
// velocities, note-ons of velocity 0, running status, program changes,
// tempo changes, and events the import drops.
Bytes random_track(std::mt19937& rng) {
    auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
    const uint32_t deltas[] = {0, 0, 0, 1, 2, 12, 24, 96, 480};
    Bytes body;
    uint8_t running = 0;
    // A channel message, now and then in running status.
    auto message = [&](uint8_t status, std::initializer_list<uint8_t> data) {
        if (status != running || pick(3) != 0) body.push_back(status);
        running = status;
        body.insert(body.end(), data);
    };
    const uint32_t count = pick(40);
    for (uint32_t i = 0; i < count; ++i) {
        put_vlq(body, deltas[pick(9)]);
        const uint8_t channel = uint8_t(pick(3));
        const uint8_t key = uint8_t(60 + pick(3));
        switch (pick(8)) {
        case 0: case 1: message(uint8_t(0x90 | channel), {key, uint8_t(1 + pick(127))}); break;
        case 2: message(uint8_t(0x90 | channel), {key, 0}); break;
        case 3: case 4: message(uint8_t(0x80 | channel), {key, uint8_t(pick(128))}); break;
        case 5: message(uint8_t(0xC0 | channel), {uint8_t(pick(128))}); break;
        case 6:
            body.insert(body.end(), {0xFF, 0x51, 0x03, uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))});
            running = 0;
            break;
        default: message(uint8_t(0xB0 | channel), {7, uint8_t(pick(128))}); break;
        }
    }
    body.insert(body.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    return body;
}

} // namespace

TEST(SmfCorpus, EveryFileLoadsOrFailsWithItsText) {
    const auto files = corpus_files();
    ASSERT_GE(files.size(), 40u) << CORPUS_DIR;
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
    ASSERT_TRUE(t.app.import_midi((CORPUS_DIR / "openjdk__SMFInterruptedRunningStatus_SMF_2.mid").string()).ok());
    EXPECT_EQ(t.app.notes, (std::vector<MidiNote>{on(0, 60), on(96, 60, 0), on(128, 62), on(224, 62, 0)}));
}

TEST(SmfCorpus, TheConcertoMergesItsThirtySixTracks) {
    TestApp t;
    ASSERT_TRUE(t.app.import_midi((CORPUS_DIR / "tonejs__concerto_for_orchestra_1.mid").string()).ok());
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

// Saved, read and saved again, every file gives the same song event for
// event, and the second save the same bytes as the first; except that the
// End of Track of two files moves up to their last note: it stood at a Set
// Tempo after the last note, which the song keeps but a save does not
// write, so the second save does not find it.
TEST(SmfCorpus, SavingAndReadingAgainGivesTheSameSong) {
    const std::set<std::string> end_moves = {"tonejs__bach_846.mid", "tonejs__passepied.mid"};
    TempDir dir;
    size_t read = 0;
    for (const auto& path : corpus_files()) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        TestApp first;
        if (!first.app.import_midi(path.string()).ok()) continue;
        ++read;
        const std::string saved = (dir / "saved.mid").string();
        const Status exported = first.app.export_midi(saved);
        ASSERT_TRUE(exported.ok()) << exported.message();
        TestApp second;
        const Status reimported = second.app.import_midi(saved);
        ASSERT_TRUE(reimported.ok()) << reimported.message();
        expect_same_song_after_reading(first.app, second.app);

        const Bytes first_save = read_file(saved);
        const Bytes second_save = export_midi_bytes(second.app).value();
        if (end_moves.count(name) == 0) {
            EXPECT_EQ(second_save, first_save);
        } else {
            EXPECT_TRUE(first.app.notes.back().kind == EventKind::Tempo);
            EXPECT_LT(second_save.size(), first_save.size());
        }
    }
    EXPECT_GE(read, 40u);
}

// Files of several tracks whose events meet at equal ticks, made from a seed.
TEST(SmfRoundTrip, GeneratedFilesGiveTheSameSongAfterSavingAndReading) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 400; ++round) {
        std::vector<Bytes> tracks(1 + rng() % 6);
        for (Bytes& track : tracks) track = random_track(rng);
        const Bytes file = smf_file(tracks, uint16_t(1 + rng() % 960));

        TestApp first;
        ASSERT_TRUE(import_midi_bytes(first.app, file).ok());
        auto saved = export_midi_bytes(first.app);
        ASSERT_TRUE(saved.ok()) << saved.message();
        TestApp second;
        ASSERT_TRUE(import_midi_bytes(second.app, saved.value()).ok());
        std::string tracks_text;
        for (const Bytes& track : tracks) tracks_text += "\n  MTrk " + hex(track);
        SCOPED_TRACE("round " + std::to_string(round) + ", file tracks:" + tracks_text);
        expect_same_song_after_reading(first.app, second.app);
        if (::testing::Test::HasFailure()) break;
    }
}

// Songs written in the program: notes added with the mouse on several
// tracks, and instruments chosen, which put program changes at the head.
TEST(SmfRoundTrip, SongsWrittenInTheProgramGiveTheSameSongAfterSavingAndReading) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        TestApp first;
        std::string steps;
        const int count = int(rng() % 30);
        for (int i = 0; i < count; ++i) {
            first.app.track = rng() % 3;
            if (rng() % 6 == 0) {
                const uint8_t program = uint8_t(rng() % 128);
                choose_instrument(first.app, program);
                steps += " instrument(track " + std::to_string(first.app.track) + ", " + std::to_string(program) + ")";
                continue;
            }
            first.app.current_channel = uint8_t(first.app.track);
            first.app.current_key = 60 + rng() % 3;
            const float start = 150.0f + float(rng() % 200);
            const float end = start + 1.0f + float(rng() % 60);
            first.app.add_note(start, end);
            steps += " note(channel " + std::to_string(first.app.current_channel) + ", key " +
                     std::to_string(first.app.current_key) + ", " + std::to_string(int(start)) + ".." +
                     std::to_string(int(end)) + ")";
        }
        auto saved = export_midi_bytes(first.app);
        ASSERT_TRUE(saved.ok()) << saved.message();
        TestApp second;
        ASSERT_TRUE(import_midi_bytes(second.app, saved.value()).ok());
        SCOPED_TRACE("round " + std::to_string(round) + ", steps:" + steps);
        expect_same_song_after_reading(first.app, second.app);
        if (::testing::Test::HasFailure()) break;
    }
}
