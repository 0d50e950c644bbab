// The Output menu, Control > All Notes Off and the Escape key, through whole
// frames: which ports the menu lists and marks, where messages go after a
// choice, the exact bytes of the panic, and Escape closing menus before it
// silences anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "output_choice.h"
#include "playback.h"
#include "screen.h"

namespace {

// Three destinations whose menu labels, as the tests expect them, are the two numbers joined by a
// colon and then the last name, so APP shows as 129:3 App in; the third field appears in no label
// the tests look for.
const OutputPort THROUGH{14, 0, "Midi Through", "Midi Through Port-0"};
const OutputPort SYNTH{128, 0, "Test Synth", "Synth input port"};
const OutputPort APP{129, 3, "Some App", "App in"};

// Gives the screen's record an output with three destinations, connected to
// the synthesiser.
std::shared_ptr<FakePorts> with_ports(Screen& s) {
    auto ports = std::make_shared<FakePorts>();
    ports->ports = {THROUGH, SYNTH, APP};
    ports->connected = SYNTH;
    // The FakeSequencer shares the returned FakePorts, so a test can change the port list, the
    // connection and the hearing after setup, and read back what was sent and which labels were
    // asked for.
    s.t.app.connection = std::make_unique<SoundingOutput>(std::make_unique<FakeSequencer>(ports));
    return ports;
}

// A song that is playing but has nothing due for a long while: the canvas
// silences nothing during playback, so only what a command sends is sent.
void play_a_quiet_song(Velmora& app) {
    // The note pair lies so far out that no frame in these tests reaches it. Setting playing
    // directly rather than through control_play also keeps the Play command's mute out of the log.
    app.notes = {on(10000000, 60), off(10000240, 60)};
    app.playing = true;
}

// Keeps, in sending order, the logged messages whose label is this port's label, so one port's
// share of the log can be compared with mute_messages().
std::vector<Message> sent_to(const FakePorts& ports, const OutputPort& port) {
    std::vector<Message> out;
    for (const auto& [label, message] : ports.sent)
        if (label == port_label(port)) out.push_back(message);
    return out;
}

// Counts control-change messages on any channel (status high nibble 0xB). A panic sends two per
// channel, so 32 means exactly one panic went out.
size_t controllers_in(const std::vector<Message>& sent) {
    return static_cast<size_t>(
        std::count_if(sent.begin(), sent.end(), [](const Message& m) { return (m[0] & 0xF0) == 0xB0; }));
}

} // namespace

TEST(OutputMenu, ListsTheDestinationsAfterResolutionAndMarksTheConnectedOne) {
    Screen s;
    auto ports = with_ports(s);
    s.frames(2);
    // The Output menu sits on the same row as Resolution and starts to its right.
    EXPECT_EQ(s.only("Output").min.y, s.only("Resolution").min.y);
    EXPECT_GT(s.only("Output").min.x, s.only("Resolution").max.x);

    s.click("Output");
    // The candidates include texts that must not be drawn, "(disconnected)" and the unmarked synth
    // label. The expected result lists only the texts actually shown, top to bottom, so their
    // absence is checked too.
    std::vector<std::string> items = {"(disconnected)", "14:0 Midi Through Port-0", "* 128:0 Synth input port",
                                      "128:0 Synth input port", "129:3 App in"};
    EXPECT_EQ(s.top_down(items),
              (std::vector<std::string>{"14:0 Midi Through Port-0", "* 128:0 Synth input port", "129:3 App in"}));

    // The list is read afresh, so a port plugged in while the menu is open
    // shows up; and when the connected port has gone, the menu says so.
    ports->ports.push_back({130, 0, "USB Keyboard", "Keystation MIDI 1"});
    // Index 1 of THROUGH, SYNTH, APP, Keystation is SYNTH, so the connected port leaves the list.
    ports->ports.erase(ports->ports.begin() + 1);
    ports->connected.reset();
    // A single frame is enough for the new list, because the menu is not cached between frames.
    s.frames(1);
    items.push_back("130:0 Keystation MIDI 1");
    EXPECT_EQ(s.top_down(items), (std::vector<std::string>{"(disconnected)", "14:0 Midi Through Port-0",
                                                            "129:3 App in", "130:0 Keystation MIDI 1"}));
}

