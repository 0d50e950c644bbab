// The ALSA sequencer output through alsa-lib's real code, with the kernel's
// sequencer device answered by the preloaded stand-in, whose log shows what
// reached the "kernel": the opening steps, each event, and the clean-up; and
// the output following its destination as the stand-in's ports come and go,
// announced through the port watcher; and the keyboard's input port, which
// listens to the ports chosen, sounds what they play and follows them too.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "alsa_input.h"
#include "alsa_output.h"
#include "declare.h"
#include "keyboard_input.h"
#include "output_choice.h"
#include "port_watcher.h"

// How failures show the output's records (found by argument lookup, so
// outside the unnamed namespace).
void PrintTo(const PortAnnouncement& a, std::ostream* out) {
    static const char* const names[] = {"ClientStart", "ClientExit", "ClientChange", "PortStart",
                                        "PortExit",    "PortChange", "Lost",         "Subscription"};
    *out << names[static_cast<int>(a.kind)] << " " << a.client << ":" << a.port;
}

void PrintTo(const OutputPort& p, std::ostream* out) { *out << port_label(p) << " (" << p.client_name << ")"; }

namespace {

// A synthesiser at 128:0 behind the System client's ports, which every
// sequencer has; Timer takes writes but is no MIDI port.
constexpr const char* one_synth = "128:0:midi_generic|synth:write|subs_write:Synth in";

class Sequencer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dlsym(RTLD_DEFAULT, "velmora_seq_standin_present"), nullptr)
            << "run with the sequencer stand-in preloaded (CTest does)";
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have a '/' in both their suite and test names, for example
        // Sequencer/ChoosingThePort and SubscribesToTheFirstSuitableDestination/lowest_client.
        // Each '/' is replaced below so the name can be part of a log file name.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        log_path = testing::TempDir() + "velmora_seq_" + name + ".log";
        // Drops any log left by an earlier run of the same test, so lines() sees only what this
        // test caused.
        std::remove(log_path.c_str());
        setenv("VELMORA_SEQ_LOG", log_path.c_str(), 1);
        // The default destination. Tests that need other ports call configure again before they
        // open the output.
        configure(one_synth);
    }

    void TearDown() override {
        if (!HasFailure()) std::remove(log_path.c_str());
    }

    // Both variables are written on every call, so a failure configured by one test does not carry
    // over to the next test in the same process.
    static void configure(const std::string& ports, const std::string& fail = "") {
        setenv("VELMORA_SEQ_PORTS", ports.c_str(), 1);
        setenv("VELMORA_SEQ_FAIL", fail.c_str(), 1);
    }

    // The log's lines without their time stamps.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(log_path);
        for (std::string line; std::getline(in, line);) {
            // Only the text from the last " t=" onwards is cut. For example "close client=129 t=5"
            // becomes "close client=129". A line without a stamp is kept whole.
            const auto stamp = line.rfind(" t=");
            out.push_back(stamp == std::string::npos ? line : line.substr(0, stamp));
        }
        return out;
    }

    // The first word of every line: the steps in order.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        // When a line has no space, find returns npos and substr keeps the whole line. Otherwise
        // "close client=129" gives "close".
        for (const auto& line : lines()) out.push_back(line.substr(0, line.find(' ')));
        return out;
    }

    std::vector<std::string> lines_of(const std::string& step) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            // rfind with position 0 is a starts-with test. The trailing space stops "port" from
            // matching "port_info" or "port_create" lines.
            if (line.rfind(step + " ", 0) == 0) out.push_back(line);
        }
        return out;
    }

    // The client number the stand-in gave the program.
    int own_client() const {
        const auto opened = lines_of("open");
        const auto at = opened.empty() ? std::string::npos : opened[0].find("client=");
        // The offset 7 skips the seven characters of "client=". For example "open mode=duplex
        // nonblock=1 client=129" gives 129. The result is -1 when nothing was opened or the line
        // has no client field.
        return at == std::string::npos ? -1 : std::atoi(opened[0].c_str() + at + 7);
    }

    // The program silencing every key, channel by channel, on DEST.
    std::vector<std::string> mute_lines(const std::string& dest) const {
        // Every mute event comes from port 0 of the program's own client and goes directly to its
        // subscribers, with the destination it reached logged last.
        const std::string tail =
            " velocity=0 source=" + std::to_string(own_client()) + ":0 dest=subscribers queue=direct to=" + dest;
        std::vector<std::string> out;
        // Channel is the outer loop, so the 16 × 128 = 2048 lines run channel 0 keys 0 to 127,
        // then channel 1, and so on. The mute tests compare the log against exactly this order.
        for (int channel = 0; channel < 16; ++channel) {
            for (int key = 0; key < 128; ++key) {
                out.push_back("event type=noteoff channel=" + std::to_string(channel) + " note=" + std::to_string(key) +
                              tail);
            }
        }
        return out;
    }

    std::unique_ptr<MidiOutput> open_output() {
        auto output = open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME);
        // On failure the error is recorded with EXPECT and nullptr is returned, so callers check
        // the pointer with ASSERT_TRUE before using it.
        EXPECT_TRUE(output.ok()) << output.message();
        return output.ok() ? std::move(output.value()) : nullptr;
    }

    // Makes another program's port appear or go (see the stand-in's commands).
    static void command(const std::string& line) {
        using Command = int (*)(const char*);
        const auto run = reinterpret_cast<Command>(dlsym(RTLD_DEFAULT, "velmora_seq_standin_command"));
        ASSERT_NE(run, nullptr);
        // A non-zero result fails the test and shows the command. ASSERT only returns from this
        // helper, so the calling test goes on.
        ASSERT_EQ(run(line.c_str()), 0) << line;
    }

    std::string log_path;
};

