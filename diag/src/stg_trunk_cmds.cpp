// The monitor's STG command (spanning-tree groups, their VLANs and the port
// states in each) and TRUNK command (port trunks and their port-selection
// criterion).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "diag_parse.h"
#include "dxp.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc_control.h"

namespace {

using namespace feature_cmds;

const char *const kStpNames[] = {"Disable", "Block", "LIsten", "LEarn", "Forward"};
constexpr int kStpCount = 5;

int vlan_fail(const char *cmd, dxp_vlan_t vid, int rv) {
    diag_refuse_value(cmd, "VLAN", vid, feature_cmds::errmsg(rv));
    return CMD_FAIL;
}

// The next word as a number: CMD_OK with it, else CMD_FAIL after the
// refusal of a word that is missing or not one.
int number(args_t *a, const char *what, int *value) {
    auto v = diag_int(ARG_CMD(a), what, ARG_GET(a));
    if (!v) return CMD_FAIL;
    *value = *v;
    return CMD_OK;
}

// A group or trunk the switch refuses is named with the reason.
int refuse_id(const char *cmd, const char *what, int id, int rv) {
    diag_refuse_value(cmd, what, id, feature_cmds::errmsg(rv));
    return CMD_FAIL;
}

// "STG n: contains k VLANs (1-3,5)".
int stg_vlan_line(int unit, int stg) {
    dxp_vlan_t *list = nullptr;
    int count = 0;
    if (int rv = dxp_stg_vlan_list(unit, stg, &list, &count); rv < 0) {
        sal_printf("Error listing STG %d: %s\n", stg, feature_cmds::errmsg(rv));
        return rv;
    }
    sal_printf("STG %d: contains %d VLAN%s%s", stg, count, count == 1 ? "" : "s",
               count != 0 ? " (" : "");
    for (int i = 0; i < count;) {
        int last = i;
        while (last + 1 < count && list[last + 1] == list[last] + 1)
            last++;
        sal_printf("%s%d", i == 0 ? "" : ",", list[i]);
        if (last > i) sal_printf("-%d", list[last]);
        i = last + 1;
    }
    sal_printf("%s\n", count != 0 ? ")" : "");
    dxp_stg_vlan_list_destroy(unit, list, count);
    return 0;
}

// One line per state that some port of the group is in.
int stg_states(int unit, int stg) {
    const soc_port_list_t &all = SOC_CONTROL(unit)->all;
    soc_pbmp_t by_state[kStpCount] = {};
    for (int port = all.min; port >= 0 && port <= all.max; port++) {
        if (!soc_pbmp_member(all.bitmap, port)) continue;
        int state = 0;
        if (int rv = dxp_stg_stp_get(unit, stg, port, &state); rv < 0) return rv;
        if (state >= 0 && state < kStpCount) soc_pbmp_port_add(&by_state[state], port);
    }
    for (int s = 0; s < kStpCount; s++) {
        if (soc_pbmp_is_null(by_state[s])) continue;
        char text[256];
        format_pbmp(unit, text, sizeof text, by_state[s]);
        sal_printf("  %7s: %s\n", kStpNames[s], text);
    }
    return 0;
}

// Runs fn on every group of the unit; the first failure ends the walk.
template <typename Fn>
int each_stg(const char *cmd, int unit, Fn fn) {
    int *list = nullptr;
    int count = 0;
    if (int rv = dxp_stg_list(unit, &list, &count); rv < 0) return feature_cmds::fail_call(cmd, rv);
    int rv = 0;
    for (int i = 0; i < count && rv >= 0; i++)
        rv = fn(list[i]);
    dxp_stg_list_destroy(unit, list, count);
    return rv < 0 ? feature_cmds::fail_call(cmd, rv) : CMD_OK;
}

int stg_stp(const char *cmd, int unit, args_t *a) {
    auto listing = [unit](int stg) {
        sal_printf("STG %d:\n", stg);
        return stg_states(unit, stg);
    };
    if (ARG_CNT(a) == 0) return each_stg(cmd, unit, listing);
    int stg = 0;
    if (int r = number(a, "STG", &stg); r != CMD_OK) return r;
    if (ARG_CNT(a) == 0) {
        const int rv = listing(stg);
        return rv < 0 ? feature_cmds::fail_call(cmd, rv) : CMD_OK;
    }
    soc_pbmp_t pbmp{};
    const char *ports = ARG_GET(a);
    if (!diag_pbmp(cmd, "port bitmap", unit, ports, &pbmp)) return CMD_FAIL;
    const char *state_word = ARG_GET(a);
    int state = -1;
    for (int s = 0; state_word != nullptr && s < kStpCount && state < 0; s++) {
        if (parse_name_match(kStpNames[s], state_word, '\0')) state = s;
    }
    if (state < 0) {
        diag_refuse(cmd, "state", state_word,
                    state_word == nullptr
                        ? "missing (disable, block, listen, learn or forward)"
                        : "not a state (disable, block, listen, learn or forward)");
        return CMD_FAIL;
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    pbmp = pbmp_and(pbmp, all_ports(unit));
    PortReserveFreeze tests;  // no self-test starts half-way through the ports
    if (refuse_held(cmd, unit, pbmp)) return CMD_FAIL;
    // Every port's state is read first; a port that refuses its state puts
    // the ports set before it back, so a refused line changes none.
    DxpUnitLock api(unit);
    int was[SOC_MAX_NUM_PORTS] = {};
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        if (int rv = dxp_stg_stp_get(unit, stg, port, &was[port]); rv < 0)
            return refuse_id(cmd, "STG", stg, rv);
    }
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        const int rv = dxp_stg_stp_set(unit, stg, port, state);
        if (rv >= 0) continue;
        return feature_cmds::refuse_port(cmd, unit, port, rv, [&] {
            for (int back = port - 1; back >= 0; back--)
                if (soc_pbmp_member(pbmp, back)) dxp_stg_stp_set(unit, stg, back, was[back]);
        });
    }
    return CMD_OK;
}

