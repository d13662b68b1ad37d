// The table-memory commands on a unit over the chip model: entries written
// by a command are read back from the model's table memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../soc/tests/unit_fixture.h"
#include "diag_console.h"
#include "diag_shell.h"
#include "sim/tables.h"

namespace {

// Entry i of the VLAN table sits at kVlanBase + i in the model's table memory; vlan() reads it
// there.
constexpr uint32_t kVlanBase = 0x2000;
// Entry i of SEC_MAC1 sits at kSecMac1Base + i; the test reads entry 5 at this base plus 5.
constexpr uint32_t kSecMac1Base = 0x100200;

// Each test starts its own unit on a chip model, then runs shell commands against unit 0 and
// checks the model's memory directly.
class diag_mem : public soc_test::UnitTest {
  protected:
    void SetUp() override {
        // The unit is started before the shell mode is set, so mode 2 applies to a live unit 0.
        start(sim::ChipKind::DXP7102A1);
        sh_set_mode(2);
    }
    // Captures everything printed while the command runs and checks its return code. Refusals in
    // these tests return -1. The failing command line is attached to any mismatch.
    std::string run(const std::string &line, int expect = 0) {
        diag_test::ConsoleCapture cap;
        EXPECT_EQ(sh_process_command(0, line.c_str()), expect) << line;
        return cap.take();
    }
    // Reads the raw 64-bit entry from the model rather than through a shell command, so a check
    // sees what reached the table and not what the shell reports.
    uint64_t vlan(int index) { return board->chip().tables().memPeek(kVlanBase + index); }
    // Used where only part of a longer message is pinned down.
    static bool has(const std::string &out, const std::string &text) {
        return out.find(text) != std::string::npos;
    }
};

// A VLAN entry on this chip takes two 32-bit data words: word 0 is the low half and word 1 the
// high half.
TEST_F(diag_mem, WriteAndModifyReachTheTable) {
    EXPECT_EQ(run("Write VLAN 1 3 0x5", -1),
              "Write: Error: data word 1 refused: missing: an entry takes 2 data words; nothing "
              "changed\n");
    EXPECT_EQ(vlan(1), 0u);
    // One word too many is refused just as one too few is, and entry 1 stays zero after both.
    EXPECT_TRUE(has(run("Write VLAN 1 3 0x5 0x1 0x7", -1),
                    "0x7 refused: an entry takes only 2 data words; nothing changed"));
    EXPECT_EQ(vlan(1), 0u);
    // Count 3 from index 1 writes the same data to entries 1, 2 and 3: 0x5 low and 0x1 high give
    // 0x100000005. Entry 4 staying zero shows the count is not overrun.
    EXPECT_EQ(run("Write VLAN 1 3 0x5 0x1"), "");
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(vlan(i), 0x100000005ull) << i;
    EXPECT_EQ(vlan(4), 0u);

    // Field writes start from a cleared entry; MODify keeps the other fields.
    run("Write VLAN 10 1 0xffffffff 0xffffffff");
    // Although the entry was all ones, the field form starts from zero, so only forward_map (bits
    // 26:0) = 3 and VALID_R (bit 60) survive.
    run("Write VLAN 10 1 forward_map=0x3,VALID_R=1");
    EXPECT_EQ(vlan(10), 0x3ull | 1ull << 60);
    // The lowercase full name reaches the same table as the alias. untag_map=2 lands at bit 27,
    // giving 2 << 27, while forward_map and VALID_R are kept.
    run("MODify vlan_1q 10 1 untag_map=2");
    EXPECT_EQ(vlan(10), 0x3ull | 2ull << 27 | 1ull << 60);
    // Fields may also be separate words. The MAC fills the low 48 bits, and vlaid=1 sets bit 48: 1
    // << 48 | 0x001122334455 = 0x1001122334455.
    run("Write SEC_MAC1 5 1 macaddr=00:11:22:33:44:55 vlaid=1");
    EXPECT_EQ(board->chip().tables().memPeek(kSecMac1Base + 5), 0x1001122334455ull);

    // Refusals leave the table alone.
    EXPECT_EQ(run("MODify VLAN 10 1 mspt_id=64", -1),
              "MODify: Error: field mspt_id=64 refused: too large for a field of 6 bits; nothing "
              "changed\n");
    EXPECT_EQ(run("MODify VLAN 10 1 bogus=1", -1),
              "MODify: Error: field bogus=1 refused: no such field in memory VLAN_1Q; nothing "
              "changed\n");
    EXPECT_TRUE(has(run("MODify VLAN 10 1 =1", -1), "field =1 refused: no field name"));
    EXPECT_TRUE(has(run("MODify VLAN 10 1 mspt_id=", -1),
                    "field mspt_id= refused: missing its 6-bit value"));
    // Entry 10 still holds the value written before the four refusals above.
    EXPECT_EQ(vlan(10), 0x3ull | 2ull << 27 | 1ull << 60);
    // The message names the table as the shell resolved it, not as typed.
    EXPECT_EQ(run("MODify SECMAC_COUNTER0 0 1 x=1", -1),
              "ERROR: Table STSEC_COUNTER0 is read-only\n");
    EXPECT_EQ(
        run("Write XYZ 0 1 1", -1),
        "Write: Error: table XYZ refused: no such table (LISTmem lists them); nothing changed\n");
    // CFP_METER is a known table name but not valid on this chip, so the message differs from the
    // one for XYZ.
    EXPECT_EQ(run("Write CFP_METER 0 1 1", -1),
              "Error: Memory CFP_METER not valid for chip DXP7102_A1.\n");
    // Only the first 24 characters, the first line, are compared.
    EXPECT_EQ(run("Write SW_ARL 0 1 1 2 3", -1).substr(0, 24), "Unsupport memory table.\n");
    // A word that is no number that fits is refused by name and writes nothing.
    const uint64_t first = vlan(0), second = vlan(2);
    EXPECT_EQ(run("Write VLAN abc 1 0x5 0x1", -1),
              "Write: Error: index abc refused: not a number; nothing changed\n");
    // 4294967296 is 2^32, one past the largest 32-bit index.
    EXPECT_EQ(run("Write VLAN 4294967296 1 0x5 0x1", -1),
              "Write: Error: index 4294967296 refused: too large; nothing changed\n");
    // The upper bound 4094 is the number of entries from index 2 through the last index 4095.
    EXPECT_EQ(run("Write VLAN 2 -1 0x5 0x1", -1),
              "Write: Error: count -1 refused: out of range (1 to 4094); nothing changed\n");
    EXPECT_TRUE(
        has(run("Write VLAN.5 2 1 0x5 0x1", -1), "Write: Error: copy 5 refused: no such copy"));
    EXPECT_TRUE(
        has(run("Dump raw VLAN_1Q.5 1 1", -1), "Dump: Error: copy 5 refused: no such copy"));
    EXPECT_EQ(run("Write VLAN 1 x 1", -1),
              "Write: Error: count x refused: not a number; nothing changed\n");
    // Data words are numbered from 0, so word 1 here is the second one.
    EXPECT_EQ(run("Write VLAN 2 1 0x5 1x", -1),
              "Write: Error: data word 1 1x refused: not a number; nothing changed\n");
    // 0x100000000 needs 33 bits, one more than a data word holds.
    EXPECT_TRUE(has(run("Write VLAN 2 1 0x100000000 0x1", -1),
                    "data word 0 0x100000000 refused: too large"));
    EXPECT_EQ(
        run("Write VLAN 2 1 mspt_id=abc", -1),
        "Write: Error: field mspt_id=abc refused: not a number for a field of 6 bits; nothing "
        "changed\n");
    EXPECT_EQ(vlan(0), first);
    EXPECT_EQ(vlan(2), second);
    // MODify with no field list is refused by naming the field as (none).
    EXPECT_TRUE(has(run("MODify VLAN 1 1", -1), "MODify: Error: field (none) refused: missing"));
}

TEST_F(diag_mem, ListAndCache) {
    // The name filter is a substring match. The trailing spaces in the checks make each name match
    // whole, not as a prefix of a longer one.
    std::string out = run("LISTmem ARL");
    for (const char *name : {"L2_ARL ", "L2_ARL_SW ", "L2_MARL_SW "})
        EXPECT_TRUE(has(out, name)) << out;
    EXPECT_FALSE(has(out, "VLAN_1Q")) << out;
    EXPECT_EQ(run("LISTmem xyz", -1), "No memory found with the substring 'xyz' in its name.\n");

    // Given data words, LISTmem decodes them into fields. 0x10000000 is bit 28 of word 1, which is
    // entry bit 60, so VALID_R reads 1; 0x5 in word 0 is FORWARD_MAP.
    out = run("LISTmem VLAN_1Q 0x5 0x10000000");
    EXPECT_TRUE(has(out, "Memory: VLAN_1Q alias VLAN\nFlags: valid cachable\n")) << out;
    EXPECT_TRUE(has(out, "Entries: 4096 with indices 0-4095 (0x0-0xfff), each 8 bytes 2 words\n"))
        << out;
    EXPECT_TRUE(has(out, "Entry mask: -1 0x1fffffff\n")) << out;
    EXPECT_TRUE(has(out, "  FORWARD_MAP<26:0> = 5\n")) << out;
    EXPECT_TRUE(has(out, "  VALID_R<60> = 1\n")) << out;
    // LISTmem refuses a short data list with the same wording as Write.
    EXPECT_TRUE(has(run("LISTmem VLAN_1Q 1", -1), "data word 1 refused: missing"));
    EXPECT_EQ(run("LISTmem CFP_METER", -1),
              "ERROR: Memory \"CFP_METER\" not valid for this unit\n");

    // The CACHE listing shows VLAN and SEC_MAC, the two tables the driver caches here.
    run("CACHE +VLAN");
    EXPECT_TRUE(has(run("CACHE"), "VLAN    : cache Enabled.\nSEC_MAC : cache Disabled.\n"));
    run("Write VLAN 7 1 0x9 0");
    // The model holds the new value right after the write, while caching is on.
    EXPECT_EQ(vlan(7), 0x9u);  // the cache writes through
    EXPECT_TRUE(has(run("CACHE +ARL", -1), "table +ARL refused: not a table the driver caches"));
    // A refused word leaves the tables before it as they were.
    EXPECT_TRUE(has(run("CACHE -VLAN +NOPE", -1), "table +NOPE refused: no such table"));
    EXPECT_TRUE(has(run("CACHE"), "VLAN    : cache Enabled.\n"));
    run("CACHE -VLAN +SEC_MAC");
    EXPECT_TRUE(has(run("CACHE"), "VLAN    : cache Disabled.\nSEC_MAC : cache Enabled.\n"));
    // Leaves both cached tables disabled at the end.
    run("CACHE -SEC_MAC");
}

}  // namespace

