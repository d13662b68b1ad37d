// PHY, CABLEdiag, LINKscan, COMBO, Auth and COS over the chip model: register
// accesses reach the model's PHYs and settings read back through the API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "../../phy/tests/phy_fixture.h"
#include "diag_console.h"
#include "diag_shell.h"
#include "dxp.h"
#include "dxp_tarn.h"

namespace {

// Fixture over the PHY test base. Each test brings the chip model up, can initialise the DXP
// layer, then drives the diag shell one command line at a time and checks both the printed text
// and what the API reads back.
class diag_phy : public phy_test::PhyTest {
  protected:
    // The order matters. Host port info is forgotten before the PHY model starts, and captured
    // prints are cleared after it, so start-up output never reaches the first run(). With dxp
    // false the DXP layer is left for the test to initialise, as LinkScanAndCableDiagnostics does
    // after its LINKscan off check.
    void bringUp(sim::ChipKind chip = sim::ChipKind::DXP7101,
                 std::optional<sim::PhyKind> gigabit = std::nullopt, bool dxp = true) {
        drv_port_info_host_forget();
        startPhy(chip, gigabit);
        soc_test::PrintCapture::get().clear();
        if (dxp) {
            ASSERT_EQ(dxp_init(0), 0);
            // The first scan's link-down reports (which turn authorised
            // ports unauthorised) are heard before the test changes a mode.
            const soc_pbmp_t ports = SOC_CONTROL(0)->port.bitmap;
            // Only the first two words of the SOC port bitmap are copied into the dxp_pbmp_t
            // handed to the scan.
            ASSERT_EQ(dxp_linkscan_update(0, dxp_pbmp_t{{ports.w[0], ports.w[1]}}), 0);
        }
        // Shell mode 2 and unit 0 are set last, so every later run() addresses unit 0.
        sh_set_mode(2);
        sh_set_unit(0);
    }
    // Linkscan is detached before the DXP layer, then the base fixture tears the PHY model down.
    // This runs whether or not bringUp initialised DXP.
    void TearDown() override {
        dxp_linkscan_detach(0);
        dxp_detach(0);
        PhyTest::TearDown();
    }
    // Checks the shell's return code: 0 by default, -1 where input is refused and -2 where
    // arguments are too few. Returns the console text followed by anything sent through the print
    // capture, then clears that capture so the next call sees only its own output.
    std::string run(const std::string &line, int expect = 0) {
        diag_test::ConsoleCapture cap;
        EXPECT_EQ(sh_process_command(0, line.c_str()), expect) << line;
        std::string out = cap.take() + printed();
        soc_test::PrintCapture::get().clear();
        return out;
    }
    static bool has(const std::string &out, const std::string &text) {
        return out.find(text) != std::string::npos;
    }
    // Formats up to two ints into a 160-byte buffer. b defaults to 0 so that one-argument formats
    // need no second value, and snprintf truncates anything longer than the buffer.
    static std::string fmt(const char *format, int a, int b = 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, format, a, b);
        return buf;
    }
    // Starts at -1 so that a get that leaves the value untouched shows up. In these tests 0 is no
    // scan, 1 is software and 2 is hardware, matching the SwPortBitMap and HwPortBitMap lists
    // below.
    static int scanMode(int port) {
        int mode = -1;
        EXPECT_EQ(dxp_linkscan_mode_get(0, port, &mode), 0);
        return mode;
    }
};

