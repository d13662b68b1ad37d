// Assertions, memory, strings and the random generator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sal.h"
#include "sal_host.h"

namespace {

std::string last_assert;

void capture_assert(const char *expr, const char *file, int line) {
    last_assert = std::string(expr) + "@" + file + ":" + std::to_string(line);
}

// The threadsafe death-test style runs the statement in a freshly started copy of the test binary,
// so the abort ends only that child; the expected message must match the text the default handler
// prints.
TEST(sal_assert_death, PrintsAndAbortsOnAForeignThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(sal_assert("x > 0", "file.c", 12),
                 "User assertion failed: \"x > 0\", at file.c:12");
}

TEST(sal_assert, ReplaceableHandlerIsCalledAndReturns) {
    // The previous handler is put back before the check, so a failing expectation does not leave
    // capture_assert installed for later tests.
    sal_assert_handler_t prev = sal_assert_set(capture_assert);
    SAL_ASSERT(1 + 1 == 3);
    sal_assert_set(prev);
    EXPECT_NE(last_assert.find("1 + 1 == 3@"), std::string::npos);
}

TEST(sal_assert, StopsOnlyTheCallingSdkThread) {
    static std::atomic<int> stage{0};
    // The thread's body sets stage to 1, asserts, then would set 2; the polling loop below treats
    // an OS priority of -1 as the thread having ended.
    sal_thread_t t = sal_thread_create(
        "asserter", 0, 0,
        [](void *) {
            stage = 1;
            sal_assert("false", "t.c", 1);
            stage = 2;
        },
        nullptr);
    // Poll until the thread has ended, with a deadline.
    for (int i = 0; i < 2000 && sal_thread_os_priority(t) != -1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stage 1 shows the thread stopped at the assertion without returning, while this test thread
    // still reaches this line.
    EXPECT_EQ(stage.load(), 1);
}

TEST(sal_alloc, KeepsItsOwnCopyOfTheTag) {
    char tag[] = "built-tag";
    void *p = sal_alloc(24, tag);
    ASSERT_NE(p, nullptr);
    // The caller's buffer is overwritten after the allocation, so the count still found under the
    // old text shows the allocator kept its own copy.
    std::strcpy(tag, "reused!!!");
    EXPECT_EQ(sal_alloc_bytes_in_use("built-tag"), 24u);
    sal_free(p);
    EXPECT_EQ(sal_alloc_bytes_in_use("built-tag"), 0u);
}

TEST(sal_alloc, BlocksAreZeroFilledAndAccountedByTag) {
    // Other allocations may already carry this tag, so both checks are relative to this starting
    // count.
    size_t before = sal_alloc_bytes_in_use("unit-test");
    auto *p = static_cast<unsigned char *>(sal_alloc(100, "unit-test"));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(sal_alloc_bytes_in_use("unit-test"), before + 100);
    sal_free(p);
    EXPECT_EQ(sal_alloc_bytes_in_use("unit-test"), before);
}

TEST(sal_alloc, InjectedFailureReturnsNull) {
    // With a limit of 2 the expectations below fix the pattern: the first call succeeds, only the
    // second fails, and the third succeeds again.
    sal_alloc_fail_after(2);
    void *a = sal_alloc(8, "x");
    void *b = sal_alloc(8, "x");
    void *c = sal_alloc(8, "x");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    sal_free(a);
    sal_free(c);
    EXPECT_EQ(sal_alloc(SIZE_MAX, "huge"), nullptr);
}

TEST(sal_alloc, DmaMemoryHasThirtyTwoBitAddresses) {
    void *p = sal_dma_alloc(4096, "dma");
    ASSERT_NE(p, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), 0x100000000ull);
    // Writing all 4096 bytes checks the whole block is usable, not just its address.
    std::memset(p, 0xab, 4096);
    sal_dma_free(p);
}

TEST(sal_alloc, StrdupCopiesAndToleratesNull) {
    char *s = sal_strdup("port 1");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "port 1");
    sal_free(s);
    EXPECT_EQ(sal_strdup(nullptr), nullptr);
}

