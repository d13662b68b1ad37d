// The address table pages through HTTP: static addresses in the chip's
// table, the manager and the saved "l2" item; lookup, the paged dump and
// the aging time.
#include <string>

#include "switch_pages_fixture.h"

namespace {

// Test fixture on the default chip. SetUp starts the L2 manager, empties its snapshot and clears
// the log, so logged() sees only this test's lines.
class page_l2 : public switch_pages_test::SwitchPages {
  protected:
    void SetUp() override {
        SwitchPages::SetUp();
        l2mgr_init();
        l2mgr_snapshot_clear();
        log_clear();
    }
    // in_chip reports whether the chip holds this MAC on this VLAN (the get returns 0) and
    // optionally copies the entry out. When the MAC is not found, the copy stays zeroed.
    static bool in_chip(const dxp_mac_t mac, dxp_vlan_t vid, dxpx_l2_addr_t *a = nullptr) {
        dxpx_l2_addr_t got{};
        bool found = dxpx_l2_addr_get(mac, vid, &got, 0) == 0;
        if (a != nullptr) *a = got;
        return found;
    }
    // learn adds a non-static entry 00-20-30-40-50-i on VLAN 1 at user port 1 + i % 4. For
    // example, i = 1 goes to port 2, and i = 5 also goes to port 2. An ASSERT failure here returns
    // only from this helper.
    static void learn(int i) {
        const dxp_mac_t mac = {0x00, 0x20, 0x30, 0x40, 0x50, static_cast<uint8_t>(i)};
        dxpx_l2_addr_t a{};
        dxpx_l2_addr_init(&a, mac, 1);
        ASSERT_EQ(ulpm_to_lport(1 + i % 4, &a.lport), 0);
        ASSERT_EQ(dxpx_l2_addr_add(&a, 0), 0);
    }
};

TEST_F(page_l2, StaticAddressesReachTheChipTheListAndTheDump) {
    std::string before = saved("l2");
    test_response r = post("/l2add.cgi", "mac=00-11-22-33-44-55&vid=1&port=5");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(error_of(r), "");
    const dxp_mac_t mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    dxpx_l2_addr_t a{};
    ASSERT_TRUE(in_chip(mac, 1, &a));
    int lport = 0;
    // The user port is mapped to its logical port so it can be compared with what the chip stored.
    ASSERT_EQ(ulpm_to_lport(5, &lport), 0);
    EXPECT_EQ(a.lport, lport);
    EXPECT_NE(a.flags & DXP_L2_STATIC, 0u);
    EXPECT_EQ(l2mgr_static_count_get(), 1);
    EXPECT_NE(saved("l2"), before);
    EXPECT_TRUE(logged("ADD L2 Static Address : MAC = 00-11-22-33-44-55, vid = 1"));
    EXPECT_TRUE(has(r, "<tr><td>1</td><td>00-11-22-33-44-55</td><td>1</td><td>5</td>")) << r.body;

    // Port 0 is the CPU.
    ASSERT_EQ(error_of(post("/l2add.cgi", "mac=00-11-22-33-44-66&vid=1&port=0")), "");
    // The manage page shows the CPU's port, posted as 0, as HOST.
    r = get("/l2manage.htm");
    EXPECT_TRUE(has(r, "<td>00-11-22-33-44-66</td><td>1</td><td>HOST</td>")) << r.body;

    // Lookup and dump find it, marked static.
    r = post("/l2lookup.cgi", "mac=00-11-22-33-44-55&vid=1");
    EXPECT_EQ(error_of(r), "");
    EXPECT_TRUE(has(r, "<td>00-11-22-33-44-55</td><td>1</td><td>5</td><td>static</td>"));
    EXPECT_TRUE(logged("L2 Address Lookup : MAC = 00-11-22-33-44-55, vid = 1"));
    // The learned entry 00-20-30-40-50-01 lands on port 2, so the refreshed dump shows one static
    // row and one dynamic row.
    learn(1);
    r = post("/l2dump.cgi", "refresh=1");
    EXPECT_TRUE(has(r, "<td>00-11-22-33-44-55</td><td>1</td><td>5</td><td>static</td>")) << r.body;
    EXPECT_TRUE(has(r, "<td>00-20-30-40-50-01</td><td>1</td><td>2</td><td>dynamic</td>"));
    EXPECT_EQ(l2mgr_snapshot_count_get(2), 1);

    // Delete takes it out of the chip.
    ASSERT_EQ(error_of(post("/l2del.cgi", "mac=00-11-22-33-44-55&vid=1")), "");
    EXPECT_FALSE(in_chip(mac, 1));
    EXPECT_EQ(l2mgr_static_count_get(), 1);
    EXPECT_EQ(error_of(post("/l2lookup.cgi", "mac=00-11-22-33-44-55&vid=1")),
              "MAC address can&#39;t found!");
}

// Each message is compared only as the start of the error (rfind at 0), so the cut-short texts
// match longer answers.
TEST_F(page_l2, BadAddressesAreRefused) {
    const struct {
        const char *form;
        const char *message;
    } cases[] = {
        {"mac=01-00-5E-00-00-01&vid=1&port=1",
         "MAC address &quot;01-00-5E-00-00-01&quot; is a multicast address and can&#39;t be "
         "added; nothing changed"},
        {"mac=00-11-22-33-44-55&vid=77&port=1",
         "VLAN ID &quot;77&quot; is not existent; nothing changed"},
        {"mac=00-11-22-33-44-55&vid=abc&port=1",
         "VLAN ID &quot;abc&quot; is not a number from 1 to 4094; nothing changed"},
        {"mac=00-11-22-33-44-5G&vid=1&port=1",
         "MAC address &quot;00-11-22-33-44-5G&quot; is not an address xx-xx-xx-xx-xx-xx; nothing"},
        // Read by place, a second VLAN id was taken for the port.
        {"mac=00-11-22-33-44-55&vid=1&vid=2&port=1",
         "field &quot;vid&quot; given twice (&quot;1&quot;, then &quot;2&quot;); nothing changed"},
        {"mac=00-11-22-33-44-55&port=1", "VLAN ID (not posted) is not a number from 1 to 4094"},
        {"mac=00-11-22-33-44-55&vid=1&port=27",
         "Transfer user port number to logical port number failed: port &quot;27&quot;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of(post("/l2add.cgi", c.form)).rfind(c.message, 0), 0u) << c.form;
    EXPECT_EQ(l2mgr_static_count_get(), 0);
    EXPECT_TRUE(logged("ADD L2 Static Address : VLAN ID \"77\" is not existent; nothing changed"));
    EXPECT_EQ(error_of(post("/l2lookup.cgi", "mac=00-11-22-33-44-55&vid=0")),
              "VLAN ID &quot;0&quot; is not a number from 1 to 4094; nothing changed");

    // Eight adds, 00 to 07, fill the static table.
    for (int i = 0; i < 8; i++) {
        std::string form = "mac=00-11-22-33-44-0" + std::to_string(i) + "&vid=1&port=1";
        ASSERT_EQ(error_of(post("/l2add.cgi", form)), "") << i;
    }
    const std::string full = "L2 static MAC address full: it holds 8 addresses; nothing changed";
    // Once 07 is deleted there is room, so re-adding 00 fails as a duplicate instead of as full.
    EXPECT_EQ(error_of(post("/l2add.cgi", "mac=00-11-22-33-44-00&vid=1&port=2")), full);
    ASSERT_EQ(error_of(post("/l2del.cgi", "mac=00-11-22-33-44-07&vid=1")), "");
    EXPECT_EQ(error_of(post("/l2add.cgi", "mac=00-11-22-33-44-00&vid=1&port=2")),
              "L2 static MAC address already existed: MAC address &quot;00-11-22-33-44-00&quot; "
              "on VLAN ID &quot;1&quot;; nothing changed");
    // The full check comes before any other.
    ASSERT_EQ(error_of(post("/l2add.cgi", "mac=00-11-22-33-44-07&vid=1&port=1")), "");
    EXPECT_EQ(error_of(post("/l2add.cgi", "mac=zz&vid=0&port=99")), full);
    EXPECT_TRUE(logged("ADD L2 Static Address : " + full));
}

// The switch's own MAC is refused by name, and a load that finds it stored
// is refused whole, naming it, as a restore of it would be.
TEST_F(page_l2, OwnMacIsNoStaticAddress) {
    // The switch's own MAC is set in nvram so the add can compare against it.
    ASSERT_EQ(nvram_set("et1macaddr", "00-11-22-33-44-07"), 0);
    EXPECT_EQ(error_of(post("/l2add.cgi", "mac=00-11-22-33-44-07&vid=1&port=2")),
              "MAC address &quot;00-11-22-33-44-07&quot; is the switch&#39;s own MAC address and "
              "can&#39;t be added; nothing changed");
    EXPECT_TRUE(
        logged("ADD L2 Static Address : MAC address \"00-11-22-33-44-07\" is the switch's "
               "own MAC address and can't be added; nothing changed"));
    for (const char *form :
         {"mac=00-11-22-33-44-06&vid=1&port=2", "mac=00-11-22-33-44-05&vid=1&port=3"})
        ASSERT_EQ(error_of(post("/l2add.cgi", form)), "") << form;
    // The stored item begins with entry 1's MAC as 12 hex digits. Replacing characters 10 and 11
    // turns …06 into …07, the own MAC.
    std::string stored = nvram_get("l2");
    ASSERT_EQ(stored.substr(0, 12), "001122334406");
    stored.replace(10, 2, "07");  // as a firmware that took it stored it
    ASSERT_EQ(nvram_set("l2", stored.c_str()), 0);
    char notes[256] = "";
    // The load returns -1 and notes entry 1. The static count stays 2 and the own MAC never
    // reaches the chip, so the refused load changed nothing.
    EXPECT_EQ(settings_load_group_noting(SETTINGS_GROUP_L2, notes, sizeof notes), -1);
    EXPECT_EQ(std::string(notes),
              "item l2: L2 static addresses: entry 1: 00-11-22-33-44-07 is the switch's own MAC "
              "address");
    EXPECT_EQ(l2mgr_static_count_get(), 2);
    const dxp_mac_t own = {0x00, 0x11, 0x22, 0x33, 0x44, 0x07};
    EXPECT_FALSE(in_chip(own, 1));
    nvram_unset("et1macaddr");
}

// 31 entries make three pages of fifteen: rows 1–15, 16–30 and 31. "page" is the current page and
// "dir" 1 moves forward, 0 back. For example, page=1&dir=1 shows only row 31, and Next is disabled
// there.
TEST_F(page_l2, DumpPagesOfFifteen) {
    for (int i = 0; i < 31; i++)
        learn(i);
    test_response r = post("/l2dump.cgi", "refresh=1");
    EXPECT_TRUE(has(r, "<span id=\"total\">31</span>")) << r.body;
    EXPECT_TRUE(has(r, "id=\"prev\" value=\" Previous \" Disabled>"));
    EXPECT_TRUE(has(r, "id=\"next\" value=\" Next \" >"));
    r = post("/pagel2dump.cgi", "page=0&dir=1");
    EXPECT_TRUE(has(r, "<td>16</td>"));
    EXPECT_FALSE(has(r, "<td>31</td>"));
    r = post("/pagel2dump.cgi", "page=1&dir=1");
    EXPECT_TRUE(has(r, "<tr><td>31</td>"));
    EXPECT_FALSE(has(r, "<tr><td>30</td>"));
    EXPECT_TRUE(has(r, "id=\"next\" value=\" Next \" Disabled>"));
    EXPECT_TRUE(has(r, "id=\"prev\" value=\" Previous \" >"));
    r = post("/pagel2dump.cgi", "page=1&dir=0");
    EXPECT_TRUE(has(r, "<tr><td>1</td>"));
}

TEST_F(page_l2, AgingTimeReachesTheChipAndTheItem) {
    std::string before = saved("aging");
    // The answer is the system page; the aging page shows the time.
    ASSERT_EQ(error_of(post("/aging.cgi", "enable=1&time=300")), "");
    test_response r = get("/aging.htm");
    int seconds = 0;
    ASSERT_EQ(dxpx_l2_age_timer_get(&seconds), 0);
    EXPECT_EQ(seconds, 300);
    EXPECT_TRUE(has(r, "300 second(s)"));
    EXPECT_TRUE(has(r, "value=\"1\" checked"));
    EXPECT_TRUE(logged("Set L2 Table Aging : 300 second(s)"));
    EXPECT_NE(saved("aging"), before);
    // The 300-second setting is saved to memory here and loaded back at the end of the test, after
    // the refused posts.
    feature_test::MemoryMedium m;
    ASSERT_GT(m.save(l2mgr_aging_item), 0);

    // No fields turn aging off; bad fields change nothing.
    ASSERT_EQ(error_of(post("/aging.cgi", "")), "");
    r = get("/aging.htm");
    EXPECT_TRUE(has(r, "<td id=\"current\">Disabled</td>")) << r.body;
    ASSERT_EQ(dxpx_l2_age_timer_get(&seconds), 0);
    EXPECT_EQ(seconds, 0);
    // The refused posts are: a time without enable, a non-numeric time, a time too large, a
    // non-numeric enable, and a time given twice.
    for (const char *bad : {"time=300", "enable=1&time=abc", "enable=1&time=99999999",
                            "enable=abc&time=102", "enable=1&time=100&time=200"})
        EXPECT_NE(error_of(post("/aging.cgi", bad)), "") << bad;
    // Past the 4095 bytes the server reads, a form is refused whole, not
    // taken cut.
    EXPECT_TRUE(error_of(post("/aging.cgi", "enable=1&time=302" + std::string(4100, '&')))
                    .starts_with("The form is longer than the 4095 bytes"));
    // A body sent chunked is not read as an empty form: refused, and logged
    // with the page and its sender.
    EXPECT_EQ(test_parse_response(
                  test_exchange("POST /aging.cgi HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\ntime=\r\n0\r\n\r\n"))
                  .status,
              "411 Length Required");
    // The log line names the page, the status, the reason and the sender's address.
    EXPECT_TRUE(
        logged("aging.cgi refused (411 Length Required): A request body needs its "
               "Content-Length, and is not read chunked: nothing changed (127.0.0.1)"));
    // The refusal names the field and the value it refused.
    EXPECT_NE(error_of(post("/aging.cgi", "enable=1&time=-5")).find("&quot;-5&quot;"),
              std::string::npos);
    // The timer is still 0, so none of the refused posts changed it.
    ASSERT_EQ(dxpx_l2_age_timer_get(&seconds), 0);
    EXPECT_EQ(seconds, 0);

    // Loading the item saved earlier brings the chip back to 300 seconds.
    ASSERT_GT(m.load(l2mgr_aging_item), 0);
    ASSERT_EQ(dxpx_l2_age_timer_get(&seconds), 0);
    EXPECT_EQ(seconds, 300);
}

}  // namespace
