// File > Keep Everything: a song that keeps every event of the file it was
// read from, at its place, writes them all back and plays its channel
// messages and tempo changes; without it, Open counts what it passed over
// for the notice. The timing maps that follow a song's tempo changes and
// time signatures are here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "commands.h"
#include "drawfns.h"
#include "dropped_notice.h"
#include "editing.h"
#include "file_menu.h"
#include "files.h"
#include "playback.h"
#include "probe.h"
#include "screen.h"
#include "smf.h"
#include "smf_bytes.h"
#include "song_time.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

// A file with one event of every kind the song keeps only when it keeps
// everything. Track 0: a name, 3/4, tempo 500000, a key signature, a tempo
// change to 250000 and a marker at tick 384, and End of Track 96 ticks after
// them. Track 1: a controller, a program, a sysex, a note with a pitch bend,
// key and channel pressure in it, sequencer-specific data and an escape.
const Bytes CONDUCTOR = cat({{0x00, 0xFF, 0x03, 0x04}, text("Song"),
                             {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08},
                             {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                             {0x00, 0xFF, 0x59, 0x02, 0x00, 0x00},
                             {0x83, 0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
                             {0x00, 0xFF, 0x06, 0x05}, text("Verse"),
                             {0x60, 0xFF, 0x2F, 0x00}});
const Bytes PLAYER = cat({{0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05},
                          {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                          {0x00, 0x90, 0x3C, 0x64, 0x10, 0xE0, 0x00, 0x50, 0x10, 0xA0, 0x3C, 0x20},
                          {0x10, 0xD0, 0x30, 0x10, 0x80, 0x3C, 0x40},
                          {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},
                          {0x00, 0xF7, 0x02, 0xF3, 0x01}, END_OF_TRACK});
const Bytes EVERY_KIND = smf_file({CONDUCTOR, PLAYER});

MidiNote kept(EventKind kind, uint64_t tick, uint8_t channel = 0, uint8_t key = 0, uint8_t velocity = 0,
              uint64_t track = 1) {
    return event(kind, tick, key, velocity, channel, 0, track);
}

MidiNote tempo_change(uint64_t tick, uint32_t tempo) {
    MidiNote t = event(EventKind::Tempo, tick);
    t.set_tempo_value(tempo);
    return t;
}

// An event as the song holds it with its bytes, for comparing songs whose
// stores differ: everything but the file track and where the bytes lie.
struct HeldEvent {
    uint64_t tick;
    EventKind kind;
    uint8_t channel, key, velocity, program;
    uint32_t tempo;
    Bytes bytes;
    friend auto operator<=>(const HeldEvent&, const HeldEvent&) = default;
};

std::vector<HeldEvent> held(const EventList& song) {
    std::vector<HeldEvent> out;
    for (const MidiNote& e : song) {
        const auto data = song.data_of(e);
        const bool stored = e.kind == EventKind::SysEx || e.kind == EventKind::Meta;
        out.push_back({e.tick, e.kind, e.channel, e.key, e.velocity, stored ? uint8_t{0} : e.program,
                       e.kind == EventKind::Tempo ? e.tempo_value() : 0, Bytes(data.begin(), data.end())});
    }
    return out;
}

std::string describe(const std::vector<HeldEvent>& events, size_t from, size_t count) {
    std::ostringstream out;
    for (size_t i = from; i < events.size() && i < from + count; ++i) {
        const HeldEvent& e = events[i];
        out << "  " << i << ": tick " << e.tick << ' ' << ::testing::PrintToString(e.kind) << " ch " << int(e.channel)
            << ' ' << int(e.key) << ' ' << int(e.velocity) << ' ' << int(e.program) << " tempo " << e.tempo;
        for (uint8_t b : e.bytes) out << ' ' << std::hex << int(b) << std::dec;
        out << '\n';
    }
    return out.str();
}

// Where two event sequences part, with the events around it.
std::string first_difference(const std::vector<HeldEvent>& got, const std::vector<HeldEvent>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return "none";
    const size_t from = i > 2 ? i - 2 : 0;
    return "at " + std::to_string(i) + "\ngot:\n" + describe(got, from, 5) + "wanted:\n" + describe(want, from, 5);
}

TestApp keeping() {
    TestApp t;
    t.app.keep_everything = true;
    return t;
}

} // namespace

TEST(KeepEverything, OpenKeepsEveryEventAtItsPlace) {
    TestApp t = keeping();
    ASSERT_TRUE(import_midi_bytes(t.app, EVERY_KIND).ok());
    const auto meta = [](uint64_t tick, uint64_t track = 0) { return kept(EventKind::Meta, tick, 0, 0, 0, track); };
    // Track 0 leads at tick 0 until its next event is later than track 1's.
    // (The bytes of sysex and meta events are compared below.)
    std::vector<HeldEvent> got = held(t.app.notes);
    for (HeldEvent& h : got) h.bytes.clear();
    EXPECT_EQ(got,
              held(EventList({meta(0), meta(0), tempo_change(0, 500000), meta(0),
                              kept(EventKind::Controller, 0, 0, 7, 100), event(EventKind::ProgramChange, 0, 0, 0, 0, 5, 1),
                              kept(EventKind::SysEx, 0), on(0, 60, 100), kept(EventKind::PitchBend, 16, 0, 0, 0x50),
                              kept(EventKind::KeyPressure, 32, 0, 60, 0x20), kept(EventKind::ChannelPressure, 48, 0, 0x30),
                              off(64, 60, 64), meta(64, 1), kept(EventKind::SysEx, 64), tempo_change(384, 250000),
                              meta(384)})))
        << describe(t.app.notes.to_vector());
    // The bytes of sysex and meta events are the file's own.
    std::vector<Bytes> stored;
    for (const MidiNote& e : t.app.notes) {
        const auto data = t.app.notes.data_of(e);
        if (!data.empty()) stored.emplace_back(data.begin(), data.end());
    }
    EXPECT_EQ(stored, (std::vector<Bytes>{cat({{0xFF, 0x03, 0x04}, text("Song")}),
                                         {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08},
                                         {0xFF, 0x59, 0x02, 0x00, 0x00},
                                         {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                         {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},
                                         {0xF7, 0x02, 0xF3, 0x01},
                                         cat({{0xFF, 0x06, 0x05}, text("Verse")})}));
    EXPECT_EQ(t.app.notes[0].file_track, 0u);
    EXPECT_EQ(t.app.notes[4].file_track, 1u);
    // The tempo at the start is the song's first tempo; the program the
    // track's instrument.
    EXPECT_EQ(t.app.tempo, 500000u);
    EXPECT_EQ(t.app.track_programs[0], 5);
    EXPECT_EQ(t.app.dropped, DroppedEvents{});
    // The piano roll sees the one note, as it would without the rest.
    EXPECT_EQ(t.app.note_list(0).size(), 1u);
    EXPECT_EQ(indexed_note_list(t.app, 0), t.app.note_list(0));
}

// The playhead's tick follows the song's tempo changes: at 2 s, after 960
// ticks at 120 BPM (1 s) and 480 at 60 BPM (1 s), a paste lands at 1440.
TEST(KeepEverything, PasteLandsAtThePlayheadAcrossTempoChanges) {
    TestApp t;
    t.app.keep_everything = true;
    t.app.tempo = 500000;
    t.app.notes = {on(0, 60), off(240, 60), tempo_change(960, 1000000)};
    select_at(t.app, {0});
    copy_selection(t.app);
    t.app.position_ms = 2000.0f;
    ASSERT_TRUE(paste_clipboard(t.app));
    std::vector<uint64_t> starts;
    for (const MidiNote& e : t.app.notes) {
        if (e.begins_note()) starts.push_back(e.tick);
    }
    EXPECT_EQ(starts, (std::vector<uint64_t>{0, 1440}));
}

TEST(KeepEverything, SaveWritesEveryEventInTheOrderOfTheSong) {
    TestApp t = keeping();
    ASSERT_TRUE(import_midi_bytes(t.app, EVERY_KIND).ok());
    auto saved = export_midi_bytes(t.app);
    ASSERT_TRUE(saved.ok()) << saved.message();
    const Bytes track = cat({{0x00, 0xFF, 0x03, 0x04}, text("Song"),
                             {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08},
                             {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                             {0x00, 0xFF, 0x59, 0x02, 0x00, 0x00},
                             {0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05},
                             {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                             {0x00, 0x90, 0x3C, 0x64, 0x10, 0xE0, 0x00, 0x50, 0x10, 0xA0, 0x3C, 0x20},
                             {0x10, 0xD0, 0x30, 0x10, 0x80, 0x3C, 0x40},
                             {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},
                             {0x00, 0xF7, 0x02, 0xF3, 0x01},
                             {0x82, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
                             {0x00, 0xFF, 0x06, 0x05}, text("Verse"),
                             {0x00, 0xFF, 0x2F, 0x00}});
    EXPECT_EQ(saved.value(), cat({header(0, 1, 96), chunk("MTrk", track)}));

    // The Tempo window sets the tempo at the start; the later change stays.
    t.app.tempo = 600000;
    auto retimed = export_midi_bytes(t.app);
    ASSERT_TRUE(retimed.ok());
    TestApp again = keeping();
    ASSERT_TRUE(import_midi_bytes(again.app, retimed.value()).ok());
    EXPECT_EQ(again.app.tempo, 600000u);
    EXPECT_EQ(again.app.notes.timing().tempos,
              (std::vector<TempoChange>{{0, 600000}, {384, 250000}}));

    // A song with no tempo at its start gets the song's tempo ahead of
    // everything, which it then keeps; saved again, the same bytes.
    TestApp made = keeping();
    made.app.tempo = 400000;
    made.app.notes = {on(0, 60), off(96, 60)};
    const Bytes first = export_midi_bytes(made.app).value();
    EXPECT_EQ(first, cat({header(0, 1, 480),
                          chunk("MTrk", {0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80, 0x00, 0x90, 0x3C, 0x7F,
                                         0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})}));
    TestApp reread = keeping();
    ASSERT_TRUE(import_midi_bytes(reread.app, first).ok());
    EXPECT_EQ(export_midi_bytes(reread.app).value(), first);
}

TEST(KeepEverything, WithoutItOpenCountsWhatItPassedOverForTheNotice) {
    TestApp t;
    ASSERT_TRUE(import_midi_bytes(t.app, EVERY_KIND).ok());
    DroppedEvents want;
    want.controllers = 1;
    want.pitch_bends = 1;
    want.pressure = 2;
    want.system_exclusive = 2;
    want.later_tempos = 1;
    want.texts = 2;
    want.signatures = 2;
    want.others = 1;
    EXPECT_EQ(t.app.dropped, want);
    EXPECT_EQ(dropped_lines(want),
              (std::vector<std::string>{"1 controller", "1 pitch bend", "2 pressure messages",
                                        "2 system exclusive messages", "1 tempo change after the first",
                                        "2 names and texts", "2 time and key signatures", "1 other event"}));
    // The song is what it always was: notes, the program, and the tempo
    // changes, of which the last sets the tempo; Save writes one tempo.
    EXPECT_EQ(t.app.notes.size(), 5u);
    EXPECT_EQ(t.app.tempo, 250000u);
    // A file of nothing but notes leaves nothing to tell.
    ASSERT_TRUE(import_midi_bytes(t.app, smf_file({cat({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00}, END_OF_TRACK})}))
                    .ok());
    EXPECT_FALSE(t.app.dropped.any());
}

namespace {

std::vector<std::filesystem::path> readable_corpus() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        const auto extension = entry.path().extension();
        if (extension != ".mid" && extension != ".rmi") continue;
        TestApp probe;
        if (probe.app.import_midi(entry.path().string()).ok()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every event of a file as its tracks hold them, End of Track aside: per
// channel (16 for sysex and meta events), the events' ticks and bytes (a
// channel message with its status byte), in tick order and, within a tick,
// in the order of their bytes: a file of one track may hold the events of
// one tick of several tracks in another order.
using FileEvents = std::map<int, std::vector<std::pair<uint64_t, Bytes>>>;

FileEvents file_events(const Bytes& bytes) {
    FileEvents out;
    auto file = smf::read(bytes);
    EXPECT_TRUE(file.ok()) << file.message();
    if (!file.ok()) return out;
    for (const std::span<const uint8_t> chunk : file.value().tracks) {
        smf::TrackReader reader(chunk);
        smf::Event e;
        while (reader.next(e)) {
            if (e.type == smf::EventType::EndOfTrack) continue;
            Bytes content;
            int group = 16;
            if (e.type == smf::EventType::SysEx || e.type >= smf::EventType::Text ||
                (e.type == smf::EventType::Tempo)) {
                if (e.type == smf::EventType::Tempo) {
                    content = {0xFF, 0x51, 0x03, uint8_t(e.value >> 16), uint8_t(e.value >> 8), uint8_t(e.value)};
                } else {
                    const auto data = smf::event_bytes(chunk, e);
                    content.assign(data.begin(), data.end());
                }
            } else {
                static const std::map<smf::EventType, uint8_t> status = {
                    {smf::EventType::NoteOff, 0x80},    {smf::EventType::NoteOn, 0x90},
                    {smf::EventType::KeyPressure, 0xA0}, {smf::EventType::Controller, 0xB0},
                    {smf::EventType::ProgramChange, 0xC0}, {smf::EventType::ChannelPressure, 0xD0},
                    {smf::EventType::PitchBend, 0xE0}};
                const uint8_t s = uint8_t(status.at(e.type) | e.channel);
                content = {s, e.data1};
                if ((s & 0xE0) != 0xC0) content.push_back(e.data2);
                group = e.channel;
            }
            out[group].emplace_back(e.tick, content);
        }
    }
    for (auto& [group, events] : out) std::sort(events.begin(), events.end());
    return out;
}

} // namespace

// Every readable file of the corpus: every event of the file is in the
// saved file; read again, the song is the same; saved again, the same bytes.
TEST(KeepEverything, EveryCorpusFileComesBackWhole) {
    const auto files = readable_corpus();
    ASSERT_GE(files.size(), 40u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        TestApp first = keeping();
        const Bytes original = read_file(path);
        ASSERT_TRUE(import_midi_bytes(first.app, original).ok());
        auto saved = export_midi_bytes(first.app);
        ASSERT_TRUE(saved.ok()) << saved.message();

        FileEvents want = file_events(original);
        const FileEvents got = file_events(saved.value());
        // A song without a tempo at its start was given its tempo there.
        const bool starts_with_tempo = first.app.notes.upper_bound_tick(0) > 0 &&
                                       std::any_of(first.app.notes.begin(),
                                                   first.app.notes.at_position(first.app.notes.upper_bound_tick(0)),
                                                   [](const MidiNote& e) { return e.kind == EventKind::Tempo; });
        if (!starts_with_tempo) {
            const uint32_t tempo = first.app.tempo;
            auto& metas = want[16];
            metas.emplace_back(0, Bytes{0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
            std::sort(metas.begin(), metas.end());
        }
        // The last tempo at tick 0 is the song's tempo: the same value.
        EXPECT_TRUE(got == want) << "the saved file's events differ from the file's";

        TestApp second = keeping();
        ASSERT_TRUE(import_midi_bytes(second.app, saved.value()).ok());
        std::vector<HeldEvent> song = held(first.app.notes);
        if (!starts_with_tempo) song.insert(song.begin(), HeldEvent{0, EventKind::Tempo, 0, 0, 0, 0, first.app.tempo, {}});
        const std::vector<HeldEvent> reread = held(second.app.notes);
        EXPECT_TRUE(reread == song) << first_difference(reread, song);
        EXPECT_EQ(second.app.tempo, first.app.tempo);
        EXPECT_EQ(second.app.resolution, first.app.resolution);
        EXPECT_EQ(second.app.track_programs, first.app.track_programs);

        auto again = export_midi_bytes(second.app);
        ASSERT_TRUE(again.ok()) << again.message();
        EXPECT_TRUE(again.value() == saved.value()) << "saved again, the bytes differ";
    }
}

// Without the setting, what Save writes of every corpus file is what it
// always wrote, byte for byte (the size and FNV-1a hash of each saved file,
// taken before songs could keep everything).
TEST(KeepEverything, WithoutItEveryCorpusFileSavesAsBefore) {
    struct Saved {
        const char* name;
        size_t size;
        uint64_t hash;
    };
    const Saved table[] = {
        {"jazzsoft__test-2-tracks-type-0.mid", 161, 0x0ea4e63bf506f268ULL},
        {"jazzsoft__test-2-tracks-type-1.mid", 161, 0x0ea4e63bf506f268ULL},
        {"jazzsoft__test-2-tracks-type-2.mid", 161, 0x0ea4e63bf506f268ULL},
        {"jazzsoft__test-all-gs-sounds.mid", 37863, 0xa4be89d2399cc39eULL},
        {"jazzsoft__test-c-major-scale.mid", 97, 0x3a27c644d1da8a78ULL},
        {"jazzsoft__test-corrupt-file-extra-byte.mid", 97, 0x3a27c644d1da8a78ULL},
        {"jazzsoft__test-corrupt-file-missing-byte.mid", 97, 0x3a27c644d1da8a78ULL},
        {"jazzsoft__test-empty.mid", 33, 0xdf6b4b3ee40636acULL},
        {"jazzsoft__test-gs-doggy-01-00-7b.mid", 60, 0x64d28f46acd805e3ULL},
        {"jazzsoft__test-illegal-message-all.mid", 33, 0xdf6b4b3ee40636acULL},
        {"jazzsoft__test-illegal-message-f2-xx-xx.mid", 33, 0xdf6b4b3ee40636acULL},
        {"jazzsoft__test-illegal-message-f8.mid", 33, 0xdf6b4b3ee40636acULL},
        {"jazzsoft__test-karaoke-kar.mid", 262, 0x71c602ebebcddbd9ULL},
        {"jazzsoft__test-multichannel-chords-1.mid", 225, 0x677893726bac0528ULL},
        {"jazzsoft__test-non-midi-track.mid", 97, 0x3a27c644d1da8a78ULL},
        {"jazzsoft__test-note-on-velocity.mid", 105, 0xdd3844c5995bb052ULL},
        {"jazzsoft__test-rpn-00-00-pitch-bend-range.mid", 81, 0xa982ad679ef23273ULL},
        {"jazzsoft__test-running-status-metaevent.mid", 82, 0x7e10a392067bef95ULL},
        {"jazzsoft__test-running-status-sysex.mid", 82, 0x7e10a392067bef95ULL},
        {"jazzsoft__test-smpte-offset.mid", 97, 0x3a27c644d1da8a78ULL},
        {"jazzsoft__test-sysex-7x-08-0x-scale-tuning.mid", 553, 0xf02d9d1eb32e5957ULL},
        {"jazzsoft__test-track-length.mid", 41, 0x538c0316e3e6c255ULL},
        {"jazzsoft__test-vlq-4-byte.mid", 97, 0x3a27c644d1da8a78ULL},
        {"mido__bad_key_sig_8_sharps.mid", 33, 0xf20a5a3985ee6ab4ULL},
        {"mido__eof_in_track.mid", 33, 0xf20a5a3985ee6ab4ULL},
        {"mido__invalid_data_byte.mid", 33, 0xf20a5a3985ee6ab4ULL},
        {"mido__meta_length_0.mid", 33, 0xf20a5a3985ee6ab4ULL},
        {"mido__no_tracks.mid", 33, 0xf20a5a3985ee6ab4ULL},
        {"mido__single_message_no_eot.mid", 37, 0x68a4fcee005e0508ULL},
        {"mido__too_long_message.mid", 33, 0xf20a5a3985ee6ab4ULL},
        {"mido__two_tracks_no_eot.mid", 47, 0x9183d2710deba3aaULL},
        {"openjdk__MidiSMPTE.mid", 152, 0xfd9129a6c9d93447ULL},
        {"openjdk__SMFInterruptedRunningStatus_SMF_2.mid", 46, 0xb2f46221923498a1ULL},
        {"openjdk__SMFInterruptedRunningStatus_SMF_3.mid", 46, 0x19644a7cfaafcad8ULL},
        {"rmid__c-major-scale-info.rmi", 97, 0x3a27c644d1da8a78ULL},
        {"rmid__c-major-scale.rmi", 97, 0x3a27c644d1da8a78ULL},
        {"swiftmidifile__customChunk.mid", 33, 0xf20bf4eebbccbdd9ULL},
        {"swiftmidifile__dp8Markers.mid", 45, 0xc81f4a92745c5a4fULL},
        {"swiftmidifile__smpte.mid", 37, 0xd00727e345a59f4cULL},
        {"tonejs__bach_846.mid", 8371, 0x3993a7a2d5379c49ULL},
        {"tonejs__bach_format0.mid", 3337, 0xa4415f2a135988deULL},
        {"tonejs__beat.mid", 2374, 0xe1ca9ac2ade3d281ULL},
        {"tonejs__concerto_for_orchestra_1.mid", 167814, 0x1f73a90ec46b9a50ULL},
        {"tonejs__passepied.mid", 14035, 0x46736b289ac71dc6ULL},
        {"tonejs__pitchBendTest.mid", 63, 0x13bccf2c27a9598bULL},
    };
    const auto fnv1a = [](const Bytes& bytes) {
        uint64_t h = 0xcbf29ce484222325ULL;
        for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
        return h;
    };
    size_t checked = 0;
    for (const Saved& s : table) {
        SCOPED_TRACE(s.name);
        TestApp t;
        ASSERT_TRUE(t.app.import_midi((CORPUS_DIR / s.name).string()).ok());
        auto saved = export_midi_bytes(t.app);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved.value().size(), s.size);
        EXPECT_EQ(fnv1a(saved.value()), s.hash);
        ++checked;
    }
    EXPECT_EQ(checked, readable_corpus().size());
}

// Editing the notes of a song that keeps everything: every other event stays
// where it was, in its order, none lost and none doubled, and the piano
// roll's index stays what the note list built from scratch gives.
TEST(KeepEverything, EditingNotesLeavesEveryOtherEventAlone) {
    TestApp source = keeping();
    ASSERT_TRUE(source.app.import_midi((CORPUS_DIR / "tonejs__pitchBendTest.mid").string()).ok());
    const auto others_of = [](const Velmora& app) {
        std::vector<HeldEvent> out;
        for (const HeldEvent& h : held(app.notes))
            if (h.kind != EventKind::NoteOn && h.kind != EventKind::NoteOff) out.push_back(h);
        return out;
    };
    const std::vector<HeldEvent> others = others_of(source.app);
    ASSERT_GT(others.size(), 10u);
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        TestApp t = keeping();
        ASSERT_TRUE(t.app.import_midi((CORPUS_DIR / "tonejs__pitchBendTest.mid").string()).ok());
        std::mt19937 rng(seed);
        std::string steps;
        for (int step = 0; step < 40; ++step) {
            const uint8_t channel = uint8_t(rng() % 2);
            t.app.track = channel;
            const auto count = t.app.notes.index().count(channel);
            t.app.selected_note = count > 0 ? int32_t(rng() % count) : -1;
            switch (rng() % 4) {
            case 0: {
                t.app.current_key = 55 + rng() % 12;
                t.app.current_channel = channel;
                const float start = float(rng() % 4000);
                steps += " add(" + std::to_string(t.app.current_key) + "," + std::to_string(int(start)) + ")";
                t.app.add_note(start, start + float(1 + rng() % 500));
                break;
            }
            case 1:
                steps += " cut(" + std::to_string(t.app.selected_note) + ")";
                edit_cut(t.app);
                break;
            default: {
                const int keys = int(rng() % 5) - 2;
                const int64_t ticks = int64_t(rng() % 400) - 200;
                steps += " move(" + std::to_string(t.app.selected_note) + "," + std::to_string(keys) + "," +
                         std::to_string(ticks) + ")";
                move_selected_note(t.app, keys, ticks);
                break;
            }
            }
            const std::vector<HeldEvent> now = others_of(t.app);
            ASSERT_TRUE(now == others) << "seed " << seed << ", steps:" << steps << "\n"
                                       << first_difference(now, others);
            ASSERT_EQ(indexed_note_list(t.app, channel), t.app.note_list(channel))
                << "seed " << seed << ", steps:" << steps;
        }
    }
}

// The store of a song's event bytes goes with its song through undo and redo
// of Open and New, and the undo history counts it.
TEST(KeepEverything, UndoOfOpenAndNewBringsBackTheEventBytes) {
    TempDir dir;
    // A song whose text is large enough to show in the history's memory.
    const Bytes big_text(100000, 'x');
    Bytes lyric = {0x00, 0xFF, 0x05, 0x86, 0x8D, 0x20}; // length 100000
    lyric.insert(lyric.end(), big_text.begin(), big_text.end());
    write_file(dir / "a.mid", smf_file({cat({lyric, END_OF_TRACK})}));
    write_file(dir / "b.mid", EVERY_KIND);
    TestApp t = keeping();
    const auto open = [&](const std::string& name) {
        const HistoryScope step(t.app);
        ASSERT_TRUE(t.app.import_midi((dir / name).string()).ok());
    };
    open("a.mid");
    const std::vector<HeldEvent> a = held(t.app.notes);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].bytes.size(), 100005u);
    open("b.mid");
    const std::vector<HeldEvent> b = held(t.app.notes);
    // The history holds song a with its bytes.
    EXPECT_GE(t.app.history.bytes(), 100000u);
    new_song(t.app);
    EXPECT_TRUE(t.app.notes.empty());
    EXPECT_EQ(t.app.notes.store(), nullptr);

    ASSERT_TRUE(t.app.history.undo(t.app));
    EXPECT_TRUE(held(t.app.notes) == b);
    ASSERT_TRUE(t.app.history.undo(t.app));
    EXPECT_TRUE(held(t.app.notes) == a);
    ASSERT_TRUE(t.app.history.redo(t.app));
    EXPECT_TRUE(held(t.app.notes) == b);
    // Song a waits in the history, to be undone to.
    EXPECT_GE(t.app.history.bytes(), 100000u);
    ASSERT_TRUE(t.app.history.redo(t.app));
    EXPECT_TRUE(t.app.notes.empty());
    ASSERT_TRUE(t.app.history.undo(t.app));
    EXPECT_TRUE(held(t.app.notes) == b);
    // A resolution change keeps the store, and undo of it too.
    choose_resolution(t.app, 192);
    EXPECT_EQ(held(t.app.notes)[0].bytes, b[0].bytes);
    ASSERT_TRUE(t.app.history.undo(t.app));
    EXPECT_TRUE(held(t.app.notes) == b);
}

TEST(TempoMap, FollowsTheTempoChangesBothWays) {
    // 500000 from the start (the change at tick 0 is the first tempo's
    // place), 250000 from 960, then 1000000 from 1440, at 480 ticks a
    // quarter; of two changes at one tick the last holds.
    const std::vector<TempoChange> changes = {{0, 123}, {960, 300000}, {960, 250000}, {1440, 1000000}};
    const TempoMap map(changes, 500000, 480);
    struct Case {
        uint64_t tick;
        double us;
    };
    for (const Case c : {Case{0, 0.0}, Case{480, 500000.0}, Case{960, 1000000.0}, Case{1200, 1125000.0},
                         Case{1440, 1250000.0}, Case{1920, 2250000.0}}) {
        SCOPED_TRACE(c.tick);
        EXPECT_DOUBLE_EQ(map.time_us(c.tick), c.us);
        EXPECT_DOUBLE_EQ(map.tick_at(c.us), double(c.tick));
    }
    EXPECT_EQ(map.tempo_at(959), 500000u);
    EXPECT_EQ(map.tempo_at(960), 250000u);
    EXPECT_DOUBLE_EQ(map.tick_at(-5.0), 0.0);
    // Without changes, exactly the one tempo's arithmetic.
    const TempoMap plain({}, 375000, 480);
    EXPECT_EQ(plain.time_us(1'000'003), 375000.0 * 1'000'003.0 / 480.0);
    // Without a resolution ticks have no length.
    const TempoMap none({}, 375000, 0);
    EXPECT_EQ(none.time_us(0), 0.0);
    EXPECT_EQ(none.time_us(1), std::numeric_limits<double>::infinity());
}

TEST(BarMap, BarsFollowTheTimeSignatures) {
    // At 96 ticks a quarter: 4/4 to start, 3/4 from tick 768 (bar 2), 6/8
    // from 1344 (bar 4), and 2/4 from 1500, inside a bar of 6/8, which it
    // cuts short: bar 5 begins there. A signature of no beats is passed over.
    const std::vector<MeterChange> changes = {{768, 3, 2}, {1344, 6, 3}, {1500, 2, 2}, {1600, 0, 2}};
    const BarMap map(changes, 96);
    EXPECT_FALSE(map.plain());
    const std::vector<uint64_t> starts = {0, 384, 768, 1056};
    for (uint64_t bar = 0; bar < 4; ++bar) EXPECT_EQ(map.bar_tick(bar), starts[bar]) << bar;
    EXPECT_EQ(map.bar_tick(4), 1344u);
    EXPECT_EQ(map.bar_tick(5), 1500u);
    EXPECT_EQ(map.bar_tick(6), 1692u);
    struct Case {
        uint64_t tick, bar, bar_tick;
        uint32_t beats, beat;
        double beat_ticks;
    };
    for (const Case c : {Case{0, 0, 0, 4, 0, 96}, Case{383, 0, 0, 4, 3, 96}, Case{800, 2, 768, 3, 0, 96},
                         Case{1100, 3, 1056, 3, 0, 96}, Case{1400, 4, 1344, 6, 1, 48},
                         Case{1499, 4, 1344, 6, 3, 48}, Case{1700, 6, 1692, 2, 0, 96}}) {
        SCOPED_TRACE(c.tick);
        const BarPosition p = map.position(c.tick);
        EXPECT_EQ(p.bar, c.bar);
        EXPECT_EQ(p.bar_tick, c.bar_tick);
        EXPECT_EQ(p.beats, c.beats);
        EXPECT_EQ(p.beat, c.beat);
        EXPECT_DOUBLE_EQ(p.beat_ticks, c.beat_ticks);
    }
    EXPECT_TRUE(BarMap({}, 480).plain());
    EXPECT_TRUE(BarMap(std::vector<MeterChange>{{0, 4, 2}}, 480).plain());
}

namespace {

// Playback of a song that keeps everything, one millisecond a step: each
// message with the step (the whole milliseconds played) that sent it.
struct Timed {
    int64_t ms;
    Message message;
};

std::vector<Timed> play_through(TestApp& t, int64_t longest_ms) {
    std::vector<Timed> out;
    control_play(t.app);
    t.take_sent();
    for (int64_t ms = 0; ms <= longest_ms && t.app.playing; ++ms) {
        if (ms > 0) t.clock->advance(std::chrono::milliseconds(1));
        (void)playback_step(t.app);
        for (Message& m : t.take_sent()) out.push_back({ms, std::move(m)});
    }
    return out;
}

} // namespace

TEST(KeepEverything, PlaysThePitchBendsInOrderAtTheirTimes) {
    TestApp t = keeping();
    const auto path = CORPUS_DIR / "tonejs__pitchBendTest.mid";
    ASSERT_TRUE(t.app.import_midi(path.string()).ok());
    // The file's pitch bends and tempo changes as its one track holds them,
    // and their times worked out tempo by tempo.
    const Bytes bytes = read_file(path);
    auto file = smf::read(bytes);
    ASSERT_TRUE(file.ok());
    std::vector<std::pair<uint64_t, Message>> bends;
    std::vector<std::pair<uint64_t, uint32_t>> tempos;
    for (const auto chunk : file.value().tracks) {
        smf::TrackReader reader(chunk);
        smf::Event e;
        while (reader.next(e)) {
            if (e.type == smf::EventType::PitchBend)
                bends.push_back({e.tick, {uint8_t(0xE0 | e.channel), e.data1, e.data2}});
            if (e.type == smf::EventType::Tempo) tempos.emplace_back(e.tick, e.value);
        }
    }
    ASSERT_GT(bends.size(), 10u);
    const double resolution = t.app.resolution;
    const auto time_us = [&](uint64_t tick) {
        double us = 0.0;
        uint64_t at = 0;
        uint32_t tempo = t.app.tempo;
        for (const auto& [change, value] : tempos) {
            if (change == 0 || change > tick) continue;
            us += double(tempo) * double(change - at) / resolution;
            at = change;
            tempo = value;
        }
        return us + double(tempo) * double(tick - at) / resolution;
    };
    std::vector<Timed> want;
    for (const auto& [tick, message] : bends) {
        const auto due = int64_t(std::floor(time_us(tick)));
        want.push_back({(due + 999) / 1000, message});
    }
    std::vector<Timed> got;
    for (Timed& sent : play_through(t, want.back().ms + 10))
        if ((sent.message[0] & 0xF0) == 0xE0) got.push_back(std::move(sent));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, want[i].message);
        EXPECT_EQ(got[i].ms, want[i].ms);
    }
}

TEST(KeepEverything, PlaysTheSecondHalfAtTheNewTempo) {
    TestApp t = keeping();
    // A quarter note every 480 ticks at 500000 (half a second), then from
    // tick 960 at 250000 (a quarter of a second).
    t.app.tempo = 500000;
    t.app.notes = {tempo_change(0, 500000), on(0, 60),     off(400, 60), on(480, 62),  off(880, 62),
                   tempo_change(960, 250000), on(960, 64), off(1360, 64), on(1440, 65), off(1840, 65),
                   on(1920, 67), off(2320, 67)};
    std::vector<int64_t> note_ons;
    for (const Timed& sent : play_through(t, 3000))
        if (sent.message[0] == 0x90) note_ons.push_back(sent.ms);
    EXPECT_EQ(note_ons, (std::vector<int64_t>{0, 500, 1000, 1250, 1500}));
    // The playhead stands where the song is: at 1250 ms on tick 1440.
    t.app.position_ms = 1250.0f;
    EXPECT_DOUBLE_EQ(tick_at_ms(t.app, t.app.position_ms), 1440.0);
    EXPECT_EQ(tick_time_us(t.app, 1440), 1250000u);
    // Without the setting, one tempo for the whole song, as before.
    t.app.keep_everything = false;
    t.app.position_ms = 0.0f;
    note_ons.clear();
    for (const Timed& sent : play_through(t, 3000))
        if (sent.message[0] == 0x90) note_ons.push_back(sent.ms);
    EXPECT_EQ(note_ons, (std::vector<int64_t>{0, 500, 1000, 1500, 2000}));
}

TEST(KeepEverything, PlaysTheKeptChannelMessagesInListOrder) {
    TestApp t = keeping();
    ASSERT_TRUE(import_midi_bytes(t.app, EVERY_KIND).ok());
    // 96 ticks a quarter at 500000: 16 ticks are 83 1/3 ms.
    const std::vector<Timed> sent = play_through(t, 2100);
    std::vector<Timed> want = {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}},       {0, {0x90, 0x3C, 0x64}},
                               {84, {0xE0, 0x00, 0x50}}, {167, {0xA0, 0x3C, 0x20}}, {250, {0xD0, 0x30}},
                               {334, {0x80, 0x3C, 0x40}}};
    ASSERT_GE(sent.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].ms, want[i].ms);
        EXPECT_EQ(sent[i].message, want[i].message);
    }
    // The song ends with its last events at tick 384, two seconds in, and
    // the output is silenced as it always was.
    std::vector<Message> rest;
    for (size_t i = want.size(); i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].ms, 2000);
        rest.push_back(sent[i].message);
    }
    EXPECT_EQ(rest, mute_messages());
    EXPECT_FALSE(t.app.playing);
}