// A leading 0x, 0b or 0 picks base 16, 2 or 8 after an optional minus sign, and end marks the
// first character not used.
TEST(sal_string, CtoiForms) {
    const char *end = nullptr;
    EXPECT_EQ(sal_ctoi("-0x10", &end), -16);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(sal_ctoi("0b101", &end), 5);
    EXPECT_EQ(sal_ctoi("017", &end), 15);
    EXPECT_EQ(sal_ctoi("12z", &end), 12);
    EXPECT_EQ(*end, 'z');
    EXPECT_EQ(sal_ctoi("0x1F", nullptr), 31);
    // With "089" the leading 0 picks octal, so the digits after it are not read.
    EXPECT_EQ(sal_ctoi("089", &end), 0);  // octal stops at 8
    EXPECT_EQ(*end, '8');
}

TEST(sal_string, CtoiDegenerateInputs) {
    const char *end = nullptr;
    EXPECT_EQ(sal_ctoi("", &end), 0);
    EXPECT_EQ(sal_ctoi("-", &end), 0);
    EXPECT_EQ(sal_ctoi("0x", &end), 0);
    EXPECT_EQ(sal_ctoi(nullptr, &end), 0);
    // Far too long: wraps without undefined behaviour.
    (void)sal_ctoi("99999999999999999999999999999", &end);
    EXPECT_EQ(*end, '\0');
    (void)sal_ctoi("-0xffffffffffffffffffff", nullptr);
}

TEST(sal_string, CaseInsensitiveCompare) {
    EXPECT_EQ(sal_strcasecmp("PortS", "ports"), 0);
    EXPECT_LT(sal_strcasecmp("a", "B"), 0);
    // With a count of 4 only "VLAN" and "vlan" are compared; with 5 the differing x and y are
    // included.
    EXPECT_EQ(sal_strncasecmp("VLANx", "vlany", 4), 0);
    EXPECT_NE(sal_strncasecmp("VLANx", "vlany", 5), 0);
}

TEST(sal_rand, SeededSequenceRepeatsAndFitsIn31Bits) {
    sal_srand(1);
    uint32_t a = sal_rand(), b = sal_rand();
    sal_srand(1);
    EXPECT_EQ(sal_rand(), a);
    EXPECT_EQ(sal_rand(), b);
    // Bit 31 must stay clear on each of 1000 draws.
    for (int i = 0; i < 1000; i++)
        EXPECT_EQ(sal_rand() & 0x80000000u, 0u);
}

TEST(sal_system, BootFlagsDefaultToRealHardware) {
    EXPECT_EQ(sal_boot_flags_get() & 0xb0000u, 0u);
    EXPECT_EQ(sal_bus_probe(0x1234), 0);
    EXPECT_EQ(sal_clean_exit(), -2);
}