TEST_F(Sequencer, OpeningNamesTheClientCreatesThePortAndSubscribesIt) {
    // The log must hold exactly these five lines in this order. The destination's port info is
    // read before the program's own port is created, and the subscription comes last.
    auto created = Velmora::create(
        [] { return open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME); });
    ASSERT_TRUE(created.ok()) << created.message();
    const int me = own_client();
    const std::string own = std::to_string(me) + ":0";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "open mode=duplex nonblock=1 client=" + std::to_string(me),
                           "client_name client=" + std::to_string(me) + " name=\"My Test Output\"",
                           "port_info addr=128:0 name=\"Synth in\"",
                           "port_create client=" + std::to_string(me) +
                               " port=0 name=\"Velmora Port\" caps=read|subs_read "
                               "type=midi_generic|application",
                           "subscribe sender=" + own +
                               " dest=128:0 time_update=1 time_real=1 exclusive=0 queue=0",
                       }));
}

TEST_F(Sequencer, ReleasingUnsubscribesDeletesThePortAndClosesTheClient) {
    // reset destroys the output at once, so its clean-up is the last thing in the log.
    open_output().reset();
    const std::string me = std::to_string(own_client());
    const auto all = lines();
    // Guards the end() - 3 below against a log of fewer than three lines.
    ASSERT_GE(all.size(), 3u);
    // Clean-up runs in the reverse order of opening: the subscription goes first, then the port,
    // then the client.
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{
                  "unsubscribe sender=" + me + ":0 dest=128:0 time_update=1 time_real=1 exclusive=0 queue=0",
                  "port_delete client=" + me + " port=0",
                  "close client=" + me,
              }));
}

struct PortChoice {
    const char* what;
    const char* ports;
    const char* chosen;
    friend void PrintTo(const PortChoice& c, std::ostream* out) { *out << c.what; }
};

class ChoosingThePort : public Sequencer, public testing::WithParamInterface<PortChoice> {};

TEST_P(ChoosingThePort, SubscribesToTheFirstSuitableDestination) {
    configure(GetParam().ports);
    auto output = open_output();
    const auto subscribed = lines_of("subscribe");
    // Opening must subscribe exactly once, to a single destination.
    ASSERT_EQ(subscribed.size(), 1u);
    // The space after the address keeps a chosen value such as 20:4 from also matching a longer
    // address like 20:40.
    EXPECT_NE(subscribed[0].find(std::string(" dest=") + GetParam().chosen + " "), std::string::npos)
        << subscribed[0];
}

// The cases show how the destination is picked. The lowest client wins whatever the listing order
// (20:7 over 130:0). Within one client the lowest port wins (20:4 over 20:9). The port name is
// ignored. synth or application types are accepted, and midi_gm alone or specific are skipped,
// while midi_gm together with midi_generic is accepted. Both write and subs_write are required.
INSTANTIATE_TEST_SUITE_P(
    Sequencer, ChoosingThePort,
    testing::Values(
        PortChoice{"lowest_client", "130:0:synth:write|subs_write:A;20:7:midi_generic:write|subs_write:B", "20:7"},
        PortChoice{"lowest_port", "20:9:midi_generic:write|subs_write:A;20:4:application:write|subs_write:B;"
                                  "21:0:midi_generic:write|subs_write:C", "20:4"},
        PortChoice{"name_does_not_count", "24:1:midi_generic:write|subs_write:FLUID Synth;"
                                          "24:0:midi_generic:write|subs_write:Through", "24:0"},
        PortChoice{"synth_type", "40:0:synth:write|subs_write:Wavetable", "40:0"},
        PortChoice{"application_type", "16:0:application|software:write|subs_write:App", "16:0"},
        PortChoice{"other_types_skipped",
                   "14:0:midi_gm|hardware|synthesizer:read|write|subs_read|subs_write:GM only;"
                   "15:0:specific:write|subs_write:Raw;90:2:midi_gm|midi_generic:write|subs_write:Ok",
                   "90:2"},
        PortChoice{"write_without_subscription_skipped",
                   "20:0:midi_generic:read|write|subs_read:No subs;21:0:midi_generic:subs_write:No write;"
                   "22:0:midi_generic|synth:write|subs_write|read:Both",
                   "22:0"}),
    [](const testing::TestParamInfo<PortChoice>& case_info) { return std::string(case_info.param.what); });

struct OpeningFailure {
    const char* what;
    const char* ports;
    const char* fail;
    // The message field is compared in full or by its start, as noted on its declaration.
    const char* message; // the whole text, or its start when it ends in '('
    // steps is the first word of each log line the failed opening leaves behind.
    std::vector<std::string> steps;
    friend void PrintTo(const OpeningFailure& f, std::ostream* out) { *out << f.what; }
};

class FailingToOpen : public Sequencer, public testing::WithParamInterface<OpeningFailure> {};

