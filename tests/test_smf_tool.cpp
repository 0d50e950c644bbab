// The velmora-smf command-line tool: its output and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "smf_bytes.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
};

// Runs the tool with standard error joined to standard output.
ToolRun run_tool(const std::string& arguments) {
    const std::string command = std::string(VELMORA_SMF_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(SmfTool, DumpsTheImportedRecord) {
    TempDir dir;
    write_file(dir / "in.mid",
               smf({cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, END_OF_TRACK}),
                    cat({{0x00, 0xC2, 0x05, 0x00, 0x92, 0x3C, 0x64, 0x60, 0x82, 0x3C, 0x40}, END_OF_TRACK})},
                   240));
    const ToolRun run = run_tool("dump " + (dir / "in.mid").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "resolution 240\n"
              "tempo 500000\n"
              "programs 0 0 5 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "events 4\n"
              "0 0 Tempo 0 0 0 0\n"
              "1 0 ProgramChange 2 0 0 5\n"
              "1 0 NoteOn 2 60 100 0\n"
              "1 96 NoteOff 2 60 64 0\n");
}

TEST(SmfTool, ConvertsAndReportsFailures) {
    TempDir dir;
    write_file(dir / "in.mid", smf({cat({{0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00}, END_OF_TRACK})}));
    ToolRun run = run_tool("convert " + (dir / "in.mid").string() + " " + (dir / "out.mid").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(dir / "out.mid").size(), 41u); // the 42-byte example at 96 ticks per quarter

    write_file(dir / "bad.mid", text("not midi"));
    run = run_tool("convert " + (dir / "bad.mid").string() + " " + (dir / "out2.mid").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "invalid midi: not a midi file\n");
    run = run_tool("dump " + (dir / "missing.mid").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "No such file or directory\n");
    EXPECT_EQ(run_tool("frobnicate").status, 1);
}