// Every VLAN named is read before any moves, and a group that refuses one
// gets back the ones moved before it: a refused line moves none.
int stg_vlans(const char *cmd, int unit, args_t *a, bool add) {
    int stg = 0;
    if (int r = number(a, "STG", &stg); r != CMD_OK) return r;
    if (ARG_CNT(a) == 0) return vlan_id_word(cmd, nullptr) ? CMD_OK : CMD_FAIL;
    struct Move {
        dxp_vlan_t vid;
        int was;  // the group the VLAN was in
    };
    std::vector<Move> moves;
    DxpUnitLock api(unit);  // what is read stays so until the moves
    // A group that does not exist is what the line names wrongly, not its
    // VLANs.
    dxp_vlan_t *in_group = nullptr;
    int in_count = 0;
    if (int rv = dxp_stg_vlan_list(unit, stg, &in_group, &in_count); rv < 0)
        return refuse_id(cmd, "STG", stg, rv);
    dxp_stg_vlan_list_destroy(unit, in_group, in_count);
    while (ARG_CNT(a) > 0) {
        const auto vid = vlan_id_word(cmd, ARG_GET(a));
        if (!vid) return CMD_FAIL;
        Move m{*vid, 0};
        dxp_pbmp_t members{}, untagged{};
        int rv = dxp_vlan_port_get(unit, m.vid, &members, &untagged);
        if (rv >= 0) rv = dxp_vlan_stg_get(unit, m.vid, &m.was);
        if (rv < 0) return vlan_fail(cmd, m.vid, rv);
        moves.push_back(m);
    }
    for (size_t i = 0; i < moves.size(); i++) {
        const dxp_vlan_t vid = moves[i].vid;
        int rv = add ? dxp_stg_vlan_add(unit, stg, vid) : dxp_stg_vlan_remove(unit, stg, vid);
        if (rv >= 0) continue;
        while (i-- > 0)
            dxp_stg_vlan_add(unit, moves[i].was, moves[i].vid);
        return vlan_fail(cmd, vid, rv);
    }
    return CMD_OK;
}

// ---------------------------------------------------------------- TRUNK
// Each line starts from nothing (kUnset): a value an earlier line gave
// never stands in for one this line left out.
constexpr int kUnset = INT32_MIN;
int trunk_id = kUnset;
int trunk_rtag = kUnset;
soc_pbmp_t trunk_pbmp{};
bool trunk_pbmp_given = false;