TEST(OutputMenu, ChoosingAnotherPortMutesTheOldOneAndSendsTheRestToTheNew) {
    Screen s;
    auto ports = with_ports(s);
    play_a_quiet_song(s.t.app);
    s.frames(2);
    s.click("Output");
    // Opening the menu may already have logged messages; clearing here leaves only what the choice
    // itself sends.
    ports->sent.clear();

    s.click("129:3 App in");
    // The fake records each label it is asked to connect to, in order.
    EXPECT_EQ(ports->asked, std::vector<std::string>{"129:3 App in"});
    EXPECT_EQ(sent_to(*ports, SYNTH), mute_messages());
    // 2048 in all is exactly the old port's mute, so nothing of the quiet song reached APP.
    EXPECT_EQ(ports->sent.size(), 2048u);
    EXPECT_TRUE(s.shows("* 129:3 App in"));
    EXPECT_TRUE(s.shows("128:0 Synth input port"));
    EXPECT_TRUE(s.t.app.message.empty());

    ports->sent.clear();
    // A preview started on channel 4, key 64, must now go to APP: a program change, then a note-on
    // at velocity 127.
    s.t.app.current_channel = 4;
    s.t.app.current_key = 64;
    s.t.app.preview_state = PreviewState::Start;
    s.frames(1);
    EXPECT_EQ(sent_to(*ports, APP), (std::vector<Message>{program_change(4, 0), note_on(4, 64, 127)}));
    // Two messages in total, so the synthesiser got none of the preview.
    EXPECT_EQ(ports->sent.size(), 2u);

    // The connected port's item changes nothing.
    s.click("* 129:3 App in");
    // Still one request: clicking the starred item does not reconnect.
    EXPECT_EQ(ports->asked.size(), 1u);
}

TEST(OutputMenu, AFailedChoiceIsShownAndTheOldPortStays) {
    Screen s;
    auto ports = with_ports(s);
    // With a refusal set, the fake declines the connection and the refusal becomes the last of
    // three message lines: the heading, the label, then the reason.
    ports->refusal = "the port is gone (No such device or address)";
    s.frames(2);
    s.click("Output");
    s.click("129:3 App in");
    EXPECT_EQ(s.t.app.message, "Could not connect to\n129:3 App in\nthe port is gone (No such device or address)");
    EXPECT_TRUE(s.shows("Could not connect to"));
    EXPECT_TRUE(s.shows("the port is gone (No such device or address)"));
    s.click("OK");
    // After dismissing with OK, the connection is still the synthesiser and the menu still stars
    // it.
    EXPECT_EQ(ports->connected, SYNTH);
    s.click("Output");
    EXPECT_TRUE(s.shows("* 128:0 Synth input port"));
}

// A synthesiser to start that answers as the test says; `progress` is
// handed out by the next look.
struct FakeLauncher final : SynthLauncher {
    bool installed() override { return is_installed; }
    // Every call is counted, even a refused one. A refusal returns failure and leaves is_starting
    // false, so the menu never shows the starting state in that case.
    Status start() override {
        ++starts;
        if (!refusal.empty()) return Status::failure(refusal);
        is_starting = true;
        return Status::success();
    }
    bool starting() const override { return is_starting; }
    // The port-listing function is ignored. The set progress is handed out once and then cleared,
    // so the next look returns an empty progress. Handing out a port or a failure ends the
    // starting state.
    SynthProgress look_after(const std::function<std::vector<OutputPort>()>&) override {
        SynthProgress given = progress;
        progress = {};
        if (given.port || !given.failure.empty()) is_starting = false;
        return given;
    }
    bool is_installed = true;
    bool is_starting = false;
    int starts = 0;
    std::string refusal;
    SynthProgress progress;
};

