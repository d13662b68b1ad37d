// The monitor's Auth command (port authorisation states and the switch MAC
// addresses authorised ports accept) and COS command (queue count,
// scheduling and the priority-to-queue map).
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "diag_parse.h"
#include "drv_if.h"
#include "dxp.h"
#include "dxp_error.h"
#include "dxp_tarn_auth.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc_control.h"
#include "soc_property.h"

namespace {

// Device property read by auth_ports. Its two 32-bit words form the authorisation port mask, low
// word first.
constexpr uint32_t kPropAuthPorts = 9;
// Chips with one authorised MAC address shared by every port.
constexpr uint32_t kChipSingleAuthMac = 0x800000;

// Bits of a port's authorisation mode as dxp_auth_mode_get returns it and dxp_auth_mode_set takes
// it. auth_show tests them in a fixed order, so uncontrolled wins over unauthorised, and both win
// over the authorised forms.
constexpr uint32_t kModeUncontrolled = 0x1, kModeUnauth = 0x2, kModeAuth = 0x4, kModeBlockIn = 0x8,
                   kModeBlockBoth = 0x10, kModeLearn = 0x20, kModeIgnoreLink = 0x40,
                   kModeIgnoreViolation = 0x80;
// Indexed by the AuthNum option and ORed into the Enable mode. Its size sets AuthNum's range, 0 to
// 4.
constexpr uint32_t kSecModes[] = {DXP_AUTH_SEC_NONE, DXP_AUTH_SEC_STATIC_ACCEPT,
                                  DXP_AUTH_SEC_STATIC_REJECT, DXP_AUTH_SEC_SA_NUM,
                                  DXP_AUTH_SEC_SA_MATCH};

// Options keep their last values from one command to the next.
soc_pbmp_t auth_pbmp{};
// The MAC address last carried out by mac init or a port operation. Each new line starts from it
// as the default for MACaddress.
dxp_mac_t auth_mac{};

// Callers pass only ports whose bit is set in a 64-bit mask that auth_ports limits to the unit's
// port bitmap.
const char *port_name(int unit, int port) {
    return SOC_CONTROL(unit)->port_name[port];
}

// Prints the six bytes as lowercase two-digit hex joined by colons, between prefix and suffix. Any
// newline comes from the suffix.
void print_mac(const char *prefix, const dxp_mac_t mac, const char *suffix) {
    sal_printf("%s%02x:%02x:%02x:%02x:%02x:%02x%s", prefix, mac[0], mac[1], mac[2], mac[3], mac[4],
               mac[5], suffix);
}

// The ports subject to authorisation on this unit.
uint64_t auth_ports(int unit) {
    // A failed property read gives no ports at all. Otherwise, for example, words {0x0000000f,
    // 0x1} give ports 0-3 and 32, and the mask then drops any port the unit lacks.
    uint32_t v[2] = {0, 0};
    if (DRV_SERVICES(unit)->dev_prop_get(unit, kPropAuthPorts, v) < 0) return 0;
    return (static_cast<uint64_t>(v[1]) << 32 | v[0]) &
           diag_pbmp_bits(SOC_CONTROL(unit)->port.bitmap);
}

// What an error line names: the unit, the command as typed and its sub-command word.
struct AuthCtx {
    int unit;
    const char *cmd;
    const char *word;
};

// Prints one line with the command, word, port name and the switch's reason. Returns CMD_FAIL so a
// caller can hand it straight back.
int port_failed(const AuthCtx &c, int port, int rv) {
    sal_printf("ERROR: %s %s port %s failed: %s\n", c.cmd, c.word, port_name(c.unit, port),
               feature_cmds::errmsg(rv));
    return CMD_FAIL;
}

// Walks bits 0 to 63 in order. A failed mode read ends the listing at that port, after the earlier
// ports have printed.
int auth_show(const AuthCtx &c, uint64_t ports) {
    for (int port = 0; port < 64; port++) {
        if (!(ports >> port & 1)) continue;
        uint32_t mode = 0;
        if (int rv = dxp_auth_mode_get(c.unit, port, &mode); rv < 0)
            return port_failed(c, port, rv);
        const char *name = port_name(c.unit, port);
        // The first matching state wins. The authorised forms with conditions list each set
        // condition, each followed by a space.
        if (mode & kModeUncontrolled)
            sal_printf("port %s in uncontrolled state.\n", name);
        else if (mode & kModeUnauth)
            sal_printf("port %s is unauthorized for %s direction(s).\n", name,
                       (mode & kModeBlockIn) ? "ingress" : "all");
        else if (!(mode & (kModeLearn | kModeIgnoreLink | kModeIgnoreViolation)))
            sal_printf("port %s is authorized.\n", name);
        else
            sal_printf("port %s is authorized with condition(s) %s%s%s\n", name,
                       (mode & kModeLearn) ? "L2LEAERN " : "",
                       (mode & kModeIgnoreLink) ? "IGNORE_LINK " : "",
                       (mode & kModeIgnoreViolation) ? "IGNORE_VIOLATION " : "");
    }
    return CMD_OK;
}

// A port under self-test keeps its access state: the change is refused
// whole, before any port changes.
bool refuse_held_bits(const AuthCtx &c, uint64_t ports) {
    // Splits the 64-bit mask into the first two words of a port bitmap, the form the held-port
    // check takes.
    soc_pbmp_t pbmp{};
    pbmp.w[0] = static_cast<uint32_t>(ports);
    pbmp.w[1] = static_cast<uint32_t>(ports >> 32);
    return feature_cmds::refuse_held(c.cmd, c.unit, pbmp);
}

// The freeze is taken before the held-port check, so the set of held ports cannot change between
// the check and the per-port adds.
int auth_mac_init(const AuthCtx &c, uint64_t ports) {
    PortReserveFreeze tests;  // no self-test starts half-way through the ports
    if (refuse_held_bits(c, ports)) return CMD_FAIL;
    const char *text = soc_property_get_str(c.unit, "station_mac_address");
    // The address comes only from the station_mac_address property. A missing or unparsable value
    // ends the command before any port changes.
    if (text == nullptr) {
        sal_printf("station_mac_address not set\n");
        return CMD_FAIL;
    }
    dxp_mac_t mac{};
    if (parse_macaddr(text, mac) != 0) {
        diag_refuse(c.cmd, "station_mac_address", text, "not a MAC address");
        return CMD_FAIL;
    }
    soc_pbmp_t pbmp{};
    pbmp.w[0] = static_cast<uint32_t>(ports);
    pbmp.w[1] = static_cast<uint32_t>(ports >> 32);
    // A port that refuses the address takes it off the ports before it.
    if (feature_cmds::each_port_or_none(
            c.cmd, c.unit, pbmp, [&](int port) { return dxp_auth_mac_add(c.unit, port, mac); },
            [&](int port) { dxp_auth_mac_delete(c.unit, port, mac); }) != CMD_OK)
        return CMD_FAIL;
    // Kept only after every port took the address, so a later add or del defaults to it.
    std::memcpy(auth_mac, mac, sizeof mac);
    print_mac("All fe ports set to mac address ", auth_mac, "\n");
    return CMD_OK;
}

enum class AuthOp { MacAdd, MacDel, MacClear, Block, Unblock, Enable, Disable };

// Options are parsed into locals seeded from the kept values, then the MAC is checked and the mode
// built. Ports are cut to the authorisation ports, and held ports and single-address chips are
// refused. Every mode is read, then each port is written with undo. Only after all that are the
// kept options updated and each port reported.
int auth_ports_op(const AuthCtx &c, uint64_t ports, AuthOp op, args_t *a) {
    int ingress = 0, learn = 0, auth_num = 0, sa_num = 0;
    // The kept options change only with a line that is carried out.
    soc_pbmp_t given_pbmp = auth_pbmp;
    dxp_mac_t mac{};
    std::memcpy(mac, auth_mac, sizeof mac);
    parse_table_t pt;
    parse_table_init(c.unit, &pt);
    parse_table_add(&pt, "PortBitMap", PQ_PBMP | PQ_DFL, nullptr, &given_pbmp, nullptr);
    if (op == AuthOp::MacAdd || op == AuthOp::MacDel)
        parse_table_add(&pt, "MACaddress", PQ_MAC | PQ_DFL, nullptr, mac, nullptr);
    if (op == AuthOp::Block)
        parse_table_add(&pt, "IngressOnly", PQ_BOOL, nullptr, &ingress, nullptr);
    if (op == AuthOp::Enable) {
        parse_table_add(&pt, "LearnEnable", PQ_BOOL, nullptr, &learn, nullptr);
        // Upper bound 4 comes from kSecModes having five rows, so auth_num always indexes inside
        // it.
        parse_table_add_range(&pt, "AuthNum", PQ_INT, nullptr, &auth_num, 0,
                              static_cast<int>(sizeof kSecModes / sizeof kSecModes[0]) - 1);
        // The learned-address limit the chip's counter holds.
        parse_table_add_range(&pt, "SaNum", PQ_INT, nullptr, &sa_num, 0, 4095);
    }
    int rv = CMD_OK;
    if (!parse_options(a, &pt, &rv)) return rv;
    // parse_options returns 1 with the table still alive, so it is released here once the values
    // are in the locals.
    parse_table_done(&pt);
    // Named here: the switch refuses them as a bad parameter of the port.
    static constexpr dxp_mac_t kZero = {};
    // Checked only for add. The low bit of the first byte marks a group address. For example,
    // 01:00:5e:00:00:01 gets the group message, and all zeros gets the zero message, since only
    // there is mac[0] zero.
    if (op == AuthOp::MacAdd && (std::memcmp(mac, kZero, sizeof mac) == 0 || (mac[0] & 1) != 0)) {
        char text[18];
        format_macaddr(text, mac);
        diag_refuse(
            c.cmd, "MACaddress=", text,
            mac[0] == 0 ? "the zero address is no station" : "a group address is no station");
        return CMD_FAIL;
    }

    uint32_t mode = 0;
    if (op == AuthOp::Enable) {
        // For example, AuthNum=3 with LearnEnable=yes gives kModeAuth | DXP_AUTH_SEC_SA_NUM |
        // kModeLearn. Every other op leaves mode at 0 and does not use it.
        mode = kModeAuth | kSecModes[auth_num] | (learn ? kModeLearn : 0);
    }
    const bool single_mac = (SOC_CONTROL(c.unit)->chip_flags & kChipSingleAuthMac) != 0;
    // Ports named outside the authorisation ports are dropped without a word.
    uint64_t chosen = diag_pbmp_bits(given_pbmp) & ports;
    PortReserveFreeze tests;  // no self-test starts half-way through the ports
    if (refuse_held_bits(c, chosen)) return CMD_FAIL;
    soc_pbmp_t pbmp{};
    pbmp.w[0] = static_cast<uint32_t>(chosen);
    pbmp.w[1] = static_cast<uint32_t>(chosen >> 32);
    // On a chip holding one shared address, add must name a single port. For example, bits 1 and 2
    // (popcount 2) are refused by name before anything is read or written.
    if (op == AuthOp::MacAdd && single_mac && __builtin_popcountll(chosen) > 1) {
        char names[256];
        format_pbmp(c.unit, names, sizeof names, pbmp);
        diag_refuse(c.cmd, "PortBitMap=", names, "the chip keeps one address: name one port");
        return CMD_FAIL;
    }
    // Every port's mode is read before any is written: a port that refuses
    // the read is refused before any change, and one refusing the write
    // gives the earlier ports back what they held.
    uint32_t was[64] = {};
    if (feature_cmds::each_port_or_none(
            c.cmd, c.unit, pbmp,
            [&](int port) { return dxp_auth_mode_get(c.unit, port, &was[port]); },
            [](int) {}) != CMD_OK)
        return CMD_FAIL;
    // Applies the op to one port. For Enable with the SA_NUM security mode, the learned-address
    // limit is set after the mode, and only when the mode write succeeded. The mode write's result
    // is what counts.
    auto write = [&](int port) {
        switch (op) {
            case AuthOp::MacAdd:
                return dxp_auth_mac_add(c.unit, port, mac);
            case AuthOp::MacDel:
                return dxp_auth_mac_delete(c.unit, port, mac);
            case AuthOp::MacClear:
                return dxp_auth_mac_delete_all(c.unit, port);
            case AuthOp::Block:
                return dxp_auth_mode_set(c.unit, port,
                                         kModeUnauth | (ingress ? kModeBlockIn : kModeBlockBoth));
            case AuthOp::Unblock:
                return dxp_auth_mode_set(c.unit, port, kModeUncontrolled);
            case AuthOp::Enable: {
                const int rv = dxp_auth_mode_set(c.unit, port, mode);
                if (rv >= 0 && (mode & DXP_AUTH_SEC_SA_NUM))
                    dxp_tarn_auth_sec_mode_set(c.unit, port, DXP_AUTH_SEC_SA_NUM, sa_num);
                return rv;
            }
            case AuthOp::Disable:
                return dxp_auth_mode_set(c.unit, port, kModeUnauth | kModeBlockBoth);
        }
        // Reached only for an op value outside the enum.
        return static_cast<int>(DXP_E_PARAM);
    };
    // Reverses a port that already took the write when a later port refuses it. Add and delete
    // undo each other. Mode ops restore the mode read before any write.
    auto undo = [&](int port) {
        if (op == AuthOp::MacAdd) dxp_auth_mac_delete(c.unit, port, mac);
        if (op == AuthOp::MacDel) dxp_auth_mac_add(c.unit, port, mac);
        // A cleared list has no copy to give back; its ports were read
        // above, and the clear fails only where that read does.
        if (op != AuthOp::MacAdd && op != AuthOp::MacDel && op != AuthOp::MacClear)
            dxp_auth_mode_set(c.unit, port, was[port]);
    };
    if (feature_cmds::each_port_or_none(c.cmd, c.unit, pbmp, write, undo) != CMD_OK)
        return CMD_FAIL;
    // The kept options change here and nowhere else, so only a carried-out line sets the next
    // defaults.
    auth_pbmp = given_pbmp;
    std::memcpy(auth_mac, mac, sizeof mac);
    // One report line per chosen port, in port order. Enable with SA_NUM prints the limit in hex
    // before each port's line.
    for (int port = 0; port < 64; port++) {
        if (!(chosen >> port & 1)) continue;
        const char *name = port_name(c.unit, port);
        switch (op) {
            case AuthOp::MacAdd:
                sal_printf("port %s mac address ", name);
                print_mac("", auth_mac, " set.\n");
                break;
            case AuthOp::MacDel:
                sal_printf("port %s mac address ", name);
                print_mac("", auth_mac, " deleted.\n");
                break;
            case AuthOp::MacClear:
                sal_printf("port %s all mac addresses deleted.\n", name);
                break;
            case AuthOp::Block:
                sal_printf("port %s blocked in %s direction(s).\n", name,
                           ingress ? "ingress" : "all");
                break;
            case AuthOp::Unblock:
                sal_printf("port %s unblock - all traffic allowed now.\n", name);
                break;
            case AuthOp::Enable:
                if (mode & DXP_AUTH_SEC_SA_NUM) sal_printf("sanum %x\n", sa_num);
                sal_printf("port %s authorization enabled.\n", name);
                break;
            case AuthOp::Disable:
                sal_printf("port %s authorization disable - no traffic allowed.\n", name);
                break;
        }
    }
    return CMD_OK;
}

// Maps a sub-command word to its operation. Matching is case-insensitive and needs the whole word,
// with no abbreviation.
struct AuthWord {
    const char *word;
    AuthOp op;
};
constexpr AuthWord kMacWords[] = {
    {"add", AuthOp::MacAdd}, {"del", AuthOp::MacDel}, {"clear", AuthOp::MacClear}};
constexpr AuthWord kPortWords[] = {{"block", AuthOp::Block},
                                   {"unblock", AuthOp::Unblock},
                                   {"enable", AuthOp::Enable},
                                   {"disable", AuthOp::Disable}};

// Returns the first row whose word equals w, ignoring case, or null when none does.
template <size_t N>
const AuthWord *find_word(const AuthWord (&table)[N], const char *w) {
    for (const AuthWord &row : table)
        if (sal_strcasecmp(row.word, w) == 0) return &row;
    return nullptr;
}

// ---------------------------------------------------------------- COS

constexpr int kCosWeights = 8;
// Schedule mode values passed to dxp_cosq_sched_set and compared with what dxp_cosq_sched_get
// reports.
constexpr int kSchedStrict = 1, kSchedWrr = 3;

// Refilled from the chip by each config, map, show or weight line, so W0-W3 default to the current
// weights. strict passes them as they stand.
int cos_weights[kCosWeights];
// Copy of the weights from the last weight line the switch took. A zero here is shown as strict
// priority for that queue.
int cos_saved[kCosWeights];
// Set once a weight line succeeded. Before that, show prints the raw weights.
int cos_weights_set = 0;
// The priority the last map line named, kept across commands as the default for Pri.
int cos_last_pri = 0;

// Weights are listed only when the schedule is not strict, for at most eight queues. The priority
// map is read for priorities 0-7, and a failed read ends the listing at that priority.
int cos_show(int unit, const char *cmd, int numq, int mode) {
    sal_printf("COS configuration:\n");
    sal_printf("  Config (max queues): %d\n", numq);
    sal_printf("  Schedule mode: %s\n", mode == kSchedStrict ? "strict"
                                        : mode == kSchedWrr  ? "weighted round-robin"
                                                             : "?");
    if (mode != kSchedStrict) {
        sal_printf("  Weighting (in packets):\n");
        for (int i = 0; i < numq && i < kCosWeights; i++) {
            if (cos_weights_set && cos_saved[i] == 0)
                sal_printf("    COSQ %d = Strict Priority\n", i);
            else
                sal_printf("    COSQ %d = %d packets\n", i, cos_weights[i]);
        }
    }
    sal_printf("  Priority to queue mappings:\n");
    for (int prio = 0; prio < 8; prio++) {
        int queue = 0;
        if (int rv = dxp_cosq_mapping_get(unit, prio, &queue); rv < 0)
            return feature_cmds::fail_call(cmd, rv);
        sal_printf("    PRIO %d ==> COSQ %d\n", prio, queue);
    }
    return CMD_OK;
}

}  // namespace