// True after refusing the first option the line must give and did not.
bool trunk_missing(const char *cmd, bool id, bool rtag, bool pbmp) {
    const char *name = id && trunk_id == kUnset       ? "Id"
                       : rtag && trunk_rtag == kUnset ? "Rtag"
                       : pbmp && !trunk_pbmp_given    ? "Pbmp"
                                                      : nullptr;
    if (name != nullptr) diag_refuse(cmd, name, nullptr, "missing");
    return name != nullptr;
}

// The port-selection criteria psc_name names.
constexpr int kPscFirst = 1, kPscLast = 6;

const char *psc_name(int psc) {
    static const char *const kNames[] = {"srcmac", "destmac", "srcdestmac",
                                         "srcip",  "destip",  "srcdestip"};
    return psc >= 1 && psc <= 6 ? kNames[psc - 1] : "unknown";
}

bool has_member(const dxp_trunk_add_info &t, int port) {
    for (int i = 0; i < t.num_ports; i++) {
        if (t.tp[i] == port) return true;
    }
    return false;
}

// The Id option takes the trunks the chip has.
Option trunk_id_option(int unit) {
    dxp_trunk_chip_info info{};
    if (dxp_trunk_chip_info_get(unit, &info) < 0) return {"Id", PQ_INT, &trunk_id};
    return {"Id", PQ_INT, &trunk_id, true, info.trunk_id_min, info.trunk_id_max};
}

int trunk_show(const char *cmd, int unit, args_t *a) {
    dxp_trunk_chip_info info{};
    if (int rv = dxp_trunk_chip_info_get(unit, &info); rv < 0) {
        sal_printf("%s: %s\n", cmd, feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    int first = info.trunk_id_min, last = info.trunk_id_max;
    if (ARG_CNT(a) > 0) {
        int rv = CMD_OK;
        if (!options(unit, a, {trunk_id_option(unit)}, &rv)) return rv;
        if (trunk_id != kUnset) first = last = trunk_id;
    }
    int shown = 0;
    for (int tid = first; tid <= last; tid++) {
        dxp_trunk_add_info t{};
        int rv = dxp_trunk_get(unit, tid, &t);
        if (rv == DXP_E_NOT_FOUND) continue;
        if (rv < 0) {
            sal_printf("%s: trunk %d get failed: %s\n", cmd, tid, feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        sal_printf("trunk %d: %d ports=", tid, t.num_ports);
        for (int i = 0; i < t.num_ports && i < DXP_TRUNK_MAX_PORTCNT; i++)
            sal_printf("%s%s", i == 0 ? "" : ",", port_name(unit, t.tp[i]));
        sal_printf(" psc/rtag=%s (%d)\n", psc_name(t.psc), t.psc);
        shown++;
    }
    if (shown == 0) sal_printf("[no matching trunks defined]\n");
    return CMD_OK;
}

// How many ports a trunk of the unit holds: the chip's bound, within what
// the member record holds.
int trunk_ports_max(int unit) {
    dxp_trunk_chip_info chip{};
    if (dxp_trunk_chip_info_get(unit, &chip) < 0 || chip.trunk_ports_max <= 0)
        return DXP_TRUNK_MAX_PORTCNT;
    return std::min(chip.trunk_ports_max, DXP_TRUNK_MAX_PORTCNT);
}

int trunk_add(const char *cmd, int unit, args_t *a) {
    int rv = CMD_OK;
    if (!options(unit, a,
                 {trunk_id_option(unit),
                  {"Rtag", PQ_INT, &trunk_rtag, true, kPscFirst, kPscLast},
                  {"Pbmp", PQ_PBMP, &trunk_pbmp}},
                 &rv))
        return rv;
    // An Rtag a trunk that exists already has is its own: only a new one
    // needs it.
    if (trunk_missing(cmd, true, false, true)) return CMD_FAIL;
    dxp_trunk_add_info t{};
    rv = dxp_trunk_get(unit, trunk_id, &t);
    const bool exists = rv >= 0;
    if (!exists && rv != DXP_E_NOT_FOUND) return feature_cmds::fail_call(cmd, rv);
    if (!exists && trunk_missing(cmd, false, true, false)) return CMD_FAIL;
    if (soc_pbmp_is_null(trunk_pbmp)) {
        diag_refuse(cmd, "Pbmp=", "none", "no port to add");
        return CMD_FAIL;
    }
    // Only Ethernet ports aggregate: the CPU port in a trunk would cut the
    // management interface off until the trunk is removed.
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        const soc_control_t *s = SOC_CONTROL(unit);
        if (!soc_pbmp_member(trunk_pbmp, port) ||
            ((soc_pbmp_member(s->fe.bitmap, port) || soc_pbmp_member(s->ge.bitmap, port)) &&
             !soc_pbmp_member(s->cmic_bitmap, port)))
            continue;
        diag_refuse(cmd, "port", port_name(unit, port), "not a front-panel port");
        return CMD_FAIL;
    }
    // A trunk would take a tested port's frames elsewhere.
    if (refuse_held(cmd, unit, trunk_pbmp)) return CMD_FAIL;
    if (!exists) {
        t = dxp_trunk_add_info{};
        t.psc = trunk_rtag;
    }
    int wanted = t.num_ports;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++)
        if (soc_pbmp_member(trunk_pbmp, port) && !has_member(t, port)) wanted++;
    if (const int most = trunk_ports_max(unit); wanted > most) {
        char why[64];
        std::snprintf(why, sizeof why, "trunk %d would hold %d ports, at most %d", trunk_id, wanted,
                      most);
        char ports[256];
        format_pbmp(unit, ports, sizeof ports, trunk_pbmp);
        diag_refuse(cmd, "Pbmp=", ports, why);
        return CMD_FAIL;
    }
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(trunk_pbmp, port) || has_member(t, port)) continue;
        t.tm[t.num_ports] = 0;
        t.tp[t.num_ports++] = port;
    }
    // A new trunk without members would stay behind empty after the set fails.
    if (!exists && t.num_ports == 0) return refuse_id(cmd, "Id=", trunk_id, DXP_E_PARAM);
    if (!exists) dxp_trunk_create_with_tid(unit, trunk_id);
    if (rv = dxp_trunk_set(unit, trunk_id, &t); rv < 0) {
        // A refused add leaves no trunk of its own making behind.
        if (!exists) dxp_trunk_destroy(unit, trunk_id);
        return refuse_id(cmd, "Id=", trunk_id, rv);
    }
    return CMD_OK;
}