FakeLauncher& with_launcher(Screen& s) {
    auto launcher = std::make_unique<FakeLauncher>();
    FakeLauncher& fake = *launcher;
    s.t.app.synth = std::move(launcher);
    return fake;
}

struct NoticeCase {
    const char* what;
    Hearing hearing;
    bool installed;
    std::vector<std::string> lines; // none: no notice
};

TEST(SoundNotice, SaysWhyNothingWillBeHeardAndNamesTheOutputMenu) {
    const NoticeCase cases[] = {
        {"a synthesiser", Hearing::Likely, true, {}},
        {"Midi Through before a synthesiser",
         Hearing::ThroughToNobody,
         true,
         {"Nothing will be heard.", "Velmora sends to 14:0 Midi Through Port-0, the kernel's through port,",
          "and nothing takes MIDI from there.", "Choose a synthesiser in the Output menu."}},
        {"Midi Through alone, FluidSynth installed",
         Hearing::NoSynthesiser,
         true,
         {"Nothing will be heard.", "No synthesiser is running: no MIDI destination but Midi Through.",
          "Start one with Output > Start FluidSynth."}},
        {"Midi Through alone, FluidSynth not installed",
         Hearing::NoSynthesiser,
         false,
         {"Nothing will be heard.", "No synthesiser is running: no MIDI destination but Midi Through.",
          "Start a synthesiser (FluidSynth, say), then choose it in the Output menu."}},
    };
    // Every case connects Midi Through and differs only in hearing and whether FluidSynth is
    // installed.
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        auto ports = with_ports(s);
        ports->connected = THROUGH;
        ports->hearing = c.hearing;
        with_launcher(s).is_installed = c.installed;
        s.frames(2);
        // All the lines of every case are offered, so a line belonging to another case that
        // appears by mistake shows up in the result.
        const std::vector<std::string> all = {"Nothing will be heard.",
                                              "Velmora sends to 14:0 Midi Through Port-0, the kernel's through port,",
                                              "and nothing takes MIDI from there.",
                                              "Choose a synthesiser in the Output menu.",
                                              "No synthesiser is running: no MIDI destination but Midi Through.",
                                              "Start one with Output > Start FluidSynth.",
                                              "Start a synthesiser (FluidSynth, say), then choose it in the Output menu."};
        EXPECT_EQ(s.top_down(all), c.lines);
        // The Hide button is drawn exactly when a notice is.
        EXPECT_EQ(s.shows("Hide"), !c.lines.empty());
    }
}

TEST(SoundNotice, HiddenStaysHiddenUntilWhatItSaysChanges) {
    Screen s;
    auto ports = with_ports(s);
    ports->hearing = Hearing::ThroughToNobody;
    s.frames(2);
    // After Hide, more frames with the same hearing still draw no notice.
    s.click("Hide");
    EXPECT_FALSE(s.shows("Nothing will be heard."));
    s.frames(2);
    EXPECT_FALSE(s.shows("Nothing will be heard."));
    // Heard for a while, then not again: it is back.
    ports->hearing = Hearing::Likely;
    s.frames(1);
    ports->hearing = Hearing::ThroughToNobody;
    s.frames(1);
    EXPECT_TRUE(s.shows("Nothing will be heard."));
}

TEST(StartFluidSynth, IsOfferedOnlyWhileNoSynthesiserRunsAndOneIsInstalled) {
    struct Case {
        Hearing hearing;
        bool installed;
        bool offered;
    };
    const Case cases[] = {{Hearing::NoSynthesiser, true, true},
                          {Hearing::NoSynthesiser, false, false},
                          {Hearing::ThroughToNobody, true, false},
                          {Hearing::Likely, true, false}};
    for (const Case& c : cases) {
        // Each case gets a distinct trace number: twice the enum's value, plus one when installed.
        SCOPED_TRACE(static_cast<int>(c.hearing) * 2 + c.installed);
        Screen s;
        auto ports = with_ports(s);
        ports->hearing = c.hearing;
        with_launcher(s).is_installed = c.installed;
        s.frames(2);
        s.click("Output");
        EXPECT_EQ(s.shows("Start FluidSynth"), c.offered);
        if (c.offered) {
            // After the ports, as the menu's last item.
            EXPECT_EQ(s.top_down({"129:3 App in", "Start FluidSynth"}),
                      (std::vector<std::string>{"129:3 App in", "Start FluidSynth"}));
        }
    }
}