TEST(KeepEverything, TheGridsBarsFollowTheTimeSignatures) {
    // 3/4 from the start, 480 ticks a quarter: bars of 180 px, beats 60 px
    // apart, from the grid's start at 150 px (the canvas lies at x 8).
    TestApp t = keeping();
    t.app.initial_scroll = false;
    t.app.rewind = false;
    ASSERT_TRUE(import_midi_bytes(t.app, smf_file({cat({{0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08},
                                                        END_OF_TRACK})},
                                                  480))
                    .ok());
    const CanvasRegion whole{ImVec2(8, 27), ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)};
    const auto lines_of = [&](Rgba colour) {
        std::vector<float> xs;
        for (const Shape& s : canvas_frame(t.app, whole, CanvasInput{}).shapes)
            if (s.kind == Shape::Kind::Line && s.from.x == s.to.x && s.stroke == colour && s.to.y - s.from.y > 1000)
                xs.push_back(s.from.x);
        std::sort(xs.begin(), xs.end());
        xs.resize(std::min<size_t>(xs.size(), 5));
        return xs;
    };
    const Rgba bar{96, 96, 96, 255};
    const Rgba beat{160, 160, 160, 255};
    EXPECT_EQ(lines_of(bar), (std::vector<float>{158, 338, 518, 698, 878}));
    EXPECT_EQ(lines_of(beat), (std::vector<float>{218, 278, 398, 458, 578}));
    // Without the setting, bars of four quarters as always.
    t.app.keep_everything = false;
    EXPECT_EQ(lines_of(bar), (std::vector<float>{158, 398, 638, 878, 1118}));
}

