// The self-test framework driven through its monitor commands with small
// registered tests on an attached unit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../platform/tests/script_console.h"
#include "../../soc/tests/unit_fixture.h"
#include "diag_shell.h"
#include "diag_test.h"
#include "sal_host.h"

namespace {

int inits = 0;
int dones = 0;

// Its arguments steer it: "fail" reports an error and returns 0, "bad"
// returns -1 without a report, "initfail" fails the init.
bool word_given(args_t *a, const char *word) {
    // ARG_GET advances the argument cursor a->a_arg as it reads, so a search leaves the cursor
    // past the word or at the end; callers that need the same words again save and restore a_arg
    // around it.
    for (const char *w; (w = ARG_GET(a)) != nullptr;)
        if (std::strcmp(w, word) == 0) return true;
    return false;
}
// Hands out the address of a static token as the work pointer, so tiny_test sees non-null work. It
// counts each call so the tests can check that init runs once per run, not once per loop.
int tiny_init(int, args_t *a, void **work) {
    inits++;
    static int token;
    *work = &token;
    int pos = a->a_arg;
    bool fail = word_given(a, "initfail");
    // Puts the cursor back so tiny_test can scan the same words after init has read them all.
    a->a_arg = pos;
    return fail ? -1 : 0;
}
// With "fail", an error is reported through test_error while 0 is still returned; the TestRun
// command still ends with -1, and the run counts as failed.
int tiny_test(int unit, args_t *a, void *work) {
    if (work == nullptr) return -1;
    int pos = a->a_arg;
    if (word_given(a, "fail")) {
        test_error(unit, "checked value %d\n", 7);
        return 0;
    }
    // The "fail" search ran the cursor to the end, so it is rewound before looking for "bad".
    a->a_arg = pos;
    return word_given(a, "bad") ? -1 : 0;
}
int tiny_done(int, void *) {
    dones++;
    return 0;
}

// Each test starts a DXP7102A1 unit and routes console output into console.out. Answers to prompts
// are taken from console.lines in order.
class diag_tests : public soc_test::UnitTest {
  protected:
    console_test::ScriptConsole console;

