// The monitor's switching-feature commands over the chip model: what they
// set is checked in the chip's tables and in where injected frames go.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag_shell.h"
#include "diag_unit_fixture.h"
#include "dxp.h"
#include "dxp_tarn.h"
#include "port_reserve.h"
#include "sim/board.h"

namespace {

class diag_switch : public diag_test::MonitorUnitTest {
  protected:
    // The base SetUp runs first so the board exists. The dispatch is registered before dxp_init.
    // The print capture is then cleared so setup output is not seen by the first check.
    void SetUp() override {
        MonitorUnitTest::SetUp();
        ASSERT_EQ(dxp_dispatch_register(&dxp_tarn_dispatch), 0);
        ASSERT_EQ(dxp_init(0), 0);
        soc_test::PrintCapture::get().clear();
    }
    // Ports fe1-fe4 up and forwarding.
    void linksUp() {
        // The whole register is written, not ORed as in the show tests.
        board->chip().poke("SWMODE", 0, 0x03);  // forwarding on, as the chip reset init leaves it
        dxp_pbmp_t up{};
        // Each of ports 1 to 4 is linked in the model, enabled in the driver and added to one
        // bitmap. A single linkscan update then reports all four.
        for (int p = 1; p <= 4; p++) {
            board->port(p).linkUp();
            ASSERT_EQ(dxp_port_enable_set(0, p, 1), 0);
            dxp_pbmp_port_add(&up, p);
        }
        ASSERT_EQ(dxp_linkscan_update(0, up), 0);
    }
    // How many frames each of fe2-fe4 sent for a broadcast arriving on fe1.
    std::vector<size_t> flood() {
        // Counts are read before and after, so frames sent by earlier steps do not count. Draining
        // the fabric delivers the injected frame before the counts are read. The result is in port
        // order fe2, fe3, fe4, which is why the index is p - 2.
        std::vector<size_t> before;
        for (int p = 2; p <= 4; p++)
            before.push_back(board->port(p).sent().size());
        board->port(1).inject(sim::FrameBuilder().src(0x00102030405aull).build());
        board->fabric().drain();
        std::vector<size_t> got;
        for (int p = 2; p <= 4; p++)
            got.push_back(board->port(p).sent().size() - before[p - 2]);
        return got;
    }
    // Looks in the model's table directly, not through the driver, so the tests see what the chip
    // holds. An empty result means there is no entry for that MAC and VLAN.
    std::optional<sim::TableEngine::L2Hit> l2(uint64_t mac, uint16_t vid) {
        return board->chip().tables().lookup(mac, vid);
    }
};

TEST_F(diag_switch, AgeAndBpduSlots) {
    EXPECT_EQ(run("AGE 0"), "Set age timer to 0. (disabled)\n");
    EXPECT_EQ(run("AGE"), "Current age timer is 0.\n");
    EXPECT_EQ(run("AGE 300"), "Set age timer to 300. \n");
    // A word that is no count of seconds, or one past what the timer holds
    // (4294967296 would wrap to 0), is refused by its value.
    EXPECT_EQ(run("AGE 3x", -1),
              "AGE: Error: age time 3x refused: not a number; nothing changed\n");
    // Below zero, one past 32 bits, and above the 1048575 limit: each gives the same message
    // naming that range.
    for (const char *word : {"-5", "4294967296", "999999999"})
        EXPECT_EQ(run(std::string("AGE ") + word, -1),
                  std::string("AGE: Error: age time ") + word +
                      " refused: out of range (0 to 1048575); nothing changed\n");
    EXPECT_EQ(run("AGE"), "Current age timer is 300.\n");

    // The slot count comes from the driver. Index=slots is one past the last slot, so the message
    // range is 0 to slots-1.
    const int slots = dxp_l2_bpdu_count(0);
    ASSERT_GT(slots, 0);
    EXPECT_EQ(run("BPDU add Index=" + std::to_string(slots), -1),
              "BPDU: Error: Index=" + std::to_string(slots) + " refused: out of range (0 to " +
                  std::to_string(slots - 1) + "); nothing changed\n");
    EXPECT_EQ(run("BPDU add Index=0 MACaddress=01:80:c2:00:00:05"), "");
    EXPECT_TRUE(has(run("BPDU show"), "\tBPDU 0: 01:80:c2:00:00:05\n")) << run("BPDU show");
    EXPECT_EQ(run("BPDU del Index=0"), "");
    // mac starts nonzero, so the check below proves the get cleared the slot and did not just
    // leave the buffer as it was.
    dxp_mac_t mac = {1};
    ASSERT_EQ(dxp_l2_bpdu_get(0, 0, mac), 0);
    EXPECT_EQ(mac[0] | mac[5], 0);
    EXPECT_TRUE(has(run("BPDU", -2), "Usage (BPDU)"));
    EXPECT_EQ(
        run("BPDU sideways", -1),
        "BPDU: Error: sideways refused: not a subcommand (add, del, show); nothing changed\n");
    EXPECT_TRUE(has(run("BPDU show extra", -1), "extra refused: more words than BPDU takes"));
}

TEST_F(diag_switch, L2AddressesReachTheChipTable) {
    // One MAC is given for three ports. Each port gets the next address in turn: aa:01 on fe1,
    // aa:02 on fe2, aa:03 on fe3. The printed line is the last one added.
    std::string out = run("L2 add PortBitMap=fe1-fe3 MACaddress=00:00:00:00:aa:01 STatic=true");
    EXPECT_TRUE(has(out, "ADD: mac=00:00:00:00:aa:03 vlan=1 ")) << out;
    for (int i = 1; i <= 3; i++) {
        auto hit = l2(0xaa00 + i, 1);
        ASSERT_TRUE(hit) << i;
        EXPECT_EQ(hit->port, i);
        EXPECT_TRUE(hit->is_static);
    }
    // The next add goes on after the last address added.
    run("L2 add PortBitMap=fe4");
    ASSERT_TRUE(l2(0xaa04, 1));
    EXPECT_EQ(l2(0xaa04, 1)->port, 4);
    // Filtering by port lists only fe2's entry.
    out = run("L2 show PortBitMap=fe2");
    EXPECT_TRUE(has(out, "mac=00:00:00:00:aa:02 vlan=1")) << out;
    EXPECT_FALSE(has(out, "aa:03")) << out;
    // The chip keeps an L2 shadow (the table search is its thread's): the
    // dump prints the shadow's entries.
    out = run("L2 dump");
    EXPECT_TRUE(has(out, "\nMac = 00-00-00-00-aa-04 VLAN ID = 1, Port = 4")) << out;

    // Count=2 removes aa:01 and then aa:02; the line shown is the second delete.
    out = run("L2 del MACaddress=00:00:00:00:aa:01 Count=2");
    EXPECT_TRUE(has(out, "DEL: mac=00:00:00:00:aa:02")) << out;
    EXPECT_FALSE(l2(0xaa01, 1));
    EXPECT_FALSE(l2(0xaa02, 1));
    // The address is already gone, so the driver reports an error.
    EXPECT_TRUE(has(run("L2 del MACaddress=00:00:00:00:aa:01", -1), "L2: ERROR: "));

    EXPECT_EQ(run("L2 clear Module=1", -1),
              "L2: Error: Module=1 refused: a module is cleared with its Port=; nothing changed\n");
    EXPECT_EQ(run("L2 clear Module=1 Vlanid=1", -1),
              "L2: Error: selection Module+Vlanid refused: no clear selects by these together; "
              "nothing changed\n");
    EXPECT_TRUE(
        has(run("L2 clear Vlanid=1 Static=false"), "L2: Deleting non-static addresses by VLAN\n"));
    EXPECT_TRUE(l2(0xaa03, 1));  // static entries stay
    // Without Static= the clear takes static entries too, but only on fe3. fe4's aa:04 stays.
    EXPECT_EQ(run("L2 clear Vlanid=1 Port=fe3"),
              "L2: Deleting static and non-static addresses by VLAN and port\n");
    EXPECT_FALSE(l2(0xaa03, 1));
    EXPECT_TRUE(l2(0xaa04, 1));

    EXPECT_EQ(run("L2 add PortBitMap=none", -1),
              "L2: Error: PortBitMap=none refused: no port to add the address on; nothing "
              "changed\n");
    EXPECT_TRUE(has(run("L2 add Bogus=1", -1), "Unknown option: Bogus=1"));
}

TEST_F(diag_switch, L2ClearTakesEveryLearnedAddressOfThePort) {
    linksUp();
    // The two bases keep the fe2 and fe3 addresses apart. A static address on fe2 is added so the
    // test can show that a non-static clear keeps it.
    constexpr uint64_t kOnFe2 = 0x020000100000ull, kOnFe3 = 0x020000200000ull;
    constexpr int kLearned = 3000;
    run("L2 add PortBitMap=fe2 MACaddress=00:00:00:00:dd:01 STatic=true");
    for (int i = 0; i < 100; i++)
        board->port(3).inject(sim::FrameBuilder().src(kOnFe3 + i).build());
    for (int i = 0; i < kLearned; i++)
        board->port(2).inject(sim::FrameBuilder().src(kOnFe2 + i).build());
    int on_fe2 = 0;
    for (int i = 0; i < kLearned; i++)
        on_fe2 += l2(kOnFe2 + i, 1) ? 1 : 0;
    ASSERT_GT(on_fe2, 2000);  // some share a slot with an earlier one

    // Every learned fe2 address is gone, including any outside the first part of the table. fe2's
    // static entry and all of fe3's learned entries stay.
    EXPECT_EQ(run("L2 clear Port=fe2 Static=false"),
              "L2: Deleting non-static addresses by port, local module ID\n");
    for (int i = 0; i < kLearned; i++)
        ASSERT_FALSE(l2(kOnFe2 + i, 1)) << i;
    EXPECT_TRUE(l2(0xdd01, 1));
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(l2(kOnFe3 + i, 1)) << i;
    // A frame to a cleared address floods again.
    board->fabric().drain();
    const size_t to4 = board->port(4).sent().size();
    // The destination was learned on fe2 and then cleared, so the chip no longer knows it and
    // floods, and fe4 gets one copy.
    board->port(1).inject(sim::FrameBuilder().src(0x00102030405aull).dst(kOnFe2 + 7).build());
    board->fabric().drain();
    EXPECT_EQ(board->port(4).sent().size(), to4 + 1);

    // The VLAN-wide non-static clear now removes fe3's learned addresses, while the static one
    // still survives.
    EXPECT_TRUE(
        has(run("L2 clear Vlanid=1 Static=false"), "L2: Deleting non-static addresses by VLAN\n"));
    for (int i = 0; i < 100; i++)
        ASSERT_FALSE(l2(kOnFe3 + i, 1)) << i;
    EXPECT_TRUE(l2(0xdd01, 1));
}

TEST_F(diag_switch, L2ConflictShowsTheEntryInTheKeysSlot) {
    linksUp();
    constexpr uint64_t kLearned = 0x020000300000ull;
    // Addresses are learned per VLAN once the table is searched by key.
    run("L2 add PortBitMap=fe3 MACaddress=00:00:00:00:ee:01 STatic=true");
    for (int i = 0; i < 3000; i++)
        board->port(2).inject(sim::FrameBuilder().src(kLearned + i).build());
    // The key itself when stored.
    EXPECT_TRUE(has(run("L2 conflict MACaddress=00:00:00:00:ee:01 Vlanid=1"),
                    "conflict: mac=00:00:00:00:ee:01 vlan=1 modid=0 port=3/fe3 Static"));
    // A new key whose slot holds a learned address shows that address.
    int found = 0;
    // Tries up to 199 new keys of the form 02:00:00:40:hi:lo, for example i = 258 gives
    // 02:00:00:40:01:02. Empty output means the key's slot holds nothing. The loop stops at the
    // first key with output, so found can only be 0 or 1, and the check below asks that at least
    // one key hit a learned fe2 address.
    for (int i = 1; i < 200 && found == 0; i++) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:00:00:40:%02x:%02x", i >> 8, i & 0xff);
        const std::string out = run(std::string("L2 conflict MACaddress=") + mac + " Vlanid=1");
        if (out.empty()) continue;
        found++;
        EXPECT_TRUE(has(out, "conflict: mac=02:00:00:30:")) << out;
        EXPECT_TRUE(has(out, "port=2/fe2")) << out;
    }
    EXPECT_EQ(found, 1);
}

