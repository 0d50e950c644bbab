// Adding, cutting and checking notes, and the piano roll's commands: "get",
// "cut" and drag distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "commands.h"
#include "editing.h"
#include "files.h"
#include "test_app.h"

namespace {

// The events add_note makes: velocity 127 on, 0 off, program 0, file track 0.
MidiNote made_on(uint64_t tick, uint8_t key, uint8_t channel = 0) { return on(tick, key, 127, channel); }
MidiNote made_off(uint64_t tick, uint8_t key, uint8_t channel = 0) { return off(tick, key, 0, channel); }

struct AddCase {
    const char* name;
    std::vector<MidiNote> song;
    uint64_t current_key;
    uint8_t current_channel;
    float start;
    float end;
    std::vector<MidiNote> expected;
};

void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class AddNoteTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddNoteTest, PlacesTheNote) {
    const AddCase& c = GetParam();
    TestApp t;
    t.app.notes = c.song;
    t.app.current_key = c.current_key;
    t.app.current_channel = c.current_channel;
    t.app.add_note(c.start, c.end);
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
}

const float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, AddNoteTest,
    ::testing::Values(
        AddCase{"OnEmptySong", {}, 60, 0, 0, 240, {made_on(0, 60), made_off(240, 60)}},
        AddCase{"KeyIsTheLowSevenBits", {}, 60 + 128 * 3, 5, 0, 240, {made_on(0, 60, 5), made_off(240, 60, 5)}},
        // First search: a note of the key ends inside the span.
        AddCase{"StartsAfterANoteEndingInside",
                {on(0, 60), off(240, 60)}, 60, 0, 120, 360,
                {on(0, 60), off(240, 60), made_on(241, 60), made_off(360, 60)}},
        AddCase{"EnclosedNoteIsSkippedOver",
                {on(100, 60), off(200, 60)}, 60, 0, 0, 480,
                {on(100, 60), off(200, 60), made_on(201, 60), made_off(480, 60)}},
        AddCase{"NoteOfAnotherChannelShortensToo",
                {on(0, 60, 90, 7), off(240, 60, 0, 7)}, 60, 0, 120, 360,
                {on(0, 60, 90, 7), off(240, 60, 0, 7), made_on(241, 60), made_off(360, 60)}},
        AddCase{"NoteOfAnotherKeyNeverDoes",
                {on(0, 61), off(240, 61)}, 60, 0, 120, 360,
                {on(0, 61), made_on(120, 60), off(240, 61), made_off(360, 60)}},
        // The inserted note-on is the first event of its tick, the note-off
        // the last of its tick.
        AddCase{"FirstSearchPlacesAmongEqualTicks",
                {on(0, 60), off(240, 60), on(241, 50), off(360, 50)}, 60, 0, 120, 360,
                {on(0, 60), off(240, 60), made_on(241, 60), on(241, 50), off(360, 50), made_off(360, 60)}},
        // Second search: a note of the key begins inside the span.
        AddCase{"EndsBeforeANoteBeginningInside",
                {on(240, 60), off(480, 60)}, 60, 0, 0, 240,
                {made_on(0, 60), made_off(239, 60), on(240, 60), off(480, 60)}},
        AddCase{"SecondSearchPlacesAmongEqualTicks",
                {on(100, 50), on(239, 50), on(240, 60), off(480, 60)}, 60, 0, 100, 300,
                {on(100, 50), made_on(100, 60), on(239, 50), made_off(239, 60), on(240, 60), off(480, 60)}},
        // A note-off is a note end whatever its release velocity.
        AddCase{"ReleaseVelocityOffIsANoteEnd",
                {on(0, 60), off(240, 60, 64)}, 60, 0, 120, 360,
                {on(0, 60), off(240, 60, 64), made_on(241, 60), made_off(360, 60)}},
        // Tempo and program changes carry key 0 and velocity 0 but are never
        // notes: a note of key 0 over them keeps its whole span.
        AddCase{"TempoAndProgramChangesNeverCount",
                {event(EventKind::ProgramChange, 150, 0, 0, 0, 5), event(EventKind::Tempo, 200)}, 0, 0, 100, 340,
                {made_on(100, 0), event(EventKind::ProgramChange, 150, 0, 0, 0, 5), event(EventKind::Tempo, 200),
                 made_off(340, 0)}},
        // A note of the key beginning right at the new start, or one tick
        // after it, leaves no room (the note-off would come first).
        AddCase{"NoRoomAtTickZeroAddsNothing",
                {on(0, 60), off(480, 60)}, 60, 0, 0, 240, {on(0, 60), off(480, 60)}},
        AddCase{"NoRoomAtTheStartAddsNothing",
                {on(0, 60), off(100, 60), on(200, 60), off(1000, 60)}, 60, 0, 200, 440,
                {on(0, 60), off(100, 60), on(200, 60), off(1000, 60)}},
        AddCase{"NoRoomOneTickAfterTheStartAddsNothing",
                {on(101, 60), off(500, 60)}, 60, 0, 100, 340, {on(101, 60), off(500, 60)}},
        // After starting past one note, the new note still ends before the next.
        AddCase{"BetweenTwoNotes",
                {on(0, 60), off(100, 60), on(150, 60), off(300, 60)}, 60, 0, 50, 250,
                {on(0, 60), off(100, 60), made_on(101, 60), made_off(149, 60), on(150, 60), off(300, 60)}},
        // Inside a note of the key on the same channel there is no room; a
        // note of the key on another channel is no obstacle there.
        AddCase{"InsideANoteOfTheKeyAddsNothing",
                {on(0, 60), off(1000, 60)}, 60, 0, 200, 440, {on(0, 60), off(1000, 60)}},
        AddCase{"InsideANoteOfAnotherChannel",
                {on(0, 60, 90, 7), off(1000, 60, 0, 7)}, 60, 0, 200, 440,
                {on(0, 60, 90, 7), made_on(200, 60), made_off(440, 60), off(1000, 60, 0, 7)}},
        AddCase{"NegativeValuesBecomeTickZero", {}, 60, 0, -50, 240, {made_on(0, 60), made_off(240, 60)}},
        AddCase{"HugeValuesSaturate", {}, 60, 0, 100, inf, {made_on(100, 60), made_off(UINT64_MAX, 60)}},
        // An empty or reversed span would leave a note-off at or before its
        // note-on: nothing is added.
        AddCase{"EmptySpanAddsNothing", {}, 60, 0, -50, -1, {}},
        AddCase{"ReversedSpanAddsNothing", {on(100, 50), on(300, 50)}, 60, 0, 300, 100, {on(100, 50), on(300, 50)}},
        AddCase{"TruncatesTowardZero", {}, 60, 0, 10.9f, 20.9f, {made_on(10, 60), made_off(20, 60)}}),
    [](const ::testing::TestParamInfo<AddCase>& case_info) { return std::string(case_info.param.name); });

