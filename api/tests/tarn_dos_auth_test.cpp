// Switch controls (DoS entries and trap bits) and Ethernet AV of the family,
// on the chips with the field processor, after a full unit initialisation.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "../../drv/tests/port_fixture.h"
#include "drv_cfp.h"
#include "drv_security.h"
#include "dxp.h"
#include "dxp_tarn.h"
#include "dxp_tarn_auth.h"
#include "dxp_tarn_eav.h"
#include "soc_arl.h"
#include "soc_counter.h"
#include "sim/board.h"
#include "tarn_field_fixture.h"

namespace {

// Builds a driver-level bitmap holding the one port, for the driver services (security_set,
// mac_set) that take a soc_pbmp_t rather than a dxp_pbmp_t.
soc_pbmp_t tarn_test_port(int port) {
    soc_pbmp_t b{};
    soc_pbmp_port_add(&b, port);
    return b;
}

// Fixture for the DoS and trap controls on the field-processor chips. Each test starts from a unit
// brought up by bringUp() and begins with the DoS master switch off.
class tarn_dos_auth : public tarn_test::FieldUnitTest {
  protected:
    void SetUp() override {
        // bringUp() runs only after the port fixture has set up the board it needs.
        PortUnitTest::SetUp();
        bringUp();
    }
    void TearDown() override {
        // Turning the DoS master switch off removes every entry the DoS types installed
        // (OnePortOffRebuildsTheRuleForTheOthers checks this), so the field fixture tears down
        // with no DoS entries left.
        dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 0);
        FieldUnitTest::TearDown();
    }
    // An entry counts as installed exactly when reading its priority succeeds. This needs no
    // knowledge of the entry's contents.
    static bool installed(int entry) {
        int prio = 0;
        return dxp_field_entry_prio_get(0, entry, &prio) == 0;
    }
    // Only entry ids 1 to 64 are probed. An entry with a higher id would go uncounted, so the
    // tests that compare counts rely on the DoS entries staying in that range.
    static int installedCount() {
        int n = 0;
        for (int entry = 1; entry <= 64; entry++)
            n += installed(entry) ? 1 : 0;
        return n;
    }
    // Answers -1 when the call fails, after recording the failure, so a failed read never matches
    // an expected 0 or 1.
    static int portGet(int port, int type) {
        int v = -1;
        EXPECT_EQ(dxp_switch_control_port_get(0, port, type, &v), 0);
        return v;
    }
};

TEST_P(tarn_dos_auth, DosTypesNeedTheMasterSwitchAndFirstFragment) {
    // Before the master switch is on, every DoS type is refused with DXP_E_INIT and installs
    // nothing.
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, 1), DXP_E_INIT);
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
    // With the master switch on, TcpFlags and TcpFrag are still refused until V4FirstFrag is set,
    // and the refusals leave entry 1 free.
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackTcpFlags, 1), DXP_E_INIT);
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackTcpFrag, 1), DXP_E_INIT);
    EXPECT_FALSE(installed(1));
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackIcmp, 1), DXP_E_UNAVAIL);
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchCpuProtocolPrio, 7), DXP_E_UNAVAIL);
    EXPECT_EQ(dxp_switch_control_port_set(0, 53, dxpSwitchDosAttackSipEqualDip, 1), DXP_E_PORT);
    EXPECT_EQ(dxp_switch_control_port_set(0, 5, dxpSwitchIgmpToCPU, 1), DXP_E_UNAVAIL);

    // The set accepts 300, but the get below answers 44.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackMinTcpHdrSize, 300), 0);
    int v = 0;
    ASSERT_EQ(dxp_switch_control_get(0, dxpSwitchDosAttackMinTcpHdrSize, &v), 0);
    EXPECT_EQ(v, 44);
    // The switch-wide set is reflected in the per-port get of port 7.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackV4FirstFrag, 1), 0);
    EXPECT_EQ(portGet(7, dxpSwitchDosAttackV4FirstFrag), 1);
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackTcpFlags, 1), 0);
    EXPECT_EQ(portGet(7, dxpSwitchDosAttackTcpFlags), 1);
    // V4FirstFrag and TcpFlags together occupy entries 1 to 4.
    for (int entry = 1; entry <= 4; entry++)
        EXPECT_TRUE(installed(entry)) << entry;
    uint32_t rate = 0, burst = 0;
    // PingFlood takes entry 5 with a meter of rate 64 and burst 1024, and gives it an RpDrop
    // action. Only the success of the action read is checked.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackPingFlood, 1), 0);
    ASSERT_EQ(dxp_field_meter_get(0, 5, 2, &rate, &burst), 0);
    EXPECT_EQ(rate, 64u);
    EXPECT_EQ(burst, 1024u);
    uint32_t p0 = 0, p1 = 0;
    ASSERT_EQ(dxp_field_action_get(0, 5, dxpFieldActionRpDrop, &p0, &p1), 0);
}