TEST(StartFluidSynth, StartsItAndMovesTheOutputToItsPortOnceThatAppears) {
    Screen s;
    auto ports = with_ports(s);
    // Only Midi Through exists at first, so the synth's port has to appear later for the output to
    // move.
    ports->ports = {THROUGH};
    ports->connected = THROUGH;
    ports->hearing = Hearing::NoSynthesiser;
    FakeLauncher& launcher = with_launcher(s);
    s.frames(2);
    s.click("Output");
    s.click("Start FluidSynth");
    EXPECT_EQ(launcher.starts, 1);
    // While starting, the menu shows "Starting FluidSynth..." instead of the item, and the notice
    // says it is starting.
    EXPECT_TRUE(s.shows("Starting FluidSynth..."));
    EXPECT_FALSE(s.shows("Start FluidSynth"));
    EXPECT_TRUE(s.shows("FluidSynth is starting."));

    // Looked after while nothing has appeared: nothing changes.
    follow_started_synth(s.t.app);
    EXPECT_EQ(ports->connected, THROUGH);
    ports->sent.clear();
    const OutputPort fluid{130, 0, "FLUID Synth (4242)", "Synth input port (4242:0)"};
    ports->ports.push_back(fluid);
    // The port is added to the list and handed out on the next look. That look asks for its label
    // and connects to it.
    launcher.progress.port = fluid;
    follow_started_synth(s.t.app);
    EXPECT_EQ(ports->asked, std::vector<std::string>{port_label(fluid)});
    EXPECT_EQ(ports->connected, fluid);
    // Midi Through was silenced before the output moved.
    EXPECT_EQ(sent_to(*ports, THROUGH), mute_messages());
}

TEST(StartFluidSynth, AFailureIsShown) {
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "at the start" : "while coming up");
        Screen s;
        auto ports = with_ports(s);
        ports->hearing = Hearing::NoSynthesiser;
        FakeLauncher& launcher = with_launcher(s);
        // Either start() refuses at once, or it succeeds and the failure arrives on the first look
        // afterwards.
        if (at_start) launcher.refusal = "could not run fluidsynth (No such file or directory)";
        s.frames(2);
        s.click("Output");
        s.click("Start FluidSynth");
        if (!at_start) {
            launcher.progress.failure = "FluidSynth did not show its MIDI port within 10 seconds.";
            follow_started_synth(s.t.app);
        }
        // A refusal from start() is shown after the "Could not start FluidSynth:" line; a failure
        // while coming up is shown as the launcher worded it.
        EXPECT_EQ(s.t.app.message, at_start ? "Could not start FluidSynth:\ncould not run fluidsynth (No such file or "
                                              "directory)"
                                            : "FluidSynth did not show its MIDI port within 10 seconds.");
        // Neither failure moves the output, which stays on the synthesiser with_ports connected.
        EXPECT_EQ(ports->connected, SYNTH);
    }
}

TEST(AllNotesOff, SilencesEveryChannelWithNoteOffsAndBothControllersAndStopsLikeStop) {
    TestApp t;
    t.app.notes = {on(0, 60), off(240, 60)};
    t.app.playing = true;
    t.app.play_index = 1;
    t.app.position_ms = 1234.0f;
    // No ports are set up, so the TestApp log takes everything the panic sends.
    control_panic(t.app);
    const std::vector<Message> sent = t.take_sent();
    EXPECT_EQ(sent, panic_messages());
    // 2048 note-offs (16 channels of 128 keys) come first, then 32 controllers.
    ASSERT_EQ(sent.size(), 2048u + 32u);
    // After the note-offs: All Notes Off (123) and All Sound Off (120), value
    // 0, channel by channel.
    EXPECT_EQ(std::vector<Message>(sent.begin() + 2048, sent.begin() + 2052),
              (std::vector<Message>{{0xB0, 0x7B, 0x00}, {0xB0, 0x78, 0x00}, {0xB1, 0x7B, 0x00}, {0xB1, 0x78, 0x00}}));
    // The last message is channel 15's All Sound Off.
    EXPECT_EQ(sent.back(), (Message{0xBF, 0x78, 0x00}));
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 0u);
    // Like Stop: playback ends and the play index returns to 0, but the position is kept at 1234
    // ms.
    EXPECT_EQ(t.app.position_ms, 1234.0f);
}