TEST(KeepEverything, TheNoticeAfterOpenAndItsButton) {
    TempDir dir;
    const std::string path = (dir / "every kind.mid").string();
    write_file(path, EVERY_KIND);
    Screen s;
    s.settle();
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, path});
    s.click("File");
    s.click("Open");
    s.settle();
    EXPECT_EQ(s.t.app.dropped_notice_path, path);
    for (const char* line : {"held events that the song does not keep:", "1 controller", "2 pressure messages",
                             "1 tempo change after the first", "2 time and key signatures",
                             "Save writes notes, programs and one tempo only."})
        EXPECT_TRUE(s.shows(line)) << line;
    const size_t opened_events = s.t.app.notes.size();
    ASSERT_EQ(opened_events, 5u);

    // The button inside the notice (the File menu may show its item too),
    // once Escape has closed the menu, which would take the click for itself.
    s.chord(ImGui::GetKeyIndex(ImGuiKey_Escape));
    s.settle();
    const auto notice = drawn_window(DROPPED_NOTICE_TITLE);
    ASSERT_TRUE(notice);
    std::optional<ScreenText> button;
    for (const ScreenText& text : s.find(KEEP_EVERYTHING_BUTTON))
        if (text.min.y >= notice->pos.y && text.min.y <= notice->pos.y + notice->size.y) button = text;
    ASSERT_TRUE(button);
    s.click_at(button->center());
    s.settle();
    EXPECT_TRUE(s.t.app.keep_everything);
    EXPECT_TRUE(s.t.app.dropped_notice_path.empty());
    EXPECT_FALSE(s.shows("held events that the song does not keep:"));
    EXPECT_EQ(s.t.app.notes.size(), 16u);
    EXPECT_EQ(s.t.app.file_path, path);
    // Reopening is one step of its own: undone, the song as first opened.
    edit_undo(s.t.app);
    EXPECT_EQ(s.t.app.notes.size(), opened_events);
    edit_undo(s.t.app);
    EXPECT_TRUE(s.t.app.notes.empty());
    // The setting stays on: it is the program's, not the song's.
    EXPECT_TRUE(s.t.app.keep_everything);
    // Opening with it on tells of nothing.
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, path});
    file_open(s.t.app, s.dialog);
    EXPECT_TRUE(s.t.app.dropped_notice_path.empty());
}

TEST(KeepEverything, TheFileMenuItemTurnsItOnAndOff) {
    Screen s;
    s.settle();
    s.click("File");
    EXPECT_EQ(s.top_down({"Quit", "Keep Everything"}), (std::vector<std::string>{"Quit", "Keep Everything"}));
    s.click("Keep Everything");
    EXPECT_TRUE(s.t.app.keep_everything);
    s.settle();
    EXPECT_TRUE(s.shows("* Keep Everything"));
    s.click("* Keep Everything");
    EXPECT_FALSE(s.t.app.keep_everything);
    // Not a change of the song: nothing to undo.
    EXPECT_FALSE(s.t.app.history.can_undo());
}
