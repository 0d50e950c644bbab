// Silencing the output: the commands silence every key whatever sounds
// (2048 Note Offs); the frames drawn while the song is stopped, and the
// frames of a drag, send Note Offs only for the keys that may still sound,
// so that frames drawn while nothing sounds send nothing.
#include <gtest/gtest.h>

#include <functional>

#include "file_menu.h"
#include "files.h"
#include "headless.h"
#include "output_choice.h"
#include "playback.h"
#include "test_app.h"

using namespace std::chrono_literals;

namespace {

using Messages = std::vector<Message>;

void send_all(MidiOutput& out, const Messages& messages) {
    for (const Message& m : messages) (void)out.send_message(m);
}

struct CountCase {
    const char* name;
    Messages sent;
    bool silence_every_key_first = false; // a full silencing after `sent`
    std::optional<ChannelKey> spared;
    Messages silenced; // what the silencing of the sounding keys sends
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class SilencingTheSoundingKeys : public ::testing::TestWithParam<CountCase> {};

TEST_P(SilencingTheSoundingKeys, SendsANoteOffForEachNoteOnNotYetEnded) {
    const CountCase& c = GetParam();
    TestApp t;
    SoundingOutput& out = *t.app.connection;
    send_all(out, c.sent);
    if (c.silence_every_key_first) out.silence_every_key();
    t.take_sent();
    out.silence_sounding(c.spared);
    EXPECT_EQ(t.take_sent(), c.silenced);
    // Then nothing sounds but the spared key.
    out.silence_sounding(c.spared);
    EXPECT_EQ(t.take_sent(), Messages{});
    if (c.spared) {
        out.silence_sounding();
        const Messages sent = t.take_sent();
        EXPECT_TRUE(sent.empty() || sent == Messages{note_off(c.spared->channel, c.spared->key, 0)});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SilencingTheSoundingKeys,
    ::testing::Values(
        CountCase{"nothing sent", {}, false, {}, {}},
        CountCase{"a note on", {note_on(0, 60, 100)}, false, {}, {note_off(0, 60, 0)}},
        CountCase{"ended by its note off", {note_on(0, 60, 100), note_off(0, 60, 64)}, false, {}, {}},
        CountCase{"ended by a note on of velocity 0", {note_on(0, 60, 100), note_on(0, 60, 0)}, false, {}, {}},
        CountCase{"a note off alone", {note_off(0, 60, 0), note_on(0, 61, 1)}, false, {}, {note_off(0, 61, 0)}},
        CountCase{"program and controller changes",
                  {program_change(0, 5), control_change(0, 64, 127), control_change(3, 7, 100)},
                  false,
                  {},
                  {}},
        CountCase{"two note ons of a key, one end: a stacking synthesiser holds a voice",
                  {note_on(0, 60, 100), note_on(0, 60, 90), note_off(0, 60, 0)},
                  false,
                  {},
                  {note_off(0, 60, 0)}},
        CountCase{"two note ons of a key and none ended",
                  {note_on(0, 60, 100), note_on(0, 60, 90)},
                  false,
                  {},
                  {note_off(0, 60, 0), note_off(0, 60, 0)}},
        CountCase{"channel by channel, keys ascending",
                  {note_on(9, 30, 1), note_on(0, 70, 1), note_on(0, 10, 1), note_on(15, 127, 1)},
                  false,
                  {},
                  {note_off(0, 10, 0), note_off(0, 70, 0), note_off(9, 30, 0), note_off(15, 127, 0)}},
        CountCase{"the preview's key is spared",
                  {note_on(3, 60, 127), note_on(3, 61, 127), note_on(4, 60, 127)},
                  false,
                  ChannelKey{3, 60},
                  {note_off(3, 61, 0), note_off(4, 60, 0)}},
        CountCase{"after a full silencing, only a second voice",
                  {note_on(0, 60, 100), note_on(0, 60, 100), note_on(1, 5, 100)},
                  true,
                  {},
                  {note_off(0, 60, 0)}}));

// An output that refuses messages while told to, as a full sequencer queue
// or a synthesiser that has gone does.
struct RefusingOutput final : MidiOutput {
    explicit RefusingOutput(std::shared_ptr<std::vector<Message>> log, std::shared_ptr<bool> refusing)
        : sent(std::move(log)), refuse(std::move(refusing)) {}
    Status send_message(std::span<const uint8_t> bytes) override {
        if (*refuse) return Status::failure("could not send encoded ALSA message");
        sent->emplace_back(bytes.begin(), bytes.end());
        return Status::success();
    }
    std::shared_ptr<std::vector<Message>> sent;
    std::shared_ptr<bool> refuse;
};

TEST(SilencingTheSoundingKeys, OnlyDeliveredMessagesCount) {
    auto sent = std::make_shared<std::vector<Message>>();
    auto refusing = std::make_shared<bool>(false);
    SoundingOutput out(std::make_unique<RefusingOutput>(sent, refusing));
    // A Note On that was not delivered sounds nowhere.
    *refusing = true;
    (void)midi::note_on(out, 0, 50, 100);
    *refusing = false;
    out.silence_sounding();
    EXPECT_EQ(*sent, Messages{});
    // A Note Off that was not delivered leaves its key to the next silencing.
    (void)midi::note_on(out, 0, 60, 100);
    *refusing = true;
    out.silence_sounding();
    out.silence_every_key();
    EXPECT_TRUE(out.sounding({0, 60}));
    *refusing = false;
    sent->clear();
    out.silence_sounding();
    EXPECT_EQ(*sent, Messages{note_off(0, 60, 0)});
    EXPECT_FALSE(out.sounding({0, 60}));
}

// Whole frames with the song stopped.
struct StoppedFrames : ::testing::Test {
    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    void frames(int n) { gui.frames(n, t.app, window, dialog); }
};

TEST_F(StoppedFrames, SendNothingWhileNothingSounds) {
    frames(10); // the start-up scroll
    for (float x = 200.0f; x < 900.0f; x += 70.0f) {
        gui.move_mouse(ImVec2(x, 400.0f));
        frames(1);
    }
    EXPECT_EQ(t.take_sent(), Messages{});
}

// A song stopped while some of its notes sound, one key twice (two notes of
// it overlap), then frames with the pointer moving: the stop silences, and
// the frames silence what the stop left, then nothing more.
struct StopCase {
    const char* how;
    std::function<void(Velmora&)> stop;
    Messages at_stop;
    Messages first_frame;
};

TEST_F(StoppedFrames, ASongCutOffMidwayEndsSilent) {
    // At 160 BPM and 480 ticks a quarter, 240 ticks are 187.5 ms.
    const std::vector<MidiNote> song = {on(0, 60, 100),        on(0, 67, 100, 1), on(0, 72, 100),
                                        on(240, 72, 90),       off(480, 72),      off(960, 60),
                                        off(960, 67, 0, 1),    off(1200, 72)};
    const Messages sounding_offs = {note_off(0, 60, 0), note_off(0, 72, 0), note_off(0, 72, 0),
                                    note_off(1, 67, 0)};
    const StopCase cases[] = {
        // Every key once, then the second voice of key 72.
        {"Stop", control_stop, mute_messages(), {note_off(0, 72, 0)}},
        // A drag stops the song and silences all that sounds at once.
        {"a drag", halt_sparing_preview, sounding_offs, {}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.how);
        frames(10);
        t.app.notes = song;
        t.app.position_ms = 0.0f;
        control_play(t.app);
        t.clock->advance(300ms);
        frames(1);
        ASSERT_TRUE(t.app.playing);
        t.take_sent();
        c.stop(t.app);
        EXPECT_EQ(t.take_sent(), c.at_stop);
        gui.move_mouse(ImVec2(600.0f, 500.0f));
        frames(1);
        EXPECT_EQ(t.take_sent(), c.first_frame);
        gui.move_mouse(ImVec2(640.0f, 520.0f));
        frames(3);
        EXPECT_EQ(t.take_sent(), Messages{});
    }
}

// Every silencing but that of the frames sends all 2048 Note Offs, with a
// key sounding or not.
TEST(FullSilencing, EveryCommandStillSendsEveryNoteOff) {
    TempDir dir;
    const std::string song_file = (dir / "song.mid").string();
    {
        TestApp t;
        t.app.notes = {on(0, 60), off(480, 60)};
        ASSERT_TRUE(t.app.export_midi(song_file).ok());
    }
    const std::pair<const char*, std::function<void(TestApp&)>> commands[] = {
        {"Play", [](TestApp& t) { control_play(t.app); }},
        {"Stop", [](TestApp& t) { control_stop(t.app); }},
        {"First", [](TestApp& t) { control_first(t.app); }},
        {"All Notes Off", [](TestApp& t) { control_panic(t.app); }},
        {"the end of the song",
         [](TestApp& t) {
             t.app.notes = {};
             t.app.playing = true;
             (void)playback_step(t.app);
         }},
        {"Open",
         [&](TestApp& t) {
             FakeDialog dialog;
             dialog.answers.push_back({PathChoice::Outcome::Chosen, song_file});
             file_open(t.app, dialog);
             ASSERT_EQ(t.app.file_path, song_file) << t.app.message;
         }},
        {"Save As",
         [&](TestApp& t) {
             FakeDialog dialog;
             dialog.answers.push_back({PathChoice::Outcome::Chosen, (dir / "saved.mid").string()});
             file_save_as(t.app, dialog);
             ASSERT_TRUE(t.app.message.empty()) << t.app.message;
         }},
        {"a change of output",
         [](TestApp& t) {
             auto ports = std::make_shared<FakePorts>();
             ports->ports = {{128, 0, "A", "A in"}, {129, 0, "B", "B in"}};
             ports->connected = ports->ports[0];
             auto sent = t.sent;
             // The fake records what reaches it; copy it into the test's log.
             t.app.connection = std::make_unique<SoundingOutput>(std::make_unique<FakeSequencer>(ports));
             choose_output(t.app, ports->ports[1]);
             for (const auto& [port, message] : ports->sent) sent->push_back(message);
         }},
        {"the exit", [](TestApp& t) { t.app.mute(); }},
    };
    for (const auto& [what, run] : commands) {
        for (const bool sounding : {false, true}) {
            SCOPED_TRACE(std::string(what) + (sounding ? ", a key sounding" : ", nothing sounding"));
            TestApp t;
            if (sounding) (void)midi::note_on(*t.app.connection, 0, 60, 100);
            t.take_sent();
            run(t);
            Messages sent = t.take_sent();
            ASSERT_GE(sent.size(), 2048u);
            sent.resize(2048);
            EXPECT_EQ(sent, mute_messages());
        }
    }
}

} // namespace
