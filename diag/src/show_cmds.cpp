// CLEAR, SHOW, PBMP and SOC: zeroing counters, statistics and tables, the
// counter and statistics displays, and the port bitmap converter.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "diag_counter.h"
#include "diag_mem.h"
#include "diag_parse.h"
#include "diag_shell.h"
#include "diag_symtab.h"
#include "drv_counter.h"
#include "drv_wide.h"
#include "dxp.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "shr.h"
#include "soc.h"
#include "soc_miim.h"

namespace {

// A port bitmap word, or all of the unit's ports when there is none; false
// after the refusal. The line's words end there.
bool pbmp_arg(int unit, args_t *a, soc_pbmp_t *pbmp) {
    *pbmp = SOC_CONTROL(unit)->all.bitmap;
    const char *w = ARG_GET(a);
    if (w != nullptr && !diag_pbmp(ARG_CMD(a), "port list", unit, w, pbmp)) return false;
    return ARG_DONE(a);
}

// Memories the driver clears whole; the CFP ones are reached row by row only.
uint32_t clearable_table(int m) {
    // A negative m means no table was found and maps to id 0. Id 0 is the same value returned for
    // the CFP range, so an unknown table and a CFP table are both refused.
    const uint32_t id = m >= 0 ? mem_table_drv_id(m) : 0;
    // Every id from DRV_MEM_CFP_DATA through DRV_MEM_CFP_STAT_OUT returns 0. Ids outside that
    // range return unchanged.
    return id >= DRV_MEM_CFP_DATA && id <= DRV_MEM_CFP_STAT_OUT ? 0 : id;
}

// Clearing runs in two passes. The first walks a_argv from a_arg without consuming anything, so a
// bad third name leaves the first two tables untouched. The second pass consumes the words with
// ARG_GET and clears them in order.
int clear_tables(int unit, args_t *a) {
    // Every table is named before any is cleared.
    for (int i = a->a_arg; i < a->a_argc; i++) {
        const int m = mem_table_find(a->a_argv[i]);
        if (clearable_table(m) == 0) {
            diag_refuse(ARG_CMD(a), "table", a->a_argv[i],
                        m < 0 ? "no such table" : "not one the switch clears whole");
            return CMD_FAIL;
        }
    }
    // Every word here has already passed clearable_table, so id is nonzero. The first failing
    // clear stops the loop, which leaves earlier tables cleared and later ones untouched.
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        const int m = mem_table_find(w);
        const uint32_t id = clearable_table(m);
        const int rv = DRV_SERVICES(unit)->mem_clear(unit, id);
        // The address table's clear takes the CPU's station entries too.
        if (id == DRV_MEM_ARL) diag_unit_entries_restore(unit);
        // The station entries are restored after an address table clear even when that clear
        // reported an error, because rv is checked only afterwards.
        if (rv < 0) {
            sal_printf("ERROR: clear table %s failed: %s\n", mem_table_name(m), dxp_errmsg(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

// One SHOW COUNTERS option word and the COUNTER_SHOW_* bits it ORs into the display flags.
struct ShowCounterOpt {
    const char *name;
    int flags;
};
// "All" sets both members of the changed/same pair and both members of the zero/nonzero pair.
constexpr ShowCounterOpt kCounterOpts[] = {
    {"Changed", COUNTER_SHOW_CHANGED},
    {"Same", COUNTER_SHOW_SAME},
    {"Zero", COUNTER_SHOW_Z},
    {"NonZero", COUNTER_SHOW_NZ},
    {"Hex", COUNTER_SHOW_HEX},
    {"Raw", COUNTER_SHOW_RAW},
    {"All", COUNTER_SHOW_CHANGED | COUNTER_SHOW_SAME | COUNTER_SHOW_Z | COUNTER_SHOW_NZ},
    {"ErDisc", COUNTER_SHOW_ERDISC},
};

int show_counters(int unit, args_t *a) {
    int flags = 0;
    const char *w;
    // A word is consumed only when it matches an option. The first word that doesn't match stays
    // current for the port list or register parse below.
    while ((w = ARG_CUR(a)) != nullptr) {
        const auto *opt = static_cast<const ShowCounterOpt *>(parse_lookup(
            w, kCounterOpts, sizeof kCounterOpts[0], sizeof kCounterOpts / sizeof kCounterOpts[0]));
        if (opt == nullptr) break;
        flags |= opt->flags;
        ARG_GET(a);
    }
    // Each pair gets its default independently. With no options the display shows changed nonzero
    // counters, while "Zero" alone shows changed counters that are zero.
    if (!(flags & (COUNTER_SHOW_CHANGED | COUNTER_SHOW_SAME))) flags |= COUNTER_SHOW_CHANGED;
    if (!(flags & (COUNTER_SHOW_Z | COUNTER_SHOW_NZ))) flags |= COUNTER_SHOW_NZ;

    const soc_control_t *soc = SOC_CONTROL(unit);
    soc_pbmp_t pbmp = soc->all.bitmap;
    int reg = -1;
    // A word that parses as a port bitmap is used as it is. Only when parse_pbmp fails is the word
    // tried as a counter register reference.
    if ((w = ARG_GET(a)) != nullptr && parse_pbmp(unit, w, &pbmp) != 0) {
        soc_regaddrlist_t list;
        const char *ref = w;
        if (!reg_list_alloc(&list, &ref)) return CMD_FAIL;
        if (symtab_reg_parse(unit, &list, ref) != 0) {
            diag_refuse(ARG_CMD(a), nullptr, w, "neither a port list nor a counter register");
            soc_regaddrlist_free(&list);
            return CMD_FAIL;
        }
        // The register comes from the first address only, while the ports of every address in the
        // list go into the bitmap below.
        reg = list.ainfo[0].reg;
        const soc_reg_info_t *row = SOC_REG_INFO(unit, static_cast<uint32_t>(reg));
        if (row == nullptr || !(row->flags & CHIPDATA_RF_COUNTER) || row->type == 4) {
            diag_refuse(ARG_CMD(a), "register", w, "not a counter");
            soc_regaddrlist_free(&list);
            return CMD_FAIL;
        }
        // The unit-wide default bitmap is replaced by just the ports the register reference names.
        pbmp = soc_pbmp_t{};
        for (int i = 0; i < list.count; i++)
            soc_pbmp_port_add(&pbmp, list.ainfo[i].port);
        soc_regaddrlist_free(&list);
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    // The AND drops ports outside the unit's all bitmap. For example, a register naming ports 0-7
    // on a unit whose all bitmap holds 0-5 shows only ports 0-5.
    uint64_t bits = diag_pbmp_bits(pbmp) & diag_pbmp_bits(soc->all.bitmap);
    return counter_show_pbmp(unit, reg, bits, flags);
}

// "all" may appear any number of times in any position, but only one port list is accepted.
// Statistics that read zero are skipped unless "all" was given, and read errors are always
// printed.
int show_statistics(int unit, args_t *a) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    soc_pbmp_t pbmp = soc->all.bitmap;
    bool all = false;
    bool have_pbmp = false;
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        if (strcasecmp(w, "all") == 0) {
            all = true;
        } else if (!have_pbmp) {
            if (!diag_pbmp(ARG_CMD(a), "port list", unit, w, &pbmp)) return CMD_FAIL;
            have_pbmp = true;
        } else {
            diag_refuse(ARG_CMD(a), nullptr, w, "a second port list; the word is all or ports");
            return CMD_FAIL;
        }
    }
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        // Ports in the list that aren't valid on the unit are skipped without a message.
        if (!soc_pbmp_member(pbmp, port) || !SOC_PORT_VALID(unit, port)) continue;
        sal_printf("%s: Statistics for Unit %d port %s\n", ARG_CMD(a), unit, soc->port_name[port]);
        for (uint32_t stat = 0; stat < DRV_SNMP_NUM_STATS; stat++) {
            const char *name = drv_snmp_stat_name(stat);
            uint64_t v = 0;
            int rv = dxp_stat_get(unit, port, static_cast<int>(stat), &v);
            if (rv < 0) {
                sal_printf("%8s\t%s (stat %d): %s\n", "-", name, stat, dxp_errmsg(rv));
            } else if (v == 0 && !all) {
                continue;
            } else if (v >> 32) {
                sal_printf("0x%08x%08x\t%s (stat %d)\n", static_cast<uint32_t>(v >> 32),
                           static_cast<uint32_t>(v), name, stat);
            } else {
                sal_printf("%8u\t%s (stat %d)\n", static_cast<uint32_t>(v), name, stat);
            }
        }
    }
    return CMD_OK;
}

using ShowFn = int (*)(int unit, args_t *a);
// needs_unit makes cmd_show require an attached unit before fn runs.
struct ShowSub {
    const char *name;
    ShowFn fn;
    bool needs_unit;
};

// Both Pci and Interrupts dispatch here and print nothing.
int show_nothing(int, args_t *) {
    return CMD_OK;
}
int show_errors(int unit, args_t *a) {
    sal_printf("%s: Errors: MII(%d)\n", ARG_CMD(a), soc_miim_error_count(unit));
    return CMD_OK;
}
int show_chips(int, args_t *) {
    sal_printf("Known chips:\n");
    soc_cm_device_list_print();
    return CMD_OK;
}

// MIB is a second name for the statistics display.
constexpr ShowSub kShowSubs[] = {
    {"Pci", show_nothing, false},   {"Counters", show_counters, true},
    {"Errors", show_errors, true},  {"Interrupts", show_nothing, false},
    {"Chips", show_chips, false},   {"Statistics", show_statistics, true},
    {"MIB", show_statistics, true},
};

}  // namespace

// The first word picks the action: counters (or c), stats, dev, or otherwise a list of table
// names. Only counters and stats take a port list; dev and table clears act on the whole unit.
int cmd_clear(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    // ARG_CUR peeks without consuming, so on the table path clear_tables still sees this word as
    // its first table name.
    const char *w = ARG_CUR(a);
    if (w == nullptr) return CMD_USAGE;
    const bool counters = strcasecmp(w, "counters") == 0 || strcasecmp(w, "c") == 0;
    // A self-test judges its ports by their counters, and a device or table
    // clear takes every port: refused while a test holds one.
    if (!counters && strcasecmp(w, "stats") != 0 &&
        feature_cmds::refuse_held(ARG_CMD(a), unit, SOC_CONTROL(unit)->all.bitmap))
        return CMD_FAIL;
    if (counters) {
        ARG_GET(a);
        soc_pbmp_t pbmp;
        if (!pbmp_arg(unit, a, &pbmp)) return CMD_FAIL;
        // Counters and stats skip the whole-unit check above, so they are refused only when a held
        // port is among those named.
        if (feature_cmds::refuse_held(ARG_CMD(a), unit, pbmp)) return CMD_FAIL;
        // Hardware counters are zeroed before the stored values. If the hardware write fails,
        // cval_set_pbmp is never reached and the stored values stay as they were.
        if (int rv = soc_tarn_counter_set32(unit, pbmp, 0); rv < 0) {
            sal_printf("ERROR: Clear counters failed: %s\n", dxp_errmsg(rv));
            return CMD_FAIL;
        }
        cval_set_pbmp(unit, diag_pbmp_bits(pbmp), 0);
        return CMD_OK;
    }
    if (strcasecmp(w, "stats") == 0) {
        ARG_GET(a);
        soc_pbmp_t pbmp;
        if (!pbmp_arg(unit, a, &pbmp)) return CMD_FAIL;
        if (feature_cmds::refuse_held(ARG_CMD(a), unit, pbmp)) return CMD_FAIL;
        // A failing port is reported and the loop goes on, so the command returns CMD_OK even
        // after failures. Unlike the statistics display, this loop does no SOC_PORT_VALID check.
        for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
            if (!soc_pbmp_member(pbmp, port)) continue;
            if (int rv = dxp_stat_clear(unit, port); rv < 0)
                sal_printf("%s: Unit %d Port %d failed to clear stats: %s\n", ARG_CMD(a), unit,
                           port, dxp_errmsg(rv));
        }
        return CMD_OK;
    }
    if (strcasecmp(w, "dev") == 0) {
        ARG_GET(a);
        // dev takes no further words.
        if (!ARG_DONE(a)) return CMD_FAIL;
        if (int rv = dxp_clear(unit); rv < 0) {
            sal_printf("%s ERROR: Unit %d.  dxp_clear returned %d: %s\n", ARG_CMD(a), unit, rv,
                       dxp_errmsg(rv));
            return CMD_FAIL;
        }
        diag_unit_entries_restore(unit);  // the address table was emptied
        return CMD_OK;
    }
    // Any other first word is taken as a table name, still unconsumed.
    return clear_tables(unit, a);
}

// Subcommands without needs_unit (Pci, Interrupts, Chips) run on an unattached unit.
int cmd_show(int unit, args_t *a) {
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    const auto *sub = static_cast<const ShowSub *>(
        parse_lookup(w, kShowSubs, sizeof kShowSubs[0], sizeof kShowSubs / sizeof kShowSubs[0]));
    if (sub == nullptr) {
        diag_refuse(ARG_CMD(a), nullptr, w,
                    "not one of Pci, Counters, Errors, Interrupts, Chips, Statistics, MIB");
        return CMD_FAIL;
    }
    if (sub->needs_unit && !sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    // Only the counters and statistics read words of their own.
    if (sub->fn != show_counters && sub->fn != show_statistics && !ARG_DONE(a)) return CMD_FAIL;
    return sub->fn(unit, a);
}

// With no word, the command prints each of the unit's bitmaps in hex. "port" followed by a port
// maps it to its name and number. Any other word is parsed as a port list and printed both in hex
// and as a formatted list.
int cmd_pbmp(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const soc_control_t *soc = SOC_CONTROL(unit);
    const char *w = ARG_GET(a);
    // Each line call reuses hex, which is safe because every sal_printf finishes before the next
    // format overwrites it.
    char hex[32];
    if (w == nullptr) {
        auto line = [&hex](const char *label, const soc_pbmp_t &b) {
            sal_printf("     %s ==> %s\n", label, shr_format_uint64_hex(diag_pbmp_bits(b), hex));
        };
        sal_printf("Current bitmaps:\n");
        line("FE  ", soc->fe.bitmap);
        line("GE  ", soc->ge.bitmap);
        line("E   ", soc->e.bitmap);
        line("PORT", soc->port.bitmap);
        line("MII ", soc->cmic_bitmap);
        line("ALL ", soc->all.bitmap);
        return CMD_OK;
    }
    if (strcasecmp(w, "port") == 0) {
        const char *text = ARG_GET(a);
        int port = -1;
        // The range check keeps port a valid index into port_name even after parse_port reports
        // success.
        if (text == nullptr || parse_port(unit, text, &port) != 0 || port < 0 ||
            port >= SOC_MAX_NUM_PORTS) {
            diag_refuse(ARG_CMD(a), "port", text, text == nullptr ? "missing" : "no such port");
            return CMD_FAIL;
        }
        if (!ARG_DONE(a)) return CMD_FAIL;
        sal_printf("    port %s ==> %s (%d)\n", text, soc->port_name[port], port);
        return CMD_OK;
    }
    soc_pbmp_t pbmp{};
    if (!diag_pbmp(ARG_CMD(a), "port list", unit, w, &pbmp) || !ARG_DONE(a)) return CMD_FAIL;
    char list[512];
    // format_pbmp receives the buffer size, so the list text is bounded by the 512 bytes of list.
    format_pbmp(unit, list, sizeof list, pbmp);
    sal_printf("    %s ==> %s\n", shr_format_uint64_hex(diag_pbmp_bits(pbmp), hex), list);
    return CMD_OK;
}

// Each word must be a number from 0 to INT32_MAX. The first bad word fails the command; otherwise
// the warning prints whatever units were given.
int cmd_soc(int, args_t *a) {
    // The units it takes are only read by a debug build.
    for (const char *w; (w = ARG_GET(a)) != nullptr;)
        if (!diag_number(ARG_CMD(a), "unit", w, 0, INT32_MAX)) return CMD_FAIL;
    sal_printf("%s: Warning: Not compiled with CARVOLIX_DEBUG enabled\n", ARG_CMD(a));
    return CMD_OK;
}