// The raw form addresses a PHY by its bus address and the port form by port name. Both must land
// on the same model register, which reg(port, register) reads directly. A write prints nothing.
TEST_F(diag_phy, PhyRegistersReachTheModel) {
    bringUp(sim::ChipKind::DXP7101, std::nullopt, false);
    const int addr = soc_phy_addr_get(0, 1);
    // For example, if register 2 of port 1 held 0x1234 the line would read "\t0x02: 0x1234\n".
    EXPECT_EQ(run(fmt("PHY raw %d 2", addr)), fmt("\t0x02: 0x%04x\n", reg(1, 2)));
    EXPECT_EQ(run(fmt("PHY raw %d 4 0x61", addr)), "");
    EXPECT_EQ(reg(1, 4), 0x61);
    EXPECT_EQ(run("PHY fe1 4"), fmt("Port fe1 (PHY addr 0x%02x) Reg 4: 0x0061\n", addr));
    EXPECT_EQ(run("PHY fe1 4 0x1e1"), "");
    EXPECT_EQ(reg(1, 4), 0x1e1);
    // A register beyond 31 or a value wider than 16 bits is refused, unwritten.
    EXPECT_EQ(run("PHY fe1 99", -1),
              "PHY: Error: register 99 refused: out of range (0 to 31); nothing changed\n");
    EXPECT_EQ(run("PHY fe1 4 0x12345", -1),
              "PHY: Error: value 0x12345 refused: out of range (0 to 65535); nothing changed\n");
    EXPECT_EQ(run("PHY fe1 4 -1", -1),
              "PHY: Error: value -1 refused: out of range (0 to 65535); nothing changed\n");
    EXPECT_EQ(run("PHY fe1 abc", -1),
              "PHY: Error: register abc refused: not a number; nothing changed\n");
    EXPECT_EQ(reg(1, 4), 0x1e1);

    // A dump shows the 32 registers four to a line.
    std::string out = run("PHY fe0");
    EXPECT_TRUE(has(out, fmt("Port fe0 (PHY addr 0x%02x): ", soc_phy_addr_get(0, 0)))) << out;
    EXPECT_TRUE(has(out, fmt("\n\t0x1c: 0x%04x\t0x1d: ", reg(0, 28)))) << out;
    // The header ends without a newline and each of the 32 / 4 = 8 rows opens with one, as the
    // 0x1c row shows, so 9 means one more newline closes the dump.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9) << out;
    EXPECT_TRUE(has(run("PHY info"), "Phy mapping dump:\n      port   id0   id1  addr iaddr"));

    // The intermediate PHY is reached at its own address, soc_phy_addr_int_get, not at the port's
    // PHY address.
    EXPECT_TRUE(has(run("PHY int fe1"), fmt("Port fe1 (intermediate PHY addr 0x%02x):\n\t0x00: ",
                                            soc_phy_addr_int_get(0, 1))));
    EXPECT_EQ(run("PHY bogus", -1),
              "PHY: Error: port list bogus refused: not a port list; nothing changed\n");
    // Too few arguments give -2, and the output is not checked.
    run("PHY raw 1", -2);
    run("PHY", -2);
}

TEST_F(diag_phy, LinkScanAndCableDiagnostics) {
    bringUp(sim::ChipKind::DXP7101, std::nullopt, false);
    // The DXP layer is not up yet, and stopping a scan that never started succeeds silently.
    EXPECT_EQ(run("LINKscan off"), "");  // never started: nothing to stop
    ASSERT_EQ(dxp_init(0), 0);

    EXPECT_EQ(run("LINKscan SwPortBitMap=fe0 HwPortBitMap=fe0", -1),
              "LINKscan: Error: Same port can't use both software and hardware linkscan; nothing "
              "changed\n");
    // fe0-fe3 are bits 0 to 3 (0xf) and fe4 is bit 4 (0x10), as the status text below shows. fe5
    // is in neither list, so its mode stays 0.
    EXPECT_EQ(run("LINKscan SwPortBitMap=fe0-fe3 HwPortBitMap=fe4 Interval=100000"), "");
    int usec = -1;
    ASSERT_EQ(dxp_linkscan_enable_get(0, &usec), 0);
    EXPECT_EQ(usec, 100000);
    EXPECT_EQ(scanMode(2), 1);
    EXPECT_EQ(scanMode(4), 2);
    EXPECT_EQ(scanMode(5), 0);
    std::string out = run("LINKscan");
    EXPECT_TRUE(has(out,
                    "LINKscan: Linkscan enabled\nLINKscan:   Software polling interval: "
                    "100000 usec\nLINKscan:   Software Port BitMap 0x000000000000000f: "))
        << out;
    EXPECT_TRUE(has(out, "LINKscan:   Hardware Port BitMap 0x0000000000000010: ")) << out;

    // An interval of 0 turns scanning off. The later "LINKscan on" brings the interval back as
    // 250000 usec.
    EXPECT_EQ(run("LINKscan Interval=0"), "");
    ASSERT_EQ(dxp_linkscan_enable_get(0, &usec), 0);
    EXPECT_EQ(usec, 0);
    EXPECT_EQ(run("LINKscan"), "LINKscan: Linkscan disabled\n");
    EXPECT_EQ(run("LINKscan on"), "");
    ASSERT_EQ(dxp_linkscan_enable_get(0, &usec), 0);
    EXPECT_EQ(usec, 250000);
    EXPECT_EQ(run("LINKscan bogus", -1),
              "LINKscan: Error: interval bogus refused: not a number; nothing changed\n");

    // Ports without a cable: every pair open at 0 m; each tested port gets
    // its scan mode back (fe4 hardware, fe5 none).
    out = run("CABLEdiag fe4-fe5");
    EXPECT_TRUE(has(out, "port fe4: cable Open (2 pairs)\n\tpair A Open, length 0 metres\n"))
        << out;
    EXPECT_TRUE(has(out, "port fe5: cable Open (2 pairs)\n")) << out;
    EXPECT_EQ(scanMode(4), 2);
    EXPECT_EQ(scanMode(5), 0);
    run("CABLEdiag", -2);
}