TEST_P(tarn_dos_auth, OnePortOffRebuildsTheRuleForTheOthers) {
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
    // Disabling what was never enabled has nothing to remove.
    EXPECT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackL4Port, 0), 0);
    EXPECT_FALSE(installed(1));
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, 1), 0);
    ASSERT_TRUE(installed(1));
    // On again changes nothing: no second entry.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, 1), 0);
    // A per-port set on a port the global rule already covers adds no entry.
    ASSERT_EQ(dxp_switch_control_port_set(0, 4, dxpSwitchDosAttackSipEqualDip, 1), 0);
    EXPECT_FALSE(installed(2));

    // Clearing one port splits the single rule into several entries, because each installed entry
    // matches a block of source ports.
    ASSERT_EQ(dxp_switch_control_port_set(0, 5, dxpSwitchDosAttackSipEqualDip, 0), 0);
    // The rule rebuilt for the ports that keep it: blocks of source ports.
    EXPECT_GT(installedCount(), 1);
    EXPECT_EQ(portGet(5, dxpSwitchDosAttackSipEqualDip), 0);
    EXPECT_EQ(portGet(4, dxpSwitchDosAttackSipEqualDip), 1);
    // On frames: a Land attack passes on port 5 only.
    board->chip().poke("SWMODE", 0, 0x03);
    for (int p = 3; p <= 6; p++) {
        board->port(p).linkUp();
        ASSERT_EQ(dxp_port_enable_set(0, p, 1), 0);
    }
    dxp_pbmp_t up{};
    for (int p = 3; p <= 6; p++)
        dxp_pbmp_port_add(&up, p);
    ASSERT_EQ(dxp_linkscan_update(0, up), 0);
    // Injects a UDP frame whose source and destination IP are equal (a Land attack) and reports
    // whether it reached the other port. The out port is 6 when injecting on 3, and 3 otherwise.
    const auto land_passes = [&](int port) {
        const int out = port == 3 ? 6 : 3;
        const size_t before = board->port(out).sent().size();
        board->port(port).inject(
            sim::FrameBuilder().src(0x020000000001ull).udp(0x0a000001, 0x0a000001, 9, 9).build());
        return board->port(out).sent().size() > before;
    };
    EXPECT_TRUE(land_passes(5));
    for (int port : {3, 4, 6})
        EXPECT_FALSE(land_passes(port)) << port;
    int v = -1;
    // With any port excluded, the switch-wide get answers 0.
    ASSERT_EQ(dxp_switch_control_get(0, dxpSwitchDosAttackSipEqualDip, &v), 0);
    EXPECT_EQ(v, 0);  // no longer on for the whole switch

    // Back on for port 5: one rule for every port again.
    ASSERT_EQ(dxp_switch_control_port_set(0, 5, dxpSwitchDosAttackSipEqualDip, 1), 0);
    ASSERT_EQ(dxp_switch_control_get(0, dxpSwitchDosAttackSipEqualDip, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(installedCount(), 1);

    ASSERT_EQ(dxp_switch_control_port_set(0, 3, dxpSwitchDosAttackSynFlood, 1), 0);
    EXPECT_EQ(portGet(3, dxpSwitchDosAttackSynFlood), 1);
    EXPECT_EQ(portGet(4, dxpSwitchDosAttackSynFlood), 0);
    // Turning the type off switch-wide also clears the per-port state of every port.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, 0), 0);
    EXPECT_EQ(portGet(4, dxpSwitchDosAttackSipEqualDip), 0);
    // Switching DoS control off removes what is still installed.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 0), 0);
    EXPECT_EQ(installedCount(), 0);
    EXPECT_EQ(portGet(3, dxpSwitchDosAttackSynFlood), 0);
}

// The valid TCAM rows with their actions, in row order or sorted.
using Row = std::array<uint32_t, 2 * DRV_CFP_ROW_WORDS + 1>;
// Reads every CFP row. Rows that fail to read, or whose TCAM valid field is 0, are skipped. Each
// kept row is packed as data words, then mask words, then the action word. Sorting lets two sets
// of rows be compared by content regardless of the TCAM index each row landed at.
std::vector<Row> cfp_rows(bool sorted) {
    std::vector<Row> rows;
    for (int index = 0; index < DRV_CFP_ROWS; index++) {
        drv_cfp_entry_t e{};
        uint32_t valid = 0;
        if (drv_cfp_entry_read(0, index, DRV_CFP_RAM_ALL, &e) != 0 ||
            drv_cfp_field_get(0, DRV_CFP_RAM_TCAM, DRV_CFP_FIELD_VALID, &e, &valid) != 0 ||
            valid == 0)
            continue;
        Row r{};
        std::copy_n(e.tcam_data, DRV_CFP_ROW_WORDS, r.begin());
        std::copy_n(e.tcam_mask, DRV_CFP_ROW_WORDS, r.begin() + DRV_CFP_ROW_WORDS);
        r.back() = e.act_data;
        rows.push_back(r);
    }
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
}

// Builds an API-level port bitmap from a list; duplicate ports collapse into one bit.
dxp_pbmp_t pbmp_of(std::initializer_list<int> ports) {
    dxp_pbmp_t b{};
    for (int p : ports)
        dxp_pbmp_port_add(&b, p);
    return b;
}

// Runs once per type. The port-by-port path and the bitmap path must leave the same rows, compared
// sorted. Either way, the enabled ports end up as on minus off, that is {1, 3, 5, 8, 10, 17}.
TEST_P(tarn_dos_auth, PortBitmapChangeInstallsWhatPortByPortChangesDo) {
    const std::initializer_list<int> on = {1, 2, 3, 5, 8, 9, 10, 17}, off = {2, 9};
    for (int type : {dxpSwitchDosAttackL4Port, dxpSwitchDosAttackSynFlood}) {
        ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
        for (int p : on)
            ASSERT_EQ(dxp_switch_control_port_set(0, p, type, 1), 0);
        for (int p : off)
            ASSERT_EQ(dxp_switch_control_port_set(0, p, type, 0), 0);
        const std::vector<Row> port_by_port = cfp_rows(true);
        ASSERT_FALSE(port_by_port.empty());
        // The master switch is turned off between the two paths so that the bitmap path starts
        // from an empty TCAM.
        ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 0), 0);
        ASSERT_TRUE(cfp_rows(true).empty());

        ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
        ASSERT_EQ(dxp_tarn_switch_control_pbmp_set(0, pbmp_of(on), type, 1), 0);
        ASSERT_EQ(dxp_tarn_switch_control_pbmp_set(0, pbmp_of(off), type, 0), 0);
        EXPECT_EQ(cfp_rows(true), port_by_port) << type;
        // Ports 0 to 19 must read 1 exactly for on minus off, and 0 for every other port.
        for (int p = 0; p < 20; p++) {
            const bool want = std::count(on.begin(), on.end(), p) != 0 &&
                              std::count(off.begin(), off.end(), p) == 0;
            EXPECT_EQ(portGet(p, type), want ? 1 : 0) << type << " port " << p;
        }
        ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 0), 0);
    }
}