TEST_F(diag_switch, ARefusedLearningModeChangesNothing) {
    uint32_t before = 0, after = 0;
    ASSERT_EQ(dxp_port_learn_get(0, 1, &before), 0);
    // Learning to the CPU only is not a mode this chip has.
    EXPECT_TRUE(has(run("PORT fe1 LeaRN=6", -1), "Error")) << run("PORT fe1 LeaRN=6", -1);
    ASSERT_EQ(dxp_port_learn_get(0, 1, &after), 0);
    // The refused mode left the port's learning mode as it was.
    EXPECT_EQ(after, before);
    EXPECT_EQ(run("PORT fe1 LeaRN=4"), "");
    ASSERT_EQ(dxp_port_learn_get(0, 1, &after), 0);
    EXPECT_EQ(after, 4u);
    // The whole record, as PORT fe1 = offers it, carries the mode too.
    dxp_port_info info{};
    ASSERT_EQ(dxp_port_info_get(0, 1, &info), 0);
    EXPECT_EQ(info.learn, 4u);
}

TEST_F(diag_switch, OutOfRangeValuesAreRefused) {
    // VLAN 9999 does not fit the entry's 12 bits: no entry for another VLAN.
    EXPECT_EQ(run("L2 add PortBitMap=fe1 MACaddress=00:00:00:00:ab:01 Vlanid=0x270f", -1),
              "L2: Error: Vlanid=0x270f refused: out of range (1 to 4094); nothing changed\n");
    // 9999 is 0x270f, whose low 12 bits are 0x70f. No entry may appear there.
    EXPECT_FALSE(l2(0xab01, 0x70f));
    // Nor past 16 bits, where it would be VLAN 1; the refused line keeps
    // none of its values for the next one.
    EXPECT_EQ(run("L2 add PortBitMap=fe1 MACaddress=00:00:00:00:ab:02 Vlanid=65537", -1),
              "L2: Error: Vlanid=65537 refused: out of range (1 to 4094); nothing changed\n");
    // 65537 keeps 1 in its low 16 bits, so VLAN 1 must stay empty of ab:02.
    EXPECT_FALSE(l2(0xab02, 1));
    // The next add gives no Vlanid and lands in VLAN 1 at ab:03. This shows the refused line did
    // not leave its VLAN or address behind.
    EXPECT_FALSE(has(run("L2 add PortBitMap=fe1 MACaddress=00:00:00:00:ab:03"), "ERROR"));
    EXPECT_TRUE(l2(0xab03, 1));
    // Nor in a VLAN the tag reserves, or one that does not exist, as the
    // static address page refuses them.
    EXPECT_TRUE(has(run("L2 add PortBitMap=fe1 MACaddress=00:00:00:00:ab:04 Vlanid=4095", -1),
                    "Vlanid=4095 refused: out of range (1 to 4094)"));
    // 77 is in range but was never created, so a different refusal is given.
    EXPECT_EQ(run("L2 add PortBitMap=fe1 MACaddress=00:00:00:00:ab:04 Vlanid=77", -1),
              "L2: Error: Vlanid=77 refused: no such VLAN (VLAN create makes one); nothing "
              "changed\n");
    EXPECT_FALSE(l2(0xab04, 77));
    EXPECT_TRUE(has(run("MCAST join MACaddress=01:00:5e:00:00:09 Vlanid=4095 PortBitMap=fe1", -1),
                    "Vlanid=4095 refused: out of range (1 to 4094)"));
    // The VLAN commands name the number typed, with the ids they take.
    EXPECT_EQ(run("VLAN create 99999999999", -1),
              "VLAN: Error: VLAN ID 99999999999 refused: out of range (1 to 4094); nothing "
              "changed\n");
    for (const char *line : {"VLAN destroy 65537", "PVlan set fe1 65537", "STG add 1 65537"})
        EXPECT_TRUE(has(run(line, -1), "VLAN ID 65537 refused: out of range (1 to 4094)")) << line;
    EXPECT_TRUE(has(run("PVlan set fe1 4095", -1), "VLAN ID 4095 refused: out of range"));
    // L2 clear accepts 0 to 4095, a wider range than add's 1 to 4094.
    EXPECT_TRUE(
        has(run("L2 clear Vlanid=4096", -1), "Vlanid=4096 refused: out of range (0 to 4095)"));
    EXPECT_TRUE(has(run("VLAN create 10 extra", -1), "Unknown option: extra; nothing changed"));
    EXPECT_TRUE(has(run("PORT fe1 SPeed=99", -1), "PORT: Error: SPeed=99 refused: not a speed"));
    // A fast-Ethernet port cannot run 1000 Mb/s.
    EXPECT_EQ(run("PORT fe7 SPeed=1000", -1),
              "PORT: Error: SPeed=1000 refused: port fe7 cannot run it; nothing changed\n");
    // Nor advertise none of its speeds; a priority past 7 is named too.
    EXPECT_EQ(run("PORT ge0 AutoNeg=on SPeed=100", -1),
              "PORT: Error: Port ge0 runs no speed that SPeed=100 would advertise; nothing "
              "changed\n");
    // The two ports are named together as the range fe7-fe8.
    EXPECT_EQ(
        run("PORT fe7,fe8 PRIOrity=8", -1),
        "PORT: Error: PRIOrity=8 refused for fe7-fe8: out of range (0 to 7); nothing changed\n");
    // Called directly, the driver also refuses 1000 on fe7 with autonegotiation off, and the speed
    // stays as read before.
    ASSERT_EQ(dxp_port_autoneg_set(0, 7, 0), 0);
    int speed = 0;
    ASSERT_EQ(dxp_port_speed_get(0, 7, &speed), 0);
    EXPECT_EQ(dxp_port_speed_set(0, 7, 1000), DXP_E_PARAM);
    int after = 0;
    ASSERT_EQ(dxp_port_speed_get(0, 7, &after), 0);
    EXPECT_EQ(after, speed);
    EXPECT_EQ(run("PORT fe7 SPeed=10"), "");
    ASSERT_EQ(dxp_port_speed_get(0, 7, &after), 0);
    EXPECT_EQ(after, 10);
}