// The wide chips hold a VLAN entry in three 64-bit data words.
class diag_mem_wide : public diag_mem {
  protected:
    void SetUp() override {
        start(sim::ChipKind::DXP7101);
        sh_set_mode(2);
    }
    // Reads the three 64-bit words of entry index through otherRow with table selector 1 and
    // expects the read to succeed.
    std::vector<uint64_t> row(int index) {
        uint64_t w[3] = {};
        EXPECT_TRUE(board->chip().tables().otherRow(1, index, w));
        return {w[0], w[1], w[2]};
    }
};

TEST_F(diag_mem_wide, EntriesSpanEveryDataWord) {
    // Each of the three fields fills its own 64-bit word, in order: forward_map in word 0,
    // untag_map in word 1, mspt_id in word 2.
    run("Write VLAN 5 1 forward_map=3,untag_map=1,mspt_id=2");
    EXPECT_EQ(row(5), (std::vector<uint64_t>{3, 1, 2}));
    run("MODify VLAN 5 1 untag_map=4");
    EXPECT_EQ(row(5), (std::vector<uint64_t>{3, 4, 2}));
    // Raw data here is six 32-bit words, low half first per 64-bit word: (1,0), (2,0), (3,0) give
    // 1, 2, 3. Count 2 repeats them into entries 6 and 7.
    run("Write VLAN 6 2 1 0 2 0 3 0");
    EXPECT_EQ(row(7), (std::vector<uint64_t>{1, 2, 3}));
}
