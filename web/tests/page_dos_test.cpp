// The DoS prevention pages through HTTP on the 52-port board's chip: the
// checks reach the manager and the chip, the forms show them, the "dos" item
// is saved, and bad input changes nothing.
#include <string>
#include <vector>

#include "dosmgr.h"
#include "dxp.h"
#include "dxpx.h"
#include "switch_pages_fixture.h"

namespace {

// Test fixture on the DXP7101 chip. SetUp registers the "dos" settings item and starts the
// manager. TearDown calls dos_attack_reset before the base teardown. type_on reads one check back
// from the manager.
class page_dos : public switch_pages_test::SwitchPages {
  protected:
    sim::ChipKind chip() const override { return sim::ChipKind::DXP7101; }
    void SetUp() override {
        SwitchPages::SetUp();
        settings_item_handler_set("dos", dos_item);  // once per process; later calls are refused
        // An ASSERT in SetUp stops the test when dos_init fails, so no test runs against a manager
        // that did not start.
        ASSERT_EQ(dos_init(), 0);
    }
    void TearDown() override {
        // The reset comes before the base teardown, so the manager is reset while the base
        // fixture's environment still exists.
        dos_attack_reset();
        SwitchPages::TearDown();
    }
    // type_on returns the enabled flag for one user port and attack type, and copies the rate out
    // only when a pointer is given. The return code of dos_attack_get is ignored. Both outputs
    // start at 0, so a call that writes nothing reads as "off, rate 0".
    static int type_on(int uport, int type, int *rate = nullptr) {
        int enabled = 0, r = 0;
        dos_attack_get(uport, type, &enabled, &r);
        if (rate != nullptr) *rate = r;
        return enabled;
    }
};

// "checks" holds one digit per system-wide check, in the form's order land, blat, xmas. For
// example, "101" turns land on, blat off and xmas on, and the change is checked at both end ports,
// 1 and 52.
TEST_F(page_dos, SystemWideChecksReachTheChipAndTheForm) {
    const std::string before = saved("dos");
    test_response r = post("/dos.cgi", "checks=101");
    ASSERT_EQ(error_of(r), "");
    EXPECT_EQ(type_on(1, DOS_ATTACK_LAND), 1);
    EXPECT_EQ(type_on(1, DOS_ATTACK_BLAT), 0);
    EXPECT_EQ(type_on(52, DOS_ATTACK_XMAS_SCAN), 1);
    int value = 0;
    // With xmas on after "101", the chip-wide TCP flags control reads 1.
    ASSERT_EQ(dxpx_switch_control_get(dxpSwitchDosAttackTcpFlags, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_NE(saved("dos"), before);
    EXPECT_TRUE(has(r, "id=\"land\" checked"));
    EXPECT_TRUE(has(r, "id=\"blat\" >"));
    EXPECT_TRUE(has(r, "id=\"xmas\" checked"));

    // Turning every check off first lets each refused post below show that land stays at 0.
    ASSERT_EQ(error_of(post("/dos.cgi", "checks=000")), "");
    EXPECT_EQ(type_on(1, DOS_ATTACK_LAND), 0);
    // Refused by name, the page and the log saying the same; nothing changes.
    const std::string settings = " is not three of 0 (off), 1 (on) or 2 (left as it is)";
    const struct {
        const char *form;
        std::string why;
    } bad[] = {
        {"checks=10", "checks \"10\"" + settings},
        {"checks=-11", "checks \"-11\"" + settings},
        {"checks=111&more=1", "field \"more\" (\"1\") is not one of the form's (checks)"},
        {"checks=111&checks=000", "field \"checks\" given twice (\"111\", then \"000\")"},
        {"", "checks (not posted): missing"},
    };
    // The page shows the error HTML-escaped, so quotes become &quot;. The log gets the raw text
    // after "DOS setting failed : ". The 256-byte buffer holds the longest escaped text here.
    for (const auto &b : bad) {
        const std::string text = b.why + "; nothing changed";
        char shown[256];
        web_html_escape(text.c_str(), shown, sizeof shown);
        EXPECT_EQ(error_of(post("/dos.cgi", b.form)), shown) << b.form;
        EXPECT_TRUE(logged("DOS setting failed : " + text)) << b.form;
        EXPECT_EQ(type_on(1, DOS_ATTACK_LAND), 0) << b.form;
    }
}

// "FF" in upper case means every port, and the page marks it with id "all". "011" leaves smurf off
// and turns on the ping and SYN floods. Port 40 stands for any port covered by the all-ports post.
TEST_F(page_dos, PerPortChecksForOnePortOrAll) {
    test_response r = post("/dos_perport.cgi", "port=FF&checks=011&ping_rate=128&syn_rate=64");
    ASSERT_EQ(error_of(r), "");
    int rate = 0;
    EXPECT_EQ(type_on(40, DOS_ATTACK_PING_FLOOD, &rate), 1);
    EXPECT_EQ(rate, 128);
    EXPECT_EQ(type_on(40, DOS_ATTACK_SYN_FLOOD, &rate), 1);
    // syn_rate was posted as 64, and the rate read back for the SYN flood equals DOS_FLOOD_RATE.
    EXPECT_EQ(rate, DOS_FLOOD_RATE);
    EXPECT_EQ(type_on(40, DOS_ATTACK_SMURF), 0);
    EXPECT_TRUE(has(r, "id=\"all\" checked"));
    EXPECT_TRUE(has(r, "id=\"ping128\" value=\"128\" checked"));
    EXPECT_TRUE(has(r, "id=\"ping64\" value=\"64\" >"));
    EXPECT_TRUE(has(r, "id=\"syn64\" value=\"64\" checked"));

    const std::string before = saved("dos");
    // A one-port post changes only port 3. Port 4 keeps the ping flood that the all-ports post
    // turned on.
    r = post("/dos_perport.cgi", "port=3&checks=100&ping_rate=64&syn_rate=64");
    ASSERT_EQ(error_of(r), "");
    EXPECT_EQ(type_on(3, DOS_ATTACK_SMURF), 1);
    EXPECT_EQ(type_on(3, DOS_ATTACK_PING_FLOOD), 0);
    EXPECT_EQ(type_on(4, DOS_ATTACK_PING_FLOOD), 1);
    EXPECT_NE(saved("dos"), before);
    EXPECT_TRUE(has(r, "value=\"3\" selected"));
    EXPECT_TRUE(has(r, "id=\"smurf\" checked"));
    EXPECT_TRUE(has(r, "id=\"all\" >"));

    // dos_showperport.cgi only shows a port's checks. Port 4 shows ping on and smurf off.
    r = post("/dos_showperport.cgi", "port=4");
    ASSERT_EQ(error_of(r), "");
    EXPECT_TRUE(has(r, "value=\"4\" selected"));
    EXPECT_TRUE(has(r, "id=\"smurf\" >"));
    EXPECT_TRUE(has(r, "id=\"ping\" checked"));

    // Bad ports, texts and rates change nothing.
    for (const char *bad :
         {"port=53&checks=111&ping_rate=64&syn_rate=64",
          "port=ff&checks=111&ping_rate=64&syn_rate=64",
          "port=3&checks=11&ping_rate=64&syn_rate=64", "port=3&checks=111&ping_rate=x&syn_rate=64",
          "port=3&checks=111&ping_rate=64&syn_rate=32", "port=3&checks=111"}) {
        EXPECT_NE(error_of(post("/dos_perport.cgi", bad)), "") << bad;
        EXPECT_EQ(type_on(3, DOS_ATTACK_SYN_FLOOD), 0) << bad;
        EXPECT_EQ(type_on(3, DOS_ATTACK_PING_FLOOD), 0) << bad;
    }
    // The upper port bound in the message comes from web_port_count, so the text follows the
    // board's port count.
    EXPECT_EQ(error_of(post("/dos_showperport.cgi", "port=0")),
              "port &quot;0&quot; is not a port from 1 to " + std::to_string(web_port_count()) +
                  "; nothing changed");
    EXPECT_EQ(error_of(post("/dos_perport.cgi", "port=3&checks=111&ping_rate=64&syn_rate=-64")),
              "syn_rate &quot;-64&quot; is not a rate from 64 to 1048576 kbps; nothing changed");
    EXPECT_EQ(error_of(post("/dos_perport.cgi", "port=3&checks=111&ping_rate=64")),
              "syn_rate (not posted): missing; nothing changed");
    EXPECT_TRUE(logged("DOS setting failed : syn_rate (not posted): missing; nothing changed"));
    // Unknown field names are refused even when every real field of the form is missing.
    EXPECT_NE(error_of(post("/dos_perport.cgi", "port=3&checks=111&rate1=64&rate2=64"))
                  .find("field &quot;rate1&quot; (&quot;64&quot;) is not one of the form&#39;s"),
              std::string::npos);
}

// Port 5's land check is switched off directly on the chip while port 4 stays on. The manager's -1
// query then reads 0, and the page shows land unchecked with a "some ports" note.
TEST_F(page_dos, ThePageShowsWhatTheChipStillDoes) {
    ASSERT_EQ(error_of(post("/dos.cgi", "checks=100")), "");
    // One port switched off beside the manager, as the monitor's DOS does.
    const switch_pages_test::ChipPort five = switch_pages_test::chip_port_of(5);
    ASSERT_EQ(dxp_switch_control_port_set(five.unit, five.port, dxpSwitchDosAttackSipEqualDip, 0),
              0);
    int on = -1;
    const switch_pages_test::ChipPort four = switch_pages_test::chip_port_of(4);
    ASSERT_EQ(dxp_switch_control_port_get(four.unit, four.port, dxpSwitchDosAttackSipEqualDip, &on),
              0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(type_on(-1, DOS_ATTACK_LAND), 0);
    test_response page = get("/dos.htm");
    EXPECT_TRUE(has(page, "id=\"land\" data-some=\"1\">")) << page.body;
    EXPECT_TRUE(has(page, "id=\"land_some\">on for some ports only<"));
    EXPECT_TRUE(has(page, "id=\"blat\" >"));
    EXPECT_TRUE(has(page, "id=\"blat_some\"></span>"));
    // Left as it is ('2'), it stays on some ports.
    ASSERT_EQ(error_of(post("/dos.cgi", "checks=200")), "");
    ASSERT_EQ(dxp_switch_control_port_get(five.unit, five.port, dxpSwitchDosAttackSipEqualDip, &on),
              0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(type_on(4, DOS_ATTACK_LAND), 1);
    // A digit above 2, a letter or a space is refused the same way, and port 4 keeps land on.
    for (const char *bad : {"checks=300", "checks=1x0", "checks=2 0"})
        EXPECT_NE(error_of(post("/dos.cgi", bad)).find(" is not three of 0 (off)"),
                  std::string::npos)
            << bad;
    EXPECT_EQ(type_on(4, DOS_ATTACK_LAND), 1);
    // Checking it again protects every port.
    ASSERT_EQ(error_of(post("/dos.cgi", "checks=100")), "");
    ASSERT_EQ(dxp_switch_control_port_get(five.unit, five.port, dxpSwitchDosAttackSipEqualDip, &on),
              0);
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(has(get("/dos.htm"), "id=\"land\" checked"));
    ASSERT_EQ(error_of(post("/dos.cgi", "checks=000")), "");
    ASSERT_EQ(dxp_switch_control_port_get(four.unit, four.port, dxpSwitchDosAttackSipEqualDip, &on),
              0);
    EXPECT_EQ(on, 0);
}

}  // namespace

namespace {

// A per-port post whose checks do not all fit in the free rows is refused
// whole, naming the check: smurf stays on, the floods off, nothing stored.
TEST_F(page_dos, ARefusedPerPortPostChangesNothing) {
    // Smurf is turned on first so the refused post can be seen to leave it on.
    ASSERT_EQ(error_of(post("/dos_perport.cgi", "port=3&checks=100&ping_rate=64&syn_rate=64")), "");
    // Every free row but two taken.
    dxp_field_qset_t qset{};
    dxp_field_qset_add(&qset, dxpFieldQualifyIpProtocol);
    int group = 0, entry = 0;
    ASSERT_EQ(dxp_field_group_create(0, qset, -1, &group), 0);
    std::vector<int> taken;
    while (dxp_field_entry_create(0, group, &entry) == 0)
        taken.push_back(entry);
    ASSERT_GE(taken.size(), 2u);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(dxp_field_entry_destroy(0, taken.back()), 0);
        taken.pop_back();
    }
    const std::string before = saved("dos");
    // The page for port 3 is captured before the refused post, so it can be compared with the page
    // afterwards.
    const test_response shown = post("/dos_showperport.cgi", "port=3");
    // Asking for the ping and SYN floods does not fit in the two free rows. The whole post is
    // refused, naming the check that failed.
    const std::string answer =
        error_of(post("/dos_perport.cgi", "port=3&checks=011&ping_rate=64&syn_rate=128"));
    EXPECT_NE(answer.find("No resources for operation: the "), std::string::npos) << answer;
    EXPECT_NE(answer.find(" check does not fit; nothing changed"), std::string::npos) << answer;
    EXPECT_EQ(type_on(3, DOS_ATTACK_SMURF), 1);
    EXPECT_EQ(type_on(3, DOS_ATTACK_PING_FLOOD), 0);
    EXPECT_EQ(type_on(3, DOS_ATTACK_SYN_FLOOD), 0);
    EXPECT_EQ(saved("dos"), before);
    EXPECT_EQ(post("/dos_showperport.cgi", "port=3").body, shown.body);
    // Every row the refused post made went back.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(dxp_field_entry_create(0, group, &entry), 0) << i;
}

// A first post refused for want of rows leaves the chip's DoS switch off as
// well: nothing of it ran.
TEST_F(page_dos, ARefusedFirstPostLeavesTheChipAsItWas) {
    int before = -1;
    // The chip's DoS-to-CPU control is read before any per-port post in this test.
    ASSERT_EQ(dxpx_switch_control_get(dxpSwitchDosAttackToCpu, &before), 0);
    dxp_field_qset_t qset{};
    dxp_field_qset_add(&qset, dxpFieldQualifyIpProtocol);
    int group = 0, entry = 0;
    ASSERT_EQ(dxp_field_group_create(0, qset, -1, &group), 0);
    // Rows are taken until none is left, so even a single per-port check cannot fit.
    while (dxp_field_entry_create(0, group, &entry) == 0) {
    }
    const std::string answer =
        error_of(post("/dos_perport.cgi", "port=3&checks=100&ping_rate=64&syn_rate=64"));
    EXPECT_NE(answer.find("No resources for operation: the "), std::string::npos) << answer;
    int after = -1;
    ASSERT_EQ(dxpx_switch_control_get(dxpSwitchDosAttackToCpu, &after), 0);
    // The to-CPU control is unchanged and smurf stays off, so no part of the refused first post
    // took effect.
    EXPECT_EQ(after, before);
    EXPECT_EQ(type_on(3, DOS_ATTACK_SMURF), 0);
}

}  // namespace