// The placement rules on a plain vector, step by step: the searches in list
// order, the check against the notes of the key on the channel as the note
// list built from scratch has them, and an insertion where a stable sort by
// tick would put each event. The chunked list and its index must agree.
void add_note_by_hand(std::vector<MidiNote>& notes, uint8_t k, uint8_t ch, uint64_t s, uint64_t e) {
    if (e <= s) return;
    uint64_t start = s;
    bool first_of_tick = false;
    for (const MidiNote& f : notes) {
        if (f.tick > s && f.tick < e && f.key == k && f.ends_note()) {
            start = f.tick + 1;
            first_of_tick = true;
            break;
        }
    }
    if (start >= e) return;
    uint64_t end = e;
    for (const MidiNote& f : notes) {
        if (f.tick >= start && f.tick <= e && f.key == k && f.begins_note()) {
            if (f.tick <= start + 1) return;
            end = f.tick - 1;
            break;
        }
    }
    TestApp scratch;
    scratch.app.notes = notes;
    for (const NoteMap& m : scratch.app.note_list(ch)) {
        if (m.key != k) continue;
        const uint64_t from = notes[m.select_on].tick;
        const uint64_t to = notes[m.select_off].tick;
        if (from <= end && to >= start) return;
    }
    const auto tick_less = [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; };
    const MidiNote note_on = made_on(start, k, ch);
    const auto on_at = first_of_tick ? std::lower_bound(notes.begin(), notes.end(), note_on, tick_less)
                                     : std::upper_bound(notes.begin(), notes.end(), note_on, tick_less);
    notes.insert(on_at, note_on);
    const MidiNote note_off = made_off(end, k, ch);
    notes.insert(std::upper_bound(notes.begin(), notes.end(), note_off, tick_less), note_off);
}

