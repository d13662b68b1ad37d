// The monitor's VLAN commands: VLAN creates, fills, lists and destroys VLANs
// and reads or sets the default VLAN and the VLAN controls; PVlan shows and
// sets each port's default (untagged) VLAN.
#include <cstdio>
#include <cstring>
#include <optional>

#include "diag_parse.h"
#include "dxp.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "shr.h"
#include "soc_control.h"

namespace {

using namespace feature_cmds;

constexpr dxp_vlan_t kNoVlan = 0xfff;

struct VlanControl {
    const char *name;
    int type;
};
constexpr VlanControl kControls[] = {
    {"dropunknown", 0}, {"preferip4", 1}, {"prefermac", 2},
    {"shared", 3},      {"sharedid", 4},  {"ignorepkttag", 6},
};

bool refuse_held_members(const char *cmd, int unit, dxp_vlan_t vid) {
    dxp_pbmp_t members{}, untagged{};
    return dxp_vlan_port_get(unit, vid, &members, &untagged) >= 0 &&
           refuse_held(cmd, unit, to_soc(members));
}

// A VLAN id word: CMD_OK with *vid, or CMD_FAIL after naming the word
// typed when it is missing or no VLAN id.
int vlan_word(const char *cmd, const char *word, dxp_vlan_t *vid) {
    const auto value = vlan_id_word(cmd, word);
    if (!value) return CMD_FAIL;
    *vid = *value;
    return CMD_OK;
}

// A VLAN the switch refuses is named with the reason.
int refuse_vid(const char *cmd, dxp_vlan_t vid, int rv) {
    diag_refuse_value(cmd, "VLAN ID", vid, feature_cmds::errmsg(rv));
    return CMD_FAIL;
}

// A self-test's own VLAN, which no list shows: refused naming whose it is
// and its ports, true after the refusal.
bool refuse_test_vlan(const char *cmd, int unit, dxp_vlan_t vid) {
    dxp_pbmp_t ports{};
    const char *held = port_reserve_vlan_holder_text(unit, vid, &ports);
    if (held == nullptr) return false;
    // "VLAN n is held by …": the line names the VLAN already.
    const char *by = std::strstr(held, "held by");
    char names[256], why[400];
    format_pbmp(unit, names, sizeof names, to_soc(ports));
    sal_snprintf(why, sizeof why, "%s %s", by != nullptr ? by : held, names);
    diag_refuse_value(cmd, "VLAN ID", vid, why);
    return true;
}

// The next word as a VLAN id; false with *rv set as vlan_word says.
bool vlan_id(args_t *a, dxp_vlan_t *vid, int *rv) {
    *rv = vlan_word(ARG_CMD(a), ARG_GET(a), vid);
    return *rv == CMD_OK;
}

int vlan_create(const char *cmd, int unit, args_t *a, dxp_vlan_t vid) {
    soc_pbmp_t pbmp{}, ubmp{};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "PortBitMap", PQ_PBMP | PQ_DFL, nullptr, &pbmp, nullptr);
    parse_table_add(&pt, "UntagBitMap", PQ_PBMP | PQ_DFL, nullptr, &ubmp, nullptr);
    const int taken = parse_table_args(a, &pt);
    parse_table_done(&pt);
    if (taken < 0 || ARG_CNT(a) > 0) {
        if (taken >= 0) diag_refuse_unknown(cmd, ARG_CUR(a));
        return CMD_FAIL;
    }
    PortReserveFreeze tests;  // no self-test starts between the two steps
    if (refuse_held(cmd, unit, pbmp)) return CMD_FAIL;
    if (refuse_test_vlan(cmd, unit, vid)) return CMD_FAIL;
    if (int rv = dxp_vlan_create(unit, vid); rv < 0) return refuse_vid(cmd, vid, rv);
    if (int rv = dxp_vlan_port_add(unit, vid, to_dxp(pbmp), to_dxp(ubmp)); rv < 0) {
        dxp_vlan_destroy(unit, vid);  // a refused create leaves no VLAN behind
        return refuse_vid(cmd, vid, rv);
    }
    return CMD_OK;
}

int vlan_ports(const char *cmd, int unit, args_t *a, dxp_vlan_t vid, bool add) {
    soc_pbmp_t pbmp{}, ubmp{};
    int rv = CMD_OK;
    if (add) {
        if (!options(unit, a, {{"PortBitMap", PQ_PBMP, &pbmp}, {"UntagBitMap", PQ_PBMP, &ubmp}},
                     &rv))
            return rv;
        if (refuse_held(cmd, unit, pbmp)) return CMD_FAIL;
        rv = dxp_vlan_port_add(unit, vid, to_dxp(pbmp), to_dxp(ubmp));
    } else {
        if (!options(unit, a, {{"PortBitMap", PQ_PBMP, &pbmp}}, &rv)) return rv;
        if (refuse_held(cmd, unit, pbmp)) return CMD_FAIL;
        rv = dxp_vlan_port_remove(unit, vid, to_dxp(pbmp));
    }
    return rv < 0 ? refuse_vid(cmd, vid, rv) : CMD_OK;
}