TEST_P(FailingToOpen, NamesTheStepAndLeavesNothingBehind) {
    configure(GetParam().ports, GetParam().fail);
    auto output = open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME);
    ASSERT_FALSE(output.ok());
    const std::string expected = GetParam().message;
    // A message ending in '(' is followed by error text from the library, so only its start is
    // compared.
    if (expected.back() == '(') {
        EXPECT_EQ(output.message().rfind(expected, 0), 0u) << output.message();
    } else {
        EXPECT_EQ(output.message(), expected);
    }
    // Comparing every step shows that whatever was opened or created before the failure is undone,
    // with close as the last step.
    EXPECT_EQ(steps(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Sequencer, FailingToOpen,
    testing::Values(
        // alsa-lib tries the device a second time after asking for the module.
        OpeningFailure{"open", one_synth, "open", "could not open the ALSA sequencer (", {"open", "open"}},
        OpeningFailure{"client_name", one_synth, "client_name", "could not set the ALSA client name (",
                       {"open", "client_name", "close"}},
        OpeningFailure{"no_destination", "14:0:midi_generic:read|subs_read:Output only", "",
                       "no ALSA sequencer port to send MIDI to", {"open", "client_name", "close"}},
        OpeningFailure{"listing_fails", one_synth, "list_clients", "no ALSA sequencer port to send MIDI to",
                       {"open", "client_name", "list_clients", "close"}},
        OpeningFailure{"port_info", one_synth, "port_info", "invalid ALSA destination port (",
                       {"open", "client_name", "port_info", "close"}},
        OpeningFailure{"create_port", one_synth, "create_port", "could not create ALSA output port",
                       {"open", "client_name", "port_info", "port_create", "close"}},
        OpeningFailure{"subscribe", one_synth, "subscribe", "could not create ALSA output subscription",
                       {"open", "client_name", "port_info", "port_create", "subscribe", "port_delete",
                        "close"}}),
    [](const testing::TestParamInfo<OpeningFailure>& case_info) { return std::string(case_info.param.what); });

struct Sent {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* event;
    friend void PrintTo(const Sent& s, std::ostream* out) { *out << s.what; }
};

class SendingAMessage : public Sequencer, public testing::WithParamInterface<Sent> {};

TEST_P(SendingAMessage, ReachesTheDestinationAsOneDirectEvent) {
    auto output = open_output();
    ASSERT_TRUE(output);
    const Status sent = output->send_message(GetParam().bytes);
    EXPECT_TRUE(sent.ok()) << sent.message();
    const std::string me = std::to_string(own_client());
    // Exactly one event line: the message is not split, and it goes directly, not through a queue,
    // to the subscribers at 128:0.
    EXPECT_EQ(lines_of("event"), (std::vector<std::string>{std::string("event ") + GetParam().event +
                                                           " source=" + me +
                                                           ":0 dest=subscribers queue=direct to=128:0"}));
}

// The status byte's low nibble gives the channel: 0x9F gives channel 15, 0x8A gives 10 and 0xC9
// gives 9. A program change is two bytes long.
INSTANTIATE_TEST_SUITE_P(
    Sequencer, SendingAMessage,
    testing::Values(Sent{"note_on", {0x90, 60, 100}, "type=noteon channel=0 note=60 velocity=100"},
                    Sent{"note_on_top", {0x9F, 127, 127}, "type=noteon channel=15 note=127 velocity=127"},
                    // A note-on with velocity 0 is not turned into a note-off.
                    Sent{"note_on_silent", {0x93, 0, 0}, "type=noteon channel=3 note=0 velocity=0"},
                    Sent{"note_off", {0x80, 60, 0}, "type=noteoff channel=0 note=60 velocity=0"},
                    Sent{"note_off_velocity", {0x8A, 72, 64}, "type=noteoff channel=10 note=72 velocity=64"},
                    Sent{"program_change", {0xC0, 0}, "type=pgmchange channel=0 program=0"},
                    Sent{"program_change_top", {0xC9, 127}, "type=pgmchange channel=9 program=127"}),
    [](const testing::TestParamInfo<Sent>& case_info) { return std::string(case_info.param.what); });

TEST_F(Sequencer, AnIncompleteMessageIsRefusedAndSendsNothing) {
    auto output = open_output();
    ASSERT_TRUE(output);
    // A note-on status and key with no velocity byte.
    const uint8_t half[] = {0x90, 60};
    EXPECT_EQ(output->send_message(half).message(), "ALSA encoder reported invalid data");
    EXPECT_TRUE(lines_of("event").empty());
    // The encoder starts afresh with the next status byte.
    EXPECT_TRUE(midi::program_change(*output, 2, 5).ok());
    ASSERT_EQ(lines_of("event").size(), 1u);
    EXPECT_EQ(lines_of("event")[0].rfind("event type=pgmchange channel=2 program=5 ", 0), 0u);
}

TEST_F(Sequencer, AMessageLongerThanTheBufferIsSentWhole) {
    auto output = open_output();
    ASSERT_TRUE(output);
    // 40 bytes: 0xF0, then 38 bytes of 0x11, then 0xF7.
    std::vector<uint8_t> sysex(40, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    EXPECT_TRUE(output->send_message(sysex).ok());
    const auto events = lines_of("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("type=sysex length=40 data=f0" + std::string(76, '1') + "f7 "), std::string::npos)
        << events[0];
}

TEST_F(Sequencer, AFailedSendIsReported) {
    configure(one_synth, "send");
    auto output = open_output();
    ASSERT_TRUE(output);
    EXPECT_EQ(midi::note_on(*output, 0, 60, 100).message(), "could not send encoded ALSA message");
}

TEST_F(Sequencer, MuteSendsEveryNoteOffChannelByChannel) {
    Velmora app(open_output());
    app.mute();
    // Muting logs nothing but the 2048 note-offs, all of them to 128:0.
    EXPECT_EQ(lines_of("event"), mute_lines("128:0"));
}

TEST_F(Sequencer, MuteGoesOnWhenSendsStartFailing) {
    // As when the destination goes away while the program runs.
    configure(one_synth, "send_after=100");
    Velmora app(open_output());
    app.mute();
    const auto events = lines_of("event");
    // All 2048 note-offs are still attempted. Events 0 to 99 succeed, index 100 is the first
    // logged with failed=EAGAIN, and the last is channel 15 key 127, so mute does not stop at the
    // first failure.
    ASSERT_EQ(events.size(), 2048u);
    EXPECT_EQ(events[99].find("failed="), std::string::npos);
    EXPECT_NE(events[100].find("failed=EAGAIN"), std::string::npos);
    EXPECT_EQ(events[2047].rfind("event type=noteoff channel=15 note=127 velocity=0 ", 0), 0u);
}

// The port watcher as the frame loop uses it: its wake calls are counted,
// and the announcements are taken after each.
class Announcements {
public:
    Announcements() {
        // The wake callback runs on the watcher's thread. It only counts the wake and signals,
        // under lock_, so the test thread does the taking.
        auto watching = watch_sequencer_ports([this] {
            const std::lock_guard<std::mutex> hold(lock_);
            ++wakes_;
            woken_.notify_all();
        });
        EXPECT_TRUE(watching.ok()) << watching.message();
        // If watching fails, watcher_ stays empty, and wait_for then returns at once with nothing.
        if (watching.ok()) watcher_ = std::move(watching.value());
        // The first is the watcher's own subscription to the announcements.
        EXPECT_EQ(wait_for(1), (std::vector<PortAnnouncement>{{PortAnnouncement::Kind::Subscription, 0, 1}}));
    }

    // The next `count` announcements, or fewer when they do not arrive
    // within ten seconds.
    std::vector<PortAnnouncement> wait_for(size_t count) {
        std::vector<PortAnnouncement> got;
        // A single deadline covers the whole call, so the limit is ten seconds in total, not ten
        // seconds per wake.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (watcher_ && got.size() < count) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                if (!woken_.wait_until(hold, deadline, [this] { return wakes_ > 0; })) break;
                // The count is cleared before take(). A wake that arrives during take() is
                // therefore counted again, and the next wait returns at once instead of missing
                // it.
                wakes_ = 0;
            }
            // A single take() may return several announcements, so the result can hold more than
            // count.
            for (const PortAnnouncement& a : watcher_->take()) got.push_back(a);
        }
        return got;
    }

    // Hands the next `count` announcements to the output.
    void follow(MidiOutput& output, size_t count) {
        const auto got = wait_for(count);
        // The exact count is expected, so a stray or missing announcement fails the test before
        // the output sees it.
        EXPECT_EQ(got.size(), count);
        for (const PortAnnouncement& a : got) output.take_announcement(a);
    }

private:
    std::mutex lock_;
    std::condition_variable woken_;
    // The number of wake calls not yet answered by a take(). It is read and written only under
    // lock_.
    int wakes_ = 0;
    std::unique_ptr<PortWatcher> watcher_; // last: its thread calls back into the above
};

using Kind = PortAnnouncement::Kind;

// Two synthesisers. The last field of each entry is the client name, which the follow tests match
// together with the port name.
constexpr const char* two_synths = "128:0:midi_generic|synth:write|subs_write:A in:Synth A;"
                                   "129:0:midi_generic|synth:write|subs_write:B in:Synth B";

TEST_F(Sequencer, TheWatcherReportsClientsAndPortsThatComeAndGo) {
    Announcements announcements;
    // Adding 140:0 announces both the new client and its port. Adding 140:1 to the existing client
    // announces only the port.
    command("add 140:0:synth:write|subs_write:New in:New Synth");
    command("add 140:1:synth:read|write|subs_read|subs_write:Second in");
    // A connection is announced as a Subscription carrying the sending port, 140:1.
    command("connect 140:1 140:0");
    command("remove 140:1");
    // The client's exit is a single ClientExit, with no separate PortExit for the 140:0 it still
    // had.
    command("exit 140");
    EXPECT_EQ(announcements.wait_for(6),
              (std::vector<PortAnnouncement>{{Kind::ClientStart, 140, 0},
                                             {Kind::PortStart, 140, 0},
                                             {Kind::PortStart, 140, 1},
                                             {Kind::Subscription, 140, 1},
                                             {Kind::PortExit, 140, 1},
                                             {Kind::ClientExit, 140, 0}}));
    // A program that opens and releases its own client, as another copy of
    // this one does, subscribing its port and unsubscribing it.
    open_output().reset();
    const int other = own_client() + 1; // the first client here is the watcher's
    EXPECT_EQ(announcements.wait_for(6),
              (std::vector<PortAnnouncement>{{Kind::ClientStart, other, 0},
                                             {Kind::PortStart, other, 0},
                                             {Kind::Subscription, other, 0},
                                             {Kind::Subscription, other, 0},
                                             {Kind::PortExit, other, 0},
                                             {Kind::ClientExit, other, 0}}));
}

TEST_F(Sequencer, DestinationsAreExactlyThePortsThatTakeMidi) {
    // Of the seven ports only three take MIDI. 20:0 is read-only, 15:0 is specific, 129:1 is
    // midi_gm alone, and 129:2 lacks subs_write.
    configure("20:0:midi_generic|hardware:read|subs_read:Keyboard out:USB Keyboard;"
              "128:0:midi_generic|synth:write|subs_write:Synth input port:Test Synth;"
              "14:0:midi_generic:read|write|subs_read|subs_write:Midi Through Port-0:Midi Through;"
              "15:0:specific:write|subs_write:Raw:Raw Device;"
              "129:3:application:write|subs_write:App in:Some App;"
              "129:1:midi_gm:write|subs_write:GM only:Some App;"
              "129:2:synth:write:No subscriptions:Some App");
    auto output = open_output();
    ASSERT_TRUE(output);
    // Neither the output's own port nor the watcher's is anybody's destination.
    Announcements announcements;
    const OutputPort through{14, 0, "Midi Through", "Midi Through Port-0"};
    // The list is sorted by client and then port, whatever the configured order: 14:0, 128:0,
    // 129:3.
    EXPECT_EQ(output->destinations(),
              (std::vector<OutputPort>{through, {128, 0, "Test Synth", "Synth input port"}, {129, 3, "Some App", "App in"}}));
    EXPECT_EQ(port_label(through), "14:0 Midi Through Port-0");
    // 14 is the lowest client with a suitable port, so opening subscribed to the through port.
    EXPECT_EQ(output->connected(), through);
    // Read afresh: a port that appears is listed at once.
    command("add 40:0:synth:write|subs_write:Wavetable:Sound Card");
    // The new client 40 sorts between 14 and 128, so the new port is at index 1, even though no
    // announcement was handed to the output.
    EXPECT_EQ(output->destinations().at(1), (OutputPort{40, 0, "Sound Card", "Wavetable"}));
}

constexpr const char* through_port = "14:0:midi_generic:read|write|subs_read|subs_write:Midi Through Port-0:Midi Through";
constexpr const char* a_synth = "128:0:midi_generic|synth:write|subs_write:Synth input port:Test Synth";

struct HearingCase {
    const char* what;
    std::string ports;
    // Each command here is followed by exactly one announcement handed to the output.
    std::vector<std::string> commands; // run once the output is open
    // hearing is the value hearing() should return after the commands.
    Hearing hearing;
    friend void PrintTo(const HearingCase& c, std::ostream* out) { *out << c.what; }
};

class WhatIsHeard : public Sequencer, public testing::WithParamInterface<HearingCase> {};

// The output asks the sequencer whether the port it sends to is the
// kernel's through port and whether anybody takes MIDI from there, and asks
// again after the announcements that may change it.
TEST_P(WhatIsHeard, AsTheSequencerTellsIt) {
    const HearingCase& c = GetParam();
    configure(c.ports);
    auto output = open_output();
    ASSERT_TRUE(output);
    Announcements announcements;
    // Each command's announcement is handed over before the next command runs, so the output
    // answers every change in turn.
    for (const std::string& line : c.commands) {
        command(line);
        announcements.follow(*output, 1);
    }
    EXPECT_EQ(output->hearing(), c.hearing);
}

// With both ports present, the output connects to the lower client 14, the through port. Routing
// 14:0 into 128:0 makes sound likely, and removing that route undoes it. A keyboard feeding into
// the through port does not change the answer. A program at 130 with the through port's names
// counts as a synthesiser, and the only synthesiser exiting leaves none.
INSTANTIATE_TEST_SUITE_P(
    Sequencer, WhatIsHeard,
    testing::Values(
        HearingCase{"a_synthesiser", a_synth, {}, Hearing::Likely},
        HearingCase{"midi_through_alone", through_port, {}, Hearing::NoSynthesiser},
        HearingCase{"midi_through_before_a_synthesiser", std::string(through_port) + ";" + a_synth, {},
                    Hearing::ThroughToNobody},
        HearingCase{"midi_through_routed_on",
                    std::string(through_port) + ";" + a_synth,
                    {"connect 14:0 128:0"},
                    Hearing::Likely},
        HearingCase{"midi_through_routed_and_unrouted",
                    std::string(through_port) + ";" + a_synth,
                    {"connect 14:0 128:0", "disconnect 14:0 128:0"},
                    Hearing::ThroughToNobody},
        // MIDI played into the through port does not make it heard.
        HearingCase{"a_keyboard_into_midi_through",
                    std::string(through_port) + ";" + a_synth +
                        ";20:0:midi_generic:read|subs_read:Keyboard out:USB Keyboard",
                    {"connect 20:0 14:0"},
                    Hearing::ThroughToNobody},
        // Only the kernel's client is the through port, whatever a program calls itself.
        HearingCase{"a_program_named_midi_through",
                    "130:0:midi_generic:write|subs_write:Midi Through Port-0:Midi Through",
                    {},
                    Hearing::Likely},
        HearingCase{"the_synthesiser_quits", a_synth, {"exit 128"}, Hearing::NoSynthesiser}),
    [](const testing::TestParamInfo<HearingCase>& case_info) { return std::string(case_info.param.what); });

TEST_F(Sequencer, ChoosingAnotherPortMutesTheOldOneAndSendsOnToTheNew) {
    // The output starts on Synth A at 128:0, the lower client.
    configure(two_synths);
    Velmora app(open_output());
    const std::string me = std::to_string(own_client());
    // The opening's lines are counted so the comparison below covers only what choosing the new
    // port caused.
    const auto opening = lines().size();
    choose_output(app, OutputPort{129, 0, "Synth B", "B in"});
    EXPECT_EQ(app.message, "");
    (void)midi::note_on(*app.connection, 0, 60, 100);

    // The old port is muted first. The new subscription is then made before the old one is
    // removed, so the new note goes only to 129:0.
    std::vector<std::string> expected = mute_lines("128:0");
    expected.push_back("port_info addr=129:0 name=\"B in\"");
    expected.push_back("subscribe sender=" + me + ":0 dest=129:0 time_update=1 time_real=1 exclusive=0 queue=0");
    expected.push_back("unsubscribe sender=" + me + ":0 dest=128:0 time_update=1 time_real=1 exclusive=0 queue=0");
    expected.push_back("event type=noteon channel=0 note=60 velocity=100 source=" + me +
                       ":0 dest=subscribers queue=direct to=129:0");
    const auto all = lines();
    // The count is cast to long for the iterator arithmetic.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(opening), all.end()), expected);
    EXPECT_EQ(app.connection->connected(), (OutputPort{129, 0, "Synth B", "B in"}));

    // Choosing the connected port again changes nothing and sends nothing.
    const auto before = lines().size();
    choose_output(app, OutputPort{129, 0, "Synth B", "B in"});
    // Choosing the same port again adds no log lines at all, not even a mute.
    EXPECT_EQ(lines().size(), before);
}

struct RefusedChoice {
    const char* what;
    // An empty setup means no command is run before choosing.
    const char* setup; // a stand-in command run after the menu listed the port, or ""
    OutputPort port;
    const char* message;
    friend void PrintTo(const RefusedChoice& c, std::ostream* out) { *out << c.what; }
};

class ChoosingAPortThatFails : public Sequencer, public testing::WithParamInterface<RefusedChoice> {};

TEST_P(ChoosingAPortThatFails, ShowsWhyAndKeepsTheOldConnection) {
    // Besides the two synthesisers, 20:0 is a read-only keyboard port that no output can send to.
    configure(std::string(two_synths) + ";20:0:midi_generic:read|subs_read:Keyboard out:USB Keyboard");
    Velmora app(open_output());
    // The first character is tested, so the command runs only when setup is not empty.
    if (*GetParam().setup) command(GetParam().setup);
    choose_output(app, GetParam().port);
    EXPECT_EQ(app.message, GetParam().message);
    // No unsubscribe and only the opening subscribe in the log: a refused choice leaves the old
    // subscription untouched.
    EXPECT_TRUE(lines_of("unsubscribe").empty());
    EXPECT_EQ(lines_of("subscribe").size(), 1u);
    EXPECT_EQ(app.connection->connected(), (OutputPort{128, 0, "Synth A", "A in"}));
    (void)midi::note_on(*app.connection, 0, 60, 100);
    const auto events = lines_of("event");
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find("type=noteon channel=0 note=60 velocity=100 "), std::string::npos);
    // The note still reaches Synth A, so the old connection keeps working after the refusal.
    EXPECT_NE(events.back().find(" to=128:0"), std::string::npos) << events.back();
}

