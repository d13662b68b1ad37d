// The QoS pages through HTTP: priority map, scheduling and queue count in
// the chip, the enhanced maps in the QoS manager, and the saved "qos" item.
#include <string>
#include <utility>

#include "drv_reg_rmw.h"
#include "fp_share.h"
#include "switch_pages_fixture.h"

namespace {

// Fixture for the QoS pages, with two helpers that read back what a post left in the chip and
// build the comma lists the enhanced-map forms take.
class page_qos : public switch_pages_test::SwitchPages {
  protected:
    // Asks the chip for the queue of each of the 8 priorities and joins the digits; the map
    // 0,0,1,1,2,2,3,3 reads "00112233", and a priority whose lookup fails shows as "-1".
    static std::string queue_map() {
        std::string out;
        for (int p = 0; p < 8; p++) {
            int q = -1;
            dxpx_cosq_mapping_get(p, &q);
            out += std::to_string(q);
        }
        return out;
    }
    // Joins count copies of value with commas: list(3, 5) is "5,5,5", and a count of 0 gives an
    // empty string.
    static std::string list(int count, int value) {
        std::string out;
        for (int i = 0; i < count; i++)
            out += (i == 0 ? "" : ",") + std::to_string(value);
        return out;
    }
};

TEST_F(page_qos, MapSchedulingAndQueueCountReachTheChip) {
    // Four queues first, so every map entry from 0 to 3 below names a queue that exists.
    ASSERT_EQ(error_of(post("/queue_num.cgi", "queue_num=4")), "");
    std::string before = saved("qos");
    test_response r =
        post("/qos.cgi", "mode=3&p0=0&p1=0&p2=1&p3=1&p4=2&p5=2&p6=3&p7=3&w0=1&w1=2&w2=4&w3=8");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(error_of(r), "");
    // Priorities go in pairs to queues 0 to 3, as posted in p0 to p7.
    EXPECT_EQ(queue_map(), "00112233");
    int mode = 0, delay = 0, weights[8] = {};
    ASSERT_EQ(dxpx_cosq_sched_get(&mode, weights, &delay), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(std::to_string(weights[0]) + std::to_string(weights[1]) + std::to_string(weights[2]) +
                  std::to_string(weights[3]),
              "1248");
    EXPECT_NE(saved("qos"), before);
    EXPECT_NE(r.body.find("var qmap = [0,0,1,1,2,2,3,3];"), std::string::npos) << r.body;

    // Out-of-range names and values change nothing.
    for (const char *bad : {"mode=1&p8=0", "mode=3&w9=1", "mode=1&p0=4", "mode=2&p0=0"}) {
        EXPECT_NE(error_of(post("/qos.cgi", bad)), "") << bad;
        EXPECT_EQ(queue_map(), "00112233") << bad;
    }

    // Weights the switch refuses leave the map posted with them unapplied.
    std::string stored = saved("qos");
    // Weights w0 and w1 of 0 are refused, so the all-3 map posted beside them must reach neither
    // the chip nor the saved item.
    EXPECT_NE(error_of(post("/qos.cgi",
                            "mode=3&p0=3&p1=3&p2=3&p3=3&p4=3&p5=3&p6=3&p7=3&w0=0&w1=0&"
                            "w2=4&w3=4")),
              "");
    EXPECT_EQ(queue_map(), "00112233");
    EXPECT_EQ(saved("qos"), stored);
    // A weight above the list (the monitor's) is taken back only as it runs.
    weights[0] = 20;
    ASSERT_EQ(dxpx_cosq_sched_set(3, weights, delay), 0);
    const std::string map = "&p0=0&p1=0&p2=1&p3=1&p4=2&p5=2&p6=3&p7=3";
    EXPECT_EQ(error_of(post("/qos.cgi", "mode=3" + map + "&w0=20&w1=2&w2=4&w3=8")), "");
    EXPECT_EQ(error_of(post("/qos.cgi", "mode=3" + map + "&w0=21&w1=2&w2=4&w3=8")),
              "w0 &quot;21&quot; is not one of the choices: 1 to 15; nothing changed");
    // Each field by its name, once; a refusal names it and what was posted.
    const std::pair<std::string, std::string> by_name[] = {
        {"mode=1&p0=3" + map,
         "field &quot;p0&quot; given twice (&quot;3&quot;, then &quot;0&quot;)"},
        {"mode=1&p1=0&p2=1&p3=1&p4=2&p5=2&p6=3&p7=3", "p0 (not posted) is not a queue from 0 to 3"},
        {"mode=1" + map.substr(0, map.size() - 1) + "9",
         "p7 &quot;9&quot; is not a queue from 0 to 3"},
        {"mode=1" + map + "&zz=1",
         "field &quot;zz&quot; (&quot;1&quot;) is not one of the form&#39;s "
         "(mode, p0, p1, p2, p3, p4, p5, p6, p7, w0, w1, w2, w3)"}};
    // Every refusal must name the field and end with the same suffix, and none may touch the map.
    for (const auto &[body, why] : by_name) {
        EXPECT_EQ(error_of(post("/qos.cgi", body)), why + "; nothing changed") << body;
        EXPECT_EQ(queue_map(), "00112233") << body;
    }
    EXPECT_TRUE(logged("QoS Map Set : p7 \"9\" is not a queue from 0 to 3; nothing changed"));
    EXPECT_EQ(
        error_of(post("/queue_num.cgi", "queue_num=2&queue_num=3")),
        "field &quot;queue_num&quot; given twice (&quot;2&quot;, then &quot;3&quot;); nothing "
        "changed");

    // Fewer queues keep the map; the priorities of the queues gone go to
    // the highest queue left.
    ASSERT_EQ(error_of(post("/qos.cgi", "mode=1&p0=1&p1=0&p2=3&p3=1&p4=2&p5=0&p6=3&p7=1")), "");
    // The map just posted is 1,0,3,1,2,0,3,1; with two queues the priorities on queues 2 and 3
    // move to queue 1, giving "10111011".
    ASSERT_EQ(error_of(post("/queue_num.cgi", "queue_num=2")), "");
    int numq = 0;
    ASSERT_EQ(dxpx_cosq_config_get(&numq), 0);
    EXPECT_EQ(numq, 2);
    EXPECT_EQ(queue_map(), "10111011");
    EXPECT_NE(get("/qos.htm").body.find("var qmap = [1,0,1,1,1,0,1,1];"), std::string::npos);
    // With two queues, queue 2 is no longer a valid entry.
    EXPECT_NE(error_of(post("/qos.cgi", "mode=1&p0=2")), "");
    // Five is above the four-queue limit, so the count must stay at 2.
    EXPECT_EQ(error_of(post("/queue_num.cgi", "queue_num=5")),
              "queue_num &quot;5&quot; is not a queue count from 1 to 4; nothing changed");
    ASSERT_EQ(dxpx_cosq_config_get(&numq), 0);
    EXPECT_EQ(numq, 2);
}

TEST_F(page_qos, EnhancedMapsReachTheManager) {
    std::string before = saved("qos");
    // Mode 2 is the DSCP-based mode, as the check against the manager below shows.
    ASSERT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=2")), "");
    int mode = 0;
    qosmgr_mode_get(&mode);
    EXPECT_EQ(mode, ENHANCE_MODE_DSCP_BASED_QOS);
    EXPECT_NE(saved("qos"), before);

    // Sixty-four entries fill the DSCP map exactly; index 63 is its last entry, and the getter
    // returns 1 when the index is found.
    EXPECT_EQ(error_of(post("/qos_enhance_dscp.cgi", "values=" + list(64, 5))), "");
    int prio = 0;
    ASSERT_EQ(qosmgr_dscp_base_get_by_index(63, &prio), 1);
    EXPECT_EQ(prio, 5);
    // Sixty-five entries make 65 digits and 64 commas, 129 bytes; the error shows only the first
    // 96 characters, then "...", then that size.
    EXPECT_EQ(
        error_of(post("/qos_enhance_dscp.cgi", "values=" + list(65, 6))),
        "values &quot;" + list(65, 6).substr(0, 96) +
            "...&quot; (129 bytes) holds more entries than the map&#39;s 64; nothing changed");
    EXPECT_EQ(error_of(post("/qos_enhance_dscp.cgi", "values=8")),
              "values entry 1 &quot;8&quot; is not a priority 0 to 7; nothing changed");
    // An entry too long to show is named by its head and size as well.
    EXPECT_TRUE(error_of(post("/qos_enhance_dscp.cgi", "values=1," + std::string(300, '9')))
                    .ends_with("entry 2 &quot;" + std::string(96, '9') +
                               "...&quot; (300 bytes) is not a priority 0 to 7; nothing changed"));
    // After the refusals above, the DSCP map still holds the 5s posted first.
    qosmgr_dscp_base_get_by_index(0, &prio);
    EXPECT_EQ(prio, 5);
    // The page shows the DSCP map of the current mode.
    EXPECT_NE(get("/qos_enhance.htm").body.find("id=\"DSCPmap\""), std::string::npos);

    // A list shorter than the ToS map is accepted; entry index 2 gets the third value, 3.
    EXPECT_EQ(error_of(post("/qos_enhance_tos.cgi", "values=1,2,3")), "");
    ASSERT_EQ(qosmgr_tos_base_get_by_index(2, &prio), 1);
    EXPECT_EQ(prio, 3);
    // The port map holds 26 entries; the 27-entry value is short enough to be shown whole, without
    // a size.
    EXPECT_EQ(error_of(post("/qos_enhance_port.cgi", "values=" + list(27, 1))),
              "values &quot;" + list(27, 1) +
                  "&quot; holds more entries than the map&#39;s 26; nothing changed");
    EXPECT_EQ(error_of(post("/qos_enhance_tos.cgi", "values=1&values=2")),
              "field &quot;values&quot; given twice (&quot;1&quot;, then &quot;2&quot;); nothing "
              "changed");
}

TEST_F(page_qos, DscpAndTosModesQueueFramesByTheirMaps) {
    using switch_pages_test::ChipPort;
    const ChipPort in = switch_pages_test::chip_port_of(1),
                   out = switch_pages_test::chip_port_of(2);
    dxp_pbmp_t linked{};
    for (const ChipPort &p : {in, out}) {
        board->port(p.port).linkUp();
        ASSERT_EQ(dxpx_port_enable_set(p.lport, 1), 0);
        dxp_pbmp_port_add(&linked, p.port);
    }
    ASSERT_EQ(drv_reg_field_write(0, R_SWMODE, 0, F_SW_FWDG_EN, 1), 0);
    ASSERT_EQ(dxp_linkscan_update(0, linked), 0);
    // Sends an IPv4 frame into port 1 with the DSCP in the upper six bits of the ToS byte, hence
    // the shift by 2.
    auto ip = [&](int dscp) {
        board->port(in.port).inject(
            sim::FrameBuilder()
                .src(0x02000000000aull)
                .ipv4(0x0a000001, 0x0a000002, 17, {}, static_cast<uint8_t>(dscp << 2))
                .build());
    };
    // Drains the fabric, then counts frames in one queue of port 2; counts add up over the whole
    // test.
    auto queued = [&](int queue) {
        board->fabric().drain();
        return board->fabric().queueCount(out.port, queue);
    };

    ASSERT_EQ(error_of(post("/queue_num.cgi", "queue_num=4")), "");
    ASSERT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=2")), "");
    // With four queues, priority 7 lands in queue 3, and priority 0 lands in queue 0.
    std::string values;  // DSCP 46 gets priority 7, every other one 0
    for (int d = 0; d < 64; d++)
        values += (d == 0 ? "" : ",") + std::to_string(d == 46 ? 7 : 0);
    ASSERT_EQ(error_of(post("/qos_enhance_dscp.cgi", "values=" + values)), "");
    ip(46);
    ip(40);  // the same precedence, another DSCP
    EXPECT_EQ(queued(3), 1u);
    EXPECT_EQ(queued(0), 1u);

    // The ToS mode: precedence 2 gets priority 5, queue 2.
    ASSERT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=3")), "");
    // The ToS map is indexed by IP precedence, the top three ToS bits: entry 2 gets priority 5.
    ASSERT_EQ(error_of(post("/qos_enhance_tos.cgi", "values=0,0,5,0,0,0,0,0")), "");
    // DSCP 18 shifted right by 3 gives precedence 2, so this frame goes to queue 2.
    ip(18);  // precedence 2
    ip(46);
    EXPECT_EQ(queued(2), 1u);
    // DSCP 46 has precedence 5, mapped to 0 here; queue 0 already held the earlier DSCP 40 frame,
    // hence 2.
    EXPECT_EQ(queued(0), 2u);

    ASSERT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=0")), "");
    ip(18);
    // With the enhanced mode off, the DSCP 18 frame no longer adds to queue 2.
    EXPECT_EQ(queued(2), 1u);
}

TEST_F(page_qos, IpEntriesAreCheckedAddedAndDeleted) {
    const std::string add = "/qos_enhance_ip_add.cgi";
    EXPECT_EQ(
        error_of(post(add, "ip=10.0.0.0&mask=255.0.255.0&priority=3")),
        "mask &quot;255.0.255.0&quot; is no mask: its ones are not contiguous; nothing changed");
    EXPECT_EQ(error_of(post(add, "ip=10.0.0&mask=255.0.0.0&priority=3")),
              "ip &quot;10.0.0&quot; is not an IP address w.x.y.z; nothing changed");
    EXPECT_EQ(error_of(post(add, "ip=10.0.0.0&mask=255.255.255.255.0&priority=3")),
              "mask &quot;255.255.255.255.0&quot; is not an IP mask w.x.y.z; nothing changed");
    ASSERT_EQ(error_of(post(add, "ip=10.0.0.0&mask=255.0.0.0&priority=3")), "");
    // An entry is keyed by address and mask together, so a new priority for the same pair is
    // refused.
    EXPECT_EQ(
        error_of(post(add, "ip=10.0.0.0&mask=255.0.0.0&priority=4")),
        "ip &quot;10.0.0.0&quot; with mask &quot;255.0.0.0&quot; is already an entry; nothing "
        "changed");
    EXPECT_EQ(qosmgr_ip_base_cnt_get(), 1);

    // The IP map holds one priority per entry, so a single value covers the one entry added.
    EXPECT_EQ(error_of(post("/qos_enhance_ip.cgi", "values=6")), "");
    uint8_t ip[4], mask[4];
    int prio = 0;
    ASSERT_EQ(qosmgr_ip_base_get_by_index(0, ip, mask, &prio), 1);
    EXPECT_EQ(prio, 6);
    EXPECT_EQ(error_of(post("/qos_enhance_ip.cgi", "values=6,6")),
              "values &quot;6,6&quot; holds more entries than the map&#39;s 1; nothing changed");

    // Entries are numbered from 1; with one entry, 0, 2 and a non-number are all refused.
    for (const char *entry : {"0", "2", "x"}) {
        EXPECT_EQ(error_of(post("/qos_enhance_ip_del.cgi", std::string("entry=") + entry)),
                  "entry &quot;" + std::string(entry) +
                      "&quot; is not an entry from 1 to 1; nothing changed")
            << entry;
    }
    EXPECT_EQ(error_of(post("/qos_enhance_ip_del.cgi", "entry=1")), "");
    EXPECT_EQ(qosmgr_ip_base_cnt_get(), 0);
}

// On the 52-port board's chip, whose field processor holds the port and IP
// address rules.
class page_qos_rules : public page_qos {
  protected:
    // Runs these tests on the DXP7101 chip model instead of the fixture's default chip.
    sim::ChipKind chip() const override { return sim::ChipKind::DXP7101; }
    void SetUp() override {
        page_qos::SetUp();
        // The QoS manager is started again on this chip; a return of 1 means it succeeded.
        ASSERT_EQ(qosmgr_init(), 1);
    }
};

// Port-based QoS refused for want of rows names the reason and keeps the
// mode that ran.
TEST_F(page_qos_rules, ARefusedModeNamesItsReason) {
    // Holds all but 10 of the shared field-processor rows, too few for port-based QoS.
    ASSERT_TRUE(fp_rows_shared_take(FP_ROWS_SHARED - 10));  // as Auto VoIP's calls would hold them
    const std::string answer = error_of(post("/qos_enhance_mode.cgi", "mode=1"));
    // Rows go back right after the refused post, so the later posts in this test have them again.
    fp_rows_shared_give(FP_ROWS_SHARED - 10);
    EXPECT_NE(answer.find("mode &quot;1&quot;: "), std::string::npos) << answer;
    EXPECT_NE(answer.find("ARP inspection; nothing changed"), std::string::npos) << answer;
    int mode = -1;
    qosmgr_mode_get(&mode);
    // The refused mode leaves the disabled mode that ran before.
    EXPECT_EQ(mode, ENHANCE_MODE_DISABLED);
    EXPECT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=9")),
              "mode &quot;9&quot; is not a mode from 0 to 4; nothing changed");
    // With the rows free again, mode 1 is accepted, and mode 0 then turns it back off.
    EXPECT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=1")), "");
    EXPECT_EQ(error_of(post("/qos_enhance_mode.cgi", "mode=0")), "");
}

}  // namespace
