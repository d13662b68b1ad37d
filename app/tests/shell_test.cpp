// The "ecos>" shell and the login, driven through a scripted console.
#include <cstdio>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "../../platform/tests/script_console.h"
#include "app_test_env.h"
#include "ecos_shell.h"
#include "logger.h"
#include "sal.h"
#include "sal_host.h"

namespace {

using console_test::ScriptConsole;

// Captureless lambdas are what the shell's service hooks take here, so their effects are counted
// at namespace scope; SetUp zeroes both before each test.
std::atomic<int> loads{0}, clears{0};

// A flash file of its own: the login reads the account from the store, and a
// default flash file would be shared with other test programs running at once.
class ecos_shell : public app_test::FlashFixture {
  protected:
    ScriptConsole console;
    // The script console is bound before ecos_shell_init(nullptr), which starts every test with no
    // services; MissingServicesAreReported depends on that.
    void SetUp() override {
        app_test::FlashFixture::SetUp();
        sal_console_bind(&console.ops);
        loads = 0;
        clears = 0;
        ecos_shell_init(nullptr);
    }
    // Unbinds the console first so nothing writes into this fixture's console while the flash
    // fixture is torn down.
    void TearDown() override {
        sal_console_bind(nullptr);
        app_test::FlashFixture::TearDown();
    }
};

TEST_F(ecos_shell, RunsCommandsUntilExit) {
    // A word more than a command takes refuses the line: no exit, no reboot.
    console.lines = {"help", "bogus", "", "exit 12x", "reboot now", "exit", "help"};
    ecos_shell_run();
    EXPECT_NE(console.out.find("ecos> "), std::string::npos);
    // "reboot" is expected from the help listing, since the refused "reboot now" never resets.
    EXPECT_NE(console.out.find("reboot"), std::string::npos);
    EXPECT_NE(console.out.find("Unknown command 'bogus'"), std::string::npos);
    EXPECT_NE(console.out.find("exit: Error: 12x refused: more words than exit takes; nothing "
                               "changed\n"),
              std::string::npos);
    EXPECT_NE(console.out.find("reboot: Error: now refused: more words than reboot takes; "
                               "nothing changed\n"),
              std::string::npos);
    EXPECT_EQ(console.lines.size(), 1u);  // stopped at exit
}

TEST_F(ecos_shell, EndOfInputLeavesTheShell) {
    // The script holds one line, so the run ends on end of input; returning at all is the check.
    console.lines = {"help reboot"};
    ecos_shell_run();
    EXPECT_NE(console.out.find("Usage: reboot"), std::string::npos);
}

TEST_F(ecos_shell, LoadUsesTheSettingsAndClearsCounters) {
    ecos_shell_services s{};
    // A return of 1 is a full load, which also clears the port counters once.
    s.settings_load = [](char *, int) {
        loads++;
        return 1;
    };
    s.port_counters_clear_all = [] { clears++; };
    ecos_shell_init(&s);
    char line[] = "load", extra[] = "load 12x";
    // The extra word is refused before the service runs, so loads stays 0.
    EXPECT_EQ(ecos_shell_execute(extra), 0);
    EXPECT_EQ(loads.load(), 0);
    EXPECT_EQ(ecos_shell_execute(line), 0);
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(clears.load(), 1);
    EXPECT_NE(console.out.find("Settings loaded\n"), std::string::npos);
    // A load that fails leaves the counters.
    s.settings_load = [](char *, int) { return 0; };
    ecos_shell_init(&s);
    EXPECT_EQ(ecos_shell_execute(line), 0);
    EXPECT_EQ(clears.load(), 1);
    EXPECT_NE(console.out.find("Loading the settings failed: the port counters are kept\n"),
              std::string::npos);
    // One refused whole says why, and changes nothing.
    s.settings_load = [](char *why, int size) {
        std::snprintf(why, static_cast<size_t>(size),
                      "item aging: aging 4294967295 is out of range");
        return -1;
    };
    ecos_shell_init(&s);
    EXPECT_EQ(ecos_shell_execute(line), 0);
    EXPECT_EQ(clears.load(), 1);
    EXPECT_NE(console.out.find("Loading the settings refused: item aging: aging 4294967295 is out "
                               "of range; nothing changed\n"),
              std::string::npos);
}

TEST_F(ecos_shell, LoadNamesTheRowsItSkipped) {
    ecos_shell_services s{};
    // A return of 1 with text in the buffer is a partial load; the text follows "Settings loaded,
    // except:".
    s.settings_load = [](char *skipped, int size) {
        std::snprintf(skipped, static_cast<size_t>(size), "Port settings: port 2: busy\n");
        return 1;
    };
    ecos_shell_init(&s);
    char line[] = "load";
    EXPECT_EQ(ecos_shell_execute(line), 0);
    EXPECT_NE(console.out.find("Settings loaded, except:\nPort settings: port 2: busy\n"),
              std::string::npos);
}

TEST_F(ecos_shell, CountersAreShownAndCleared) {
    // Static so the captureless get and clear hooks can reach it.
    static uint32_t received;
    ecos_shell_services s{};
    s.end_counters_get = [](uint32_t *rx, uint32_t *tx, uint32_t *bc, uint32_t *mc, uint32_t *uc) {
        *rx = received, *tx = *bc = *mc = *uc = 0;
    };
    s.end_counters_clear = [] { received = 0; };
    ecos_shell_init(&s);
    received = 42;
    // "CLEAR" in capitals is accepted; "now" is not clear, so it is refused.
    char show[] = "counters", clear[] = "counters CLEAR", bad[] = "counters now";
    ecos_shell_execute(show);
    EXPECT_NE(console.out.find("Received:  42\n"), std::string::npos) << console.out;
    ecos_shell_execute(bad);
    EXPECT_NE(console.out.find("counters: Error: now refused: not clear (counters [clear]); "
                               "nothing changed\n"),
              std::string::npos);
    // The refused line left the counter at 42.
    EXPECT_EQ(received, 42u);
    ecos_shell_execute(clear);
    EXPECT_EQ(received, 0u);
    EXPECT_NE(console.out.find("Interface counters cleared"), std::string::npos);
}

TEST_F(ecos_shell, MissingServicesAreReported) {
    // "LOAD" in capitals still reaches the load command, which reports the missing service rather
    // than an unknown command.
    char load[] = "LOAD", counters[] = "counters";
    ecos_shell_execute(load);
    ecos_shell_execute(counters);
    EXPECT_NE(console.out.find("Settings are not available"), std::string::npos);
    EXPECT_NE(console.out.find("counters are not available"), std::string::npos);
}

TEST_F(ecos_shell, RebootFromASessionIsAnnouncedOnTheBoardConsoleToo) {
    // Static because the reboot hook is a captureless lambda.
    static sal_sem_t rebooted = sal_sem_create("rebooted", sal_sem_BINARY, 0);
    ScriptConsole board;
    const sal_console_ops *prev_board = sal_console_default_set(&board.ops);
    // A reboot delay of 0 lets the hook fire without waiting.
    sal_reboot_delay_set(0);
    sal_reboot_hook_t prev = sal_reboot_hook_set([] { sal_sem_give(rebooted); });
    static ScriptConsole *script;
    script = &console;
    // The session runs on its own thread with its own console bound, while board is the default
    // console; both must show the reset notice.
    sal_thread_create(
        "shell", 0, 0,
        [](void *) {
            sal_console_bind(&script->ops);
            char line[] = "reboot";
            ecos_shell_execute(line);
        },
        nullptr);
    // The bounded wait turns a reboot that never comes into a failure instead of a hang.
    EXPECT_EQ(sal_sem_take(rebooted, 5000000), 0);
    sal_reboot_hook_set(prev);
    sal_console_default_set(prev_board);
    EXPECT_EQ(board.out, "Resetting...\n");
    EXPECT_EQ(console.out, "Resetting...\n");
}

// Runs a login on its own thread under the manual clock, moving the clock
// until it ends; gives its result.
int login_on_manual_clock(ScriptConsole &console, int tries) {
    // The login's waits follow the manual clock, so this thread must move it forward or the login
    // never ends.
    sal_clock_manual(1000000);
    // -2 means still running; it is also given back if the login has not ended when advancing
    // stops.
    std::atomic<int> result{-2};
    std::thread t([&] {
        sal_console_bind(&console.ops);
        result = ecos_shell_login(tries);
    });
    // Moves the clock in steps of 100000 until the login gives a result or the step limit is
    // reached.
    bool ended = app_test::advance_until_real([&] { return result.load() != -2; }, 100000, 20);
    t.join();
    sal_clock_real();
    return ended ? result.load() : -2;
}

TEST_F(ecos_shell, LoginAcceptsTheFactoryAccountAndLogsFailures) {
    ASSERT_EQ(logger_init(), 0);
    logger *ram = logger_ram_get();
    ram->ops->clear(ram);
    // The first try (admin, wrong) fails and the second (admin with the factory password)
    // succeeds, within three tries, so the result is 1.
    console.lines = {"admin", "wrong", "admin", "qivor"};
    EXPECT_EQ(login_on_manual_clock(console, 3), 1);
    EXPECT_NE(console.out.find("Login incorrect"), std::string::npos);
    // The login prompt must be the very first output.
    EXPECT_EQ(console.out.find("login: "), 0u) << console.out;
    uint32_t first = 0;
    // Exactly two records: the failure, then the success.
    ASSERT_EQ(ram->ops->count(&first, ram), 2);
    for (const char *want : {"Incorrect login username(admin) or password from console",
                             "User admin logined from console"}) {
        // Records are read by index, counting up from the first one found.
        logger_record rec{first++, -1, -1, 0};
        char text[LOGGER_TEXT_MAX];
        ASSERT_GT(ram->ops->read(&rec, text, sizeof text, ram), 0);
        EXPECT_STREQ(text, want);
        EXPECT_EQ(rec.module, LOG_MOD_CONSOLE);
    }
}

TEST_F(ecos_shell, EachFailedLoginWaitsASecond) {
    // Two tries use the pairs a/b and c/d, both wrong, so the login gives 0.
    console.lines = {"a", "b", "c", "d"};
    sal_clock_manual(1000000);
    std::atomic<int> result{-2};
    std::thread t([&] {
        sal_console_bind(&console.ops);
        result = ecos_shell_login(2);
    });
    // Two failures: nothing more happens until two seconds have passed.
    app_test::advance_steps(100000, 15);
    EXPECT_EQ(result.load(), -2);
    EXPECT_TRUE(app_test::advance_until_real([&] { return result.load() != -2; }, 100000, 20));
    t.join();
    sal_clock_real();
    EXPECT_EQ(result.load(), 0);
    // One line then end of input: the password read fails and the login gives -1.
    console.lines = {"admin"};
    EXPECT_EQ(ecos_shell_login(3), -1);
}

// A console that hides input on request and records when it did.
struct EchoConsole : ScriptConsole {
    EchoConsole() {
        // Each echo change is written into the output, so its order against the prompts can be
        // checked.
        ops.echo_set = [](void *ctx, int on) {
            static_cast<EchoConsole *>(ctx)->out += on ? "<echo on>" : "<echo off>";
            return 0;
        };
    }
};

TEST_F(ecos_shell, PasswordIsReadWithTheEchoOff) {
    EchoConsole echo;
    sal_console_bind(&echo.ops);
    echo.lines = {"admin", "qivor"};
    EXPECT_EQ(ecos_shell_login(1), 1);
    // Echo goes off before the password prompt and back on after the password is read, followed by
    // a newline.
    EXPECT_EQ(echo.out, "login: <echo off>password: <echo on>\n");
}

TEST_F(ecos_shell, LoginUsesTheAccountService) {
    ecos_shell_services s{};
    // Returns 1 only when "root" fit in the buffer without truncation.
    s.username_get = [](char *buf, int size) -> int {
        return std::snprintf(buf, size, "root") < size;
    };
    s.password_get = [](char *buf, int size) -> int {
        return std::snprintf(buf, size, "s3cret") < size;
    };
    ecos_shell_init(&s);
    // Once the service gives an account, the factory account is refused and root with its password
    // is accepted on the second try.
    console.lines = {"admin", "qivor", "root", "s3cret"};
    EXPECT_EQ(login_on_manual_clock(console, 3), 1);
    EXPECT_NE(console.out.find("Login incorrect"), std::string::npos);
}

}  // namespace