TEST_P(tarn_dos_auth, PortsThatKeepATypeKeepTheirRows) {
    // Only this test's calls may write while the log counts.
    dxp_linkscan_detach(0);
    soc_tarn_counter_stop(0);
    soc_arl_stop(0);
    board->accessLog().enable(true);
    // Clears the log, enables port 20 for L4Port, and returns the number of bus writes that call
    // made.
    const auto writes_of_port_20 = [&] {
        board->accessLog().clear();
        EXPECT_EQ(dxp_switch_control_port_set(0, 20, dxpSwitchDosAttackL4Port, 1), 0);
        return board->accessLog().count(sim::BusOp::Write);
    };
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
    // The baseline is the write count for port 20 when nothing else is installed.
    const size_t alone = writes_of_port_20();
    ASSERT_EQ(dxp_switch_control_port_set(0, 20, dxpSwitchDosAttackL4Port, 0), 0);
    ASSERT_TRUE(cfp_rows(false).empty());

    ASSERT_EQ(dxp_tarn_switch_control_pbmp_set(0, pbmp_of({0, 1, 2, 3, 4, 5, 6, 7}),
                                               dxpSwitchDosAttackL4Port, 1),
              0);
    const std::vector<Row> before = cfp_rows(false);
    ASSERT_FALSE(before.empty());
    // A port far from the others adds its own rows and writes no more than
    // it does alone: the block of the first eight stays where it was.
    EXPECT_LE(writes_of_port_20(), alone);
    const std::vector<Row> after = cfp_rows(false);
    ASSERT_GT(after.size(), before.size());
    // The rows read in row order before the call must form a prefix of the rows after it. The
    // block for ports 0 to 7 was neither moved nor rewritten.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // Every port again: one row without a port qualifier.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackL4Port, 1), 0);
    EXPECT_EQ(cfp_rows(false).size(), 1u);
}