// Many equal ticks, few keys and channels, so that every search and every
// tie among ticks is exercised; anything goes, pairing included.
std::vector<MidiNote> random_song(std::mt19937& rng, size_t count) {
    std::uniform_int_distribution<int> tick(0, 40), key(58, 61), velocity(0, 2), channel(0, 1), kind(0, 3);
    std::vector<MidiNote> song;
    for (size_t i = 0; i < count; ++i) {
        const auto kd = static_cast<EventKind>(kind(rng));
        song.push_back(event(kd, static_cast<uint64_t>(tick(rng)), static_cast<uint8_t>(key(rng)),
                             static_cast<uint8_t>(velocity(rng) * 40), static_cast<uint8_t>(channel(rng))));
    }
    std::stable_sort(song.begin(), song.end(), [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; });
    return song;
}

TEST(AddNote, AgreesWithThePlacementRulesStepByStep) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> tick(0, 44);
    for (int round = 0; round < 3000; ++round) {
        TestApp t;
        t.app.notes = random_song(rng, 1 + static_cast<size_t>(round % 30));
        t.app.current_key = 58 + static_cast<uint64_t>(round % 4);
        t.app.current_channel = static_cast<uint8_t>(round % 2);
        const auto s = static_cast<uint64_t>(tick(rng));
        const auto e = static_cast<uint64_t>(tick(rng));
        std::vector<MidiNote> expected = t.app.notes;
        const std::string before = describe(expected);
        add_note_by_hand(expected, static_cast<uint8_t>(t.app.current_key), t.app.current_channel, s, e);
        (void)t.app.notes.index(); // kept current through the edit, not rebuilt after it
        t.app.add_note(static_cast<float>(s), static_cast<float>(e));
        ASSERT_EQ(describe(t.app.notes), describe(expected))
            << "round " << round << " span " << s << ".." << e << " key " << t.app.current_key << " channel "
            << int(t.app.current_channel) << " on\n" << before;
    }
}

// cut: removes the note's events by the positions in the note list.
struct CutCase {
    const char* name;
    std::vector<MidiNote> song;
    int32_t selected;
    int cuts;
    std::vector<MidiNote> expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, RemovesTheSelectedNote) {
    const CutCase& c = GetParam();
    TestApp t;
    t.app.notes = c.song;
    t.app.selected_note = c.selected;
    for (int i = 0; i < c.cuts; ++i) EXPECT_TRUE(t.app.pianoroll(16, "cut").empty());
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
    EXPECT_EQ(t.app.selected_note, c.selected);
    // The same through cut with a note list.
    TestApp u;
    u.app.notes = c.song;
    u.app.selected_note = c.selected;
    for (int i = 0; i < c.cuts; ++i) u.app.cut(u.app.note_list(16));
    EXPECT_EQ(describe(u.app.notes), describe(c.expected));
}

const std::vector<MidiNote> three_notes = {
    event(EventKind::ProgramChange, 0, 0, 0, 0, 5), on(0, 60), on(0, 62, 100, 1), off(240, 60),
    on(240, 64), off(480, 64), on(480, 67), off(720, 67)};

INSTANTIATE_TEST_SUITE_P(
    Cases, CutTest,
    ::testing::Values(
        CutCase{"NothingSelected", three_notes, -1, 1, three_notes},
        CutCase{"PastTheEnd", three_notes, 3, 1, three_notes},
        CutCase{"OneNote", three_notes, 1, 1,
                {event(EventKind::ProgramChange, 0, 0, 0, 0, 5), on(0, 60), on(0, 62, 100, 1), off(240, 60),
                 on(480, 67), off(720, 67)}},
        // The selection stays, so it names the following note next time.
        CutCase{"TwoInARow", three_notes, 0, 2,
                {event(EventKind::ProgramChange, 0, 0, 0, 0, 5), on(0, 62, 100, 1), on(480, 67), off(720, 67)}},
        CutCase{"UnendedNoteLosesItsNoteOnOnly", {on(0, 60), off(100, 61)}, 0, 1, {off(100, 61)}},
        // Every end of a note goes with it: left behind, an end would close
        // the note before it instead.
        CutCase{"ANoteWithTwoEndsLosesBoth",
                {on(0, 60), off(100, 60), on(200, 60, 90), on(300, 60, 0), off(300, 60), on(600, 60), off(800, 60)},
                1, 1, {on(0, 60), off(100, 60), on(600, 60), off(800, 60)}},
        // Two overlapping notes of a key, as a file of two tracks has them:
        // the lane pairs both ends with the later note-on, and the earlier
        // note, which nothing ends, stays so.
        CutCase{"TheLaterOfTwoOverlappingNotes",
                {on(30720, 61, 57), on(31200, 61, 49), on(31290, 61, 0), on(31680, 61, 0)}, 1, 1,
                {on(30720, 61, 57)}}),
    [](const ::testing::TestParamInfo<CutCase>& case_info) { return std::string(case_info.param.name); });

