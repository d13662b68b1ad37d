// The trunk page through HTTP: groups in the chip and the trunk manager,
// members back in VLAN 1, their learned addresses flushed; and the address
// helpers of the QoS pages.
#include <string>
#include <utility>

#include "dxp.h"
#include "switch_pages_fixture.h"

namespace {

using feature_test::Ports;

class page_trunk : public switch_pages_test::SwitchPages {
  protected:
    // Returns a group's user ports from the trunk manager, joined by commas in the order
    // Ports::list() gives, so a group of ports 5 and 6 reads "5,6". A failing get reads "none",
    // and the tests expect "none" for a group they have just emptied.
    static std::string members(int tid) {
        Ports p;
        upbmp_free(&p.bmp);
        if (trunkmgr_trunk_get(tid, &p.bmp) != 0) return "none";
        std::string out;
        for (int n : p.list()) {
            if (!out.empty()) out += ',';
            out += std::to_string(n);
        }
        return out;
    }
    // Looks for the address that learn() adds for the same port: its last byte is the user port
    // number, so port 9 gives 00:10:20:30:40:09 in VLAN 1. A zero return means the entry is still
    // in the table.
    static bool learned_on(int uport) {
        const dxp_mac_t mac = {0x00, 0x10, 0x20, 0x30, 0x40, static_cast<uint8_t>(uport)};
        dxpx_l2_addr_t a{};
        return dxpx_l2_addr_get(mac, 1, &a, 0) == 0;
    }
    // The ASSERTs inside this void helper end only the helper, not the calling test.
    static void learn(int uport) {
        const dxp_mac_t mac = {0x00, 0x10, 0x20, 0x30, 0x40, static_cast<uint8_t>(uport)};
        dxpx_l2_addr_t a{};
        dxpx_l2_addr_init(&a, mac, 1);
        ASSERT_EQ(ulpm_to_lport(uport, &a.lport), 0);
        ASSERT_EQ(dxpx_l2_addr_add(&a, 0), 0);
    }
};

TEST_F(page_trunk, GroupsReachTheChipAndTheManagerWithMembersInVlanOne) {
    // Index 4 is user port 5, since the VLAN tests show index 0 naming port 1. Port 5 starts with
    // PVID 7 so the test can see it brought back to VLAN 1 once it joins a trunk.
    ASSERT_EQ(setportcbk_PVID_set(4, 7), 1);
    // Addresses on ports 5 and 9 exist before the post so that their flush can be seen afterwards.
    learn(5);
    learn(9);
    std::string before = saved("trunk");
    // Criterion 2. Group 1 is 5,6. Group 2 is 0,9,10, where the 0 adds no port. Group 3 is empty.
    test_response r =
        post("/trunk.cgi", "trunk_criteria=2&tgmember1=5,6&tgmember2=0,9,10&tgmember3=");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(error_of(r), "");
    // Trunk ids are counted from 0, while the form's fields count from 1.
    EXPECT_EQ(members(0), "5,6");
    EXPECT_EQ(members(1), "9,10");
    EXPECT_EQ(members(2), "none");
    int psc = 0;
    // Trunk 0's criterion in the chip is the posted one.
    EXPECT_EQ(dxpx_trunk_psc_get(0, &psc), 0);
    EXPECT_EQ(psc, 2);
    EXPECT_EQ(port_pvid_get(4), 1);
    EXPECT_FALSE(learned_on(5));
    EXPECT_FALSE(learned_on(9));
    EXPECT_NE(saved("trunk"), before);
    // The reply's script lists group 1 in four slots, padding with zeros, which is the most a
    // trunk holds.
    EXPECT_NE(r.body.find("gm[1 - 1] = [5,6,0,0];"), std::string::npos) << r.body;
    // Three groups in two rows: the last right-hand cell is empty.
    EXPECT_NE(r.body.find("<th>Trunk  3</th>"), std::string::npos);
    EXPECT_NE(r.body.find("<th>&nbsp;</th>"), std::string::npos);
    // A criterion the list does not offer (a restored file's) is offered and
    // taken back only as it runs.
    dxp_trunk_add_info info{};
    // Only the criterion of trunk 0 changes in the chip. Its members stay, and the page then sees
    // 5 as the running criterion.
    ASSERT_EQ(dxp_trunk_get(0, 0, &info), 0);
    info.psc = 5;
    ASSERT_EQ(dxp_trunk_set(0, 0, &info), 0);
    EXPECT_NE(get("/trunk.htm")
                  .body.find("<option value=\"5\">DIP ( Destination IP Address ) "
                             "(running)</option>"),
              std::string::npos);
    // 4 is neither one of 1 to 3 nor the running criterion, so the post is refused.
    EXPECT_NE(
        error_of(post("/trunk.cgi", "trunk_criteria=4&tgmember1=5,6&tgmember2=9,10&tgmember3=")),
        "");
    // 5 is accepted only because it is the running one.
    ASSERT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=5&tgmember1=5,6&tgmember2=9,10&tgmember3=")),
        "");
    // A failing get reads as 0 here, rather than letting the value psc kept from the earlier read
    // decide the check.
    EXPECT_EQ(dxpx_trunk_psc_get(0, &psc) == 0 ? psc : 0, 5);

