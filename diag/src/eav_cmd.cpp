// EthernetAV: shows and sets the chip's audio/video controls, watches for
// time-sync frames and sends an AV test frame.
#include <cstring>
#include <strings.h>

#include "diag_parse.h"
#include "drv_if.h"
#include "dxp.h"
#include "dxp_error.h"
#include "dxp_tarn_eav.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc.h"

namespace {

// The same priority goes to dxp_rx_register and dxp_rx_unregister; "watch stop" depends on them
// matching.
constexpr int kWatchPriority = 101;
// Passed unchanged to dxp_rx_register.
constexpr uint32_t kWatchFlags = 0xC0FF;
// Debug class of the message printed when dxp_tx fails.
constexpr uint32_t kDebugTx = 0x200000;

// State shared by the sub-commands. The sync MAC and EtherType are set by "mac set" or read at
// "init", and are used by watcher to recognise frames and by tx to address them. rx_cfg serves
// watch start and stop, and pkt is reused by every tx.
struct EavState {
    dxp_mac_t sync_mac;
    uint16_t sync_ethertype;
    dxp_rx_cfg_t rx_cfg;
    dxp_pkt pkt;
};
// A fixed unicast source for the test frames.
const dxp_mac_t kTestSrcMac = {0x00, 0x10, 0x18, 0x00, 0xa5, 0x01};
// Receive setup: 2048-byte buffers, one packet per chain, and one channel with 63 chains and
// cos_bmp 255. No allocator callbacks are given.
EavState eav = {
    .sync_mac = {},
    .sync_ethertype = 0,
    .rx_cfg = {.pkt_size = 2048,
               .pkts_per_chain = 1,
               .global_pps = 0,
               .max_burst = 1,
               .chan_cfg = {{.chains = 63, .reserved = 0, .flags = 0, .cos_bmp = 255}},
               .rx_alloc = nullptr,
               .rx_free = nullptr,
               .flags = 0},
    .pkt = {},
};

// Printed line by line by "eav types". The type numbers match the ranges checked below: control
// 1-2, timesync 1-6, queue 1-3.
const char *const kTypesHelp[] = {
    "Control Type :\n",
    "   1 : Enable time stamp to IMP port.\n",
    "       Parameter = 0 means disable, otherwize enable.\n",
    "   2 : Max AV packet size.\n",
    "       Paramter indicates the max AV packets size.\n",
    "\n",
    "Time Sync Type :\n",
    "   1 : Time Base. p0 : time base value(ns)\n",
    "   2 : Time Adjust. p0 : increment time(ns) per tick.\n",
    "       p1 : adjust period(ticks).\n",
    "   3 : Tick Counter. p0 : tick counter.\n",
    "   4 : Slot Number. p0 : slot number.\n",
    "   5 : Macro Slot Time. p0 : slot time for  class 4 traffic.\n",
    "       only 1, 2, 4ms are allowed\n",
    "   6 : Slot Adjust. p0 : number of ticks in the slot.\n",
    "       only 3124, 3125, 3126 are allowed.\n",
    "       p1 : adjust period(slots).\n",
    "\n",
    "Queue Control Type :\n",
    "   1 : Queue 4 bandwidth. p0 = bandwidth (bytes/slot time)\n",
    "   2 : Queue 5 bandwidth. p0 = bandwidth (bytes/slot time)\n",
    "   3 : Queue 5 Window(jitter control).\n",
    "       p0 = 0 means disable, otherwize enable.\n",
    "\n",
};

// Handles null, so a missing word simply matches no name.
bool is(const char *word, const char *name) {
    return word != nullptr && strcasecmp(word, name) == 0;
}

// The next word as a number from min to max: CMD_OK with it,
// CMD_USAGE when it is missing, CMD_FAIL after the refusal of a word that is
// none or lies outside the range.
template <typename T>
int number(args_t *a, const char *what, T *value, std::type_identity_t<T> min,
           std::type_identity_t<T> max) {
    // min and max use std::type_identity_t, so T is deduced from value alone, and literal bounds
    // such as 0 and UINT32_MAX convert to it.
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    auto v = diag_number<T>(ARG_CMD(a), what, w, min, max);
    if (!v) return CMD_FAIL;
    *value = *v;
    return CMD_OK;
}

// 1 with the port, 0 when the word is missing, -1 after the error line.
int port_word(int unit, args_t *a, int *port) {
    const char *w = ARG_GET(a);
    if (w == nullptr) return 0;
    // parse_port returns nonzero for an unknown port. The refusal is printed here, so callers
    // return CMD_FAIL without a message of their own.
    if (parse_port(unit, w, port) != 0) {
        diag_refuse(ARG_CMD(a), "port", w, "no such port");
        return -1;
    }
    return 1;
}

// Prints the cached copy in eav, not a hardware read; "init" and "mac set" refresh it.
void print_sync_mac(const char *label) {
    const uint8_t *m = eav.sync_mac;
    soc_cm_print("%s = %02x-%02x-%02x-", label, m[0], m[1], m[2]);
    soc_cm_print("%02x-%02x-%02x, EtherType = 0x%04x\n", m[3], m[4], m[5], eav.sync_ethertype);
}

// Receive callout. A frame not addressed to the cached sync MAC is returned as not handled, so
// later callouts still see it.
int watcher(int, dxp_pkt *pkt, void *) {
    const uint8_t *f = pkt->pkt_data[0].data;
    if (std::memcmp(f, eav.sync_mac, 6) != 0) return DXP_RX_NOT_HANDLED;
    static const uint8_t kEgressSrc[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01};
    // Bytes 12 to 15 are read big-endian: 00 01 02 03 gives 0x00010203.
    uint32_t value = static_cast<uint32_t>(f[12]) << 24 | static_cast<uint32_t>(f[13]) << 16 |
                     static_cast<uint32_t>(f[14]) << 8 | f[15];
    // A source MAC equal to kEgressSrc marks an egress timestamp frame; any other frame to the
    // sync MAC is a time-sync frame.
    if (std::memcmp(f + 6, kEgressSrc, 6) == 0)
        soc_cm_print(
            "Receive EAV Egress Time Stamp Packet : tx_port = %d\nDepature time is 0x%x.\n",
            pkt->rx_port, value);
    else
        soc_cm_print("Receive EAV Time Sync Packet : rx_port = %d\nTime is 0x%x.\n", pkt->rx_port,
                     value);
    return DXP_RX_HANDLED;
}

// A control's value is the register's unsigned word: a negative one would
// reach it as a huge one.
int value_word(args_t *a, const char *what, uint32_t *value) {
    return number(a, what, value, 0, UINT32_MAX);
}

// Syntax is "control set TYPE VALUE" or "control get TYPE". The type is read before the verb is
// checked, so a bad type is reported even after an unknown verb.
int eav_control(int unit, args_t *a) {
    const char *op = ARG_GET(a);
    int type = 0;
    uint32_t value = 0;
    if (int r = number(a, "type", &type, 1, 2); r != CMD_OK) return r;
    const drv_if_t *svc = DRV_SERVICES(unit);
    if (is(op, "set")) {
        if (int r = value_word(a, "value", &value); r != CMD_OK) return r;
        if (svc->eav_control_set(unit, static_cast<uint32_t>(type), value) < 0) {
            sal_printf("eav control set : failed with control type = %d, parameter = %u\n", type,
                       value);
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (!is(op, "get")) return CMD_USAGE;
    uint32_t v = 0;
    if (svc->eav_control_get(unit, static_cast<uint32_t>(type), &v) < 0) {
        sal_printf("eav control get : failed with control type = %d\n", type);
        return CMD_FAIL;
    }
    // Type 1 is an on/off flag, and type 2, the only other type the range allows, is a size.
    if (type == 1)
        soc_cm_print(" Time Stamp to IMP port is %s", v ? "Enabled.\n" : "Disabled.\n");
    else
        soc_cm_print(" Max Ethernet AV size  is %d\n", static_cast<int>(v));
    return CMD_OK;
}

// "get" prints the cached values. "set MAC ETHERTYPE" parses both before calling the hardware.
int eav_mac(int unit, args_t *a) {
    const char *op = ARG_GET(a);
    if (is(op, "get")) {
        print_sync_mac("Get Time Sync MACDA");
        return CMD_OK;
    }
    if (!is(op, "set")) return CMD_USAGE;
    const char *text = ARG_GET(a);
    uint16_t ethertype = 0;
    if (text == nullptr) return CMD_USAGE;
    // The EtherType is parsed before the MAC, so a missing EtherType gives usage before the MAC
    // text is checked.
    if (int r = number(a, "EtherType", &ethertype, 0, 0xffff); r != CMD_OK) return r;
    dxp_mac_t mac;
    if (parse_macaddr(text, mac) != 0) {
        diag_refuse(ARG_CMD(a), "MAC address", text, "not a MAC address");
        return CMD_FAIL;
    }
    if (dxp_tarn_eav_time_sync_mac_set(unit, mac, ethertype) != 0) {
        sal_printf("Fail to set Time Sync MACDA and EtherType value!\n");
        return CMD_FAIL;
    }
    // The cache is updated only after the hardware accepted the values, so a failed set leaves
    // watcher and tx using the old ones.
    std::memcpy(eav.sync_mac, mac, 6);
    eav.sync_ethertype = ethertype;
    soc_cm_print("Set Time Sync MACDA = %02x-%02x-", mac[0], mac[1]);
    soc_cm_print("%02x-%02x-%02x-%02x, EtherType = 0x%x\n", mac[2], mac[3], mac[4], mac[5],
                 eav.sync_ethertype);
    return CMD_OK;
}

// This chip family's service tables carry no per-port AV queue controls:
// both directions report the failure.
int eav_queue(int unit, args_t *a) {
    const char *op = ARG_GET(a);
    int port = 0, type = 0;
    uint32_t value = 0;
    // Port, type and value are still parsed, so malformed lines get usage or refusal messages
    // rather than the failure report.
    if (!is(op, "set") && !is(op, "get")) return CMD_USAGE;
    int got = port_word(unit, a, &port);
    if (got <= 0) return got < 0 ? CMD_FAIL : CMD_USAGE;
    if (int r = number(a, "type", &type, 1, 3); r != CMD_OK) return r;
    if (is(op, "set")) {
        if (int r = value_word(a, "value", &value); r != CMD_OK) return r;
        sal_printf("eav queue control set : failed with port = %d, ", port);
        sal_printf("control type = %d, parameter = %u\n", type, value);
        return CMD_FAIL;
    }
    sal_printf("eav queue control get : failed with port = %d, control type = %d\n", port, type);
    return CMD_FAIL;
}

// For "set", p1 is read only for types 2 and 6 and stays 0 otherwise. "set" goes through the
// driver services table, "get" through dxp_eav_control_get.
int eav_timesync(int unit, args_t *a) {
    const char *op = ARG_GET(a);
    int type = 0;
    uint32_t p0 = 0, p1 = 0;
    if (int r = number(a, "type", &type, 1, 6); r != CMD_OK) return r;
    if (is(op, "set")) {
        if (int r = value_word(a, "parameter", &p0); r != CMD_OK) return r;
        if (type == 2 || type == 6)
            if (int r = value_word(a, "parameter", &p1); r != CMD_OK) return r;
        if (!ARG_DONE(a)) return CMD_FAIL;
        if (DRV_SERVICES(unit)->eav_queue_control_set(unit, static_cast<uint32_t>(type), p0, p1) <
            0) {
            sal_printf("eav timesync set : failed with control type = %d, p0 = %u, p1 = %u\n", type,
                       p0, p1);
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (!is(op, "get")) return CMD_USAGE;
    uint32_t v0 = 0, v1 = 0;
    if (dxp_eav_control_get(unit, type, &v0, &v1) < 0) {
        sal_printf("eav timesyncl get : failed with control type = %d\n", type);
        return CMD_FAIL;
    }
    // Signed copies feed the %d fields; the time base is printed in hex from the unsigned value.
    int i0 = static_cast<int>(v0), i1 = static_cast<int>(v1);
    switch (type) {
        case 1:
            soc_cm_print(" TimeSync Get : Time Base = 0x%x ns.\n", v0);
            break;
        case 2:
            soc_cm_print(" TimeSync Get : Time Increment = %d ns, Adjust Period = %d ticks.\n", i0,
                         i1);
            break;
        case 3:
            soc_cm_print(" TimeSync Get : Tick Counter = %d.\n", i0);
            break;
        case 4:
            soc_cm_print(" TimeSync Get : Slot Number = %d.\n", i0);
            break;
        case 5:
            soc_cm_print(" TimeSync Get : Macro Slot Period = %d ms.\n", i0);
            break;
        // Only type 6 reaches the default, since the type is limited to 1 through 6.
        default:
            soc_cm_print(" TimeSync Get : Slot Adjust = %d ticks, Adjust Period = %d slots.\n", i0,
                         i1);
    }
    return CMD_OK;
}

// Lists the AV state of each GE port, then up to five timing values. A value whose query fails is
// left out without a message.
void eav_status(int unit) {
    soc_cm_print("Ethernet AV Status :\n");
    const soc_control_t *soc = SOC_CONTROL(unit);
    for (int port = 0; soc != nullptr && port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(soc->ge.bitmap, port)) continue;
        int enabled = 0;
        // The return value is ignored: enabled stays 0, so a port whose query fails is shown as
        // disabled.
        dxp_tarn_eav_port_enable_get(unit, port, &enabled);
        if (enabled)
            soc_cm_print("GE%d is AV enabled.\n", port);
        else
            soc_cm_print("Port %d is AV disabled.\n", port);
    }
    // Each row pairs a type for dxp_eav_control_get with the format for its p0; p1 is never
    // printed here.
    static const struct {
        int type;
        const char *line;
    } lines[] = {{0, " Max Ethernet AV size  is %d\n"},
                 {1, " TimeSync : current Time Base = 0x%x ns.\n"},
                 {4, " TimeSync : current Slot Number = %d.\n"},
                 {3, " TimeSync : current Tick Counter = %d.\n"},
                 {5, " TimeSync : Macro Slot Period = %d ms.\n"}};
    for (const auto &l : lines) {
        uint32_t p0 = 0, p1 = 0;
        if (dxp_eav_control_get(unit, l.type, &p0, &p1) == 0) soc_cm_print(l.line, p0);
    }
    print_sync_mac("Time Sync MACDA");
}

// One flag per device, set only when this command itself started the receive service.
bool eav_rx_started[SOC_MAX_NUM_DEVICES];

int eav_watch(int unit, args_t *a) {
    const char *op = ARG_GET(a);
    // The receive service also carries management traffic and other
    // callouts: the watcher stops it only when it was the one to start it.
    bool &started = eav_rx_started[unit >= 0 && unit < SOC_MAX_NUM_DEVICES ? unit : 0];
    if (is(op, "start")) {
        // The receive service is started only if it is not already active; the watcher is
        // registered in either case.
        if (!dxp_rx_active(unit)) {
            dxp_rx_start(unit, &eav.rx_cfg);
            started = true;
        }
        if (int rv = dxp_rx_register(unit, "EAV", watcher, kWatchPriority, nullptr, kWatchFlags);
            rv < 0) {
            sal_printf("%s: dxp_rx_register failed: %s\n", ARG_CMD(a), dxp_errmsg(rv));
            return CMD_FAIL;
        }
    } else if (is(op, "stop")) {
        // The flag is cleared even when nothing was stopped, and unregistering is always
        // attempted.
        if (started) dxp_rx_stop(unit, &eav.rx_cfg);
        started = false;
        if (int rv = dxp_rx_unregister(unit, watcher, kWatchPriority); rv < 0) {
            sal_printf("%s: dxp_rx_unregister failed: %s\n", ARG_CMD(a), dxp_errmsg(rv));
            return CMD_FAIL;
        }
    } else {
        if (op == nullptr) return CMD_USAGE;
        diag_refuse(ARG_CMD(a), "operation", op, "not start or stop");
        return CMD_FAIL;
    }
    return CMD_OK;
}

// "tx PORT VLAN" builds a 64-byte tagged frame to the sync MAC and sends it on that one port.
int eav_tx(int unit, args_t *a) {
    int port = 0, vid = 0;
    int got = port_word(unit, a, &port);
    if (got <= 0) return got < 0 ? CMD_FAIL : CMD_USAGE;
    // The tag's 12 bits hold the id: a wider one would go out as another VLAN.
    if (int r = number(a, "VLAN", &vid, 0, 0xfff); r != CMD_OK) return r;
    // A self-test's ports take no other frames until its end.
    soc_pbmp_t to{};
    soc_pbmp_port_add(&to, port);
    // The guard lives until the function returns, covering both refuse_held and dxp_tx.
    PortReserveFreeze tests;
    if (feature_cmds::refuse_held(ARG_CMD(a), unit, to)) return CMD_FAIL;
    dxp_pkt *p = &eav.pkt;
    // Only the latest buffer is kept: the one the packet record holds.
    auto *f = static_cast<uint8_t *>(sal_dma_alloc(64, "TX"));
    // On allocation failure the previous buffer stays in the packet record, and the command still
    // returns CMD_OK.
    if (f == nullptr) {
        sal_printf("WARNING: Could not alloc tx buffer. Memory error.\n");
        return CMD_OK;
    }
    // The old frame buffer is freed only once the new one exists, so the record always holds at
    // most one buffer.
    sal_dma_free(p->_pkt_data.data);
    // Zeroing makes every byte after the header padding up to the 64-byte length.
    std::memset(f, 0, 64);
    std::memcpy(f, eav.sync_mac, 6);
    std::memcpy(f + 6, kTestSrcMac, 6);
    // vid is masked to 12 bits and joined with fixed upper bits: vid 5 gives 0xA005.
    uint32_t tci = 0xA000u | (static_cast<uint32_t>(vid) & 0xfff);
    // Bytes 12 to 17: the two-byte tag marker, the TCI high byte first, then the sync EtherType
    // high byte first.
    const uint8_t head[] = {0x81,
                            0x00,
                            static_cast<uint8_t>(tci >> 8),
                            static_cast<uint8_t>(tci),
                            static_cast<uint8_t>(eav.sync_ethertype >> 8),
                            static_cast<uint8_t>(eav.sync_ethertype)};
    std::memcpy(f + 12, head, sizeof head);
    p->_pkt_data.data = f;
    p->_pkt_data.len = 64;
    // pkt_data points at the record's own single block, matching blk_count 1.
    p->pkt_data = &p->_pkt_data;
    p->blk_count = 1;
    p->unit = static_cast<uint8_t>(unit);
    // The CRC bits are cleared before regeneration is set, so no earlier CRC choice survives into
    // this frame.
    p->flags = (p->flags & ~DXP_PKT_F_CRC_MASK) | DXP_PKT_F_CRC_REGEN | DXP_TX_PRIO_INT;
    // Both bitmaps are cleared first, so ports from an earlier tx do not carry over.
    p->tx_pbmp = dxp_pbmp_t{};
    p->tx_upbmp = dxp_pbmp_t{};
    dxp_pbmp_port_add(&p->tx_pbmp, port);
    // A send failure shows only under the debug class; the command still returns CMD_OK.
    if (int rv = dxp_tx(unit, p, nullptr); rv != 0)
        sal_debug_printf(kDebugTx, "dxp_tx failed: Unit %d: %s\n", unit, dxp_errmsg(rv));
    return CMD_OK;
}

// The most words each sub-command (and its verb) takes after it, as its
// usage gives them: a word beyond is refused before anything acts.
constexpr ARG_WORD_COUNT kWordCounts[] = {
    {"control", "set", 2},  {"control", "get", 1},  {"mac", "get", 0},
    {"mac", "set", 2},      {"types", nullptr, 0},  {"init", nullptr, 0},
    {"port", nullptr, 2},   {"queue", "set", 3},    {"queue", "get", 2},
    {"watch", nullptr, 1},  {"status", nullptr, 0}, {"timestamp", nullptr, 1},
    {"timesync", "set", 3}, {"timesync", "get", 1}, {"tx", nullptr, 2},
    {nullptr, nullptr, 0},
};

}  // namespace

int cmd_eav(int unit, args_t *a) {
    const char *sub = ARG_GET(a);
    // Checks the word count against kWordCounts before any sub-command acts.
    if (!ARG_FITS(sub, a, kWordCounts)) return CMD_FAIL;
    if (is(sub, "control")) return eav_control(unit, a);
    if (is(sub, "mac")) return eav_mac(unit, a);
    if (is(sub, "types")) {
        for (const char *line : kTypesHelp)
            soc_cm_print("%s", line);
        return CMD_OK;
    }
    if (is(sub, "init")) {
        soc_cm_print("Ethernet AV init.\n");
        dxp_tarn_eav_init(unit);
        // Refreshes the cached sync MAC and EtherType from the chip after the init.
        dxp_tarn_eav_time_sync_mac_get(unit, eav.sync_mac, &eav.sync_ethertype);
        return CMD_OK;
    }
    if (is(sub, "port")) {
        const char *op = ARG_GET(a);
        bool on = is(op, "enable");
        if (!on && !is(op, "disable")) {
            if (op == nullptr) return CMD_USAGE;
            diag_refuse(ARG_CMD(a), "operation", op, "not enable or disable");
            return CMD_FAIL;
        }
        int port = 0;
        int got = port_word(unit, a, &port);
        if (got <= 0) return got < 0 ? CMD_FAIL : CMD_USAGE;
        // A busy port is turned away through feature_cmds with a callback that does nothing; any
        // other error is printed as it is.
        if (int rv = dxp_tarn_eav_port_enable_set(unit, port, on ? 1 : 0); rv == DXP_E_BUSY)
            return feature_cmds::refuse_port(ARG_CMD(a), unit, port, rv, [] {});
        else if (rv < 0) {
            soc_cm_print("EAV: ERROR: %s\n", feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        soc_cm_print(on ? "Port %d is AV enabled\n" : "Port %d is AV disabled\n", port);
        return CMD_OK;
    }
    if (is(sub, "queue")) return eav_queue(unit, a);
    if (is(sub, "watch")) return eav_watch(unit, a);
    if (is(sub, "status")) {
        eav_status(unit);
        return CMD_OK;
    }
    if (is(sub, "timestamp")) {
        int port = 0;
        int got = port_word(unit, a, &port);
        if (got <= 0) return got < 0 ? CMD_FAIL : CMD_USAGE;
        uint32_t stamp = 0;
        // A failed timestamp read is printed, but the command still returns CMD_OK.
        if (dxp_eav_timestamp_get(unit, port, &stamp) != 0)
            soc_cm_print("Get Port %d Egress Time Stamp failed!\n", port);
        else
            soc_cm_print("Port %d Egress Time Stamp = 0x%x\n", port, stamp);
        return CMD_OK;
    }
    if (is(sub, "timesync")) return eav_timesync(unit, a);
    if (is(sub, "tx")) return eav_tx(unit, a);
    // A missing or unknown sub-command gives the usage text.
    return CMD_USAGE;
}