TEST(Duplicate, TestsOnlyTheEndsOfTheSpanAgainstOtherNotesOfTheKey) {
    TestApp t;
    // Notes of key 60 at 0..240 (selected), 480..720, and key 61 at 300..400.
    t.app.notes = {on(0, 60), off(240, 60), on(300, 61), off(400, 61), on(480, 60), off(720, 60)};
    t.app.selected_note = 0;
    const NoteList list = t.app.note_list(0);
    EXPECT_TRUE(t.app.duplicate(list, 100, 200));   // overlaps only itself
    EXPECT_TRUE(t.app.duplicate(list, 0, 479));
    EXPECT_FALSE(t.app.duplicate(list, 0, 480));    // end on the other note-on
    EXPECT_FALSE(t.app.duplicate(list, 720, 900));  // start on the other note-off
    EXPECT_TRUE(t.app.duplicate(list, 300, 400));   // another key
    EXPECT_TRUE(t.app.duplicate(list, 0, 1000));    // encloses the other note
    t.app.selected_note = 2; // key 60 at 480..720, against the first one
    EXPECT_FALSE(t.app.duplicate(t.app.note_list(0), -10, 0));
}

TEST(Pianoroll, GetChangesNothing) {
    TestApp t;
    t.app.notes = three_notes;
    t.app.selected_note = 0;
    t.app.drag_edge = DragEdge::End;
    const NoteList first = t.app.pianoroll(0, "get");
    EXPECT_EQ(first, t.app.pianoroll(0, "get"));
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(describe(t.app.notes), describe(three_notes));
    EXPECT_TRUE(t.sent->empty());
}

// Drags: the selected note, as the previous frame left selection and edge.
struct DragCase {
    const char* name;
    std::vector<MidiNote> song;
    int32_t selected;
    DragEdge edge;
    uint64_t current_key;
    const char* text;
    std::vector<MidiNote> expected;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class DragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragTest, MovesAnEnd) {
    const DragCase& c = GetParam();
    TestApp t;
    t.app.notes = c.song;
    t.app.selected_note = c.selected;
    t.app.drag_edge = c.edge;
    t.app.current_key = c.current_key;
    t.app.current_channel = 0;
    EXPECT_TRUE(t.app.pianoroll(0, c.text).empty());
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
}

const std::vector<MidiNote> one_note = {on(0, 60), off(480, 60)};
// Imported: its own velocities and file track, between two notes of key 60.
const std::vector<MidiNote> between = {
    on(0, 60), off(100, 60), event(EventKind::NoteOn, 200, 60, 90, 0, 0, 3),
    event(EventKind::NoteOff, 400, 60, 30, 0, 0, 3), on(600, 60), off(800, 60)};