    // A list of zeros empties the group without an error.
    r = post("/trunk.cgi", "trunk_criteria=1&tgmember1=0&tgmember2=9,10&tgmember3=");
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(members(0), "none");
    // After the group is emptied, trunk 0 has no readable, nonzero criterion left.
    EXPECT_EQ(dxpx_trunk_psc_get(0, &psc) == 0 && psc != 0 ? "set" : "gone", "gone");
}

TEST_F(page_trunk, OversizedOrSplitGroupsAreRefused) {
    // Five ports is one more than a trunk holds. Quotes in the page's error come back as &quot;.
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1=1,2,3,4,5&tgmember2=&tgmember3=")),
        "tgmember1 &quot;1,2,3,4,5&quot; names 5 ports: a trunk holds at most 4; nothing "
        "changed");
    EXPECT_EQ(members(0), "none");
    // The list is 92 characters: a "1", 90 commas and a "2". It names only two ports, so its
    // length alone refuses it. tgmember1 is posted last, so field order does not matter here.
    std::string longer = "1" + std::string(90, ',') + "2";
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember2=&tgmember3=&tgmember1=" + longer)),
        "tgmember1 &quot;" + longer +
            "&quot; is too long: a member list holds at most 87 characters; nothing changed");
    EXPECT_EQ(members(0), "none");

    // Port 7 only of the two is in VLAN 30: the post is refused before any
    // group changes, the earlier ones included.
    Ports m{7}, u;
    // VLAN 30 holds port 7 alone. Group 2's 7,8 fails, and group 1's valid 1,2 must not be applied
    // either.
    ASSERT_EQ(qsw_vlanmgr_vlan_set(30, &m.bmp, &u.bmp), 0);
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1=1,2&tgmember2=7,8&tgmember3=")),
        "tgmember2 &quot;7,8&quot;: not all of its ports are members of VLAN 30; nothing "
        "changed");
    EXPECT_EQ(members(0), "none");
    EXPECT_EQ(members(1), "none");
}

// A letter among the members refuses the whole post before any group
// changes: it must not read as "no port" and empty the group.
TEST_F(page_trunk, MembersThatAreNotPortNumbersChangeNothing) {
    // A known state: trunk 1 is 1,2 and trunk 2 is 5,6.
    ASSERT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1=1,2&tgmember2=5,6&tgmember3=")),
        "");
    std::string before = saved("trunk");
    // Letters, a trailing letter, a space between numbers and a negative number. Each one must
    // leave both groups as they were.
    for (const char *lists : {"tgmember1=3,4&tgmember2=a,b", "tgmember1=1,2&tgmember2=5x,6",
                              "tgmember1=1 2&tgmember2=5,6", "tgmember1=-1&tgmember2="}) {
        test_response r = post("/trunk.cgi", std::string("trunk_criteria=2&tgmember3=&") + lists);
        EXPECT_NE(error_of(r).find("must be port numbers separated by commas"), std::string::npos)
            << lists << ": " << error_of(r);
        EXPECT_EQ(members(0), "1,2") << lists;
        EXPECT_EQ(members(1), "5,6") << lists;
    }
    // Each field by its name, once: a refusal names it and what was posted.
    const std::pair<const char *, const char *> by_name[] = {
        {"trunk_criteria=3&tgmember1=1,2&tgmember1=3,4&tgmember2=&tgmember3=",
         "field &quot;tgmember1&quot; given twice (&quot;1,2&quot;, then &quot;3,4&quot;)"},
        {"trunk_criteria=3&tgmember1=11,12&tgmember3=",
         "tgmember2 (not posted): the page posts every field"},
        {"trunk_criteria=1&tgmember1=&tgmember2=&tgmember3=&zz=9,10",
         "field &quot;zz&quot; (&quot;9,10&quot;) is not one of the form&#39;s (trunk_criteria, "
         "tgmember1, tgmember2, tgmember3)"},
        {"trunk_criteria=1&tgmember1=1,99&tgmember2=&tgmember3=",
         "tgmember1 &quot;1,99&quot; names a port that is not 1 to 26"},
        {"trunk_criteria=x&tgmember1=&tgmember2=&tgmember3=",
         "trunk_criteria &quot;x&quot; is no distribution criterion: 1 to 3, or the running one"},
    };
    // Each refusal ends in "; nothing changed", and group 2 keeps 5,6 every time.
    for (const auto &[body, why] : by_name) {
        EXPECT_EQ(error_of(post("/trunk.cgi", body)), std::string(why) + "; nothing changed");
        EXPECT_EQ(members(1), "5,6") << body;
    }
    // The log holds the same text with plain quotes and the "Set trunk : " prefix.
    EXPECT_TRUE(
        logged("Set trunk : tgmember1 \"1,99\" names a port that is not 1 to 26; nothing "
               "changed"));
    // None of the refused posts touched the saved item.
    EXPECT_EQ(saved("trunk"), before);
    // Fields in reverse order are accepted: they are read by name, not by place.
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "tgmember3=&tgmember2=5,6&tgmember1=3,4&trunk_criteria=2")),
        "");
    EXPECT_EQ(members(0), "3,4");
    // Spaces around a number are accepted, unlike "1 2". "0,0" empties group 2.
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1= 3 , 4 &tgmember2=0,0&tgmember3=")),
        "");
    EXPECT_EQ(members(0), "3,4");
    EXPECT_EQ(members(1), "none");
}