TEST_F(diag_phy, ComboMediaShowSetAndWatch) {
    // Port 25 of this chip and PHY kind is the combo port used throughout the test.
    bringUp(sim::ChipKind::DXP7102A1, sim::PhyKind::GigabitCombo);
    // Only the medium-change register and unregister pair is filled in, giving the watch commands
    // below a path into the common PHY layer. The hooks are cleared again at the end of the test.
    static const dxp_tarn_phy_hooks_t hooks = {
        .common_init = nullptr,
        .medium_change_register = phy_common_medium_change_register,
        .medium_change_unregister = phy_common_medium_change_unregister,
        .reset_register = nullptr,
        .reset_unregister = nullptr,
    };
    dxp_tarn_phy_hooks_register(&hooks);
    const std::string ge = SOC_CONTROL(0)->port_name[25];
    std::string out = run("COMBO " + ge);
    EXPECT_TRUE(has(out, "Port " + ge + ":\n" + ge + ":\tCopper medium (active)\n")) << out;
    EXPECT_TRUE(has(out, ge + ":\tFiber medium\n")) << out;

    // The fibre runs at 1000 (or 100 on a 100BASE-FX fibre): 10 is refused
    // and nothing is kept.
    EXPECT_EQ(run("COMBO " + ge + " fiber Force_Speed=10", -1),
              "COMBO: port " + ge + ": Error setting medium config: Invalid configuration\n");
    EXPECT_EQ(run("COMBO " + ge + " fiber Force_Speed=0 Autoneg_Advert=1000,pause"), "");
    dxp_phy_config_t fiber{}, copper{};
    ASSERT_EQ(dxp_port_medium_config_get(0, 25, 2, &fiber), 0);
    ASSERT_EQ(dxp_port_medium_config_get(0, 25, 1, &copper), 0);
    EXPECT_EQ(fiber.force_speed, 0);
    // Changing fiber did not touch copper's forced speed.
    EXPECT_NE(copper.force_speed, 0);
    // "f" is accepted for fiber, and only the fiber medium is shown.
    out = run("COMBO " + ge + " f");
    EXPECT_FALSE(has(out, "Copper")) << out;
    EXPECT_TRUE(has(out, "force_speed=0 ")) << out;
    EXPECT_EQ(run("COMBO " + ge + " fiber Bogus=1", -1),
              "COMBO: Error: Unknown option: Bogus=1; nothing changed\n");
    // The line holds two bad words, and the reported error names Force_Duplex=x. The copper case
    // that follows gets a negative Force_Speed refused on its own.
    EXPECT_EQ(run("COMBO " + ge + " fiber Force_Speed=-1 Force_Duplex=x", -1),
              "COMBO: Error: Force_Duplex=x refused: not a yes/no word (Yes, No, True, False, On, "
              "Off); nothing changed\n");
    EXPECT_EQ(run("COMBO " + ge + " copper Autoneg_Enable=0 Force_Speed=-1", -1),
              "COMBO: Error: Force_Speed=-1 refused: negative, not a speed in Mb/s; nothing "
              "changed\n");
    EXPECT_EQ(run("COMBO " + ge + " sideways", -1),
              "COMBO: Error: sideways refused: not one of copper, fiber, watch; nothing changed\n");

    EXPECT_EQ(run("COMBO " + ge + " watch"),
              "Port " + ge + ": Medium status change watch is OFF.\n");
    // The first "watch on" registers the watch. The second only reports ON, and the count of 1
    // after one notification shows the watch was not registered twice.
    run("COMBO " + ge + " watch on");
    EXPECT_EQ(run("COMBO " + ge + " watch on"), "Port " + ge + ": Medium change watch is ON\n");
    EXPECT_EQ(run("COMBO " + ge + " w"),
              "Port " + ge + ": Medium status change watch is  ON. Medim changed 0 times\n");
    // Registered once: one change counts once.
    {
        diag_test::ConsoleCapture cap;
        // The notification is raised directly, as a switch to medium 2, and its message goes
        // straight to the console capture.
        phy_common_medium_change_notify(0, 25, 2);
        EXPECT_EQ(cap.take(), "Unit 0: " + ge + ": Active medium switched to Fiber\n");
    }
    EXPECT_EQ(run("COMBO " + ge + " w"),
              "Port " + ge + ": Medium status change watch is  ON. Medim changed 1 times\n");
    EXPECT_EQ(run("COMBO " + ge + " watch off"), "Port " + ge + ": Medium change watch is OFF\n");
    dxp_tarn_phy_hooks_register(nullptr);
}

