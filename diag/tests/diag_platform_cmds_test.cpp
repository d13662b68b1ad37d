// The monitor's file, job, system and configuration commands over the host
// RAM file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "diag_monitor_fixture.h"
#include "diag_shell.h"
#include "sal.h"
#include "sal_config.h"

namespace {

namespace fs = std::filesystem;

// Adds two helpers to the monitor fixture: reading a file back from the RAM file system's
// directory under the host's dir, and waiting for a unit's background jobs to finish.
class platform_cmds : public diag_test::monitor {
  protected:
    // Returns the file's whole contents as one string; a file that cannot be opened reads as an
    // empty string.
    std::string file(const std::string &name) {
        std::ifstream in(dir / "fs" / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Waits (bounded) until the unit's job threads have all ended.
    static bool jobs_end(int unit) {
        // At most 1000 waits of 10 ms, so about ten seconds. The count is checked again after the
        // loop so a job that ends during the last sleep still counts as ended.
        for (int i = 0; i < 1000 && bg_job_count(unit) != 0; i++)
            sal_usleep(10000);
        return bg_job_count(unit) == 0;
    }
};

// One run of shell lines per block; its output is checked after all of them. "cd -sethome d" makes
// /d the home, so the bare "cd" after "cd /" returns there, and ls and pwd then show c.txt and /d.
TEST_F(platform_cmds, CopyMoveRemoveSaveAndList) {
    // The one-word copy of flash:b.txt is expected to be refused because source and destination
    // are the same b.txt.
    std::string out =
        run({"save a.txt one two", "copy a.txt b.txt", "mkdir d", "copy flash:b.txt",
             "move b.txt d/c.txt", "cd -sethome d", "cd /", "cd", "ls", "pwd", "cd /"});
    EXPECT_EQ(file("a.txt"), "one two\n");
    EXPECT_EQ(file("d/c.txt"), "one two\n");
    // MOVE leaves no source behind, unlike COPY.
    EXPECT_FALSE(fs::exists(dir / "fs" / "b.txt"));
    EXPECT_TRUE(has(out, "Working Directory: /d")) << out;
    EXPECT_TRUE(has(out, "c.txt")) << out;
    EXPECT_TRUE(has(out, "CoPy: Error: source and destination are the same file: b.txt\n")) << out;

    // Bad input: no destination, a file onto itself, a missing file among
    // others, a name that tries to leave the file system.
    out = run({"copy a.txt a.txt", "copy nothing", "copy", "save x1 1", "save x3 3", "rm x1 x2 x3",
               "save ../../escape.txt x", "copy /../../a.txt up.txt"});
    // "copy nothing" has a source that names no existing file and no destination, so it is refused
    // rather than guessing a name.
    EXPECT_TRUE(has(out,
                    "CoPy: Error: destination (none) refused: missing, and the source names no "
                    "file; nothing changed\n"))
        << out;
    // Copying a.txt onto itself must leave its contents untouched.
    EXPECT_EQ(file("a.txt"), "one two\n");
    // A missing name among several only warns: x1 and x3 are still removed.
    EXPECT_TRUE(has(out, "RM: Warning: failed to remove file: x2\n")) << out;
    EXPECT_FALSE(fs::exists(dir / "fs" / "x1"));
    EXPECT_FALSE(fs::exists(dir / "fs" / "x3"));
    // A name climbing out with ".." must not land in the host directory or its parent.
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
    // The refusal for a missing file name is checked word for word.
    EXPECT_TRUE(has(out, "CoPy: Error: file (none) refused: missing; nothing changed\n")) << out;

    // SAVE without words takes console lines until end of input.
    console.lines = {"first", "second"};
    // Cleared so the check below sees only this SAVE's output.
    console.out.clear();
    // With only a file name, SAVE reads console lines until console.lines runs out, writing each
    // with a newline.
    EXPECT_EQ(sh_process_command(-1, "save s.txt"), CMD_OK);
    EXPECT_EQ(file("s.txt"), "first\nsecond\n");
}

TEST_F(platform_cmds, PagerStopsEveryMoreLinesAndFlashInitAsks) {
    std::ofstream lines(dir / "fs" / "long.txt");
    for (int i = 1; i <= 45; i++)
        lines << "line " << i << "\n";
    lines.close();
    // Each "x" answer lets a full page through, so all 45 lines are shown.
    console.lines = {"x", "x"};
    console.out.clear();
    EXPECT_EQ(sh_process_command(-1, "more long.txt"), CMD_OK);
    EXPECT_TRUE(has(console.out, "Line: 20 -----")) << console.out;
    EXPECT_TRUE(has(console.out, "Line: 40 -----")) << console.out;
    EXPECT_TRUE(has(console.out, "line 45\n"));
    // 'q' stops the file; a newline shows only one more line.
    console.lines = {"", "q"};
    console.out.clear();
    sh_process_command(-1, "more long.txt");
    EXPECT_TRUE(has(console.out, "Line: 21 -----")) << console.out;
    EXPECT_FALSE(has(console.out, "line 22\n"));

    // An empty answer to the format question declines it, and the file survives.
    console.lines = {""};
    sh_process_command(-1, "flashinit format=yes");
    EXPECT_TRUE(fs::exists(dir / "fs" / "long.txt"));
    console.lines = {"y"};
    console.out.clear();
    EXPECT_EQ(sh_process_command(-1, "flashinit format=yes"), CMD_OK);
    EXPECT_TRUE(has(console.out, "Formatting flash will destroy all files")) << console.out;
    EXPECT_FALSE(fs::exists(dir / "fs" / "long.txt"));
    EXPECT_EQ(sh_process_command(-1, "flashinit loader=boot.bin"), CMD_FAIL);
    EXPECT_EQ(sh_process_command(-1, "flashsync"), CMD_OK);
}

TEST_F(platform_cmds, BackgroundJobsStopAtCommandBoundaries) {
    // The console output is read only once the jobs that write it have ended.
    console.out.clear();
    // Later checks read output that only exists if the job started.
    ASSERT_EQ(sh_process_command(-1, "bg \"echo done\""), CMD_OK);
    // The job writes console.out from its own thread, so the output is read only after every job
    // has ended.
    ASSERT_TRUE(jobs_end(0));
    EXPECT_TRUE(has(console.out, "done\n"));
    // Without LoopError a loop still ends when its job is killed.
    run({"set LoopError=off"});
    // Ten endless loops fill the job table, so the eleventh bg is refused; they are jobs 2 to 11
    // because the echo was job 1.
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(sh_process_command(-1, "bg \"loop * noecho\""), CMD_OK);
    std::string out = run({"bg \"echo eleven\"", "jobs", "kill 999"});
    EXPECT_TRUE(has(out, "bg: ERROR: too many background tasks\n")) << out;
    EXPECT_TRUE(has(out, "Job 2: loop * noecho\n")) << out;
    EXPECT_TRUE(has(out, "Job 11: loop * noecho\n")) << out;
    EXPECT_TRUE(has(out,
                    "KILL: Error: job 999 refused: no such job (JOBS lists them); nothing "
                    "changed\n"))
        << out;
    // Each loop is killed by its number; jobs_end then confirms every thread left.
    for (int n = 2; n <= 11; n++)
        EXPECT_EQ(sh_process_command(-1, ("kill " + std::to_string(n)).c_str()), CMD_OK);
    EXPECT_TRUE(has(console.out, "Job 11 killed\n"));
    ASSERT_TRUE(jobs_end(0));
    // Numbers are never reused; a job's own failure is reported.
    ASSERT_EQ(sh_process_command(-1, "bg \"expr 1 +\""), CMD_OK);
    ASSERT_TRUE(jobs_end(0));
    EXPECT_TRUE(has(console.out, "bg: error in job 12: code")) << console.out;
}

TEST_F(platform_cmds, LogConsoleAndDebugFlags) {
    std::string out = run({"log"});
    EXPECT_TRUE(has(out, "Logging to file dxp.log: disabled\n")) << out;
    // "console off" hides "hidden" from the console, yet the log file still receives it; the
    // second "log off" finds nothing active.
    out = run({"log file=a.log", "echo logged", "console off", "echo hidden", "console on",
               "log off", "log off", "log bogus=1"});
    EXPECT_TRUE(has(out, "File logging started to a.log\n")) << out;
    EXPECT_TRUE(has(out, "File logging to a.log stopped.\n")) << out;
    EXPECT_TRUE(has(out, "File logging is not active.\n")) << out;
    EXPECT_TRUE(has(
        out, "LOG: Error: bogus=1 refused: not an option (File, Append, Quiet); nothing changed\n"))
        << out;
    EXPECT_FALSE(has(out, "hidden")) << out;
    // Stops file logging before a.log is read back.
    sal_log_file_set(nullptr, 0);
    EXPECT_TRUE(has(file("a.log"), "logged\n"));
    EXPECT_TRUE(has(file("a.log"), "hidden\n"));

    // sal_debug_flags_add(0) adds nothing, so it serves as a read of the current flags.
    uint32_t saved = sal_debug_flags_set(0x5);
    out = run({"debug +bogus"});
    EXPECT_TRUE(
        has(out, "DeBug: Error: +bogus refused: no such subsystem (see DeBug); nothing changed\n"))
        << out;
    // The refused word leaves the flags at 0x5.
    EXPECT_EQ(sal_debug_flags_add(0), 0x5u);
    run({"debug +verbose -pci schan"});
    // 0x5 becomes 0x6: -pci clears bit 0, the bare word schan sets bit 1 like a "+", and +verbose
    // adds 0x10000.
    EXPECT_EQ(sal_debug_flags_add(0), 0x10000u | 0x6u);
    out = run({"debug"});
    EXPECT_TRUE(has(out, "enabled for the following subsystems:\n\nSChan SOCMEM VERbose\n")) << out;
    run({"debug -all"});
    EXPECT_EQ(sal_debug_flags_add(0), 0u);
    // Restores the flags that were in place before the changes above.
    sal_debug_flags_set(saved);
    EXPECT_TRUE(has(run({"history", "date"}), "History not available\n"));
    // A date is six numbers of a real date and time; another word is refused
    // by name.
    out = run({"date 99999999999/1/1", "date 2024/02/30 10:00:00", "date 2024/2/29 10:00:00"});
    EXPECT_TRUE(has(out, "DATE: Error: date 99999999999/1/1 refused: not \"YYYY/MM/DD hh:mm:ss\""))
        << out;
    EXPECT_TRUE(has(out, "date 2024/02/30 10:00:00 refused: no such date and time")) << out;
    EXPECT_TRUE(has(out, "DATE: Error: this platform keeps its own date; nothing changed")) << out;
}

TEST_F(platform_cmds, ConfigAddSetDeleteAndSave) {
    // Starts from an empty configuration so earlier variables do not change the listing or the
    // saved file.
    run({"config clear"});
    // "config y=2" without add is refused. The word ports=10 is expected to change the existing
    // portspeed, which the listing shows as 10.
    std::string out = run({"config add portspeed=100 x=1", "config y=2", "config ports=10",
                           "config delete nope", "config delete x", "config", "config save"});
    EXPECT_TRUE(has(out, "CONFig: Must use 'add' to create new variable: y=2\n")) << out;
    EXPECT_TRUE(has(out, "CONFig: Variable not found: nope\n")) << out;
    EXPECT_TRUE(has(out, "\tportspeed=10\n")) << out;
    // x was deleted and y was never created.
    EXPECT_EQ(sal_config_get("x"), nullptr);
    EXPECT_EQ(sal_config_get("y"), nullptr);
    // "config save" writes the one remaining variable to config.dxp.
    EXPECT_EQ(file("config.dxp"), "portspeed=10\n");
    // Cleared again so later code does not see portspeed.
    run({"config clear"});
}

}  // namespace

TEST_F(platform_cmds, LineEditorSession) {
    // The three appended lines are 7, 8 and 4 bytes, so w reports 19 bytes. The edits after w
    // modify the buffer, so the first q only warns and the second quits without writing, and the
    // file keeps what w wrote.
    std::string out = run({"edline f.txt", "a", "banana", "x marks", "cat", ".", "w", "1,$s/a/o/g",
                           "g/x/d", "q", "q", "echo after"});
    EXPECT_TRUE(has(out, "\"f.txt\" new file\n")) << out;
    EXPECT_TRUE(has(out, "\"f.txt\" 3 lines 19 bytes\n")) << out;
    EXPECT_TRUE(has(out, "buffer modified (use q again to quit)\n")) << out;
    EXPECT_TRUE(has(out, "after\n")) << out;
    EXPECT_EQ(file("f.txt"), "banana\nx marks\ncat\n");

    // Groups, anchors, sets, escapes, marks, moves, joins; bad input says "?".
    std::string longer(300, 'y');
    // The substitution turns "banana" into "anana", "-", "b", a tab and the whole match. After 2m0
    // puts "x marks" first, 2,3j joins that line with "_a_" with no separator, and "set number"
    // prints the number in a 7-wide field.
    out = run({"edline f.txt", "9p", "set bogus", "s/^\\(b\\)\\([a-z]*\\)$/\\2-\\1\\t&/",
               "$s/[^a]/_/g", "2m0", "$a", longer, longer, ".", "4,5j", "2,3j", "$d", "2ka", "'ap",
               "set number", "1,$p", "x"});
    EXPECT_TRUE(has(out, ":?\n:`set' command failed\n")) << out;
    EXPECT_TRUE(has(out, "line too long\n")) << out;
    EXPECT_TRUE(has(out, "      2 anana-b\tbanana_a_\n")) << out;
    EXPECT_EQ(file("f.txt"), "x marks\nanana-b\tbanana_a_\n" + longer + "\n");

    // Line numbers too large for any number are refused like any beyond the end.
    out = run({"edline f.txt", "99999999999p", "1+99999999999p", "$-99999999999p", "q"});
    EXPECT_TRUE(has(out, ":?\n:?\n:?\n")) << out;
}