TEST_F(page_trunk, TrunkTheSwitchRefusesGetsTheErrorPageAndStaysAsItWas) {
    ASSERT_EQ(error_of(post("/trunk.cgi", "trunk_criteria=3&tgmember1=1,2&tgmember2=&tgmember3=")),
              "");
    std::string before = saved("trunk");
    // The log is cleared so that the absence check below sees only this post.
    log_clear();
    // Groups 1 and 2 take fast Ethernet ports only on this board.
    test_response r = post("/trunk.cgi", "trunk_criteria=3&tgmember1=25,26&tgmember2=&tgmember3=");
    // The same rule text appears in the error, in the log and on the page.
    const std::string rule =
        "Trunks 1-2 take fast Ethernet ports only (1-24), trunk 3 takes "
        "gigabit ports only (25-26)";
    // The error names the field, the trunk counted from 1 and the board's rule.
    EXPECT_EQ(error_of(r), "tgmember1 &quot;25,26&quot;: The switch refused trunk 1. " + rule +
                               "; nothing changed");
    EXPECT_TRUE(logged("Set trunk : tgmember1 \"25,26\": The switch refused trunk 1. " + rule +
                       "; nothing changed"));
    // No log line reports the refused members as set.
    EXPECT_FALSE(logged("Set trunk (Criterion : SA + DA) : Trunk ID = 0,  member ports = 25, 26,"));
    EXPECT_EQ(members(0), "1,2");
    EXPECT_EQ(saved("trunk"), before);
    // The page says which group takes which ports, and names the criteria.
    r = get("/trunk.htm");
    EXPECT_NE(r.body.find(rule + "."), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<option value=\"2\">DA ( Destination MAC Address ) </option>"),
              std::string::npos)
        << r.body;
    // The same gigabit ports are accepted in group 3.
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=3&tgmember1=1,2&tgmember2=&tgmember3=25,26")),
        "");
    EXPECT_EQ(members(2), "25,26");
}

TEST_F(page_trunk, PortInTwoTrunksIsRefusedAndPortsMoveBetweenTrunks) {
    ASSERT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1=5,6&tgmember2=7,8&tgmember3=")),
        "");
    std::string before = saved("trunk");
    // Port 2 is in two groups. The error names the later field and the earlier group that claims
    // the port.
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1=1,2&tgmember2=2,3&tgmember3=")),
        "tgmember2 &quot;2,3&quot; names port 2, which tgmember1 gives trunk 1; nothing "
        "changed");
    EXPECT_EQ(members(0), "5,6");
    EXPECT_EQ(members(1), "7,8");
    EXPECT_EQ(saved("trunk"), before);
    // Ports change groups in one post, either way round.
    EXPECT_EQ(
        error_of(post("/trunk.cgi", "trunk_criteria=1&tgmember1=5,7&tgmember2=6,8&tgmember3=")),
        "");
    EXPECT_EQ(members(0), "5,7");
    EXPECT_EQ(members(1), "6,8");
    // The chip's own count of two per trunk shows that no port stayed behind in its old trunk.
    for (int tid = 0; tid < 2; tid++) {
        dxp_trunk_add_info t{};
        EXPECT_EQ(dxp_trunk_get(0, tid, &t), 0);
        EXPECT_EQ(t.num_ports, 2) << tid;
    }
}

TEST(page_trunk_address, NetmasksAndAddressText) {
    const uint8_t good[][4] = {{255, 255, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}};
    const uint8_t bad[][4] = {{255, 0, 255, 0}, {0, 0, 0, 1}};
    for (const auto &m : good)
        EXPECT_EQ(netmask_is_contiguous(m), 1);
    for (const auto &m : bad)
        EXPECT_EQ(netmask_is_contiguous(m), 0);
    char buf[16];
    const uint8_t addr[4] = {192, 168, 1, 254};
    EXPECT_STREQ(ip_to_str(buf, addr), "192.168.1.254");
}

}  // namespace