TEST_F(diag_switch, ADownPortShowsTheSpeedItIsForcedTo) {
    // fe5 is never linked in this test, so the forced speed and duplex are what is shown.
    EXPECT_EQ(run("PORT fe5 AutoNeg=off SPeed=100 FullDuplex=true"), "");
    int speed = 0, duplex = 0;
    ASSERT_EQ(dxp_port_speed_get(0, 5, &speed), 0);
    ASSERT_EQ(dxp_port_duplex_get(0, 5, &duplex), 0);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(duplex, 1);
    EXPECT_TRUE(has(run("PORT fe5"), "fe5 LS(SW) Forced(100MFD) ")) << run("PORT fe5");
    EXPECT_TRUE(has(run("ps fe5"), " fe5   En down   100M FD ")) << run("ps fe5");
}

TEST_F(diag_switch, L2WatchReportsInsertions) {
    EXPECT_EQ(run("L2 watch"), "L2 watch is not running.\n");
    EXPECT_TRUE(
        has(run("L2 watch sideways", -1), "sideways refused: not a subcommand (start, stop)"));
    // The extra word refuses the whole line, so watch stays off, as the next check confirms.
    EXPECT_TRUE(has(run("L2 watch start stop", -1), "stop refused: more words than L2 takes"));
    EXPECT_EQ(run("L2 watch"), "L2 watch is not running.\n");
    run("L2 watch start");
    EXPECT_EQ(run("L2 watch"), "L2 watch is running.\n");
    std::string out = run("L2 add PortBitMap=fe5 MACaddress=00:00:00:00:bb:01");
    EXPECT_TRUE(has(out, "L2 ADD: mac=00:00:00:00:bb:01 vlan=1 ")) << out;
    run("L2 watch stop");
    // After stop, an add prints no watch line.
    out = run("L2 add PortBitMap=fe5");
    EXPECT_FALSE(has(out, "L2 ADD")) << out;
}