int trunk_remove(const char *cmd, int unit, args_t *a) {
    int rv = CMD_OK;
    if (!options(unit, a, {trunk_id_option(unit), {"Pbmp", PQ_PBMP, &trunk_pbmp}}, &rv)) return rv;
    if (trunk_missing(cmd, true, false, true)) return CMD_FAIL;
    dxp_trunk_add_info t{};
    if (rv = dxp_trunk_get(unit, trunk_id, &t); rv < 0) return refuse_id(cmd, "Id=", trunk_id, rv);
    // A port the trunk does not hold is named, not passed over.
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(trunk_pbmp, port) || has_member(t, port)) continue;
        char why[48];
        std::snprintf(why, sizeof why, "not a member of trunk %d", trunk_id);
        diag_refuse(cmd, "port", port_name(unit, port), why);
        return CMD_FAIL;
    }
    dxp_trunk_add_info left = t;
    left.num_ports = 0;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!has_member(t, port) || soc_pbmp_member(trunk_pbmp, port)) continue;
        left.tm[left.num_ports] = 0;
        left.tp[left.num_ports++] = port;
    }
    rv = left.num_ports > 0 ? dxp_trunk_set(unit, trunk_id, &left)
                            : dxp_trunk_destroy(unit, trunk_id);
    return rv < 0 ? refuse_id(cmd, "Id=", trunk_id, rv) : CMD_OK;
}

int trunk_psc(const char *cmd, int unit, args_t *a) {
    int rv = CMD_OK;
    if (!options(unit, a,
                 {trunk_id_option(unit), {"Rtag", PQ_INT, &trunk_rtag, true, kPscFirst, kPscLast}},
                 &rv))
        return rv;
    if (trunk_missing(cmd, true, true, false)) return CMD_FAIL;
    rv = dxp_trunk_psc_set(unit, trunk_id, trunk_rtag);
    // A criterion this chip lacks is named with the reason.
    if (rv == DXP_E_UNAVAIL) return refuse_id(cmd, "Rtag=", trunk_rtag, rv);
    return rv < 0 ? refuse_id(cmd, "Id=", trunk_id, rv) : CMD_OK;
}

}  // namespace

