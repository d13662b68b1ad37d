// CLEAR, SHOW, PBMP and SOC on a unit over the chip model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../drv/tests/port_fixture.h"
#include "diag_console.h"
#include "diag_counter.h"
#include "diag_shell.h"
#include "diag_symtab.h"
#include "dxp_tarn.h"
#include "sim/frame.h"
#include "sim/tables.h"

namespace {

// The one port both tests drive; the same index is passed to the board model and to the driver
// calls, so model port and switch port stay the same.
constexpr int kShowPort = 2;

// The switch API is up, for the port statistics.
class diag_show : public port_test::PortUnitTest {
  protected:
    // Order matters: the chip model is started before soc_init, and the tarn dispatch is
    // registered before dxp_init. The port is enabled only after its model link is up. The
    // linkscan bitmap holds kShowPort alone, so it is the only port the switch sees as linked.
    // SWMODE is read and ORed, so its other bits are kept.
    void SetUp() override {
        startPorts(sim::ChipKind::DXP7102A1);
        ASSERT_EQ(soc_init(0), 0);
        ASSERT_EQ(dxp_dispatch_register(&dxp_tarn_dispatch), 0);
        ASSERT_EQ(dxp_init(0), 0);
        sh_set_mode(2);
        symtab_init();
        board->port(kShowPort).linkUp();
        ASSERT_EQ(dxp_port_enable_set(0, kShowPort, 1), 0);
        dxp_pbmp_t linked{};
        dxp_pbmp_port_add(&linked, kShowPort);
        ASSERT_EQ(dxp_linkscan_update(0, linked), 0);
        board->chip().poke("SWMODE", 0, board->chip().peek("SWMODE") | 0x02);  // forwarding on
        cval_set_pbmp(0, ~0ull, 0);
    }
    // Teardown runs in the reverse order of setup: linkscan stops before the switch API detaches,
    // and the counter thread stops before the base fixture tears the model down.
    void TearDown() override {
        dxp_linkscan_detach(0);
        dxp_detach(0);
        soc_tarn_counter_stop(0);
        PortUnitTest::TearDown();
    }
    // Output is captured only while the one command runs. `expect` is the status the shell must
    // return: 0 for success, -1 for a refusal and -2 for a usage reply in these tests. A wrong
    // status fails through EXPECT, so the text is still returned for the checks that follow.
    std::string run(const std::string &line, int expect = 0) {
        diag_test::ConsoleCapture cap;
        EXPECT_EQ(sh_process_command(0, line.c_str()), expect) << line;
        return cap.take();
    }
    // All frames share one source and have no set destination, and the checks count them as
    // broadcasts. The sync pulls the chip's counts into the software totals. GE is needed because
    // the chip's MIB keeps growing across calls: after traffic(2) then traffic(1) it holds at
    // least 3 while `frames` is 1.
    void traffic(int frames) {
        for (int i = 0; i < frames; i++)
            board->port(kShowPort).inject(sim::FrameBuilder().src(0x020000000011ull).build());
        ASSERT_EQ(soc_tarn_counter_sync(0), 0);
        ASSERT_GE(board->chip().mibGet("RXBROADCASTPKT", kShowPort), uint64_t(frames));
    }
    static bool has(const std::string &out, const std::string &text) {
        return out.find(text) != std::string::npos;
    }
    // Counts newline characters, so an empty string gives 0 and a last line with no newline is not
    // counted.
    static long lines(const std::string &out) { return std::count(out.begin(), out.end(), '\n'); }
};

TEST_F(diag_show, CountersClearAndShow) {
    // The name comes from the unit's own port table, so the checks match what the shell prints.
    const std::string p = SOC_CONTROL(0)->port_name[kShowPort];
    const std::string name = "RXBROADCASTP." + p;
    run("CounTeR Interval=60000000 PortBitMap=all");  // only the syncs collect
    traffic(2);
    // The sync in traffic(2) gave a change of +2 since the start. A second bare SHOW prints
    // nothing, because showing moves the baseline and no counter has changed since.
    std::string out = run("SHOW Counters " + p);
    EXPECT_TRUE(has(out, name)) << out;
    EXPECT_TRUE(has(out, "+2")) << out;
    EXPECT_EQ(run("SHOW Counters"), "");

    // A changed counter that went to zero, in hexadecimal, and only it.
    soc_pbmp_t bmp{};
    soc_pbmp_port_add(&bmp, kShowPort);
    // Setting the port's counters to 0 after they held 2 gives a printed delta of 0 - 2 mod 2^64 =
    // 0xfffffffffffffffe.
    ASSERT_EQ(soc_tarn_counter_set32(0, bmp, 0), 0);
    out = run("SHOW Counters Hex Z " + p);
    EXPECT_TRUE(has(out, ": 0x0000000000000000 +0xfffffffffffffffe 0x")) << out;
    // Walks each newline-ended line and checks that every printed counter reads zero.
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_TRUE(has(out.substr(at, end - at), ": 0x0000000000000000 +0x")) << out;

    // One register by reference; CLEAR c zeroes the totals and the saved values.
    traffic(1);
    // The full register name with a port suffix picks exactly one counter, hence one line.
    out = run("SHOW Counters RXBROADCASTPKT." + p);
    EXPECT_EQ(lines(out), 1) << out;
    EXPECT_TRUE(has(out, name)) << out;
    traffic(4);
    EXPECT_EQ(run("CLEAR c"), "");
    // v starts at 1, so a read that returned 0 without writing v would still fail the next check.
    uint64_t v = 1;
    // CLEAR c zeroed the total even after four more frames.
    EXPECT_EQ(soc_tarn_counter_read(0, kShowPort, R_RXBROADCASTPKT, &v), 0);
    EXPECT_EQ(v, 0u);
    // Empty because CLEAR c also reset the saved values that SHOW compares against.
    EXPECT_EQ(run("SHOW Counters"), "");

    EXPECT_EQ(run("SHOW Counters GMNGCFG", -1),
              "SHOW: Error: register GMNGCFG refused: not a counter; nothing changed\n");
    EXPECT_EQ(run("SHOW Counters NOSUCH", -1),
              "SHOW: Error: NOSUCH refused: neither a port list nor a counter register; nothing "
              "changed\n");
    EXPECT_EQ(run("CLEAR c bogus", -1),
              "CLEAR: Error: port list bogus refused: not a port list; nothing changed\n");
    EXPECT_EQ(run("CLEAR c fe99", -1),
              "CLEAR: Error: port list fe99 refused: no such port; nothing changed\n");
}

TEST_F(diag_show, StatisticsTablesBitmapsAndRefusals) {
    run("CounTeR Interval=60000000 PortBitMap=all");  // only the syncs collect
    traffic(3);
    const std::string p = SOC_CONTROL(0)->port_name[kShowPort];
    std::string out = run("SHOW Statistics " + p + " all");
    // 105 lines are printed with "all". The SHOW MIB form below prints fewer for the same port.
    EXPECT_EQ(lines(out), 105) << out;
    EXPECT_TRUE(has(out, "SHOW: Statistics for Unit 0 port " + p + "\n")) << out;
    out = run("SHOW MIB " + p);
    EXPECT_LT(lines(out), 105) << out;
    // The 3 is the traffic(3) above.
    EXPECT_TRUE(has(out, "       3\tsnmpEtherStatsBroadcastPkts (stat 23)\n")) << out;
    EXPECT_EQ(run("SHOW Statistics bogus", -1),
              "SHOW: Error: port list bogus refused: not a port list; nothing changed\n");
    EXPECT_EQ(run("SHOW Statistics " + p + " xyz", -1),
              "SHOW: Error: xyz refused: a second port list; the word is all or ports; nothing "
              "changed\n");
    EXPECT_EQ(run("CLEAR stats " + p), "");
    // After CLEAR stats the broadcast statistic is gone from the listing without "all".
    EXPECT_FALSE(has(run("SHOW Statistics " + p), "snmpEtherStatsBroadcastPkts"));
    // Only the status is checked here.
    run("SHOW params", -1);
    EXPECT_TRUE(has(run("SHOW", -2), "Usage"));
    EXPECT_TRUE(has(run("SHOW CHips"), "Known chips:\n"));
    EXPECT_TRUE(has(run("SHOW Errors"), "SHOW: Errors: MII("));

    // One security MAC bank stands for all three.
    sim::TableEngine &t = board->chip().tables();
    // Writes through the SEC_MAC0 and SEC_MAC2 names. The assert makes sure one write landed, so
    // the clear below has something to remove.
    run("Write SEC_MAC0 1 1 0x11 0");
    run("Write SEC_MAC2 1 1 0x22 0");
    ASSERT_NE(t.memPeek(0x100401), 0u);
    // Clearing through the SEC_MAC1 name zeroes the entries written under the other two names as
    // well.
    EXPECT_EQ(run("CLEAR SEC_MAC1"), "");
    EXPECT_EQ(t.memPeek(0x100001), 0u);
    EXPECT_EQ(t.memPeek(0x100401), 0u);
    EXPECT_EQ(run("CLEAR CFP_METER", -1),
              "CLEAR: Error: table CFP_METER refused: not one the switch clears whole; nothing "
              "changed\n");
    EXPECT_EQ(run("CLEAR SEC_MAC1 nope", -1),
              "CLEAR: Error: table nope refused: no such table; nothing changed\n");

    // fe0-fe3 are bits 0 to 3, so 1+2+4+8 = 0xf.
    EXPECT_EQ(run("PBMP fe0-fe3"), "    0x000000000000000f ==> fe0-fe3\n");
    EXPECT_EQ(run("PBMP port xyz", -1),
              "PBMP: Error: port xyz refused: no such port; nothing changed\n");
    EXPECT_EQ(run("PBMP port", -1), "PBMP: Error: port (none) refused: missing; nothing changed\n");
    EXPECT_EQ(run("PBMP port fe1"), "    port fe1 ==> fe1 (1)\n");
    EXPECT_EQ(run("PBMP zz", -1),
              "PBMP: Error: port list zz refused: not a port list; nothing changed\n");
    EXPECT_TRUE(has(run("PBMP"), "Current bitmaps:\n     FE   ==> 0x"));
    // SOC with no argument only warns and returns 0.
    EXPECT_EQ(run("SOC"), "SOC: Warning: Not compiled with CARVOLIX_DEBUG enabled\n");
    EXPECT_EQ(run("SOC zz", -1), "SOC: Error: unit zz refused: not a number; nothing changed\n");
    EXPECT_EQ(run("SHOW Chips zz", -1),
              "SHOW: Error: zz refused: more words than SHOW takes; nothing changed\n");
}

}  // namespace
