// The ALSA sequencer output through alsa-lib's real code, with the kernel's
// sequencer device answered by the preloaded stand-in, whose log shows what
// reached the "kernel": the opening steps, each event, and the clean-up.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "alsa_output.h"
#include "declare.h"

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
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        log_path = testing::TempDir() + "velmora_seq_" + name + ".log";
        std::remove(log_path.c_str());
        setenv("VELMORA_SEQ_LOG", log_path.c_str(), 1);
        configure(one_synth);
    }

    void TearDown() override {
        if (!HasFailure()) std::remove(log_path.c_str());
    }

    static void configure(const std::string& ports, const std::string& fail = "") {
        setenv("VELMORA_SEQ_PORTS", ports.c_str(), 1);
        setenv("VELMORA_SEQ_FAIL", fail.c_str(), 1);
    }

    // The log's lines without their time stamps.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(log_path);
        for (std::string line; std::getline(in, line);) {
            const auto stamp = line.rfind(" t=");
            out.push_back(stamp == std::string::npos ? line : line.substr(0, stamp));
        }
        return out;
    }

    // The first word of every line: the steps in order.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) out.push_back(line.substr(0, line.find(' ')));
        return out;
    }

    std::vector<std::string> lines_of(const std::string& step) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.rfind(step + " ", 0) == 0) out.push_back(line);
        }
        return out;
    }

    // The client number the stand-in gave the program.
    int own_client() const {
        const auto opened = lines_of("open");
        const auto at = opened.empty() ? std::string::npos : opened[0].find("client=");
        return at == std::string::npos ? -1 : std::atoi(opened[0].c_str() + at + 7);
    }

    std::unique_ptr<MidiOutput> open_output() {
        auto output = open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME);
        EXPECT_TRUE(output.ok()) << output.message();
        return output.ok() ? std::move(output.value()) : nullptr;
    }

    std::string log_path;
};

TEST_F(Sequencer, OpeningNamesTheClientCreatesThePortAndSubscribesIt) {
    auto created = Velmora::create(
        [] { return open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME); });
    ASSERT_TRUE(created.ok()) << created.message();
    const int me = own_client();
    const std::string own = std::to_string(me) + ":0";
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "open mode=output nonblock=1 client=" + std::to_string(me),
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
    open_output().reset();
    const std::string me = std::to_string(own_client());
    const auto all = lines();
    ASSERT_GE(all.size(), 3u);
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
    ASSERT_EQ(subscribed.size(), 1u);
    EXPECT_NE(subscribed[0].find(std::string(" dest=") + GetParam().chosen + " "), std::string::npos)
        << subscribed[0];
}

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
    const char* message; // the whole text, or its start when it ends in '('
    std::vector<std::string> steps;
    friend void PrintTo(const OpeningFailure& f, std::ostream* out) { *out << f.what; }
};

class FailingToOpen : public Sequencer, public testing::WithParamInterface<OpeningFailure> {};

TEST_P(FailingToOpen, NamesTheStepAndLeavesNothingBehind) {
    configure(GetParam().ports, GetParam().fail);
    auto output = open_sequencer_output(SEQUENCER_CLIENT_NAME, SEQUENCER_PORT_NAME);
    ASSERT_FALSE(output.ok());
    const std::string expected = GetParam().message;
    if (expected.back() == '(') {
        EXPECT_EQ(output.message().rfind(expected, 0), 0u) << output.message();
    } else {
        EXPECT_EQ(output.message(), expected);
    }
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
    EXPECT_EQ(lines_of("event"), (std::vector<std::string>{std::string("event ") + GetParam().event +
                                                           " source=" + me +
                                                           ":0 dest=subscribers queue=direct to=128:0"}));
}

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
    const std::string tail = " source=" + std::to_string(own_client()) + ":0 dest=subscribers queue=direct to=128:0";
    std::vector<std::string> expected;
    for (int channel = 0; channel < 16; ++channel) {
        for (int key = 0; key < 128; ++key) {
            expected.push_back("event type=noteoff channel=" + std::to_string(channel) +
                               " note=" + std::to_string(key) + " velocity=0" + tail);
        }
    }
    EXPECT_EQ(lines_of("event"), expected);
}

TEST_F(Sequencer, MuteGoesOnWhenSendsStartFailing) {
    // As when the destination goes away while the program runs.
    configure(one_synth, "send_after=100");
    Velmora app(open_output());
    app.mute();
    const auto events = lines_of("event");
    ASSERT_EQ(events.size(), 2048u);
    EXPECT_EQ(events[99].find("failed="), std::string::npos);
    EXPECT_NE(events[100].find("failed=EAGAIN"), std::string::npos);
    EXPECT_EQ(events[2047].rfind("event type=noteoff channel=15 note=127 velocity=0 ", 0), 0u);
}

} // namespace