INSTANTIATE_TEST_SUITE_P(
    Cases, DragTest,
    ::testing::Values(
        DragCase{"EndByTen", one_note, 0, DragEdge::End, 60, "10", {made_on(0, 60), made_off(560, 60)}},
        DragCase{"StartByTen", one_note, 0, DragEdge::Start, 60, "10", {made_on(80, 60), made_off(480, 60)}},
        DragCase{"Fraction", one_note, 0, DragEdge::End, 60, "2.5", {made_on(0, 60), made_off(500, 60)}},
        DragCase{"TruncatesTowardZero", one_note, 0, DragEdge::End, 60, "-0.3", {made_on(0, 60), made_off(478, 60)}},
        DragCase{"StartBeforeTickZero", {on(40, 60), off(480, 60)}, 0, DragEdge::Start, 60, "-100",
                 {made_on(0, 60), made_off(480, 60)}},
        // A moved note keeps its velocities and its file track.
        DragCase{"ZeroKeepsTheNote", between, 1, DragEdge::End, 60, "0", between},
        DragCase{"ToAnotherKey", between, 1, DragEdge::Start, 62, "0",
                 {on(0, 60), off(100, 60), event(EventKind::NoteOn, 200, 62, 90, 0, 0, 3),
                  event(EventKind::NoteOff, 400, 62, 30, 0, 0, 3), on(600, 60), off(800, 60)}},
        DragCase{"StartOntoAnotherNoteIsRefused", between, 1, DragEdge::Start, 60, "-12.5", between},
        DragCase{"EndOntoAnotherNoteIsRefused", between, 1, DragEdge::End, 60, "25", between},
        DragCase{"EndJustShortOfAnotherNote", between, 1, DragEdge::End, 60, "24.875",
                 {on(0, 60), off(100, 60), event(EventKind::NoteOn, 200, 60, 90, 0, 0, 3),
                  event(EventKind::NoteOff, 599, 60, 30, 0, 0, 3), on(600, 60), off(800, 60)}},
        // The span is checked against the notes of the key it goes to.
        DragCase{"ToAnotherKeyOntoANoteIsRefused", {on(0, 62), off(300, 62), on(200, 60), off(400, 60)}, 1,
                 DragEdge::Start, 62, "0", {on(0, 62), on(200, 60), off(300, 62), off(400, 60)}},
        // A note is never turned around or emptied.
        DragCase{"EndOntoTheStartIsRefused", one_note, 0, DragEdge::End, 60, "-60", one_note},
        DragCase{"StartPastTheEndIsRefused", one_note, 0, DragEdge::Start, 60, "70", one_note},
        DragCase{"NoEdge", one_note, 0, DragEdge::None, 60, "10", one_note},
        // The note's own second end is not in its way, and goes with it:
        // both ends move, and the note keeps its velocity.
        DragCase{"EndOfANoteWithTwoEnds",
                 {on(0, 60), off(100, 60), on(200, 60, 90), on(300, 60, 0), off(300, 60)}, 1, DragEdge::End, 60,
                 "10", {on(0, 60), off(100, 60), on(200, 60, 90), on(380, 60, 0), off(380, 60)}},
        DragCase{"NothingSelected", one_note, -1, DragEdge::End, 60, "10", one_note},
        DragCase{"SelectionPastTheEnd", one_note, 1, DragEdge::End, 60, "10", one_note},
        DragCase{"NotANumber", one_note, 0, DragEdge::End, 60, "ten", one_note},
        DragCase{"NotWhollyANumber", one_note, 0, DragEdge::End, 60, "10px", one_note},
        DragCase{"EmptyText", one_note, 0, DragEdge::End, 60, "", one_note},
        DragCase{"WordsAreExact", one_note, 0, DragEdge::End, 60, "GET", one_note},
        // Mended: add_note finds no room (a note of the key on another channel
        // begins right at the new start), so the note stays as it was.
        DragCase{"NoRoomKeepsTheNote",
                 {on(0, 60), on(800, 60, 100, 9), off(1600, 60), off(1600, 60, 0, 9)}, 0, DragEdge::Start, 60, "100",
                 {on(0, 60), on(800, 60, 100, 9), off(1600, 60), off(1600, 60, 0, 9)}}),
    [](const ::testing::TestParamInfo<DragCase>& case_info) { return std::string(case_info.param.name); });

TEST(Pianoroll, DragOfAnUnendedNoteEndsIt) {
    TestApp t;
    t.app.notes = {on(0, 60)};
    t.app.selected_note = 0;
    t.app.drag_edge = DragEdge::End;
    t.app.current_key = 60;
    t.app.current_channel = 0;
    (void)t.app.pianoroll(0, "10");
    EXPECT_EQ(describe(t.app.notes), describe({made_on(0, 60), made_off(80, 60)}));
}

// The notes of a channel as the piano roll shows them: both ends' x and
// the key, in note list order.
using Span = std::tuple<uint32_t, uint32_t, uint32_t>;
std::vector<Span> spans(const Velmora& app, uint8_t channel) {
    std::vector<Span> out;
    for (const NoteMap& m : app.note_list(channel)) out.emplace_back(m.start, m.end, m.key);
    return out;
}

// The ends beyond one per note: second ends, and ends before the first
// note-on of their key and channel, which end no note.
size_t extra_ends(const Velmora& app) {
    std::map<std::pair<int, int>, int> ends_since_on; // -1 before the first note-on
    size_t extra = 0;
    for (const MidiNote& e : app.notes) {
        const auto lane = ends_since_on.try_emplace({e.channel, e.key}, -1).first;
        if (e.begins_note()) {
            lane->second = 0;
        } else if (e.ends_note()) {
            extra += lane->second != 0;
            if (lane->second >= 0) ++lane->second;
        }
    }
    return extra;
}