int vlan_show(const char *cmd, int unit, args_t *a) {
    dxp_vlan_t only = 0;
    const bool one = ARG_CNT(a) > 0;
    if (int rv = CMD_OK; one && !vlan_id(a, &only, &rv)) return rv;
    if (!ARG_DONE(a)) return CMD_FAIL;
    dxp_vlan_data *list = nullptr;
    int count = 0;
    if (int rv = dxp_vlan_list(unit, &list, &count); rv < 0)
        return feature_cmds::fail_call(cmd, rv);
    sal_printf("%-8s%-10s  %-10s\n", "ID", "Ports", "Untagged");
    for (int i = 0; i < count; i++) {
        const dxp_vlan_data &v = list[i];
        if (one && v.vlan_tag != only) continue;
        char ports[19], untagged[19];
        shr_format_uint64_hex(v.port_bitmap.w[0], v.port_bitmap.w[1], ports);
        shr_format_uint64_hex(v.ut_port_bitmap.w[0], v.ut_port_bitmap.w[1], untagged);
        sal_printf("%-8d%s  %s\n", v.vlan_tag, ports, untagged);
    }
    dxp_vlan_list_destroy(unit, list, count);
    return CMD_OK;
}

int vlan_default(const char *cmd, int unit, args_t *a) {
    dxp_vlan_t vid = 0;
    if (ARG_CNT(a) == 0) {
        if (int rv = dxp_vlan_default_get(unit, &vid); rv < 0)
            return feature_cmds::fail_call(cmd, rv);
        sal_printf("Default VLAN ID is %d\n", vid);
        return CMD_OK;
    }
    if (int rv = CMD_OK; !vlan_id(a, &vid, &rv)) return rv;
    if (!ARG_DONE(a)) return CMD_FAIL;
    // The default VLAN cannot be destroyed: a test's own would stay.
    PortReserveFreeze tests;
    if (refuse_test_vlan(cmd, unit, vid)) return CMD_FAIL;
    if (int rv = dxp_vlan_default_set(unit, vid); rv < 0) return refuse_vid(cmd, vid, rv);
    sal_printf("Default VLAN ID set to %d\n", vid);
    return CMD_OK;
}