TEST_F(diag_switch, MulticastGroupsForwardToTheirPorts) {
    constexpr uint64_t kGroup = 0x01005e000001ull;
    EXPECT_EQ(run("MCAST add MACaddress=01:00:5e:00:00:01 Vlanid=1 PortBitMap=fe1,fe2"), "");
    auto hit = l2(kGroup, 1);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->group);
    // Mask 0x1e keeps the bits of fe1 to fe4. fe1 and fe2 give 0x2|0x4 = 0x6. Joining fe3 adds 0x8
    // for 0xe, and leaving fe1 leaves 0xc.
    EXPECT_EQ(hit->pbmp & 0x1e, 0x6u);
    // join and leave name no MAC or VLAN here, yet they act on the group just added.
    EXPECT_TRUE(has(run("MCAST join PortBitMap=fe3"), "port fe3 ")) << run("MCAST join");
    EXPECT_EQ(l2(kGroup, 1)->pbmp & 0x1e, 0xeu);
    EXPECT_TRUE(has(run("MCAST leave PortBitMap=fe1"), "port fe1 ")) << run("MCAST leave");
    EXPECT_EQ(l2(kGroup, 1)->pbmp & 0x1e, 0xcu);
    EXPECT_EQ(run("MCAST delete MACaddress=01:00:5e:00:00:01 Vlanid=1"), "");
    EXPECT_FALSE(l2(kGroup, 1));
    EXPECT_TRUE(has(run("MCAST remove", -1), "remove refused: not a subcommand (add, delete"));
    EXPECT_TRUE(has(run("MCAST delete MACaddress=01:00:5e:00:00:01", -1),
                    "MCAST: Error: Vlanid (none) refused: missing; nothing changed"));
    // An index of its own for this add only; the next add takes the plain way again.
    EXPECT_EQ(run("MCAST add MACaddress=01:00:5e:00:00:02 Vlanid=1 PortBitMap=fe4 Index=5"), "");
    EXPECT_EQ(run("MCAST add MACaddress=01:00:5e:00:00:03 Vlanid=1 PortBitMap=fe4"), "");
    EXPECT_TRUE(l2(0x01005e000002ull, 1));
    EXPECT_TRUE(l2(0x01005e000003ull, 1));
}