// The message has three lines: the heading, the port's label, and the reason. For a port that is
// gone, the reason carries the system error text.
INSTANTIATE_TEST_SUITE_P(
    Sequencer, ChoosingAPortThatFails,
    testing::Values(RefusedChoice{"gone_since_listed", "exit 129", {129, 0, "Synth B", "B in"},
                                  "Could not connect to\n129:0 B in\nthe port is gone (No such device or address)"},
                    RefusedChoice{"takes_no_midi", "", {20, 0, "USB Keyboard", "Keyboard out"},
                                  "Could not connect to\n20:0 Keyboard out\nthe port does not take MIDI"}),
    [](const testing::TestParamInfo<RefusedChoice>& case_info) { return std::string(case_info.param.what); });

struct Comeback {
    const char* what;
    const char* leave;
    // How many announcements the leave command produces before the output is checked.
    size_t leave_announcements;
    const char* back;
    // How many announcements the back command produces: one for a port added to a client still
    // present, two when the client is new.
    size_t back_announcements;
    const char* address; // where the synthesiser is found again
    friend void PrintTo(const Comeback& c, std::ostream* out) { *out << c.what; }
};

class FollowingTheSynthesiser : public Sequencer, public testing::WithParamInterface<Comeback> {};

TEST_P(FollowingTheSynthesiser, DropsMessagesWhileItIsGoneAndReconnectsWhenItIsBack) {
    configure(two_synths);
    auto output = open_output();
    ASSERT_TRUE(output);
    Announcements announcements;
    const std::string me = std::to_string(own_client());
    const Comeback& c = GetParam();

    command(c.leave);
    // Once the announcements are handed over, the output has no destination.
    announcements.follow(*output, c.leave_announcements);
    EXPECT_EQ(output->connected(), std::nullopt);
    (void)midi::note_on(*output, 0, 60, 100);
    // A note played while the synthesiser is gone is still logged, but reaches no destination.
    EXPECT_NE(lines_of("event").back().find(" to=none"), std::string::npos) << lines_of("event").back();
    // The other synthesiser is still there, but it is not the one followed.
    EXPECT_EQ(output->destinations().front().client, 129);

    command(c.back);
    announcements.follow(*output, c.back_announcements);
    const auto subscribed = lines_of("subscribe");
    // Reconnecting adds a subscription to the address where the synthesiser is found again.
    EXPECT_EQ(subscribed.back(), "subscribe sender=" + me + ":0 dest=" + c.address +
                                     " time_update=1 time_real=1 exclusive=0 queue=0");
    ASSERT_TRUE(output->connected().has_value());
    EXPECT_EQ(std::to_string(output->connected()->client) + ":" + std::to_string(output->connected()->port),
              c.address);
    (void)midi::note_on(*output, 0, 62, 100);
    EXPECT_NE(lines_of("event").back().find(std::string(" to=") + c.address), std::string::npos)
        << lines_of("event").back();

    // The subscription that is removed at the end is the new one.
    output.reset();
    // Releasing the output unsubscribes from the new address, not from the one it left.
    EXPECT_EQ(lines_of("unsubscribe").back(), "unsubscribe sender=" + me + ":0 dest=" + c.address +
                                                  " time_update=1 time_real=1 exclusive=0 queue=0");
}

