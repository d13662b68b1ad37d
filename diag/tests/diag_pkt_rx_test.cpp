// The packet watcher and the receive commands over the whole packet path:
// frames injected at a front-panel port reach them through the switch and
// the CPU port.
#include <gtest/gtest.h>

#include <string>

#include "diag_pkt.h"
#include "diag_pkt_fixture.h"

namespace {

using diag_test::PktMonitor;

// Each injected frame's source is kStation plus its index. For example index 5 gives
// 00:aa:bb:cc:dd:06, which the dump of Packet[6] expects.
constexpr sim::MacAddr kStation = 0x00aabbccdd01ull;

// Every test starts with the watcher in RX mode, quiet, and channel 1 configured with CHAINS=0
// PPS=0 GPPS=0. TearDown stops the watcher before the base fixture detaches the unit.
class pkt_rx : public PktMonitor {
  protected:
    void SetUp() override {
        PktMonitor::SetUp();
        run({"PacketWatcher mode rx quiet", "RXCfg 1 CHAINS=0 PPS=0 GPPS=0"});
    }
    void TearDown() override {
        run({"PacketWatcher stop"});
        PktMonitor::TearDown();
    }
    // A service started earlier posts its buffers once a handler is there,
    // at its next pass: frames sent before that are lost.
    bool inject_until(const std::string &text) {
        // Injects up to 50 times, waiting up to 100 ms after each, so about five seconds in all.
        // It returns at the first sighting of the text, because a single frame can be lost before
        // buffers are posted.
        for (int i = 0; i < 50; i++) {
            inject(1);
            if (shows(text, std::chrono::milliseconds(100))) return true;
        }
        return false;
    }
    void inject(int n) {
        for (int i = 0; i < n; i++)
            board->port(1).inject(sim::FrameBuilder()
                                      .src(kStation + i)
                                      .ipv4(0x0a000001, 0x0a0000ff, 17,
                                            std::vector<uint8_t>(8, static_cast<uint8_t>(i)))
                                      .build());
    }
};

TEST_F(pkt_rx, WatcherCountsLogsDumpsAndReports) {
    // The first line starts the watcher, so every later line in the same run meets a running
    // watcher. They produce the warning and the three refusals checked below.
    std::string out = run({"PacketWatcher log 5 report +decode +count start", "PacketWatcher start",
                           "RXMon start", "PacketWatcher log 2", "PacketWatcher mode soc"});
    EXPECT_TRUE(has(out, "PacketWatcher: Logging(5-packets)\n")) << out;
    EXPECT_TRUE(has(out, "PacketWatcher: Reporting on for: Count DECode\n")) << out;
    EXPECT_TRUE(has(out, "PacketWatcher: WARNING: Already running\n")) << out;
    EXPECT_TRUE(has(out, "rxmon: Error: Cannot start RX with packetwatcher running\n")) << out;
    EXPECT_TRUE(has(out, "Can not change \"log\" while PW-daemon running\n")) << out;
    EXPECT_TRUE(has(out, "Can't set modes while running\n")) << out;

    // Waits for 10 posted buffers before sending 10 frames, so none is dropped for want of a
    // buffer.
    ASSERT_TRUE(rx_posted(10));
    inject(10);
    ASSERT_TRUE(shows("Packet[10]: ")) << console.out();
    out = console.out();
    EXPECT_TRUE(has(out, "Packet[1]: length ")) << out;
    EXPECT_TRUE(has(out, "  Ethernet: dst<ff:ff:ff:ff:ff:ff> src<00:aa:bb:cc:dd:01> ")) << out;
    EXPECT_TRUE(has(out, "  IP: V(4) src<10.0.0.1> dst<10.0.0.255> ")) << out;

    // "count dump -3" shows the last three, Packet[8] to Packet[10], and nothing before Packet[8]
    // names Packet[7]. "dump options -decode -count" leaves only Raw. "dump 1" gives the oldest of
    // the five logged: 10 received minus 5 kept is Packet[6].
    out = run({"PacketWatcher count dump -3", "PacketWatcher dump options -decode -count",
               "PacketWatcher dump 1"});
    EXPECT_TRUE(has(out, "PacketWatcher: Received 10 packets [(")) << out;
    EXPECT_TRUE(has(out, "last 5 packet(s) logged\n")) << out;
    auto first = out.find("Packet[8]: ");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_TRUE(has(out, "Packet[10]: ")) << out;
    EXPECT_FALSE(has(out.substr(0, first), "Packet[7]: ")) << out;
    EXPECT_TRUE(has(out, "PacketWatcher: Dump options on for: Raw\n")) << out;
    EXPECT_TRUE(has(out, "Packet[6]: length")) << out;  // the oldest one kept
    EXPECT_TRUE(has(out, "  data[0000]: ff ff ff ff ff ff 00 aa bb cc dd 06 ")) << out;

    out = run(
        {"PacketWatcher stop", "PacketWatcher stop", "PacketWatcher dump", "PacketWatcher log 2"});
    EXPECT_TRUE(has(out, "PacketWatcher: WARNING: Not running\n")) << out;
    EXPECT_TRUE(has(out, "pw_dump_log[0]: Warning: no packets logged or selected to dump\n"))
        << out;
    EXPECT_TRUE(has(out, "PacketWatcher: Logging(2-packets)\n")) << out;
    out = run({"PacketWatcher"});
    EXPECT_TRUE(has(out,
                    "PacketWatcher: Status: Not Running. Mode RX. Buffering up to 2 "
                    "packets.\nRate limiting is off.\n"))
        << out;
}

TEST_F(pkt_rx, WatcherRefusesBadWords) {
    // Every line is checked independently. "log 7 interval -1" is refused because of its interval,
    // and the status line is printed in the middle. "mode pmux start" names a mode the watcher
    // cannot start.
    std::string out = run({"PacketWatcher bogus", "PacketWatcher log x", "PacketWatcher dump 1x",
                           "PacketWatcher interval -1", "PacketWatcher mode bogus",
                           "PacketWatcher mode", "PacketWatcher log 7 interval -1", "PacketWatcher",
                           "PacketWatcher mode pmux start", "PacketWatcher mode rx"});
    EXPECT_TRUE(has(out, "PacketWatcher: Error: bogus refused: not one of start, stop,")) << out;
    EXPECT_TRUE(
        has(out, "PacketWatcher: Error: log count x refused: not a number; nothing changed\n"))
        << out;
    EXPECT_TRUE(
        has(out, "PacketWatcher: Error: dump count 1x refused: not a number; nothing changed\n"))
        << out;
    EXPECT_TRUE(has(out, "PacketWatcher: Error: interval -1 refused: out of range")) << out;
    // A refused word takes the line's earlier ones back with it.
    EXPECT_FALSE(has(out, "Logging(7-packets)")) << out;
    EXPECT_TRUE(has(
        out,
        "PacketWatcher: Error: mode bogus refused: not one of rx, soc, pmux; nothing changed\n"))
        << out;
    EXPECT_TRUE(has(out, "Current mode is RX\n")) << out;
    EXPECT_TRUE(has(out, "PacketWatcher: Error: Unknown pkt watcher mode\n")) << out;
    // None of the lines left the watcher running.
    EXPECT_FALSE(pw_running(0));
}

TEST_F(pkt_rx, WatcherInSocModeAndBesideARunningService) {
    std::string out =
        run({"PacketWatcher mode soc report +count +channel start", "PacketWatcher channel 1"});
    EXPECT_TRUE(has(out, "PacketWatcher: Unable to configure DMA channels while running\n")) << out;
    inject(3);  // a burst: each frame needs a buffer of its own
    ASSERT_TRUE(shows("Packet[3]-chn0: length 68.\n")) << console.out();
    // "RXMon init" brings the service up. A SOC-mode start is then refused, because SOC mode needs
    // the DMA to itself.
    out = run({"PacketWatcher stop mode rx", "RXMon init", "PacketWatcher mode soc start"});
    EXPECT_TRUE(has(out, "dxpPW.0: Error: RX is running; SOC mode needs the DMA to itself\n"))
        << out;

    // The DMA ring the watcher used goes back as the service expects it:
    // the service starts again and receives.
    out = run({"RXMon stop", "PacketWatcher mode soc start"});
    inject(1);
    ASSERT_TRUE(shows("Packet[1]-chn0: length 68.\n")) << console.out();
    // Switching back to RX mode and running RXMon init must bring the service up on the ring the
    // watcher used. No assertion text may appear.
    out += run({"PacketWatcher stop mode rx", "RXMon init", "RXMon"});
    EXPECT_TRUE(has(out, "Active bitmap for RX is 1.\n")) << out;
    EXPECT_FALSE(has(console.out(), "Assertion")) << console.out();
    run({"RXMon start"});
    // Frames sent before the service posts buffers are lost, hence repeated injection.
    ASSERT_TRUE(inject_until("RX packet ")) << console.out();
    run({"RXMon stop", "RXMon init"});

    // A service someone else started stays running after the watcher stops.
    out = run({"PacketWatcher mode rx start"});
    ASSERT_TRUE(inject_until("Packet[")) << console.out();
    out = run({"PacketWatcher stop", "RXMon"});
    EXPECT_TRUE(has(out, "Active bitmap for RX is 1.\n")) << out;
}

TEST_F(pkt_rx, ReceiveMonitorDumpsFramesUntilStopped) {
    // "RXMon init" after start reports the service already running. "show" is refused in this
    // build, and an unknown word lists the valid subcommands.
    std::string out = run({"RXMon start", "RXMon", "RXMon init", "RXMon show", "RXMon bogus"});
    EXPECT_TRUE(has(out, "Active bitmap for RX is 1.\n")) << out;
    EXPECT_TRUE(has(out, "RX is already running\n")) << out;
    EXPECT_TRUE(has(out, "RXMon: ERROR: cannot show in non-CARVOLIX_DEBUG compilation\n")) << out;
    EXPECT_TRUE(has(out, "RXMon: Error: bogus refused: not one of init, start, stop, show")) << out;
    ASSERT_TRUE(rx_posted(1));
    inject(1);
    ASSERT_TRUE(shows("Data: data[0000]: ff ff ff ff ff ff 00 aa bb cc dd 01 ")) << console.out();
    out = console.out();
    EXPECT_TRUE(has(out, "RX packet 1: unit=0 len=")) << out;
    EXPECT_TRUE(has(out, "rx_port=1 ")) << out;
    // The first stop unregisters the handler. The second finds nothing to unregister and prints
    // the failure, and the service ends up inactive.
    out = run({"RXMon stop", "RXMon stop", "RXMon"});
    EXPECT_TRUE(has(out, "RXMon: dxp_rx_unregister failed: ")) << out;
    EXPECT_TRUE(has(out, "Active bitmap for RX is 0.\n")) << out;
    EXPECT_FALSE(dxp_rx_active(0));

    // A service RXMon did not start keeps running through its stop.
    ASSERT_EQ(dxp_rx_start(0, nullptr), 0);
    out = run({"RXMon start", "RXMon stop", "RXMon"});
    EXPECT_TRUE(has(out, "Active bitmap for RX is 1.\n")) << out;
    ASSERT_EQ(dxp_rx_stop(0, nullptr), 0);

    // Started again, the service counts as running and dumps frames again.
    out = run({"RXMon start", "RXMon init"});
    EXPECT_TRUE(has(out, "RX is already running\n")) << out;
    EXPECT_TRUE(dxp_rx_active(0));
    ASSERT_TRUE(inject_until("RX packet 1: unit=0 ")) << console.out();
}

TEST_F(pkt_rx, ReceiveConfigurationAndInit) {
    // The refused lines change nothing. The later ones set channel 1 to 2 chains and 50 PPS with a
    // global PPS of 100, while channel 0 keeps 63 chains. RXInit with no unit is refused, and
    // "RXInit 0" must not report a dxp_rx_init error.
    std::string out = run({"RXCfg 4", "RXCfg CHAINS=2", "RXCfg 1 CHAINS=2 PPS=50 GPPS=100",
                           "RXCfg PKTSIZE=0", "RXCfg", "RXInit", "RXInit 0"});
    EXPECT_TRUE(
        has(out, "RXCfg: Error: channel 4 refused: out of range (0 to 3); nothing changed\n"))
        << out;
    EXPECT_TRUE(has(out,
                    "RXCfg: Error: CHAINS=2 refused: CHAINS and PPS follow a channel number; "
                    "nothing changed\n"))
        << out;
    EXPECT_TRUE(has(out, "RXCfg: Error: PKTSIZE=0 refused: must be positive; nothing changed\n"))
        << out;
    EXPECT_TRUE(has(out,
                    "Current RX configuration:\n    Pkt Size 2048. Pkts/chain 1. Global PPS "
                    "100. Burst 1\n    Channel 0:  Chains 63. PPS 0.\n    Channel 1:  "
                    "Chains 2. PPS 50.\n"))
        << out;
    EXPECT_TRUE(has(out, "RXInit: Error: unit (none) refused: missing; nothing changed\n")) << out;
    EXPECT_FALSE(has(out, "ERROR:  dxp_rx_init")) << out;
}

}  // namespace