// The mode words are pinned as raw numbers, read back through dxp_auth_mode_get per port.
TEST_F(diag_phy, AuthModesReachThePorts) {
    bringUp();
    auto mode = [](int port) {
        uint32_t m = 0;
        EXPECT_EQ(dxp_auth_mode_get(0, port, &m), 0);
        return m;
    };
    // With no options, "Auth block" only prints the current settings, and port 0 keeps its
    // starting mode 1.
    EXPECT_TRUE(has(run("Auth block"), "Current settings:\n"));
    EXPECT_EQ(mode(0), 1u);

    std::string out = run("Auth block PortBitMap=fe0-fe3 IngressOnly=true");
    EXPECT_TRUE(has(out, "port fe0 blocked in ingress direction(s).\n")) << out;
    for (int port = 0; port < 4; port++)
        EXPECT_EQ(mode(port), 10u);
    EXPECT_TRUE(has(run("Auth show"), "port fe0 is unauthorized for ingress direction(s).\n"));
    // The bitmap is kept for the next command.
    EXPECT_EQ(run("Auth unblock").substr(0, 16), "Current settings");
    // A bare unblock only printed settings, so fe3 stays blocked. The enable that follows names no
    // PortBitMap yet changes fe0-fe3, the bitmap kept from the block line.
    EXPECT_EQ(mode(3), 10u);
    run("Auth enable LearnEnable=true");
    for (int port = 0; port < 4; port++)
        EXPECT_EQ(mode(port), 0x10024u);
    run("Auth unblock PortBitMap=fe0-fe3");
    for (int port = 0; port < 4; port++)
        EXPECT_EQ(mode(port), 1u);

    // AuthNum is allowed from 0 to 4. The whole line is refused, so fe1 stays at 1 even though its
    // PortBitMap was valid.
    EXPECT_EQ(run("Auth enable AuthNum=5 PortBitMap=fe1", -1),
              "Auth: Error: AuthNum=5 refused: out of range (0 to 4); nothing changed\n");
    EXPECT_EQ(mode(1), 1u);
    out = run("Auth enable PortBitMap=fe1 AuthNum=3 SaNum=4 LearnEnable=true");
    // The whole output is exactly these two lines.
    EXPECT_EQ(out, "sanum 4\nport fe1 authorization enabled.\n");
    EXPECT_EQ(mode(1), 0x80024u);
    EXPECT_TRUE(has(run("Auth mac show"), "port fe1 is authorized with condition(s) L2LEAERN \n"));
    run("Auth disable PortBitMap=fe1");
    // Disable leaves 18, which differs from the 1 that unblock gave.
    EXPECT_EQ(mode(1), 18u);
    EXPECT_TRUE(has(run("Auth enable Bogus=1", -1),
                    "Auth: Error: Unknown option: Bogus=1; nothing changed\n"));
    // An unknown subcommand, and mac with nothing after it, both return -1. The output is not
    // checked.
    run("Auth sideways", -1);
    run("Auth mac", -1);
}