TEST(AllNotesOff, IsTheControlMenusItemAfterFirst) {
    Screen s;
    play_a_quiet_song(s.t.app);
    s.frames(2);
    s.click("Control");
    const std::vector<std::string> items = {"Play", "Stop", "First", "All Notes Off"};
    EXPECT_EQ(s.top_down(items), items);
    // Discards everything sent before the command.
    s.t.take_sent();
    s.click("All Notes Off");
    const std::vector<Message> sent = s.t.take_sent();
    EXPECT_FALSE(s.t.app.playing);
    // Stopped, the canvas silences every key on each frame after the command.
    const auto first = std::find(sent.begin(), sent.end(), control_change(0, 123, 0));
    ASSERT_NE(first, sent.end());
    ASSERT_GE(first - sent.begin(), 2048);
    const std::vector<Message> expected = panic_messages();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first - 2048));
    // Exactly 32 controllers overall: one panic, and the frames' silencing afterwards adds no
    // controller messages.
    EXPECT_EQ(controllers_in(sent), 32u);
}

struct EscapeCase {
    const char* what;
    std::function<void(Screen&)> open;
    std::vector<std::string> closes; // texts no longer drawn after Escape
};

TEST(EscapeKey, ClosesWhatIsOpenAndOtherwiseSilencesEverything) {
    const EscapeCase cases[] = {
        {"nothing open", [](Screen&) {}, {}},
        {"a menu", [](Screen& s) { s.click("Track"); }, {"Track 2"}},
        {"an instrument submenu",
         [](Screen& s) {
             s.click("Instrument");
             // Pointing at this item opens its submenu, whose first instrument then shows.
             s.point_at("0 - 7");
         },
         {"0 - 7", "1 Bright Acoustic Piano"}},
        {"the Output menu", [](Screen& s) { s.click("Output"); }, {"(disconnected)"}},
        {"a tempo being typed in",
         [](Screen& s) {
             s.t.app.tempo_window_open = true;
             s.settle();
             // A double click turns the number box into a text field.
             const ImVec2 box = s.find("160").back().center();
             s.click_at(box);
             s.click_at(box);
             ASSERT_TRUE(ImGui::GetIO().WantTextInput);
         },
         {}},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        play_a_quiet_song(s.t.app);
        s.frames(2);
        c.open(s);
        for (const std::string& text : c.closes) ASSERT_TRUE(s.shows(text)) << text;
        // The typing case closes no text, so focus on a text field is what marks it as open.
        const bool something_open = !c.closes.empty() || ImGui::GetIO().WantTextInput;
        s.t.take_sent();

        // Escape closes what is open and then silences, in that order: with something open the
        // song keeps playing and no controllers go out; with nothing open it is the panic.
        s.chord(ImGuiKey_Escape);
        for (const std::string& text : c.closes) EXPECT_FALSE(s.shows(text)) << text;
        EXPECT_EQ(s.t.app.playing, something_open);
        EXPECT_EQ(controllers_in(s.t.take_sent()), something_open ? 0u : 32u);

        // With nothing open any more, the next Escape is the panic.
        if (something_open) {
            EXPECT_FALSE(ImGui::GetIO().WantTextInput);
            // The first Escape ended the typing, so this one stops the song and sends the 32
            // controllers.
            s.chord(ImGuiKey_Escape);
            EXPECT_FALSE(s.t.app.playing);
            EXPECT_EQ(controllers_in(s.t.take_sent()), 32u);
        }
    }
}