// Auth port operations reach auth_ports_op with the remaining words as options. mac init, show,
// init and detach take no further words.
int cmd_auth(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit) || SOC_CONTROL(unit) == nullptr) return CMD_FAIL;
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    // Read once before dispatch. Every sub-command works on these ports only.
    uint64_t ports = auth_ports(unit);
    if (sal_strcasecmp(w, "mac") == 0) {
        w = ARG_GET(a);
        AuthCtx c{unit, cmd, w};
        // Reached when mac has no following word.
        if (w == nullptr) return feature_cmds::refuse_sub(cmd, w, "init, add, del, clear");
        if (sal_strcasecmp(w, "init") == 0) {
            if (!ARG_DONE(a)) return CMD_FAIL;
            return auth_mac_init(c, ports);
        }
        if (const AuthWord *row = find_word(kMacWords, w))
            return auth_ports_op(c, ports, row->op, a);
        // Any other word after mac is the sub-command itself.
    }
    AuthCtx c{unit, cmd, w};
    if (const AuthWord *row = find_word(kPortWords, w)) return auth_ports_op(c, ports, row->op, a);
    const bool known = sal_strcasecmp(w, "show") == 0 || sal_strcasecmp(w, "init") == 0 ||
                       sal_strcasecmp(w, "detach") == 0;
    if (!known)
        return feature_cmds::refuse_sub(cmd, w,
                                        "mac, block, unblock, enable, disable, show, init, detach");
    if (!ARG_DONE(a)) return CMD_FAIL;
    if (sal_strcasecmp(w, "show") == 0) return auth_show(c, ports);
    // Both set every port's mode: a port under self-test keeps its own.
    PortReserveFreeze tests;
    if (refuse_held_bits(c, ports)) return CMD_FAIL;
    // init and detach act on the whole unit, after the held-port check over all authorisation
    // ports.
    if (sal_strcasecmp(w, "init") == 0) {
        if (int rv = dxp_auth_init(unit); rv < 0) {
            sal_printf("%s: error initializing: %s\n", cmd, feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(w, "detach") == 0) {
        if (int rv = dxp_auth_detach(unit); rv < 0) {
            sal_printf("ERROR: %s %s failed: %s\n", cmd, w, feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}

// clear and strict act at once. The other four read the queue count and schedule first, so their
// options default to the chip's current values.
int cmd_cos(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    if (sal_strcasecmp(w, "clear") == 0) {
        if (!ARG_DONE(a)) return CMD_FAIL;
        int rv = dxp_cosq_init(unit);
        return rv < 0 ? feature_cmds::fail_call(cmd, rv) : CMD_OK;
    }
    if (sal_strcasecmp(w, "strict") == 0) {
        if (!ARG_DONE(a)) return CMD_FAIL;
        // Uses whatever cos_weights holds from the last line that read or parsed them.
        int rv = dxp_cosq_sched_set(unit, kSchedStrict, cos_weights, 0);
        return rv < 0 ? feature_cmds::fail_call(cmd, rv) : CMD_OK;
    }
    const bool show = sal_strcasecmp(w, "show") == 0, config = sal_strcasecmp(w, "config") == 0,
               map = sal_strcasecmp(w, "map") == 0, weight = sal_strcasecmp(w, "weight") == 0;
    if (!show && !config && !map && !weight)
        return feature_cmds::refuse_sub(cmd, w, "clear, strict, show, config, map, weight");

    int numq = 0, mode = 0, delay = 0;
    if (int rv = dxp_cosq_config_get(unit, &numq); rv < 0) return feature_cmds::fail_call(cmd, rv);
    // Overwrites cos_weights with the chip's weights, which become the defaults for W0-W3.
    if (int rv = dxp_cosq_sched_get(unit, &mode, cos_weights, &delay); rv < 0)
        return feature_cmds::fail_call(cmd, rv);
    if (show) {
        if (!ARG_DONE(a)) return CMD_FAIL;
        return cos_show(unit, cmd, numq, mode);
    }
    int queue = 0;
    if (map) {
        // Queue defaults to the queue that the remembered priority maps to now.
        if (int rv = dxp_cosq_mapping_get(unit, cos_last_pri, &queue); rv < 0)
            return feature_cmds::fail_call(cmd, rv);
    }
    // The chip's queues bound the count and the queue a priority maps to.
    const soc_control_t *soc = SOC_CONTROL(unit);
    // With no known queue count, the count and queue bounds stay open. For example, 8 queues allow
    // Numcos 1-8 and Queue 0-7.
    const int queues =
        soc != nullptr && soc->chip_driver != nullptr && soc->chip_driver->num_cos > 0
            ? soc->chip_driver->num_cos
            : INT32_MAX;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    if (config) parse_table_add_range(&pt, "Numcos", PQ_INT | PQ_DFL, nullptr, &numq, 1, queues);
    if (map) {
        parse_table_add_range(&pt, "Pri", PQ_INT | PQ_DFL, nullptr, &cos_last_pri, 0, 7);
        parse_table_add_range(&pt, "Queue", PQ_INT | PQ_DFL, nullptr, &queue, 0,
                              queues == INT32_MAX ? queues : queues - 1);
    }
    if (weight) {
        // Only the first four weights can be set from the line. The rest keep the values just
        // read.
        static const char *const names[] = {"W0", "W1", "W2", "W3"};
        for (int i = 0; i < 4; i++)
            parse_table_add(&pt, names[i], PQ_INT | PQ_DFL, nullptr, &cos_weights[i], nullptr);
    }
    // An option the line leaves out keeps its value: the priority the last
    // line named, the queue that priority maps to now.
    const int pri_before = cos_last_pri;
    int rv = CMD_OK;
    if (!parse_options(a, &pt, &rv)) return rv;
    parse_table_done(&pt);
    // config, map and weight are mutually exclusive, so at most one of these calls runs per line.
    if (config) rv = dxp_cosq_config_set(unit, numq);
    if (map) rv = dxp_cosq_mapping_set(unit, cos_last_pri, queue);
    if (rv < 0 && (config || map)) {
        // A value within the options' ranges the switch still refuses is
        // named with the switch's reason.
        diag_refuse_value(cmd, config ? "Numcos=" : "Queue=", config ? numq : queue,
                          feature_cmds::errmsg(rv));
        // Restoring the priority means a refused map line does not change the next line's default.
        cos_last_pri = pri_before;
        return CMD_FAIL;
    }
    if (weight) rv = dxp_cosq_sched_set(unit, kSchedWrr, cos_weights, 0);
    // When the switch calls the weights a bad parameter and can say why, the four weights are
    // refused with that reason. Otherwise the plain failure line follows.
    if (rv == DXP_E_PARAM && weight) {
        if (const char *why = dxp_cosq_weights_refusal(unit, cos_weights)) {
            char given[48];
            std::snprintf(given, sizeof given, "%d,%d,%d,%d", cos_weights[0], cos_weights[1],
                          cos_weights[2], cos_weights[3]);
            diag_refuse(cmd, "weights", given, why);
            return CMD_FAIL;
        }
    }
    if (rv < 0) return feature_cmds::fail_call(cmd, rv);
    // Saved only for queues the chip reports, up to eight, after the switch took the weights.
    if (weight) {
        cos_weights_set = 1;
        for (int i = 0; i < numq && i < kCosWeights; i++)
            cos_saved[i] = cos_weights[i];
    }
    return CMD_OK;
}
