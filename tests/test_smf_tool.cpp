// The velmora-smf command-line tool: its output and its failures, and the
// saves it makes as an unprivileged user.
#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "smf_bytes.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
};

// Runs the shell command with standard error joined to standard output.
ToolRun run_command(const std::string& line) {
    const std::string command = line + " 2>&1";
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

ToolRun run_tool(const std::string& arguments) { return run_command(std::string(VELMORA_SMF_TOOL) + " " + arguments); }

} // namespace

TEST(SmfTool, DumpsTheImportedRecord) {
    TempDir dir;
    write_file(dir / "in.mid",
               smf_file({cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, END_OF_TRACK}),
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
    write_file(dir / "in.mid", smf_file({cat({{0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00}, END_OF_TRACK})}));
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

// --keep-everything reads and writes every event, as File > Keep Everything
// does: dump lists them with a tempo change's value and the bytes of sysex
// and meta events; convert writes what the program saves.
TEST(SmfTool, KeepsEverythingWhenAsked) {
    TempDir dir;
    const Bytes file = smf_file({cat({{0x00, 0xFF, 0x03, 0x01, 'A', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                                      {0x00, 0xB1, 0x40, 0x7F, 0x00, 0xF0, 0x02, 0x01, 0xF7, 0x10, 0xE1, 0x00, 0x40},
                                      END_OF_TRACK})},
                                96);
    write_file(dir / "in.mid", file);
    ToolRun run = run_tool("dump --keep-everything " + (dir / "in.mid").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "resolution 96\n"
              "tempo 500000\n"
              "programs 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "events 5\n"
              "0 0 Meta 0 0 0 0 FF 03 01 41\n"
              "0 0 Tempo 0 0 0 0 500000\n"
              "0 0 Controller 1 64 127 0\n"
              "0 0 SysEx 0 0 0 0 F0 02 01 F7\n"
              "0 16 PitchBend 1 0 64 0\n");
    run = run_tool("convert --keep-everything " + (dir / "in.mid").string() + " " + (dir / "out.mid").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // One track in the order of the song, every event as the file had it.
    EXPECT_EQ(read_file(dir / "out.mid"), cat({header(0, 1, 96), chunk("MTrk", cat({
        {0x00, 0xFF, 0x03, 0x01, 'A', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
        {0x00, 0xB1, 0x40, 0x7F, 0x00, 0xF0, 0x02, 0x01, 0xF7, 0x10, 0xE1, 0x00, 0x40}, END_OF_TRACK}))}));
    // The option stands right after the command.
    EXPECT_EQ(run_tool("dump " + (dir / "in.mid").string() + " --keep-everything").status, 1);
}

// Saves by a user who may not do everything: the file is written where its
// permissions allow it, keeps its owner, group and mode, and is refused
// where they do not.
TEST(SmfTool, ConvertsAsAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(nogroup, nullptr);
    const auto as_nobody = [](const std::string& arguments) {
        return run_command("setpriv --reuid=nobody --regid=nogroup --clear-groups " VELMORA_SMF_TOOL " " + arguments);
    };

    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    const Bytes song = smf_file({cat({{0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00}, END_OF_TRACK})});
    write_file(dir / "in.mid", song);
    chmod((dir / "in.mid").c_str(), 0644);
    const Bytes old = text("the user's old file");
    ToolRun direct = run_tool("convert " + (dir / "in.mid").string() + " " + (dir / "expected.mid").string());
    ASSERT_EQ(direct.status, 0) << direct.out;
    const Bytes expected = read_file(dir / "expected.mid");

    // A writable file in a folder the user may not write.
    std::filesystem::create_directory(dir / "closed");
    write_file(dir / "closed" / "song.mid", old);
    chmod((dir / "closed" / "song.mid").c_str(), 0666);
    chmod((dir / "closed").c_str(), 0555);
    ToolRun run = as_nobody("convert " + (dir / "in.mid").string() + " " +
                           (dir / "closed" / "song.mid").string());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(dir / "closed" / "song.mid"), expected);
    EXPECT_EQ(status_of(dir / "closed" / "song.mid").st_uid, 0u);
    // A new file there cannot be made.
    run = as_nobody("convert " + (dir / "in.mid").string() + " " +
                   (dir / "closed" / "new.mid").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Permission denied\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "closed"), {}), 1);

    // Another user's file that the group may write, in a folder anyone may
    // write: it keeps its owner, group and mode.
    std::filesystem::create_directory(dir / "shared");
    chmod((dir / "shared").c_str(), 0777);
    write_file(dir / "shared" / "song.mid", old);
    chown((dir / "shared" / "song.mid").c_str(), 0, nogroup->gr_gid);
    chmod((dir / "shared" / "song.mid").c_str(), 0664);
    run = as_nobody("convert " + (dir / "in.mid").string() + " " +
                   (dir / "shared" / "song.mid").string());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(dir / "shared" / "song.mid"), expected);
    const struct stat shared = status_of(dir / "shared" / "song.mid");
    EXPECT_EQ(shared.st_uid, 0u);
    EXPECT_EQ(shared.st_gid, nogroup->gr_gid);
    EXPECT_EQ(shared.st_mode & 07777, 0664u);

    // The user's own read-only file.
    write_file(dir / "shared" / "mine.mid", old);
    chown((dir / "shared" / "mine.mid").c_str(), nobody->pw_uid, nogroup->gr_gid);
    chmod((dir / "shared" / "mine.mid").c_str(), 0444);
    run = as_nobody("convert " + (dir / "in.mid").string() + " " +
                   (dir / "shared" / "mine.mid").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Permission denied\n");
    EXPECT_EQ(read_file(dir / "shared" / "mine.mid"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "shared"), {}), 2);
}

// Named pipes are refused at once, whether read or written.
TEST(SmfTool, RefusesNamedPipes) {
    TempDir dir;
    write_file(dir / "in.mid", smf_file({END_OF_TRACK}));
    ASSERT_EQ(mkfifo((dir / "pipe.mid").c_str(), 0666), 0);
    ToolRun run = run_tool("dump " + (dir / "pipe.mid").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Not a regular file (a named pipe)\n");
    run = run_tool("convert " + (dir / "in.mid").string() + " " + (dir / "pipe.mid").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Not a regular file (a named pipe)\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.mid"));
}