TEST_P(tarn_dos_auth, PortBitmapChangeRefusesBadInputAndChangesNothing) {
    const dxp_pbmp_t some = pbmp_of({3, 4});
    // Refused before the master switch, and also for TcpFlags while V4FirstFrag is unset.
    EXPECT_EQ(dxp_tarn_switch_control_pbmp_set(0, some, dxpSwitchDosAttackL4Port, 1), DXP_E_INIT);
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
    EXPECT_EQ(dxp_tarn_switch_control_pbmp_set(0, some, dxpSwitchDosAttackTcpFlags, 1), DXP_E_INIT);
    EXPECT_EQ(dxp_tarn_switch_control_pbmp_set(9, some, dxpSwitchDosAttackL4Port, 1), DXP_E_UNIT);
    EXPECT_EQ(dxp_tarn_switch_control_pbmp_set(0, some, dxpSwitchIgmpToCPU, 1), DXP_E_UNAVAIL);
    // A bitmap holding one bad port (53) is refused as a whole: port 3 from the same bitmap stays
    // off, and no rows appear.
    EXPECT_EQ(dxp_tarn_switch_control_pbmp_set(0, pbmp_of({3, 53}), dxpSwitchDosAttackL4Port, 1),
              DXP_E_PORT);
    EXPECT_EQ(portGet(3, dxpSwitchDosAttackL4Port), 0);
    EXPECT_TRUE(cfp_rows(false).empty());
    // An empty bitmap succeeds and installs nothing.
    EXPECT_EQ(dxp_tarn_switch_control_pbmp_set(0, dxp_pbmp_t{}, dxpSwitchDosAttackL4Port, 1), 0);
    EXPECT_TRUE(cfp_rows(false).empty());
}

TEST_P(tarn_dos_auth, PerPortEntriesMatchTheirPortOnly) {
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
    ASSERT_EQ(dxp_switch_control_port_set(0, 3, dxpSwitchDosAttackTcpSmurf, 1), 0);
    // SrcPort answers -7 on an entry that does not qualify it.
    EXPECT_EQ(dxp_field_qualify_SrcPort(0, 1, 0, -1, 3, -1), 0);
    dxp_field_qset_t q{};
    int group = 0, entry = 0;
    // A fresh entry in a group with an empty qualifier set is the negative case.
    ASSERT_EQ(dxp_field_group_create(0, q, -1, &group), 0);
    ASSERT_EQ(dxp_field_entry_create(0, group, &entry), 0);
    EXPECT_LT(dxp_field_qualify_SrcPort(0, entry, 0, -1, 3, -1), 0);
}

