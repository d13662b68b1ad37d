// Small helpers the switching-feature commands share.
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>

#include "diag_parse.h"
#include "diag_shell.h"
#include "dxp_error.h"
#include "dxp_types.h"
#include "port_reserve.h"
#include "sal.h"
#include "soc_control.h"

// Calls fn with every valid entry of the unit's L2 table.
void l2_walk(int unit, void (*fn)(int unit, const dxp_l2_addr *rec, void *cookie), void *cookie);

namespace feature_cmds {

// Sub-command words are compared whole and without regard to case.
inline bool word_is(const char *word, const char *name) {
    return word != nullptr && sal_strcasecmp(word, name) == 0;
}

inline const char *port_name(int unit, int port) {
    return SOC_CONTROL(unit)->port_name[port];
}

inline soc_pbmp_t all_ports(int unit) {
    return SOC_CONTROL(unit)->all.bitmap;
}

inline soc_pbmp_t pbmp_and(soc_pbmp_t a, const soc_pbmp_t &b) {
    a.w[0] &= b.w[0];
    a.w[1] &= b.w[1];
    return a;
}

inline dxp_pbmp_t to_dxp(const soc_pbmp_t &b) {
    return dxp_pbmp_t{{b.w[0], b.w[1]}};
}

inline soc_pbmp_t to_soc(const dxp_pbmp_t &b) {
    return soc_pbmp_t{{b.w[0], b.w[1]}};
}

// The tag's 12 bits hold 0 to 4095; a VLAN is 1 to 4094, the tag reserving
// 0 (priority only) and 4095, as the web's forms take them.
constexpr long long kVlanIdLast = 0xfff;
constexpr int kVlanFirst = 1, kVlanLast = 4094;

// A VLAN id word: nothing after the one-line refusal of a word that is no
// VLAN's id, named as typed before the API's 16-bit id could turn a wider
// number into another VLAN.
inline std::optional<dxp_vlan_t> vlan_id_word(const char *cmd, const char *word) {
    const auto v = diag_number<int>(cmd, "VLAN ID", word, kVlanFirst, kVlanLast);
    return v ? std::optional<dxp_vlan_t>(static_cast<dxp_vlan_t>(*v)) : std::nullopt;
}

// A change of a port under self-test is refused (the test gives the port
// back as it found it): true after the one refusal line for the first such
// port of the bitmap.
inline bool refuse_held(const char *cmd, int unit, const soc_pbmp_t &pbmp) {
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(pbmp, port) || !port_reserved(unit, port)) continue;
        diag_refuse(cmd, "port", port_name(unit, port), port_reserve_held_text(unit, port));
        return true;
    }
    return false;
}

// A raw register or table write reaches any port, a held one included, as
// a device clear does: refused while a self-test holds a port of the unit.
// The caller holds a PortReserveFreeze across the check and its writes.
inline bool refuse_raw_write(const char *cmd, int unit) {
    return refuse_held(cmd, unit, SOC_CONTROL(unit)->all.bitmap);
}

// What the switch API refused a change for, as it records it for the call
// that failed: a port under self-test (field "port", word its name) or one
// of a test's own addresses (field "MACaddress=", word the address). Taken
// once: false for any other error.
struct Refusal {
    const char *field = "port";
    char word[24] = "";
    char why[128] = "";
};
inline bool take_refusal(int rv, Refusal *r) {
    if (rv != DXP_E_BUSY) return false;
    if (const char *address = port_reserve_take_address_refusal()) {
        // "aa:bb:cc:dd:ee:ff in VLAN n is <holder>'s address"
        const char *space = std::strchr(address, ' ');
        const int len = space != nullptr ? static_cast<int>(space - address) : 17;
        r->field = "MACaddress=";
        sal_snprintf(r->word, sizeof r->word, "%.*s", len, address);
        sal_snprintf(r->why, sizeof r->why, "%s", space != nullptr ? space + 1 : address);
        return true;
    }
    int unit = 0, port = 0;
    if (!port_reserve_take_refusal(&unit, &port)) return false;
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s != nullptr && port >= 0 && port < SOC_MAX_NUM_PORTS)
        sal_snprintf(r->word, sizeof r->word, "%s", s->port_name[port]);
    else
        sal_snprintf(r->word, sizeof r->word, "%d", port);
    if (const char *cpu_owner = port_reserve_cpu_owner(unit, port))
        sal_snprintf(r->why, sizeof r->why, "CPU port under self-test (%s)", cpu_owner);
    else
        sal_snprintf(r->why, sizeof r->why, "%s", port_reserve_held_text(unit, port));
    return true;
}