// Removing a port announces a PortExit. A client's exit announces only a ClientExit. Adding to a
// new client announces a ClientStart and a PortStart, hence the counts 1 and 2. The third case is
// found again at 135:2 through its port name "A in" and client name "Synth A".
INSTANTIATE_TEST_SUITE_P(
    Sequencer, FollowingTheSynthesiser,
    testing::Values(
        Comeback{"port_removed_and_added_again", "remove 128:0", 1,
                 "add 128:0:midi_generic|synth:write|subs_write:A in:Synth A", 1, "128:0"},
        Comeback{"restarted_at_the_same_client", "exit 128", 1,
                 "add 128:0:midi_generic|synth:write|subs_write:A in:Synth A", 2, "128:0"},
        // A restarted program usually gets another client number.
        Comeback{"restarted_as_another_client", "exit 128", 1,
                 "add 135:2:synth:write|subs_write:A in:Synth A", 2, "135:2"}),
    [](const testing::TestParamInfo<Comeback>& case_info) { return std::string(case_info.param.what); });

TEST_F(Sequencer, OtherPortsComingAndGoingChangeNothing) {
    configure(two_synths);
    auto output = open_output();
    ASSERT_TRUE(output);
    Announcements announcements;
    // The output's own subscriptions, made and removed (the watcher has one).
    const std::string sender = "sender=" + std::to_string(own_client()) + ":0 ";
    // Only lines whose sender is the output's port 0 are counted. Each match adds a bool, worth 1,
    // to the count, and after opening the count is 1.
    const auto subscriptions = [&] {
        size_t count = 0;
        for (const auto& line : lines()) count += line.starts_with("subscribe " + sender) || line.starts_with("unsubscribe " + sender);
        return count;
    };

    command("add 140:0:synth:write|subs_write:A in:Other Synth");
    command("remove 140:0");
    command("exit 129");
    // Four announcements: a ClientStart and a PortStart for 140, a PortExit for 140:0, and a
    // ClientExit for 129.
    announcements.follow(*output, 4);
    EXPECT_EQ(output->connected(), (OutputPort{128, 0, "Synth A", "A in"}));
    // Ports other than the followed one leave both the connection and the subscription count
    // unchanged.
    EXPECT_EQ(subscriptions(), 1u);

    // While the followed port is gone, only both of its names together
    // bring it back.
    command("exit 128");
    announcements.follow(*output, 1);
    // 141:0 has the right port name under the wrong client name, and 142:0 has the reverse, so
    // neither brings the synthesiser back. Together they announce two ClientStarts and two
    // PortStarts.
    command("add 141:0:synth:write|subs_write:A in:Synth B");
    command("add 142:0:synth:write|subs_write:B in:Synth A");
    announcements.follow(*output, 4);
    EXPECT_EQ(output->connected(), std::nullopt);
    EXPECT_EQ(subscriptions(), 1u);
    // Client 142 already exists, so only a PortStart follows. This port has both names, so the
    // output reconnects, taking the client name from client 142.
    command("add 142:1:synth:write|subs_write:A in");
    announcements.follow(*output, 1);
    EXPECT_EQ(output->connected(), (OutputPort{142, 1, "Synth A", "A in"}));
}