    void SetUp() override {
        // The test registry outlives each fixture, so both tests are registered only once per
        // process. Counters and selection are reset below instead.
        static bool registered = false;
        if (!registered) {
            registered = true;
            test_t tiny{};
            tiny.t_name = "Tiny test";
            tiny.t_flags = TEST_F_RC | TEST_F_SEL_DEFAULT | TEST_F_CHIP_MASK;
            tiny.t_test = 90;
            tiny.t_loops = 1;
            tiny.t_init_f = tiny_init;
            tiny.t_done_f = tiny_done;
            tiny.t_test_f = tiny_test;
            ASSERT_EQ(test_register(tiny), 0);
            // The second register with the same number 90 returns -1.
            EXPECT_EQ(test_register(tiny), -1);  // the number is taken
            tiny.t_name = "Odd chip test";
            tiny.t_flags = 0x200;  // a chip this board does not carry
            tiny.t_test = 12;
            // Registered after 90 but with number 12; the first test expects it at test_list[0].
            ASSERT_EQ(test_register(tiny), 0);
        }
        start(sim::ChipKind::DXP7102A1);
        sh_set_mode(2);
        sh_set_unit(0);
        sal_console_bind(&console.ops);
        // Clears options such as silent, soe, override, run and progress that an earlier test may
        // have left set.
        test_options = 0;
        run("TestClear *");
        // Selects every test, then drops 12. TestClear * before it zeroes the run, success and
        // fail counts of all tests.
        run("TestSelect +* -12");
        inits = dones = 0;
    }
    void TearDown() override {
        sal_console_bind(nullptr);
        soc_test::UnitTest::TearDown();
    }
    // Clears the captured output first, so the returned string holds only this command's output.
    // The command's return code is checked against expect.
    std::string run(const std::string &line, int expect = 0) {
        console.out.clear();
        EXPECT_EQ(sh_process_command(0, line.c_str()), expect) << line;
        return console.out;
    }
    static bool has(const std::string &out, const std::string &text) {
        return out.find(text) != std::string::npos;
    }
};

TEST_F(diag_tests, ListSelectRunAndCount) {
    EXPECT_EQ(test_list[0].t_test, 12);     // kept in number order
    std::string out = run("TestList", -1);  // nothing has run yet
    EXPECT_TRUE(has(out, "-----+----+--- TEST STATUS REPORT ----+-----+-----+-----+-----+---"))
        << out;
    EXPECT_TRUE(
        has(out, "   S |  90| Tiny test                 |    1|    0|    0|    0| (none)\n"))
        << out;
    EXPECT_FALSE(has(out, "Odd chip")) << out;  // unsupported and not selected
    // With no failures recorded, "TestList fail" prints only the all-passed line.
    EXPECT_EQ(run("TestList fail"), "All tests passed\n");

    // Finds the test by the name "tiny" and runs 3 loops. The list then shows 3, 3, 0 where it
    // showed 0, 0, 0, while init and done each ran once.
    run("TestRun tiny 3");
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(dones, 1);
    out = run("TestList");
    EXPECT_TRUE(has(out, "   S |  90| Tiny test                 |    1|    3|    3|    0|")) << out;
    EXPECT_TRUE(has(out, "     |    | TOTAL                     |    1|    3|    3|    0|\n"))
        << out;
    // "all" also lists the unsupported, unselected test 12, marked U.
    EXPECT_TRUE(has(run("TestList all"), " U   |  12| Odd chip test"));

    // Without arguments the default-selected tests run; -* drops them.
    run("TestRun");
    // A bare TestRun runs each selected test for one loop: the 3 loops from before plus 1 give
    // t_runs 4.
    EXPECT_EQ(test_find("90")->t_runs, 4);
    run("TestSelect -*");
    run("TestRun");
    // After "-*" nothing is selected, so the count stays at 4.
    EXPECT_EQ(test_find("90")->t_runs, 4);
    run("TestClear 90");
    // test_find takes a number ("90") or a name prefix ("Tiny"). TestClear 90 zeroed the count.
    EXPECT_EQ(test_find("Tiny")->t_runs, 0);

    EXPECT_EQ(run("TestRun 0", -1),
              "TestRun: Error: test 0 refused: no such test (see TestList); nothing changed\n");
    EXPECT_EQ(
        run("TestRun 90 0", -1),
        "TestRun: Error: loop count 0 refused: out of range (1 to 1000000); nothing changed\n");
    EXPECT_EQ(run("TestRun 90 1000001", -1),
              "TestRun: Error: loop count 1000001 refused: out of range (1 to 1000000); nothing "
              "changed\n");
    // The refused commands above changed nothing, so the count cleared by TestClear 90 is still 0.
    EXPECT_EQ(test_find("90")->t_runs, 0);
    // Test 12 is refused on this chip unless the override option is set.
    EXPECT_EQ(run("TestRun 12", -1),
              "Error: Test 12 (Odd chip test) not supported on DXP7102\nError: use \"testmode "
              "+override\" to override and run\n");
    EXPECT_EQ(
        run("TestSelect +90 nothing", -1),
        "TestSelect: Error: test nothing refused: no such test (see TestList); nothing changed\n");
    EXPECT_EQ(
        run("TestClear 90 nothing", -1),
        "TestClear: Error: test nothing refused: no such test (see TestList); nothing changed\n");
    run("TestMode +override");
    out = run("TestRun 12");
    EXPECT_TRUE(has(out, "Warning: Running test 12 (Odd chip test) not supported on DXP7102\n"))
        << out;
    // With +override it runs with a warning, and its single loop counts as a success.
    EXPECT_EQ(test_find("12")->t_success, 1);
}

TEST_F(diag_tests, ParametersErrorsAndInitFailure) {
    // The stored words are used as the test's arguments when TestRun gives none.
    EXPECT_EQ(run("TestParameters 90 fail"),
              "TestParameters: Parameter set: Tiny test(\"fail\")\n");
    std::string out = run("TestRun 90", -1);  // reported an error, returned 0
    EXPECT_TRUE(has(out, "TEST ERROR Tiny test:\nchecked value 7\n")) << out;
    // "TestList fail" now prints the number of each failed test.
    EXPECT_EQ(run("TestList fail"), "90  \n");
    EXPECT_TRUE(has(run("TestList 90"), "| fail\n"));
    // Words on the command line take the place of the parameters.
    run("TestRun 90 1 fine");
    // No "fail" word reached the test, so this run succeeded: the first success since SetUp
    // cleared the counts.
    EXPECT_EQ(test_find("90")->t_success, 1);
    // An empty quoted argument clears the stored parameters. Asking again then warns that there is
    // nothing to clear.
    run("TestParameters 90 \"\"");
    EXPECT_EQ(run("TestParameters 90"),
              "TestParameters: Warning: No arguments to clear for test: Tiny test\n");

    // A failed init counts a run and a failure and skips the loops and done.
    dones = 0;
    // The command returns 1 here. Worked count: 2 earlier runs plus this one give t_runs 3, and
    // the earlier failure plus this one give t_fail 2. The 5 loops were never entered.
    run("TestRun 90 5 initfail", 1);
    EXPECT_EQ(dones, 0);
    EXPECT_EQ(test_find("90")->t_runs, 3);
    EXPECT_EQ(test_find("90")->t_fail, 2);

    run("TestMode +silent");
    // Silent mode hides the error report, but the command still returns -1.
    EXPECT_FALSE(has(run("TestRun 90 1 fail", -1), "TEST ERROR"));
    EXPECT_EQ(run("TestMode"), "Test: Options: SIlent\n");
    // One unknown option rejects the whole command, so neither -silent nor +soe is applied.
    EXPECT_TRUE(has(run("TestMode -silent +soe bogus", -1),
                    "TestMode: Error: option bogus refused: not one of StopOnError,"));
    EXPECT_EQ(run("TestMode"), "Test: Options: SIlent\n");
    run("TestMode -silent +soe");
    EXPECT_EQ(run("TestMode"), "Test: Options: Stoponerror\n");
    EXPECT_TRUE(
        has(run("TestParameters", -1), "TestParameters: Error: test (none) refused: missing"));
}

TEST_F(diag_tests, StopOnErrorMenuWaitsForAnAnswer) {
    run("TestMode +soe");
    // "bogus" is not a menu answer, so the menu is printed again; "cont" then resumes. Both lines
    // are consumed, and the header appears twice.
    console.lines = {"bogus", "cont"};
    std::string out = run("TestRun 90 1 fail", -1);
    EXPECT_EQ(console.lines.size(), 0u);
    size_t first = out.find("*** Stop-on-Error ***");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("*** Stop-on-Error ***", first + 1), std::string::npos) << out;