// A self-test gives its ports' memberships, default VLANs and group states
// back: the monitor may not change them under it, and other ports stay free.
TEST_F(diag_switch, APortUnderSelfTestKeepsItsVlansAndGroupStates) {
    EXPECT_EQ(run("VLAN create 10 PortBitMap=fe1-fe3"), "");
    dxp_pbmp_t held{};
    dxp_pbmp_port_add(&held, 2);
    // fe2 is held under the name Snake, which each refusal below repeats.
    ASSERT_EQ(port_reserve(0, held, "Snake"), 0);
    EXPECT_EQ(run("VLAN add 10 PortBitMap=fe2", -1),
              "VLAN: Error: port fe2 refused: port under self-test (Snake); nothing changed\n");
    EXPECT_EQ(run("VLAN remove 10 PortBitMap=fe1,fe2", -1),
              "VLAN: Error: port fe2 refused: port under self-test (Snake); nothing changed\n");
    EXPECT_EQ(run("VLAN create 11 PortBitMap=fe2", -1),
              "VLAN: Error: port fe2 refused: port under self-test (Snake); nothing changed\n");
    // Destroying VLAN 10 would drop fe2's membership, so it is refused too.
    EXPECT_EQ(run("VLAN destroy 10", -1),
              "VLAN: Error: port fe2 refused: port under self-test (Snake); nothing changed\n");
    EXPECT_EQ(run("PVlan set fe2 10", -1),
              "PVlan: Error: port fe2 refused: port under self-test (Snake); nothing changed\n");
    EXPECT_EQ(run("STG stp 1 fe2 block", -1),
              "STG: Error: port fe2 refused: port under self-test (Snake); nothing changed\n");
    // 0xe is fe1 to fe3, unchanged by the refused lines. VLAN 11 was never created.
    EXPECT_EQ(run("VLAN show 10"),
              "ID      Ports       Untagged  \n10      0x000000000000000e  0x0000000000000000\n");
    EXPECT_EQ(run("VLAN show 11"), "ID      Ports       Untagged  \n");
    // Other ports change as before, a VLAN of their own included.
    EXPECT_EQ(run("VLAN create 12 PortBitMap=fe4"), "");
    EXPECT_EQ(run("VLAN remove 10 PortBitMap=fe1"), "");
    // Once released, fe2 can be removed, leaving only fe3 (0x8).
    port_reserve_release(0, held);
    EXPECT_EQ(run("VLAN remove 10 PortBitMap=fe2"), "");
    EXPECT_EQ(run("VLAN show 10"),
              "ID      Ports       Untagged  \n10      0x0000000000000008  0x0000000000000000\n");
}