TEST_F(Sequencer, AfterLostAnnouncementsTheOutputLooksAgain) {
    configure(two_synths);
    auto output = open_output();
    ASSERT_TRUE(output);
    // Lost is handed to the output directly, without a watcher, and makes it search the current
    // ports again.
    const PortAnnouncement lost{Kind::Lost, 0, 0};
    output->take_announcement(lost);
    // While 128:0 is still there, a search keeps the connection it has.
    EXPECT_EQ(output->connected(), (OutputPort{128, 0, "Synth A", "A in"}));
    command("exit 128");
    output->take_announcement(lost);
    EXPECT_EQ(output->connected(), std::nullopt);
    command("add 150:0:synth:write|subs_write:A in:Synth A");
    output->take_announcement(lost);
    // The search finds Synth A again at its new client 150 by its two names.
    EXPECT_EQ(output->connected(), (OutputPort{150, 0, "Synth A", "A in"}));
}


// The program as it starts: the output, and the keyboard's port on the same
// client, whose reading thread's wakes are counted.
class Keyboard : public Sequencer {
protected:
    // The synthesiser to send to, and a hardware keyboard port that can only be read from.
    static constexpr const char* ports = "128:0:midi_generic|synth:write|subs_write:Synth in;"
                                         "20:0:midi_generic|hardware:read|subs_read:Keyboard out:USB Keyboard";

