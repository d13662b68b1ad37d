// Ports, port bitmaps, abilities, blocks and memory names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../soc/tests/unit_fixture.h"
#include "diag_console.h"
#include "diag_parse.h"
#include "drv_if.h"

namespace {

// Builds a bitmap from port numbers (not ordinals).
soc_pbmp_t ports(std::initializer_list<int> list) {
    soc_pbmp_t b{};
    for (int p : list)
        soc_pbmp_port_add(&b, p);
    return b;
}

// A unit of 24 fast-Ethernet ports (0-23), the CPU port 24 and 4 gigabit
// ports (25-28).
class diag_ports : public soc_test::UnitTest {
  protected:
    void SetUp() override { start(sim::ChipKind::DXP7106); }
    // format_pbmp writes at most size bytes, terminator included: size 6 leaves "fe0-f".
    std::string fmt(soc_pbmp_t b, int size = 256) {
        char buf[256];
        format_pbmp(0, buf, size, b);
        return buf;
    }
    soc_pbmp_t parse(const char *text) {
        soc_pbmp_t b{};
        EXPECT_EQ(parse_pbmp(0, text, &b), 0) << text;
        return b;
    }
};

// Compares both 32-bit words of the bitmap, so ports 0 to 63 are checked, and prints the text on a
// mismatch.
#define EXPECT_PBMP(text, expected)                    \
    do {                                               \
        soc_pbmp_t got_ = parse(text);                 \
        EXPECT_EQ(got_.w[0], (expected).w[0]) << text; \
        EXPECT_EQ(got_.w[1], (expected).w[1]) << text; \
    } while (0)

TEST_F(diag_ports, PbmpSetsRangesStepsAndNegation) {
    // ge ports are numbered from 0 by type. A bare number is an ordinal from 1: "3" is port 2, and
    // "1-8:2" takes ordinals 1, 3, 5 and 7, which are ports 0, 2, 4 and 6.
    EXPECT_PBMP("ge0-ge3", ports({25, 26, 27, 28}));
    EXPECT_PBMP("ge1", ports({26}));
    EXPECT_PBMP("1-8:2", ports({0, 2, 4, 6}));
    EXPECT_PBMP("3", ports({2}));
    EXPECT_PBMP("none", ports({}));
    EXPECT_PBMP("cpu,GE", ports({24, 25, 26, 27, 28}));
    // "fe:8" steps through fe ports by 8 from fe0: 0, 8, 16. "0x11" is a raw bitmap of bits 0 and
    // 4.
    EXPECT_PBMP("fe:8", ports({0, 8, 16}));
    EXPECT_PBMP("epic1", unit0()->block_bitmap[2]);
    EXPECT_PBMP("gpic", unit0()->ge.bitmap);
    EXPECT_PBMP("0x11", ports({0, 4}));
    EXPECT_PBMP("all", unit0()->all.bitmap);
    soc_pbmp_t fe_but_2 = unit0()->fe.bitmap;
    soc_pbmp_port_remove(&fe_but_2, 2);
    // Both "~" and "!" remove a port from the set built so far.
    EXPECT_PBMP("fe,~fe2", fe_but_2);
    EXPECT_PBMP("fe,!fe2", fe_but_2);

    soc_pbmp_t b;
    // Refused words include ordinal 0, ordinal 30 past the 29 ports, ge4 past ge3, mixed-type and
    // reversed ranges, a missing step or end, and raw bitmaps naming ports the unit lacks:
    // 0x20000000 is port 29.
    for (const char *bad :
         {"", "1-8:0", "ge4", "0", "30", "fe-ge1", "1-2-3", "1,", ",1", "bogus", "1;2",
          "ge0:", "1-:2", "99999999999", "0x20000000", "0x8000000000000000", "fe1-fe0", "ge3-2"})
        EXPECT_EQ(parse_pbmp(0, bad, &b), -1) << bad;
}

TEST_F(diag_ports, PbmpFormatsSetsRunsAndRoundTrips) {
    // Whole types print by name, other runs as first-last. A port outside the unit prints as a
    // 64-bit hex bitmap: port 40 is bit 40.
    EXPECT_EQ(fmt(unit0()->ge.bitmap), "ge");
    EXPECT_EQ(fmt(ports({24, 25, 26, 27, 28})), "cpu,ge");
    EXPECT_EQ(fmt(ports({0, 1, 2, 3, 5, 26})), "fe0-fe3,fe5,ge1");
    EXPECT_EQ(fmt(ports({})), "none");
    EXPECT_EQ(fmt(ports({40})), "0x0000010000000000");
    EXPECT_EQ(fmt(ports({0, 1, 2, 3, 5, 26}), 6), "fe0-f");
    // Only word 0 is compared, since every port in these sets is below 32.
    for (const char *text : {"fe0-fe3,fe5,ge1", "cpu,ge", "fe,ge0", "1-29:3"})
        EXPECT_EQ(parse(fmt(parse(text)).c_str()).w[0], parse(text).w[0]) << text;
}

TEST_F(diag_ports, PortsByNameOrdinalAndModule) {
    int port = -1;
    // Names are case-insensitive, GE2 is port 27, and "26" is ordinal 26, which is port 25. "any"
    // gives 0.
    EXPECT_EQ(parse_port(0, "GE2", &port), 0);
    EXPECT_EQ(port, 27);
    EXPECT_EQ(parse_port(0, "26", &port), 0);
    EXPECT_EQ(port, 25);
    EXPECT_EQ(parse_port(0, "any", &port), 0);
    EXPECT_EQ(port, 0);
    for (const char *bad : {"0", "30", "2x", "ge9", ""})
        EXPECT_EQ(parse_port(0, bad, &port), -1) << bad;
    // "3.17" gives module 3 and port 17. Without a module part, module is -1.
    diag_mod_port mp{};
    EXPECT_EQ(parse_mod_port(0, "3.17", &mp), 0);
    EXPECT_EQ(mp.module, 3);
    EXPECT_EQ(mp.port, 17);
    EXPECT_EQ(parse_mod_port(0, "fe4", &mp), 0);
    EXPECT_EQ(mp.module, -1);
    EXPECT_EQ(mp.port, 4);
}

TEST_F(diag_ports, BlockNamesAndRanges) {
    const char *text = "epic2-x";
    int block = -1;
    // The cursor is advanced past the block name only, leaving "-x" for the caller.
    EXPECT_EQ(parse_block_name(0, &text, &block), 0);
    EXPECT_EQ(block, 3);
    EXPECT_STREQ(text, "-x");
    text = "ge1";
    EXPECT_EQ(parse_block_name(0, &text, &block), 0);
    EXPECT_EQ(block, 5);
    text = "gpic9";
    EXPECT_EQ(parse_block_name(0, &text, &block), -1);

    int first = 0, last = 0;
    uint32_t types = 0;
    // A range across block names gives the first and last block numbers; "*" runs to block_num -
    // 1. A reversed range is refused.
    EXPECT_EQ(parse_block_range(0, "epic0-gpic1", &first, &last, &types), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(parse_block_range(0, "ge", &first, &last, &types), 0);
    EXPECT_EQ(types, 0x2u | 0x400 | 0x4000000 | 0x8000000);
    EXPECT_EQ(parse_block_range(0, "*", &first, &last, &types), 0);
    EXPECT_EQ(last, unit0()->block_num - 1);
    EXPECT_EQ(parse_block_range(0, "gpic1-epic0", &first, &last, &types), -1);
}

TEST(diag_abilities, ParseAndFormatWalkTheTable) {
    uint32_t mask = 1;
    // mask starts at 1 so the check shows an empty list clears it.
    EXPECT_EQ(parse_ability("", &mask), 0);
    EXPECT_EQ(mask, 0u);
    // Words are case-insensitive and comma-separated. One unknown word, or trailing text on a
    // word, refuses the whole list.
    EXPECT_EQ(parse_ability("100FULL,10half,pause", &mask), 0);
    EXPECT_EQ(mask, 0x8u | 0x1 | 0xc00);
    EXPECT_EQ(parse_ability("100fullx", &mask), -1);
    EXPECT_EQ(parse_ability("100,gig", &mask), -1);

    char buf[80];
    // With the last argument 1, the two 100 entries print as one "100", and a mask such as
    // 0x400002aa prints as the single word "full". With 0, each entry is listed.
    format_ability(buf, sizeof buf, 0xc | 0x20 | 0xc00, 1);
    EXPECT_STREQ(buf, "1000full,100,pause");
    format_ability(buf, sizeof buf, 0xc | 0x20, 0);
    EXPECT_STREQ(buf, "1000full,100full,100half");
    format_ability(buf, sizeof buf, 0x400002aa, 1);
    EXPECT_STREQ(buf, "full");
}

TEST(diag_ranges, IndexAndNumberRanges) {
    int first = -1, last = -1;
    // first * 100 + last packs both results into one check: 209 is 2 to 9. "all" spans the given
    // bounds, and one number sets first and last alike.
    EXPECT_EQ(parse_index_range("all", nullptr, &first, &last, 2, 9), 0);
    EXPECT_EQ(first * 100 + last, 209);
    EXPECT_EQ(parse_index_range("3", "7", &first, &last, 2, 9), 0);
    EXPECT_EQ(first * 100 + last, 307);
    EXPECT_EQ(parse_index_range("3", nullptr, &first, &last, 2, 9), 0);
    EXPECT_EQ(last, 3);
    // 1 is below the minimum 2, "5 4" is reversed and 10 is above the maximum 9.
    EXPECT_EQ(parse_index_range("1", nullptr, &first, &last, 2, 9), -1);
    EXPECT_EQ(parse_index_range("5", "4", &first, &last, 2, 9), -1);
    EXPECT_EQ(parse_index_range("5", "10", &first, &last, 2, 9), -1);

    // No text gives 0 to n - 1: 3 is first 0, last 3. With n = 4, "4", "1-4" and "12" pass index
    // 3.
    EXPECT_EQ(parse_num_range(nullptr, 4, &first, &last), 0);
    EXPECT_EQ(first * 100 + last, 3);
    EXPECT_EQ(parse_num_range("1-3", 4, &first, &last), 0);
    EXPECT_EQ(first * 100 + last, 103);
    EXPECT_EQ(parse_num_range("2", 4, &first, &last), 0);
    EXPECT_EQ(first * 100 + last, 202);
    for (const char *bad : {"4", "3-1", "1-4", "1-", "12", "1-23"})
        EXPECT_EQ(parse_num_range(bad, 4, &first, &last), -1) << bad;
}

// The chip drivers carry no table-memory catalogue yet: a record with one.
class diag_memories : public ::testing::Test {
  protected:
    // Swaps unit 0's control record for one whose driver lists only VLAN_1Q and has no ports.
    // TearDown puts the saved record back for the tests that follow.
    void SetUp() override {
        saved_ = soc_control[0];
        mems_[VLAN_1Qm] = &vlan_;
        driver_.mem_info = mems_;
        driver_.block_info = blocks_;
        unit_.chip_driver = &driver_;
        unit_.port_num = 0;
        soc_control[0] = &unit_;
    }
    void TearDown() override { soc_control[0] = saved_; }

    soc_control_t *saved_ = nullptr;
    // VLAN_1Q is valid with copies in blocks 1 and 2 of blocks_, indexes 0 to 4095, and no field
    // list.
    soc_mem_info_t vlan_{.flags = SOC_MEM_FLAG_VALID,
                         .minblock = 1,
                         .maxblock = 2,
                         .index_min = 0,
                         .index_max = 4095,
                         .blocks = 0x1,
                         .reserved = 0,
                         .base = 0,
                         .reserved2 = 0,
                         .size_fields = 0,
                         .fields = nullptr};
    const soc_mem_info_t *mems_[SOC_NUM_MEMS] = {};
    const chipdata_block blocks_[4] = {
        {0x40, 0, 0, 0}, {0x1, 0, 0, 1}, {0x1, 1, 0, 2}, {-1, 0, 0, 0}};
    soc_driver_t driver_{};
    soc_control_t unit_{};
    // Captures the error lines parse_memory_name prints, so a test can check them or see that none
    // were printed.
    diag_test::ConsoleCapture console_;
};

TEST_F(diag_memories, NamesBlocksAndIndexes) {
    int mem = -1, block = 0;
    // Without a copy suffix the block comes back as -1.
    EXPECT_EQ(parse_memory_name(0, &mem, "vlan_1q", &block), 0);
    EXPECT_EQ(mem, VLAN_1Qm);
    EXPECT_EQ(block, -1);
    // Copy numbers count from the first block, 1: copy 1 is block 2. "epic1" names that same
    // block.
    EXPECT_EQ(parse_memory_name(0, &mem, "VLAN_1Q.1", &block), 0);
    EXPECT_EQ(block, 2);
    EXPECT_EQ(parse_memory_name(0, &mem, "VLAN_1Q.epic1", &block), 0);
    EXPECT_EQ(block, 2);
    EXPECT_EQ(console_.take(), "");
    // Copy 2 would be block 3, past the last block 2. cpic0 is block 0, outside blocks 1 to 2.
    EXPECT_EQ(parse_memory_name(0, &mem, "VLAN_1Q.2", &block), -1);
    EXPECT_EQ(console_.take(), "ERROR: memory VLAN_1Q.2 is not valid (not enough blocks)\n");
    EXPECT_EQ(parse_memory_name(0, &mem, "VLAN_1Q.cpic0", &block), -1);
    EXPECT_EQ(console_.take(), "ERROR: memory VLAN_1Q.cpic0 (block 0) is not valid\n");
    EXPECT_EQ(parse_memory_name(0, &mem, "MAC2VLAN", &block), -1);
    // A 70-character name is refused.
    EXPECT_EQ(parse_memory_name(0, &mem, std::string(70, 'V').c_str(), &block), -1);

    // "max" gives index_max.
    EXPECT_EQ(parse_memory_index(0, VLAN_1Qm, "max"), 4095);
    EXPECT_EQ(parse_memory_index(0, VLAN_1Qm, "0x10"), 16);
    EXPECT_EQ(console_.take(), "");
    const char *why = nullptr;
    // The index is checked against the table's index range. The reason goes to why and nothing is
    // printed.
    EXPECT_EQ(parse_memory_index(0, VLAN_1Qm, "5000", &why), std::nullopt);
    EXPECT_STREQ(why, "out of range (0 to 4095)");
    EXPECT_EQ(console_.take(), "");
    EXPECT_EQ(parse_memory_index(0, VLAN_1Qm, "4294967296"), std::nullopt);
    EXPECT_EQ(parse_memory_index(0, VLAN_1Qm, "abc"), std::nullopt);
}

}  // namespace