TEST_P(tarn_dos_auth, TypeTurnedOffLeavesTheGroupItSharedToItsMaker) {
    // Another feature's group, still empty, on the slice the Land entries take.
    dxp_field_qset_t q{};
    dxp_field_qset_add(&q, dxpFieldQualifySrcIpEqualDstIp);
    int other = 0, entry = 0;
    ASSERT_EQ(dxp_field_group_create(0, q, 3, &other), 0);
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackToCpu, 1), 0);
    // Turning the type on and then off must leave the other feature's group usable; creating an
    // entry in it still succeeds.
    for (int on : {1, 0})
        ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, on), 0);
    ASSERT_EQ(dxp_field_entry_create(0, other, &entry), 0);
    EXPECT_EQ(dxp_field_entry_destroy(0, entry), 0);
    EXPECT_EQ(dxp_field_group_destroy(0, other), 0);

    // A group the type made for itself goes with it.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, 1), 0);
    dxp_field_group_status_t st{};
    ASSERT_EQ(dxp_field_group_status_get(0, other, &st), 0);  // the type's own, same id
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchDosAttackSipEqualDip, 0), 0);
    EXPECT_EQ(dxp_field_group_status_get(0, other, &st), DXP_E_NOT_FOUND);
}

TEST_P(tarn_dos_auth, TrapControlsWriteOnlyChanges) {
    // Only this test's calls may write while the log counts.
    dxp_linkscan_detach(0);
    soc_tarn_counter_stop(0);
    soc_arl_stop(0);
    board->accessLog().enable(true);
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchBpduToCPU, 1), 0);
    int v = 0;
    ASSERT_EQ(dxp_switch_control_get(0, dxpSwitchBpduToCPU, &v), 0);
    EXPECT_EQ(v, 1);
    // The log is cleared only after the first set, so the count covers just the repeated set and
    // the change.
    board->accessLog().clear();
    // Setting the value the trap already holds writes nothing to the chip.
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchBpduToCPU, 1), 0);
    EXPECT_EQ(board->accessLog().count(sim::BusOp::Write), 0u);
    ASSERT_EQ(dxp_switch_control_set(0, dxpSwitchBpduToCPU, 0), 0);
    EXPECT_GT(board->accessLog().count(sim::BusOp::Write), 0u);
    ASSERT_EQ(dxp_switch_control_get(0, dxpSwitchBpduToCPU, &v), 0);
    EXPECT_EQ(v, 0);
}

TEST_P(tarn_dos_auth, EavWritesItsThresholdsThenAnswersUnavailable) {
    // The log records from here on; the count below takes only two-byte writes on pages 0x0a and
    // 0x0d.
    board->accessLog().enable(true);
    // The init performs its register writes and only then answers DXP_E_UNAVAIL.
    EXPECT_EQ(dxp_tarn_eav_init(0), DXP_E_UNAVAIL);
    size_t writes = 0;
    for (const sim::BusAccess &a : board->accessLog().entries())
        if (a.op == sim::BusOp::Write && a.length == 2 && (a.page == 0x0a || a.page == 0x0d))
            writes++;
    EXPECT_EQ(writes, size_t{DXP_EAV_REG_WRITES});
    uint32_t p0 = 0, p1 = 0;
    // Control type 7 is rejected as a bad parameter, while type 3 is a valid type that is
    // unavailable.
    EXPECT_EQ(dxp_eav_control_get(0, 7, &p0, &p1), DXP_E_PARAM);
    EXPECT_EQ(dxp_eav_control_get(0, 3, &p0, &p1), DXP_E_UNAVAIL);
    EXPECT_EQ(dxp_tarn_eav_port_enable_set(0, 53, 1), DXP_E_PORT);
    EXPECT_EQ(dxp_tarn_eav_port_enable_set(0, 1, -1), DXP_E_UNAVAIL);
    EXPECT_EQ(dxp_tarn_eav_init(9), DXP_E_UNIT);
}