    void SetUp() override {
        Sequencer::SetUp();
        configure(ports);
        std::shared_ptr<SequencerClient> client;
        auto created = Velmora::create(
            [&client] { return open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME, &client); });
        ASSERT_TRUE(created.ok()) << created.message();
        app = std::make_unique<Velmora>(std::move(created.value()));
        // The wake is set before the input opens, so no arriving note goes uncounted.
        app->keyboard->set_wake([this] {
            const std::lock_guard<std::mutex> hold(lock_);
            ++wakes_;
            woken_.notify_all();
        });
        auto opened = open_sequencer_input(std::move(client), *app->keyboard);
        ASSERT_TRUE(opened.ok()) << opened.message();
        app->input = std::move(opened.value());
    }

    void TearDown() override {
        // The program is released before the base TearDown, so its clean-up is logged before the
        // log is kept or removed.
        app.reset();
        Sequencer::TearDown();
    }

    // Plays on a keyboard port and waits until the note has come through.
    void play(const std::string& line) {
        command("play " + line);
        std::unique_lock<std::mutex> hold(lock_);
        EXPECT_TRUE(woken_.wait_for(hold, std::chrono::seconds(10), [this] { return wakes_ > 0; }))
            << "nothing arrived of: " << line;
        wakes_ = 0;
    }

    std::mutex lock_;
    std::condition_variable woken_;
    int wakes_ = 0;
    std::unique_ptr<Velmora> app;
};