TEST_F(diag_switch, VlansDecideWhereFramesGo) {
    linksUp();
    EXPECT_EQ(run("VLAN create 10 PortBitMap=fe1-fe3 UntagBitMap=fe2"), "");
    // Members 0xe are fe1 to fe3; untagged 0x4 is fe2 alone.
    EXPECT_EQ(run("VLAN show 10"),
              "ID      Ports       Untagged  \n10      0x000000000000000e  0x0000000000000004\n");
    EXPECT_EQ(run("VLAN show 99"), "ID      Ports       Untagged  \n");
    // With a list, fe1 is set and fe4 is skipped with a note, and the status is 0. With fe4 alone
    // the same case is a refusal.
    EXPECT_EQ(run("PVlan set fe1,fe4 10"),
              "PVlan: port fe4 left as it was: no member of VLAN 10 (VLAN add puts ports "
              "in)\n");
    EXPECT_EQ(run("PVlan set fe4 10", -1),
              "PVlan: Error: port list fe4 refused: no member of VLAN 10 (VLAN add puts ports "
              "in); nothing changed\n");
    EXPECT_EQ(run("PVlan show fe1,fe4"),
              "Port fe1 default VLAN is 10\nPort fe4 default VLAN is 1\n");

    // fe1's default VLAN is now 10. The broadcast leaves fe2 untagged and fe3 tagged with VLAN 10,
    // and fe4 gets nothing because it is not a member.
    board->port(1).inject(sim::FrameBuilder().src(0x00102030405aull).build());
    board->fabric().drain();
    auto to2 = board->port(2).sent(), to3 = board->port(3).sent();
    ASSERT_EQ(to2.size(), 1u);
    EXPECT_FALSE(to2[0].tagged);
    ASSERT_EQ(to3.size(), 1u);
    EXPECT_EQ(to3[0].vid, 10);
    EXPECT_TRUE(board->port(4).sent().empty());

    EXPECT_EQ(run("VLAN remove 10 PortBitMap=fe3"), "");
    dxp_pbmp_t members{}, untagged{};
    ASSERT_EQ(dxp_vlan_port_get(0, 10, &members, &untagged), 0);
    // After removing fe3, the members are 0x6, which is fe1 and fe2.
    EXPECT_EQ(members.w[0], 0x6u);
    EXPECT_TRUE(has(run("VLAN add 10"), "Current settings:\n\tPortBitMap="));
    EXPECT_EQ(run("VLAN default"), "Default VLAN ID is 1\n");

    EXPECT_EQ(run("PVlan disable fe5"), "");
    EXPECT_EQ(run("PVlan show fe5"), "Port fe5 default VLAN is 4095 (disabled)\n");
    EXPECT_EQ(run("PVlan set fe6 77", -1),
              "PVlan: Error: VLAN ID 77 refused: no such VLAN (VLAN create makes one, with the "
              "ports); nothing changed\n");
    std::string out;

    out = run("VLAN control");
    EXPECT_TRUE(has(out, "dropunknown")) << out;
    EXPECT_TRUE(has(out, "ignorepkttag")) << out;
    EXPECT_TRUE(has(run("VLAN control bogus 1", -1),
                    "VLAN: Error: control bogus refused: not a control (dropunknown, "));
    EXPECT_EQ(run("VLAN create 11 Colour=red", -1),
              "VLAN: Error: Unknown option: Colour=red; nothing changed\n");
    // The refused create left no VLAN 11.
    EXPECT_NE(dxp_vlan_port_get(0, 11, &members, &untagged), 0);
    EXPECT_EQ(run("VLAN create", -1),
              "VLAN: Error: VLAN ID (none) refused: missing; nothing changed\n");
    EXPECT_TRUE(has(run("PVlan set fe1", -1), "VLAN ID (none) refused: missing"));
    EXPECT_TRUE(has(run("PVlan show bogus", -1), "port bitmap bogus refused: not a port list"));
    EXPECT_EQ(run("VLAN destroy 10"), "");
    EXPECT_NE(dxp_vlan_port_get(0, 10, &members, &untagged), 0);
}