TEST(sal_system, RebootCallsHookInsteadOfExiting) {
    static std::atomic<int> hook_calls{0};
    static std::atomic<bool> after_reboot{false};
    sal_reboot_delay_set(0);
    sal_reboot_hook_t prev = sal_reboot_hook_set([] { hook_calls++; });
    sal_thread_t t = sal_thread_create(
        "rebooter", 0, 0,
        [](void *) {
            sal_reboot();
            after_reboot = true;
        },
        nullptr);
    for (int i = 0; i < 2000 && sal_thread_os_priority(t) != -1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(hook_calls.load(), 1);
    // The hook ran once, and the flag stays false because sal_reboot did not return to the thread.
    EXPECT_FALSE(after_reboot.load());
    sal_reboot_hook_set(prev);
}

// A change waits only for the images accepted before it, an image for
// everything accepted before it; changes that waited behind an image keep
// their order once it is released; a turn held twice is free after two
// releases; a reader's place holds what comes after it until it is known.
TEST(sal_system, TurnsWaitOnlyForWhatWasAcceptedBefore) {
    // Neither turn is an image, so waits, which then counts only held images and reader places
    // before a turn, finds nothing.
    const uint32_t free_change = sal_turn_take(0), other = sal_turn_take(0);
    EXPECT_EQ(sal_turn_waits(other), 0) << "changes with no image around run side by side";
    sal_turn_release(free_change);
    sal_turn_release(other);

    // The change and later_change are both taken behind a held image, so they count every hold
    // before them; keep adds a second hold on the image's turn.
    const uint32_t image = sal_turn_take(1), change = sal_turn_take(0), next = sal_turn_take(1);
    sal_turn_keep(image);
    const uint32_t later_change = sal_turn_take(0);
    // The image is still held twice, so the 20 ms wait gives up and returns 0.
    EXPECT_EQ(sal_turn_wait(change, 20000), 0);
    sal_turn_release(image);
    EXPECT_EQ(sal_turn_waits(change), 1);
    sal_turn_release(image);
    EXPECT_EQ(sal_turn_wait(change, 20000), 1);
    // later_change is behind, so the held change and the image next, both taken before it, keep it
    // waiting.
    EXPECT_EQ(sal_turn_waits(later_change), 1) << "behind the image after it";
    EXPECT_EQ(sal_turn_before(next), 1) << "the change before it still runs";
    sal_turn_release(change);
    EXPECT_EQ(sal_turn_before(next), 0);
    sal_turn_release(next);
    EXPECT_EQ(sal_turn_waits(later_change), 0);
    sal_turn_release(later_change);

    // Two changes released by the same image: the later one waits for the
    // earlier one, whichever entrance serves it first.
    const uint32_t restore = sal_turn_take(1), first = sal_turn_take(0), second = sal_turn_take(0);
    const uint32_t end = sal_turn_take(1);
    // Both changes still wait for restore, so none held before end is ready; once restore is
    // released, first waits for nothing.
    EXPECT_EQ(sal_turn_change_ready_before(end), 0) << "both wait for the restore";
    sal_turn_release(restore);
    EXPECT_EQ(sal_turn_change_ready_before(end), 1);
    sal_turn_release(end);
    EXPECT_EQ(sal_turn_waits(first), 0);
    // second counts every hold before it, including the change first.
    EXPECT_EQ(sal_turn_waits(second), 1);
    sal_turn_release(first);
    EXPECT_EQ(sal_turn_waits(second), 0);
    sal_turn_release(second);

    // A reader's place: a change taken during its read waits for it, then
    // for an image the read completed, but not for a change it completed;
    // what the read completed waits for nothing taken meanwhile.
    for (const int claimed : {1, 0, -1}) {
        // reserve(2) takes place P and keeps P+1 and P+2 for claims, so meanwhile is P+3; the
        // reserved hold at P is outside its own two places and makes meanwhile wait.
        const uint32_t place = sal_turn_reserve(2), meanwhile = sal_turn_take(0);
        // A claim gives P+1: an image for 1, a change for 0; -1 claims nothing and leaves read at
        // 0.
        const uint32_t read = claimed >= 0 ? sal_turn_claim(place, claimed) : 0;
        EXPECT_EQ(sal_turn_waits(meanwhile), 1) << claimed;
        if (claimed == 0) {
            // P+1 lies within P's reserved places, so P does not hold it up.
            EXPECT_EQ(sal_turn_waits(read), 0);
        }
        sal_turn_release(place);
        // Without the place only an image at P+1 still blocks meanwhile: a claimed change is not
        // counted, and with no claim nothing is left.
        EXPECT_EQ(sal_turn_waits(meanwhile), claimed == 1 ? 1 : 0) << claimed;
        if (claimed >= 0) sal_turn_release(read);
        EXPECT_EQ(sal_turn_waits(meanwhile), 0) << claimed;
        sal_turn_release(meanwhile);
    }
}

}  // namespace
