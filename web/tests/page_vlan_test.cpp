// The 802.1Q VLAN pages through HTTP: each change checked in the chip's VLAN
// table, in the VLAN manager and in the saved "vlan" item.
#include <string>

#include "drv_reg_rmw.h"
#include "switch_pages_fixture.h"

namespace {

using feature_test::Ports;

// Helpers turn a VLAN read from the chip and one read from the VLAN manager into the same "1t 2t
// 3u" text, so one expected string checks both.
class page_vlan : public switch_pages_test::SwitchPages {
  protected:
    // "1t 2t 3u": the VLAN's user ports in the chip, tagged or untagged.
    static std::string chip(int vid) {
        // Both lists are initialised before the get and freed on every path, so a failing get
        // leaves "none" in out.
        dxpx_lplist_t m{}, u{};
        dxpx_lplist_init(&m, 0, 0);
        dxpx_lplist_init(&u, 0, 0);
        std::string out = "none";
        if (dxpx_vlan_port_get(static_cast<dxp_vlan_t>(vid), &m, &u) == 0) {
            uint64_t members = 0, untagged = 0;
            // states() reads bit n-1 as user port n, so both masks must follow that layout.
            vlan_lplist_to_bits(&m, &members);
            vlan_lplist_to_bits(&u, &untagged);
            out = states(members, untagged);
        }
        dxpx_lplist_free(&m);
        dxpx_lplist_free(&u);
        return out;
    }
    // Builds the same masks from the manager's bitmaps: port n sets bit n-1, so port 1 is bit 0.
    static std::string manager(int vid) {
        Ports m, u;
        upbmp_free(&m.bmp);
        upbmp_free(&u.bmp);
        if (qsw_vlanmgr_vlan_get(static_cast<uint16_t>(vid), &m.bmp, &u.bmp) != 0) return "none";
        uint64_t members = 0, untagged = 0;
        for (int n : m.list())
            members |= uint64_t{1} << (n - 1);
        for (int n : u.list())
            untagged |= uint64_t{1} << (n - 1);
        return states(members, untagged);
    }
    // Walks bits 1 to 64 and writes only member ports, suffixing 'u' when the port's untagged bit
    // is set and 't' otherwise. Members 0b111 with untagged 0b100 give "1t 2t 3u". An untagged bit
    // without a member bit is ignored.
    static std::string states(uint64_t members, uint64_t untagged) {
        std::string out;
        for (int n = 1; n <= 64; n++) {
            if ((members >> (n - 1) & 1) == 0) continue;
            if (!out.empty()) out += ' ';
            out += std::to_string(n);
            out += (untagged >> (n - 1) & 1) != 0 ? 'u' : 't';
        }
        return out;
    }
    // A port-state text of the board's 26 ports beginning with the given digits.
    static std::string values(const std::string &head) {
        // Pads with '0' to 26 characters. By the tests, '2' is a tagged member, '1' an untagged
        // member and '0' not a member. values("221") is "221" followed by 23 zeros.
        return head + std::string(26 - head.size(), '0');
    }
};

TEST_F(page_vlan, CreateRetagAndDeleteReachTheChipTheManagerAndTheItem) {
    std::string before = saved("vlan");
    // Ports 1 and 2 tagged, port 3 untagged.
    test_response r = post("/newvlan.cgi", "newid=10&values=" + values("221"));
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(chip(10), "1t 2t 3u");
    EXPECT_EQ(manager(10), "1t 2t 3u");
    EXPECT_NE(saved("vlan"), before);
    // The answer is the new VLAN's page.
    EXPECT_NE(r.body.find("var states = [2,2,1,0,0,"), std::string::npos) << r.body;

    // Port 1 turns untagged, port 2 stays tagged, port 3 leaves, port 4 joins.
    before = saved("vlan");
    // "1202": port 1 untagged, port 2 tagged, port 3 out, port 4 tagged.
    r = post("/setvlan.cgi", "vid=10&values=" + values("1202"));
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(chip(10), "1u 2t 4t");
    EXPECT_EQ(manager(10), "1u 2t 4t");
    EXPECT_NE(saved("vlan"), before);

    r = post("/delvlan.cgi", "id=10");
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(chip(10), "none");
    EXPECT_EQ(manager(10), "none");
    // Once VLAN 10 is deleted, the manager counts one VLAN again.
    EXPECT_EQ(qsw_vlanmgr_count_get(), 1);
}

// A GET (a reload, a prefetch, a bookmark) of a form that changes the switch
// runs nothing: it is refused naming POST, and only the form's POST changes.
TEST_F(page_vlan, AGetOfAChangingFormChangesNothing) {
    // The aging time and the three saved items are recorded so the end of the test can show that
    // every GET left them as they were.
    int aging = 0;
    ASSERT_EQ(dxpx_l2_age_timer_get(&aging), 0);
    const std::string items = saved("vlan") + saved("aging") + saved("portconf");
    log_clear();
    // Each URL carries a complete set of the form's fields, so only the method is refused.
    for (const char *url :
         {"/aging.cgi?enable=1&time=250",
          "/portset.cgi?port=3&admin=0&autonego=1&speed=1&flow_ctrl=0&priority=0&pvid=1",
          "/newvlan.cgi?newid=5&values=222"}) {
        test_response r = get(url);
        EXPECT_EQ(r.status, "405 Method Not Allowed") << url;
        EXPECT_TRUE(r.has_header("Allow: POST")) << url;
        EXPECT_TRUE(has(r, "use the page&#39;s form; nothing changed")) << url;
    }
    // The log line names the script that was refused.
    EXPECT_TRUE(logged("GET of newvlan.cgi refused: it changes settings; nothing changed"));
    int now = 0;
    ASSERT_EQ(dxpx_l2_age_timer_get(&now), 0);
    EXPECT_EQ(now, aging);
    EXPECT_EQ(chip(5), "none");
    // Port 3 is still enabled after a GET asked for admin=0.
    EXPECT_TRUE(has(get("/setport.cgi?port=3"), "var admin = Number(\"1\")"));
    EXPECT_EQ(saved("vlan") + saved("aging") + saved("portconf"), items);

    // The same change as a POST succeeds, and a GET of delete then leaves VLAN 5 standing.
    ASSERT_EQ(error_of(post("/newvlan.cgi", "newid=5&values=" + values("22"))), "");
    EXPECT_EQ(get("/delvlan.cgi?id=5").status, "405 Method Not Allowed");
    EXPECT_EQ(chip(5), "1t 2t");
}

TEST_F(page_vlan, BadIdentifiersAndPvidMembersAreRefused) {
    // 1, 4095 and a non-number lie outside 2 to 4094.
    for (const char *id : {"1", "4095", "x"}) {
        EXPECT_EQ(error_of(post("/newvlan.cgi", std::string("newid=") + id + "&values=1")),
                  "Invalid identifier: VLAN id &quot;" + std::string(id) +
                      "&quot; is not a number from 2 to 4094; nothing changed")
            << id;
    }
    // values("") is 26 zeros, which makes a VLAN with no member ports.
    EXPECT_EQ(error_of(post("/newvlan.cgi", "newid=4094&values=" + values(""))), "");
    // The identical post then finds the VLAN already listed.
    EXPECT_EQ(error_of(post("/newvlan.cgi", "newid=4094&values=" + values(""))),
              "Entry exists: VLAN id &quot;4094&quot; names a VLAN of the list; nothing changed");
    // Read by place, a second id was taken for the port list.
    log_clear();
    const std::string twice =
        "field &quot;newid&quot; given twice (&quot;6&quot;, then "
        "&quot;7&quot;); nothing changed";
    EXPECT_EQ(error_of(post("/newvlan.cgi", "newid=6&newid=7&values=" + values("1"))),
              "Invalid parameter: " + twice);
    EXPECT_TRUE(
        logged("Set Vlan : Invalid parameter: field \"newid\" given twice (\"6\", then "
               "\"7\"); nothing changed"));
    EXPECT_EQ(chip(6), "none");

    // VLAN 1 stays in the chip and the manager.
    EXPECT_EQ(error_of(post("/delvlan.cgi", "id=1")).rfind("Invalid identifier: VLAN id", 0), 0u);
    EXPECT_NE(chip(1), "none");
    EXPECT_EQ(qsw_vlanmgr_vid_exist(1), 1);
    // A VID the manager does not know is not recorded.
    EXPECT_EQ(error_of(post("/setvlan.cgi", "vid=77&values=1")),
              "Entry not found: VLAN id &quot;77&quot; is not a VLAN of the list; nothing changed");
    EXPECT_EQ(manager(77), "none");
    EXPECT_EQ(
        error_of(post("/delvlan.cgi", "id=77")),
        "Entry not found: VLAN id &quot;77&quot; is not a VLAN of the switch; nothing changed");
    // A VLAN the switch refuses is neither recorded nor logged as made.
    ASSERT_EQ(dxp_vlan_create(0, 78), 0);
    log_clear();
    EXPECT_EQ(error_of(post("/newvlan.cgi", "newid=78&values=" + values("2"))),
              "VLAN 78 exists in the switch, made on the monitor: no page lists it; destroy it "
              "there first; nothing changed");
    EXPECT_EQ(manager(78), "none");
    EXPECT_FALSE(logged("New Vlan : VLAN ID = 78, member port = 1,"));
    EXPECT_TRUE(logged("New Vlan : dxpx_vlan_create failed, vid = 78"));

    // The pages post one character per port: a list of another length
    // names no VLAN, whatever its characters.
    for (const std::string &list : {values("1") + "1111", values("1") + "0", std::string("12"),
                                    std::string(""), values("1").substr(1)}) {
        EXPECT_EQ(error_of(post("/newvlan.cgi", "newid=5&values=" + list))
                      .rfind("Invalid parameter: port list &quot;", 0),
                  0u)
            << list.size();
        EXPECT_EQ(chip(5), "none");
        EXPECT_EQ(manager(5), "none");
    }
    ASSERT_EQ(error_of(post("/newvlan.cgi", "newid=5&values=" + values("1"))), "");
    EXPECT_EQ(chip(5), "1u");
    // The saved item after this one-port VLAN is kept, for comparison once the VLAN returns to the
    // same state.
    const std::string stored = saved("vlan");
    EXPECT_EQ(error_of(post("/setvlan.cgi", "vid=5&values=" + values("12"))), "");
    // A three-character list is refused and leaves port 2 tagged.
    EXPECT_EQ(error_of(post("/setvlan.cgi", "vid=5&values=222")).rfind("Invalid parameter", 0), 0u);
    EXPECT_EQ(chip(5), "1u 2t");
    EXPECT_EQ(manager(5), "1u 2t");
    ASSERT_EQ(error_of(post("/setvlan.cgi", "vid=5&values=" + values("1"))), "");
    // The saved item follows the current state: setting the same ports again restores the earlier
    // text.
    EXPECT_EQ(saved("vlan"), stored);
    // Index 0 is user port 1, now with PVID 5, so port 1 can leave neither VLAN 5 nor see it
    // deleted.
    ASSERT_EQ(setportcbk_PVID_set(0, 5), 1);
    EXPECT_EQ(error_of(post("/setvlan.cgi", "vid=5&values=" + values("0"))),
              "Change PVID of port 1 to other VLAN before removing it from this VLAN; nothing "
              "changed");
    EXPECT_EQ(error_of(post("/delvlan.cgi", "id=5")),
              "Change PVID of port 1 to other VLAN before removing this VLAN; nothing changed");
    EXPECT_EQ(chip(5), "1u");
}

TEST_F(page_vlan, ATrunkJoinsAVlanWholeOrNotAtAll) {
    // Trunk id 0 is named "trunk 1" in the errors.
    Ports trunk{1, 2};
    ASSERT_EQ(trunkmgr_trunk_set(0, &trunk.bmp), 0);
    // Only port 1 of the trunk's 1,2 would join, so the post is refused.
    EXPECT_EQ(error_of(post("/newvlan.cgi", "newid=20&values=" + values("10"))),
              "All trunk 1 members don&#39;t belong to this vlan 20; nothing changed");
    EXPECT_EQ(chip(20), "none");
    ASSERT_EQ(error_of(post("/newvlan.cgi", "newid=20&values=" + values("22"))), "");
    // Dropping port 1 alone from VLAN 20 is refused, and the VLAN keeps both ports.
    EXPECT_EQ(error_of(post("/setvlan.cgi", "vid=20&values=" + values("02"))),
              "All trunk 1 members don&#39;t belong to this vlan 20; nothing changed");
    EXPECT_EQ(chip(20), "1t 2t");
}

TEST_F(page_vlan, ListPagesHoldFiveVlansAndStayInRange) {
    // VLANs 2 to 7 hold ports 1 and 2, with port 2 untagged. With VLAN 1 that makes seven VLANs:
    // five on the first page and two on the second.
    Ports m{1, 2}, u{2};
    for (uint16_t vid = 2; vid <= 7; vid++)
        ASSERT_EQ(qsw_vlanmgr_vlan_set(vid, &m.bmp, &u.bmp), 0);
    // Counts the rows of a list page by their class="vid" cells.
    auto rows = [](const test_response &r) {
        int n = 0;
        for (size_t at = r.body.find("class=\"vid\""); at != std::string::npos;
             at = r.body.find("class=\"vid\"", at + 1))
            n++;
        return n;
    };
    test_response first = get("/vlanlist.htm");
    EXPECT_EQ(rows(first), 5);
    EXPECT_NE(
        first.body.find("value=\"Previous Page\" onclick=\"this.form.pagemode.value=0\" Disabled"),
        std::string::npos);
    EXPECT_NE(first.body.find("<TD BGCOLOR=#FFCC33>01</TD><TD BGCOLOR=#33FFCC>02</TD>"),
              std::string::npos)
        << first.body;

    // pagemode 1 moves from page 0 to the next page.
    test_response second = post("/pagevlan.cgi", "curpage=0&pagemode=1");
    EXPECT_EQ(rows(second), 2);
    EXPECT_NE(
        second.body.find("value=\"Next Page\" onclick=\"this.form.pagemode.value=1\" Disabled"),
        std::string::npos);
    // Page numbers from the client are kept to the pages there are.
    EXPECT_EQ(rows(post("/pagevlan.cgi", "curpage=40&pagemode=1")), 2);
    EXPECT_EQ(rows(post("/pagevlan.cgi", "curpage=-9&pagemode=0")), 5);

    // The list's links open the VLAN's edit page.
    test_response edit = get("/showvlan.cgi?port=3");
    EXPECT_NE(edit.body.find("name=\"vid\" value=\"3\""), std::string::npos) << edit.body;
    // VLAN 3: port 1 tagged, port 2 untagged, port 3 out.
    EXPECT_NE(edit.body.find("var states = [2,1,0,"), std::string::npos);
}

// The VLAN made on the page decides where a frame goes in the chip model.
TEST_F(page_vlan, AFrameLeavesOnlyTheVlansOtherMembersTaggedAsSet) {
    ASSERT_EQ(error_of(post("/newvlan.cgi", "newid=10&values=" + values("221"))), "");
    // Indexed by user port 1 to 4, so slot 0 stays unused.
    int chip_port[5] = {};
    // Each user port is mapped to its logical port and then to its chip port. Its link is brought
    // up in the model and the port is enabled.
    for (int uport = 1; uport <= 4; uport++) {
        int lport = -1, unit = -1;
        ASSERT_EQ(ulpm_to_lport(uport, &lport), 0);
        ASSERT_EQ(dxpx_lport_to_unit_port(lport, &unit, &chip_port[uport]), 0);
        board->port(chip_port[uport]).linkUp();
        ASSERT_EQ(dxpx_port_enable_set(lport, 1), 0);
    }
    // Forwarding on, as the chip reset init leaves it.
    ASSERT_EQ(drv_reg_field_write(0, R_SWMODE, 0, F_SW_FWDG_EN, 1), 0);
    dxp_pbmp_t linked{};
    for (int uport = 1; uport <= 4; uport++)
        dxp_pbmp_port_add(&linked, chip_port[uport]);
    // The chip is told that all four ports have link.
    ASSERT_EQ(dxp_linkscan_update(0, linked), 0);

    // A frame tagged with VID 10 enters on port 1. Port 2 must send it tagged with 10, port 3
    // untagged, and port 4 nothing.
    board->port(chip_port[1]).inject(sim::FrameBuilder().src(0x00102030405aull).vlan(10).build());
    auto to2 = board->port(chip_port[2]).sent(), to3 = board->port(chip_port[3]).sent();
    ASSERT_EQ(to2.size(), 1u);
    EXPECT_TRUE(to2[0].tagged);
    EXPECT_EQ(to2[0].vid, 10);
    ASSERT_EQ(to3.size(), 1u);
    EXPECT_FALSE(to3[0].tagged);
    EXPECT_TRUE(board->port(chip_port[4]).sent().empty());  // not a member
}

}  // namespace