TEST_F(diag_switch, SpanningTreeStatesAndTrunksShapeFlooding) {
    linksUp();
    // The VLANs are made through the driver so that STG add has existing VLANs to take.
    for (dxp_vlan_t v : {11, 12, 13, 15})
        ASSERT_EQ(dxp_vlan_create(0, v), 0);
    EXPECT_EQ(run("STG create 2"), "");
    EXPECT_EQ(run("STG add 2 11 12 13 15"), "");
    // 11, 12, 13 and 15 are printed as the ranges 11-13,15.
    EXPECT_EQ(run("STG show 2"), "STG 2: contains 4 VLANs (11-13,15)\n");
    EXPECT_EQ(run("STG remove 2 12 13 15"), "");
    EXPECT_EQ(run("STG show 2"), "STG 2: contains 1 VLAN (11)\n");
    EXPECT_EQ(run("STG clear 2"), "");
    EXPECT_EQ(run("STG show 2"), "STG 2: contains 0 VLANs\n");

    // The default group is read from the driver, not assumed.
    int stg = -1;
    ASSERT_EQ(dxp_stg_default_get(0, &stg), 0);
    const std::string def = std::to_string(stg);
    EXPECT_EQ(run("STG stp " + def + " fe3 Block"), "");
    // Blocking fe3 stops its copy of the flood. fe2 and fe4 still get one each.
    EXPECT_EQ(flood(), (std::vector<size_t>{1, 0, 1}));
    EXPECT_TRUE(has(run("STG stp " + def), "    Block: fe3\n")) << run("STG stp " + def);
    // The single letter f is taken as Forward, and fe3 floods again.
    EXPECT_EQ(run("STG stp " + def + " fe3 f"), "");  // an abbreviation of Forward
    EXPECT_EQ(flood(), (std::vector<size_t>{1, 1, 1}));
    EXPECT_TRUE(
        has(run("STG stp " + def + " fe3 sideways", -1), "state sideways refused: not a state"));
    EXPECT_EQ(run("STG destroy", -1), "STG: Error: STG (none) refused: missing; nothing changed\n");
    EXPECT_TRUE(has(run("STG show 77", -1), "STG: ERROR: ")) << run("STG show 77", -1);

    EXPECT_EQ(run("TRUNK show"), "[no matching trunks defined]\n");
    // The second add to Id=1 adds fe3 and takes Rtag=3, yet the listing still shows rtag 2.
    EXPECT_EQ(run("TRUNK add Id=1 Rtag=2 Pbmp=fe2"), "");
    EXPECT_EQ(run("TRUNK add Id=1 Rtag=3 Pbmp=fe3"), "");
    EXPECT_EQ(run("TRUNK show"), "trunk 1: 2 ports=fe2,fe3 psc/rtag=destmac (2)\n");
    std::vector<size_t> got = flood();
    EXPECT_EQ(got[0] + got[1], 1u);  // one member of the trunk carries the flood
    EXPECT_EQ(got[2], 1u);
    EXPECT_EQ(run("TRUNK remove Id=1 Pbmp=fe2-fe3"), "");
    EXPECT_EQ(run("TRUNK show Id=1"), "[no matching trunks defined]\n");
    EXPECT_EQ(flood(), (std::vector<size_t>{1, 1, 1}));

    // Nine ports are refused, and the get below shows no trunk 2 was made.
    EXPECT_TRUE(has(run("TRUNK add Id=2 Rtag=1 Pbmp=fe1-fe9", -1), "trunk 2 would hold 9 ports"));
    dxp_trunk_add_info t{};
    EXPECT_EQ(dxp_trunk_get(0, 2, &t), DXP_E_NOT_FOUND);
    EXPECT_TRUE(has(run("TRUNK add Id=2 Rtag=1 Pbmp=none", -1), "Pbmp=none refused"));
    EXPECT_EQ(dxp_trunk_get(0, 2, &t), DXP_E_NOT_FOUND);
    EXPECT_TRUE(has(run("TRUNK add Id=0 Rtag=9 Pbmp=fe1-fe2", -1),
                    "Rtag=9 refused: out of range (1 to 6)"));
    EXPECT_EQ(dxp_trunk_get(0, 0, &t), DXP_E_NOT_FOUND);
    EXPECT_EQ(run("TRUNK show"), "[no matching trunks defined]\n");
    EXPECT_EQ(run("TRUNK sideways", -1),
              "TRUNK: Error: sideways refused: not a subcommand (show, add, remove, psc); nothing "
              "changed\n");
    // Each line gives what it needs: nothing of an earlier line stands in.
    EXPECT_EQ(run("TRUNK add Id=0 Rtag=3 Pbmp=fe1,fe2"), "");
    // Each of these lines leaves out something an earlier line gave, and each is refused.
    for (const char *line : {"TRUNK remove Pbmp=fe1", "TRUNK add Id=1 Pbmp=fe1,fe2",
                             "TRUNK add Rtag=2 Pbmp=fe5,fe6", "TRUNK add Id=1 Rtag=1"})
        EXPECT_TRUE(has(run(line, -1), "(none) refused: missing; nothing changed")) << line;
    // fe7 is not in trunk 0, so nothing is removed and trunk 0 still shows fe1,fe2 with rtag 3.
    EXPECT_EQ(run("TRUNK remove Id=0 Pbmp=fe7", -1),
              "TRUNK: Error: port fe7 refused: not a member of trunk 0; nothing changed\n");
    EXPECT_EQ(run("TRUNK show"), "trunk 0: 2 ports=fe1,fe2 psc/rtag=srcdestmac (3)\n");
}