// The DoS tests run on DXP7101 and DXP7106.
INSTANTIATE_TEST_SUITE_P(chips, tarn_dos_auth,
                         ::testing::Values(sim::ChipKind::DXP7101, sim::ChipKind::DXP7106),
                         port_test::chip_name);

// Adds readers for a port's security state and its 802.1X mode.
class tarn_auth : public tarn_dos_auth {
  protected:
    static uint32_t state(int port) {
        // The mask is preset to 0xabc and checked afterwards, so security_get must leave it
        // untouched.
        uint32_t s = 0, mask = 0xabc;
        EXPECT_EQ(DRV_SERVICES(0)->security_get(0, port, &s, &mask), 0);
        EXPECT_EQ(mask, 0xabcu);
        return s;
    }
    static uint32_t mode(int port) {
        uint32_t m = 0;
        EXPECT_EQ(dxp_auth_mode_get(0, port, &m), 0);
        return m;
    }
};

// Collects what the unauthorised callback reports. A port of -1 means the callback was never
// called.
struct Report {
    int calls = 0, port = -1, reason = 0;
};

TEST_P(tarn_auth, ModesFollowTheLinkAndReportToTheCallback) {
    // The test calls the link handler itself; the scan thread must not call it
    // too, with a callback whose cookie lives on this stack.
    ASSERT_EQ(dxp_linkscan_detach(0), 0);
    // A port starts in mode 1, which corresponds to the uncontrolled security state.
    EXPECT_EQ(mode(1), 1u);
    EXPECT_EQ(state(1), DRV_SECURITY_STATE_UNCONTROLLED);
    EXPECT_EQ(dxp_auth_mode_set(0, 1, 0), DXP_E_PARAM);
    EXPECT_EQ(dxp_auth_mode_set(0, 60, 4), DXP_E_BADID);
    // The SA number is accepted up to 4095; 4096 is a bad parameter.
    EXPECT_EQ(dxp_tarn_auth_sec_mode_set(0, 1, DXP_AUTH_SEC_SA_NUM, 4096), DXP_E_PARAM);
    EXPECT_EQ(dxp_tarn_auth_sec_mode_set(0, 1, DXP_AUTH_SEC_SA_NUM, 4095), 0);
    // The security driver rejects states 4 and 2 directly.
    EXPECT_EQ(DRV_SERVICES(0)->security_set(0, tarn_test_port(1), 4, 0, 0), DXP_E_PARAM);
    EXPECT_EQ(DRV_SERVICES(0)->security_set(0, tarn_test_port(1), 2, 0, 0), DXP_E_PARAM);

    // Mode 0x4 makes the port authorised.
    ASSERT_EQ(dxp_auth_mode_set(0, 1, 0x4), 0);
    EXPECT_EQ(state(1), DRV_SECURITY_STATE_AUTHORIZED);
    Report r;
    ASSERT_EQ(dxp_auth_unauth_callback(
                  0,
                  [](void *cookie, int, int port, int reason) {
                      auto *rep = static_cast<Report *>(cookie);
                      rep->calls++;
                      rep->port = port;
                      rep->reason = reason;
                  },
                  &r),
              0);
    dxp_port_info info{};
    info.linkstatus = 0;
    // A link-down report moves the port to mode 2 (unauthorised) and calls the callback once, with
    // reason 0x4000.
    dxp_tarn_auth_link_handler(0, 1, &info);
    EXPECT_EQ(mode(1), 2u);
    EXPECT_EQ(state(1), DRV_SECURITY_STATE_UNAUTHORIZED);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.port, 1);
    EXPECT_EQ(r.reason, 0x4000);
    // A port that keeps its state over link changes stays authorised.
    ASSERT_EQ(dxp_auth_mode_set(0, 2, 0x44), 0);
    dxp_tarn_auth_link_handler(0, 2, &info);
    EXPECT_EQ(mode(2), 0x44u);
    // Unregisters the callback before r goes out of scope.
    dxp_auth_unauth_callback(0, nullptr, nullptr);
}