TEST_F(diag_phy, CosQueuesSchedulingAndMapReachTheChip) {
    bringUp();
    EXPECT_EQ(run("COS map Pri=3 Queue=2"), "");
    int queue = -1;
    ASSERT_EQ(dxp_cosq_mapping_get(0, 3, &queue), 0);
    EXPECT_EQ(queue, 2);
    // The queue offered by default is that of the previous priority.
    ASSERT_EQ(dxp_cosq_mapping_set(0, 5, 0), 0);
    EXPECT_EQ(run("COS map Pri=5"), "");
    ASSERT_EQ(dxp_cosq_mapping_get(0, 5, &queue), 0);
    EXPECT_EQ(queue, 2);
    EXPECT_EQ(run("COS map Queue=1"), "");
    ASSERT_EQ(dxp_cosq_mapping_get(0, 5, &queue), 0);
    EXPECT_EQ(queue, 1);

    EXPECT_EQ(run("COS weight W0=1 W1=2 W2=3 W3=4"), "");
    // weights has room for 8 entries, while the commands here set four.
    int mode = 0, weights[8] = {}, delay = 0;
    ASSERT_EQ(dxp_cosq_sched_get(0, &mode, weights, &delay), 0);
    // Mode 3 is what "COS show" prints as weighted round-robin.
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(weights[2], 3);
    std::string out = run("COS show");
    EXPECT_TRUE(has(out, "  Schedule mode: weighted round-robin\n")) << out;
    EXPECT_TRUE(has(out, "    COSQ 2 = 3 packets\n    COSQ 3 = 4 packets\n")) << out;
    EXPECT_TRUE(has(out, "    PRIO 5 ==> COSQ 1\n")) << out;
    // A refused weight changes none of them.
    EXPECT_TRUE(has(run("COS weight W0=7 W1=0", -1), "COS: Error: weights 7,0,3,4 refused: "));
    ASSERT_EQ(dxp_cosq_sched_get(0, &mode, weights, &delay), 0);
    EXPECT_EQ(weights[0], 1);
    EXPECT_EQ(weights[1], 2);

    EXPECT_EQ(run("COS strict"), "");
    ASSERT_EQ(dxp_cosq_sched_get(0, &mode, weights, &delay), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(run("COS config Numcos=2"), "");
    int numq = 0;
    ASSERT_EQ(dxp_cosq_config_get(0, &numq), 0);
    EXPECT_EQ(numq, 2);
    // Even after Numcos=2 the refusal gives the queue range as 0 to 3.
    EXPECT_EQ(run("COS map Queue=9", -1),
              "COS: Error: Queue=9 refused: out of range (0 to 3); nothing changed\n");
    EXPECT_EQ(run("COS map Pri=8 Queue=1", -1),
              "COS: Error: Pri=8 refused: out of range (0 to 7); nothing changed\n");
    EXPECT_EQ(run("COS config Numcos=0", -1),
              "COS: Error: Numcos=0 refused: out of range (1 to 4); nothing changed\n");
    // Extra words after clear, and an unknown subcommand, both return -1.
    run("COS clear extra", -1);
    run("COS bogus", -1);
}

}  // namespace