int cmd_stg(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = ARG_GET(a);
    int id = 0, rv = 0;
    bool named = false;  // a group the line names, said in a refusal
    if (word_is(sub, "create")) {
        if (ARG_CNT(a) > 0) {
            if (int r = number(a, "STG", &id); r != CMD_OK) return r;
            if (!ARG_DONE(a)) return CMD_FAIL;
            rv = dxp_stg_create_id(unit, id);
            named = true;
        } else {
            rv = dxp_stg_create(unit, &id);
            sal_printf("Created spanning tree group %d\n", id);
        }
    } else if (word_is(sub, "destroy") || word_is(sub, "clear")) {
        if (int r = number(a, "STG", &id); r != CMD_OK) return r;
        if (!ARG_DONE(a)) return CMD_FAIL;
        named = true;
        // Every VLAN not in another group belongs to the default one: it stays.
        int defl = 0;
        if (word_is(sub, "destroy") && dxp_stg_default_get(unit, &defl) >= 0 && id == defl) {
            diag_refuse_value(cmd, "STG", id, "the default STG cannot be destroyed");
            return CMD_FAIL;
        }
        rv =
            word_is(sub, "destroy") ? dxp_stg_destroy(unit, id) : dxp_stg_vlan_remove_all(unit, id);
    } else if (word_is(sub, "show")) {
        if (ARG_CNT(a) == 0) {
            return each_stg(cmd, unit, [unit](int stg) {
                int r = stg_vlan_line(unit, stg);
                return r < 0 ? r : stg_states(unit, stg);
            });
        }
        if (int r = number(a, "STG", &id); r != CMD_OK) return r;
        if (!ARG_DONE(a)) return CMD_FAIL;
        rv = stg_vlan_line(unit, id);
    } else if (word_is(sub, "add") || word_is(sub, "remove")) {
        return stg_vlans(cmd, unit, a, word_is(sub, "add"));
    } else if (word_is(sub, "stp")) {
        return stg_stp(cmd, unit, a);
    } else if (word_is(sub, "default")) {
        if (ARG_CNT(a) == 0) {
            if (rv = dxp_stg_default_get(unit, &id); rv >= 0) sal_printf("Default STG is %d\n", id);
        } else {
            if (int r = number(a, "STG", &id); r != CMD_OK) return r;
            if (!ARG_DONE(a)) return CMD_FAIL;
            named = true;
            if (rv = dxp_stg_default_set(unit, id); rv >= 0)
                sal_printf("Default STG set to %d\n", id);
        }
    } else {
        if (sub == nullptr) return CMD_USAGE;
        return refuse_sub(cmd, sub, "create, destroy, clear, show, add, remove, stp, default");
    }
    if (rv < 0) return named ? refuse_id(cmd, "STG", id, rv) : feature_cmds::fail_call(cmd, rv);
    return CMD_OK;
}

int cmd_trunk(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = ARG_GET(a);
    trunk_id = trunk_rtag = kUnset;
    if (word_is(sub, "show")) return trunk_show(cmd, unit, a);
    // The members are read, changed and written back as one step.
    DxpUnitLock api(unit);
    trunk_pbmp = soc_pbmp_t{};
    trunk_pbmp_given = option_given(a, "Pbmp");
    const bool known = word_is(sub, "add") || word_is(sub, "remove") || word_is(sub, "psc");
    // Without words the options would show values no line gave.
    if (known && ARG_CNT(a) == 0) return trunk_missing(cmd, true, false, false), CMD_FAIL;
    if (word_is(sub, "add")) return trunk_add(cmd, unit, a);
    if (word_is(sub, "remove")) return trunk_remove(cmd, unit, a);
    if (word_is(sub, "psc")) return trunk_psc(cmd, unit, a);
    if (sub == nullptr) return CMD_USAGE;
    return refuse_sub(cmd, sub, "show, add, remove, psc");
}