TEST_P(tarn_auth, UnauthorisedPortsLoseTheirAddresses) {
    // Returns at once on every chip except DXP7102A1, so on DXP7106 the test checks nothing.
    if (GetParam() != sim::ChipKind::DXP7102A1) return;  // table services pending there
    dxp_l2_addr a{};
    a.flags = DXP_L2_STATIC;
    const dxp_mac_t mac = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50};
    std::memcpy(a.mac, mac, 6);
    a.vid = 1;
    a.port = 3;
    ASSERT_EQ(dxp_l2_addr_add(0, &a), 0);
    dxp_l2_addr got{};
    ASSERT_EQ(dxp_l2_addr_get(0, mac, 1, &got), 0);
    // Putting port 3 in mode 0x2 removes the static address learnt on that port.
    ASSERT_EQ(dxp_auth_mode_set(0, 3, 0x2), 0);
    EXPECT_EQ(dxp_l2_addr_get(0, mac, 1, &got), DXP_E_NOT_FOUND);
}

TEST_P(tarn_auth, AuthorisedMacListKeepsChipAndListTogether) {
    // EAPOL, all-zero and broadcast addresses are refused as bad parameters on every chip. On
    // chips other than DXP7102A1, a valid address answers DXP_E_UNAVAIL.
    const dxp_mac_t eapol = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03}, zero = {};
    dxp_mac_t mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x00};
    EXPECT_EQ(dxp_auth_mac_add(0, 1, eapol), DXP_E_PARAM);
    EXPECT_EQ(dxp_auth_mac_add(0, 1, zero), DXP_E_PARAM);
    const dxp_mac_t broadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(dxp_auth_mac_add(0, 1, broadcast), DXP_E_PARAM);
    if (GetParam() != sim::ChipKind::DXP7102A1) {
        EXPECT_EQ(dxp_auth_mac_add(0, 1, mac), DXP_E_UNAVAIL);
        return;
    }
    // Deleting from an empty list answers DXP_E_EMPTY, and deleting an absent address answers
    // DXP_E_NOT_FOUND.
    EXPECT_EQ(dxp_auth_mac_delete_all(0, 1), DXP_E_EMPTY);
    EXPECT_EQ(dxp_auth_mac_delete(0, 1, mac), DXP_E_NOT_FOUND);
    ASSERT_EQ(dxp_auth_mac_add(0, 1, mac), 0);
    EXPECT_EQ(dxp_auth_mac_add(0, 1, mac), DXP_E_EXISTS);
    // A refused duplicate leaves no second copy in the chip.
    ASSERT_EQ(dxp_auth_mac_delete(0, 1, mac), 0);
    // mac_set answering DXP_E_NOT_FOUND after the delete shows the refused duplicate wrote no
    // second copy to the chip.
    EXPECT_EQ(DRV_SERVICES(0)->mac_set(0, tarn_test_port(1), 9, mac, 0), DXP_E_NOT_FOUND);
    ASSERT_EQ(dxp_auth_mac_add(0, 1, mac), 0);
    // The address ending 00 plus those ending 1 to 23 make 24 entries, so the 25th is refused with
    // DXP_E_FULL.
    for (int i = 1; i < 24; i++) {
        mac[5] = static_cast<uint8_t>(i);
        ASSERT_EQ(dxp_auth_mac_add(0, 1, mac), 0) << i;
    }
    mac[5] = 99;
    EXPECT_EQ(dxp_auth_mac_add(0, 1, mac), DXP_E_FULL);
    mac[5] = 5;
    // Deleting one entry frees a place that a new add can take.
    EXPECT_EQ(dxp_auth_mac_delete(0, 1, mac), 0);
    EXPECT_EQ(dxp_auth_mac_add(0, 1, mac), 0);
    // delete_all empties the list, so a second call answers DXP_E_EMPTY.
    EXPECT_EQ(dxp_auth_mac_delete_all(0, 1), 0);
    EXPECT_EQ(dxp_auth_mac_delete_all(0, 1), DXP_E_EMPTY);
}

// The auth tests run on DXP7106 and DXP7102A1.
INSTANTIATE_TEST_SUITE_P(chips, tarn_auth,
                         ::testing::Values(sim::ChipKind::DXP7106, sim::ChipKind::DXP7102A1),
                         port_test::chip_name);

}  // namespace