    // A failing loop without a report opens the menu once, after the loop.
    console.lines = {"c", "unused"};
    // "bad" fails the loop with no error report, so the menu opens once, after the loop. "c"
    // answers it and "unused" stays queued.
    out = run("TestRun 90 1 bad", -1);
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_TRUE(has(out, "Stop-on-error: Test 90 (Tiny test) completed with error\n")) << out;

    // "stop" and "abort" say how a test is stopped and ask again.
    console.lines = {"stop", "ab", "continue"};
    out = run("TestRun 90 1 fail", -1);
    EXPECT_EQ(console.lines.size(), 0u);
    const size_t said = out.find("A break (Ctrl-C) stops the test");
    ASSERT_NE(said, std::string::npos) << out;
    EXPECT_NE(out.find("A break (Ctrl-C) stops the test", said + 1), std::string::npos) << out;

    // "dxp" enters a nested monitor until it exits.
    console.lines = {"dxp", "echo nested", "exit", "continue"};
    out = run("TestRun 90 1 fail", -1);
    EXPECT_TRUE(has(out, "Type \"exit\" to return from sh")) << out;
    EXPECT_TRUE(has(out, "nested\n")) << out;
    EXPECT_EQ(console.lines.size(), 0u);
}

TEST_F(diag_tests, ProgressLineAndRunAnnouncements) {
    // The clock is driven by hand, starting at 1,000,000 microseconds, so progress timing is
    // repeatable.
    sal_clock_manual(1000000);
    progress_init(4, 0, 0);
    progress_status("Tiny");
    progress_report(1);  // within the first second: checks become rarer
    sal_clock_advance(1000000);
    progress_report(1);
    // Neither the first report nor the one a second later has printed anything yet.
    EXPECT_EQ(console.out, "");
    progress_report(1);
    progress_done();
    sal_clock_real();
    // After 3 of the 4 units, the line reads 75%. progress_done then erases it with a carriage
    // return and the clear-to-end-of-line escape.
    EXPECT_EQ(console.out, "\r[75% done] Tiny \x1b[K\r\x1b[K");

    // With +run, each run is announced at start and completion, followed by the summary line.
    run("TestMode +run +progress");
    EXPECT_EQ(run("TestRun 90"),
              "Test 90 (Tiny test) Started\nTest 90 (Tiny test) Completed\nCompleted test (90) "
              "Tiny test\n");
}

}  // namespace