// The text of a call's error: a change the switch API refused for a port
// under self-test names the port, one of a test's own addresses the address.
inline const char *errmsg(int rv) {
    Refusal r;
    if (!take_refusal(rv, &r)) return dxp_errmsg(rv);
    static thread_local char text[160];
    if (std::strcmp(r.field, "port") == 0)
        sal_snprintf(text, sizeof text, "port %s: %s", r.word, r.why);
    else
        sal_snprintf(text, sizeof text, "%s %s", r.word, r.why);
    return text;
}

// A change the switch API failed: its refusal of a port under self-test or
// a test's address in the one refusal line, any other error as the switch
// words it. CMD_FAIL.
inline int fail_call(const char *cmd, int rv) {
    Refusal r;
    if (take_refusal(rv, &r))
        diag_refuse(cmd, r.field, r.word, r.why);
    else
        sal_printf("%s: ERROR: %s\n", cmd, dxp_errmsg(rv));
    return CMD_FAIL;
}

// The switch failed a change of the port: its refusal is taken before
// give_back puts the ports changed before it back (which could record
// another), then said in the one refusal line. CMD_FAIL.
inline int refuse_port(const char *cmd, int unit, int port, int rv,
                       const std::function<void()> &give_back) {
    Refusal r;
    const bool held = take_refusal(rv, &r);
    give_back();
    if (held)
        diag_refuse(cmd, r.field, r.word, r.why);
    else
        diag_refuse(cmd, "port", port_name(unit, port), dxp_errmsg(rv));
    return CMD_FAIL;
}

// Writes the ports of a line in turn. When the switch refuses one, the ports
// written before it are given back what they held (undo, latest first) and
// the port is refused on one line naming it and why: a refused line changes
// nothing. CMD_OK, or CMD_FAIL after the refusal.
inline int each_port_or_none(const char *cmd, int unit, const soc_pbmp_t &pbmp,
                             const std::function<int(int port)> &write,
                             const std::function<void(int port)> &undo) {
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        const int rv = write(port);
        if (rv >= 0) continue;
        return refuse_port(cmd, unit, port, rv, [&] {
            for (int back = port - 1; back >= 0; back--)
                if (soc_pbmp_member(pbmp, back)) undo(back);
        });
    }
    return CMD_OK;
}

// A sub-command word the command has not, or none at all: one line naming
// it with the ones there are. CMD_FAIL.
inline int refuse_sub(const char *cmd, const char *word, const char *subs) {
    char why[192];
    sal_snprintf(why, sizeof why, "%s (%s)", word != nullptr ? "not a subcommand" : "missing",
                 subs);
    diag_refuse(cmd, nullptr, word, why);
    return CMD_FAIL;
}

// Whether a word left on the line gives the option (NAME=VALUE).
inline bool option_given(const args_t *a, const char *name) {
    for (int w = a->a_arg; w < a->a_argc; w++)
        if (parse_name_match(name, a->a_argv[w], '=')) return true;
    return false;
}

struct Option {
    const char *name;
    uint32_t type;
    void *value;
    bool ranged = false;  // an integer taken from min to max only
    int min = 0;
    int max = 0;
    bool needed = false;  // the line must give it: no stored value stands in
};

// Parses the words into the options, keeping the stored values of the ones
// not given; 1 when the command goes on, else 0 with *rv set. A line without
// a needed option is refused by its name, the stored values kept.
inline int options(int unit, args_t *a, std::initializer_list<Option> list, int *rv) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    for (const Option &o : list) {
        if (o.ranged)
            parse_table_add_range(&pt, o.name, o.type | PQ_DFL, nullptr, o.value, o.min, o.max);
        else
            parse_table_add(&pt, o.name, o.type | PQ_DFL, nullptr, o.value, nullptr);
    }
    for (int i = 0; i < pt.count; i++) {
        const Option &o = list.begin()[i];
        if (!o.needed || a->a_arg >= a->a_argc || option_given(a, o.name)) continue;
        diag_refuse(ARG_CMD(a), o.name, nullptr, "missing");
        parse_table_done(&pt);
        *rv = CMD_FAIL;
        return 0;
    }
    if (!parse_options(a, &pt, rv)) return 0;
    parse_table_done(&pt);
    return 1;
}

}  // namespace feature_cmds