int vlan_control(const char *cmd, int unit, args_t *a) {
    const char *name = ARG_GET(a);
    const VlanControl *named = nullptr;
    for (const VlanControl &c : kControls)
        if (name != nullptr && sal_strcasecmp(name, c.name) == 0) named = &c;
    if (name != nullptr && named == nullptr) {
        diag_refuse(cmd, "control", name,
                    "not a control (dropunknown, preferip4, prefermac, shared, sharedid or "
                    "ignorepkttag)");
        return CMD_FAIL;
    }
    const char *value_word = ARG_GET(a);
    if (value_word != nullptr) {
        const auto value = diag_int(cmd, named->name, value_word);
        if (!value || !ARG_DONE(a)) return CMD_FAIL;
        // A control of every VLAN reaches a self-test's frames, and the
        // test's table searches set the learning mode their own way.
        PortReserveFreeze tests;
        if (refuse_held(cmd, unit, all_ports(unit))) return CMD_FAIL;
        if (int rv = dxp_vlan_control_set(unit, named->type, *value); rv < 0) {
            diag_refuse(cmd, named->name, value_word, feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    for (const VlanControl &c : kControls) {
        if (named != nullptr && named != &c) continue;
        int v = 0;
        if (int rv = dxp_vlan_control_get(unit, c.type, &v); rv < 0)
            sal_printf("%-20s-\t%s\n", c.name, feature_cmds::errmsg(rv));
        else
            sal_printf("%-20s%d\n", c.name, v);
    }
    return CMD_OK;
}

int pvlan_show(int unit, const soc_pbmp_t &pbmp) {
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        dxp_vlan_t vid = 0;
        if (int rv = dxp_port_untagged_vlan_get(unit, port, &vid); rv < 0) {
            sal_printf("Error retrieving info for port %s: %s\n", port_name(unit, port),
                       feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        sal_printf("Port %s default VLAN is %d%s\n", port_name(unit, port), vid,
                   vid == kNoVlan ? " (disabled)" : "");
    }
    return CMD_OK;
}

// Only the VLAN's members take it as their default (the disabled one,
// kNoVlan, every port); a VLAN that does not exist is refused before any
// port changes, as the port page refuses a PVID no VLAN has. Ports named
// (ports_word given) that are no members are said to be left: a line that
// would change none of them is refused.
int pvlan_set(const char *cmd, int unit, soc_pbmp_t pbmp, dxp_vlan_t vid, const char *ports_word) {
    if (vid != kNoVlan) {
        dxp_pbmp_t members{}, untagged{};
        if (dxp_vlan_port_get(unit, vid, &members, &untagged) < 0) {
            diag_refuse_value(cmd, "VLAN ID", vid,
                              "no such VLAN (VLAN create makes one, with the ports)");
            return CMD_FAIL;
        }
        const soc_pbmp_t taken = pbmp_and(pbmp, to_soc(members));
        soc_pbmp_t left{};
        for (int i = 0; i < 2; i++)
            left.w[i] = pbmp.w[i] & ~taken.w[i];
        if (ports_word != nullptr && !soc_pbmp_is_null(left)) {
            char names[256], why[80];
            format_pbmp(unit, names, sizeof names, left);
            std::snprintf(why, sizeof why, "no member of VLAN %d (VLAN add puts ports in)", vid);
            if (soc_pbmp_is_null(taken)) {
                diag_refuse(cmd, "port list", ports_word, why);
                return CMD_FAIL;
            }
            const bool one = __builtin_popcount(left.w[0]) + __builtin_popcount(left.w[1]) == 1;
            sal_printf("%s: %s %s left as %s: %s\n", cmd, one ? "port" : "ports", names,
                       one ? "it was" : "they were", why);
        }
        pbmp = taken;
    }
    // What each port holds is read first: a port that refuses the read is
    // refused before any changes, and one refusing the write puts the
    // earlier ports back.
    dxp_vlan_t was[SOC_MAX_NUM_PORTS] = {};
    if (feature_cmds::each_port_or_none(
            cmd, unit, pbmp,
            [&](int port) { return dxp_port_untagged_vlan_get(unit, port, &was[port]); },
            [](int) {}) != CMD_OK)
        return CMD_FAIL;
    return feature_cmds::each_port_or_none(
        cmd, unit, pbmp, [&](int port) { return dxp_port_untagged_vlan_set(unit, port, vid); },
        [&](int port) { dxp_port_untagged_vlan_set(unit, port, was[port]); });
}

}  // namespace

int cmd_vlan(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = ARG_GET(a);
    if (sub == nullptr) return CMD_USAGE;
    dxp_vlan_t vid = 0;
    const bool with_id = word_is(sub, "create") || word_is(sub, "destroy") || word_is(sub, "add") ||
                         word_is(sub, "remove");
    if (int rv = CMD_OK; with_id && !vlan_id(a, &vid, &rv)) return rv;
    if (word_is(sub, "create")) return vlan_create(cmd, unit, a, vid);
    if (word_is(sub, "add")) return vlan_ports(cmd, unit, a, vid, true);
    if (word_is(sub, "remove")) return vlan_ports(cmd, unit, a, vid, false);
    if ((word_is(sub, "destroy") || word_is(sub, "clear")) && !ARG_DONE(a)) return CMD_FAIL;
    if (word_is(sub, "destroy")) {
        if (refuse_held_members(cmd, unit, vid)) return CMD_FAIL;
        int rv = dxp_vlan_destroy(unit, vid);
        return rv < 0 ? refuse_vid(cmd, vid, rv) : CMD_OK;
    }
    if (word_is(sub, "clear")) {
        if (refuse_held(cmd, unit, all_ports(unit))) return CMD_FAIL;
        int rv = dxp_vlan_destroy_all(unit);
        return rv < 0 ? feature_cmds::fail_call(cmd, rv) : CMD_OK;
    }
    if (word_is(sub, "show")) return vlan_show(cmd, unit, a);
    if (word_is(sub, "default")) return vlan_default(cmd, unit, a);
    if (word_is(sub, "control") || word_is(sub, "ctrl")) return vlan_control(cmd, unit, a);
    return refuse_sub(cmd, sub, "create, destroy, add, remove, clear, show, default, control");
}

int cmd_pvlan(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = ARG_GET(a);
    if (sub == nullptr) sub = "show";
    const bool show = word_is(sub, "show"), set = word_is(sub, "set"),
               disable = word_is(sub, "disable");
    if (!show && !set && !disable) return refuse_sub(cmd, sub, "show, set, disable");
    soc_pbmp_t pbmp = all_ports(unit);
    const char *ports_word = ARG_GET(a);
    if (ports_word != nullptr) {
        if (!diag_pbmp(cmd, "port bitmap", unit, ports_word, &pbmp)) return CMD_FAIL;
        pbmp = pbmp_and(pbmp, all_ports(unit));
        if (!show && soc_pbmp_is_null(pbmp)) {
            diag_refuse(cmd, "port bitmap", ports_word, "names no port");
            return CMD_FAIL;
        }
    }
    if (show) return ARG_DONE(a) ? pvlan_show(unit, pbmp) : CMD_FAIL;
    dxp_vlan_t vid = kNoVlan;
    if (set) {
        const char *word = ARG_GET(a);
        if (word == nullptr) {
            diag_refuse(cmd, "VLAN ID", nullptr, "missing");
            return CMD_FAIL;
        }
        if (int rv = vlan_word(cmd, word, &vid); rv != CMD_OK) return rv;
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    PortReserveFreeze tests;  // no self-test starts half-way through the ports
    if (refuse_held(cmd, unit, pbmp) || (set && refuse_test_vlan(cmd, unit, vid))) return CMD_FAIL;
    return pvlan_set(cmd, unit, pbmp, vid, ports_word);
}