// Real files hold notes that end twice (a velocity-0 note-on with a
// note-off, or two tracks playing one key). Cutting such a note, or
// dragging its end, leaves every other note the span it had. (Of the
// concerto's extra ends, 9,706 come before any note-on of their key and
// channel, most on channels with no notes at all, and 2,384 are second
// ends.)
TEST(NotesWithSeveralEnds, AnEditOfOneLeavesEveryOtherNoteItsSpan) {
    const std::pair<const char*, size_t> files[] = {
        {"tonejs__passepied.mid", 24}, {"tonejs__beat.mid", 2}, {"tonejs__concerto_for_orchestra_1.mid", 12090}};
    for (const auto& [name, extra] : files) {
        SCOPED_TRACE(name);
        TestApp t;
        ASSERT_TRUE(t.app.import_midi((CORPUS_DIR / name).string()).ok());
        EXPECT_EQ(extra_ends(t.app), extra);
        // A dozen of the notes that end more than once, spread over the song.
        std::vector<std::pair<uint8_t, size_t>> several;
        for (uint8_t channel = 0; channel < 16; ++channel) {
            for (size_t rank = 0; rank < t.app.notes.index().count(channel); ++rank) {
                const IndexedNote n = *t.app.notes.index().at(channel, rank);
                if (t.app.notes.index().events_of(channel, n.key, n.on).size() > 2) several.emplace_back(channel, rank);
            }
        }
        ASSERT_FALSE(several.empty());
        std::vector<std::pair<uint8_t, size_t>> picked;
        for (size_t i = 0; i < several.size(); i += std::max<size_t>(1, several.size() / 12)) picked.push_back(several[i]);
        for (const auto& [channel, rank] : picked) {
            SCOPED_TRACE("channel " + std::to_string(channel) + " note " + std::to_string(rank));
            const std::vector<MidiNote> song = t.app.notes.to_vector();
            std::vector<Span> others = spans(t.app, channel);
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(rank));
            t.app.track = channel;
            t.app.selected_note = static_cast<int32_t>(rank);
            edit_cut(t.app);
            EXPECT_EQ(spans(t.app, channel), others);
            edit_undo(t.app);
            ASSERT_EQ(t.app.notes, song);

            // Its end a pixel on, where there is room.
            t.app.selected_note = static_cast<int32_t>(rank);
            const IndexedNote held = *t.app.notes.index().at(channel, rank);
            t.app.drag_edge = DragEdge::End;
            t.app.current_key = held.key;
            t.app.current_channel = channel;
            (void)t.app.pianoroll(channel, "1");
            if (t.app.notes == song) continue;
            std::vector<Span> after = spans(t.app, channel);
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(t.app.selected_note));
            EXPECT_EQ(after, others);
            t.app.notes = song;
        }
    }
}

TEST(NotesWithSeveralEnds, CuttingTheLaterOfTwoOverlappingNotesInThePassepied) {
    TestApp t;
    ASSERT_TRUE(t.app.import_midi((CORPUS_DIR / "tonejs__passepied.mid").string()).ok());
    // Key 61 from 30720 (unended: a note-on and 50 px) and from 31200 to
    // 31680, ended at 31290 and 31680.
    const NoteList list = t.app.note_list(0);
    const auto at = [&list](uint32_t start) {
        return std::find_if(list.begin(), list.end(),
                            [start](const NoteMap& m) { return m.key == 61 && m.start == start; });
    };
    const auto earlier = at(30720 / 8 + 150);
    const auto later = at(31200 / 8 + 150);
    ASSERT_NE(earlier, list.end());
    ASSERT_NE(later, list.end());
    ASSERT_EQ(earlier->end, earlier->start + 50);
    ASSERT_EQ(later->end, 31680u / 8 + 150);
    t.app.selected_note = static_cast<int32_t>(later - list.begin());
    edit_cut(t.app);
    const NoteList after = t.app.note_list(0);
    EXPECT_EQ(after.size(), list.size() - 1);
    const auto kept = std::find_if(after.begin(), after.end(),
                                   [&](const NoteMap& m) { return m.key == 61 && m.start == earlier->start; });
    ASSERT_NE(kept, after.end());
    EXPECT_EQ(kept->end, earlier->end);
}

} // namespace