TEST_F(Keyboard, AChosenPortIsListenedToAndSoundsOnTheTracksChannel) {
    const std::string me = std::to_string(own_client());
    // A single open line: the output and the input share one client.
    EXPECT_EQ(lines_of("open"), std::vector<std::string>{"open mode=duplex nonblock=1 client=" + me});
    // The input is port 1 of that client and can be written to, whereas the output's port 0 can
    // only be read from.
    EXPECT_EQ(lines_of("port_create").back(), "port_create client=" + me +
                                                  " port=1 name=\"Velmora Input\" caps=write|subs_write "
                                                  "type=midi_generic|application");
    // Neither the System client's ports nor the program's own output.
    const std::vector<InputPort> sources = app->input->sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(port_label(sources[0]), "20:0 Keyboard out");
    // Nor is its own input a destination.
    for (const OutputPort& port : app->connection->destinations()) EXPECT_NE(std::to_string(port.client), me);

    choose_input(*app, sources[0]);
    EXPECT_EQ(app->message, "");
    // Listening subscribes the keyboard port to the input port, with time_update=0 and
    // time_real=0, unlike the output's subscription.
    EXPECT_EQ(lines_of("subscribe").back(),
              "subscribe sender=20:0 dest=" + me + ":1 time_update=0 time_real=0 exclusive=0 queue=0");
    ASSERT_EQ(app->input->listened().size(), 1u);

    // Track 4 makes notes played on channel 0 sound on channel 4.
    app->track = 4;
    follow_keyboard(*app); // the frame tells the route the track's channel
    play("20:0 noteon 0 60 100");
    play("20:0 noteoff 0 60 64");
    const auto events = lines_of("event");
    ASSERT_GE(events.size(), 2u);
    const std::string tail = " source=" + me + ":0 dest=subscribers queue=direct to=128:0";
    EXPECT_EQ(events[events.size() - 2], "event type=noteon channel=4 note=60 velocity=100" + tail);
    EXPECT_EQ(events.back(), "event type=noteoff channel=4 note=60 velocity=64" + tail);
    const KeyboardRoute::Figures figures = app->keyboard->figures();
    // Both played notes were counted as sent, and the largest time recorded for one is above zero.
    EXPECT_EQ(figures.sent, 2u);
    EXPECT_GT(figures.largest.count(), 0);
    // Stopped and not step entering, nothing goes into the song.
    follow_keyboard(*app);
    EXPECT_EQ(app->notes.size(), 0u);

    // Chosen again, it is no longer listened to.
    choose_input(*app, sources[0]);
    EXPECT_EQ(lines_of("unsubscribe").back(),
              "unsubscribe sender=20:0 dest=" + me + ":1 time_update=0 time_real=0 exclusive=0 queue=0");
    EXPECT_TRUE(app->input->listened().empty());
}

TEST_F(Keyboard, APortThatGoesAndComesBackUnderItsNamesIsListenedToAgain) {
    Announcements announcements;
    const std::string me = std::to_string(own_client());
    choose_input(*app, app->input->sources().at(0));
    // Unlike follow(), announcements are handed to the input, not the output.
    const auto hand_over = [&](size_t count) {
        const auto got = announcements.wait_for(count);
        EXPECT_EQ(got.size(), count);
        for (const PortAnnouncement& a : got) app->input->take_announcement(a);
    };
    hand_over(1); // the subscription

    // The keyboard's client exits with a single announcement. The port stays in the listened list,
    // but is marked as not present.
    command("exit 20");
    hand_over(1);
    ASSERT_EQ(app->input->listened().size(), 1u);
    EXPECT_FALSE(app->input->listened()[0].present);

    // Another program's port with other names is left alone.
    command("add 30:0:midi_generic:read|subs_read:Other out:Other Keyboard");
    // A ClientStart and a PortStart for client 30, whose names do not match, so nothing changes.
    hand_over(2);
    EXPECT_FALSE(app->input->listened()[0].present);

    // Plugged in again, the keyboard gets another client number.
    command("add 24:0:midi_generic|hardware:read|subs_read:Keyboard out:USB Keyboard");
    hand_over(2);
    // Both names match, so the input subscribes to the keyboard at its new address, 24:0.
    EXPECT_EQ(lines_of("subscribe").back(),
              "subscribe sender=24:0 dest=" + me + ":1 time_update=0 time_real=0 exclusive=0 queue=0");
    ASSERT_EQ(app->input->listened().size(), 1u);
    EXPECT_TRUE(app->input->listened()[0].present);
    EXPECT_EQ(app->input->listened()[0].port.client, 24);
    // A note played on the new address comes through to the destination.
    play("24:0 noteon 0 64 90");
    EXPECT_NE(lines_of("event").back().find("type=noteon channel=0 note=64 velocity=90"), std::string::npos)
        << lines_of("event").back();
}

} // namespace