TEST_F(diag_switch, TrunkRefusesAPortAnotherTrunkHolds) {
    EXPECT_EQ(run("TRUNK add Id=0 Rtag=1 Pbmp=fe2-fe3"), "");
    // fe3 already belongs to trunk 0, so a trunk holding it cannot be created.
    EXPECT_TRUE(has(run("TRUNK add Id=1 Rtag=1 Pbmp=fe3-fe4", -1), "Id=1 refused: Entry exists"));
    // Adding a port the trunk already has succeeds but does not count it twice: num_ports stays 2.
    EXPECT_EQ(run("TRUNK add Id=0 Pbmp=fe3"), "");  // its own member
    dxp_trunk_add_info t{};
    ASSERT_EQ(dxp_trunk_get(0, 0, &t), 0);
    EXPECT_EQ(t.num_ports, 2);
    t = {};
    // The status is not checked; t was reset, so 0 ports shows that trunk 1 holds none.
    dxp_trunk_get(0, 1, &t);
    EXPECT_EQ(t.num_ports, 0);
}

// A chip whose unit keeps an L2 shadow: show and dump walk the shadow.
class diag_switch_shadow : public diag_switch {
    // Selects the chip kind the fixture builds for these tests. The test below requires that the
    // unit's arl_table exists for it.
    sim::ChipKind chip() const override { return sim::ChipKind::DXP7102A1; }
};

TEST_F(diag_switch_shadow, ShowAndDumpWalkTheShadow) {
    ASSERT_NE(SOC_CONTROL(0)->arl_table, nullptr);
    run("L2 add PortBitMap=fe1 MACaddress=00:00:00:00:cc:01 STatic=true");
    // With no MAC given, this add takes the next address, cc:02, on fe2.
    run("L2 add PortBitMap=fe2 STatic=false");
    std::string out = run("L2 show PortBitMap=fe1");
    // Filtering by fe1 gives only the static cc:01, followed by a blank line.
    EXPECT_EQ(out, "mac=00:00:00:00:cc:01 vlan=1 modid=0 port=1/fe1 Static\n\n");
    out = run("L2 dump");
    EXPECT_TRUE(has(out,
                    "\nMac = 00-00-00-00-cc-01 VLAN ID = 1, Port = 1, Priority Queue = 0, "
                    "STATIC"))
        << out;
    EXPECT_TRUE(has(out, "\nMac = 00-00-00-00-cc-02 VLAN ID = 1, Port = 2, Priority Queue = 0"))
        << out;
}

}  // namespace
