// The monitor's unit commands: PROBE, Attach, DETach and INIT, over the
// device manager's start-up glue.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "diag_parse.h"
#include "dxp.h"
#include "dxp_error.h"
#include "dxp_tarn.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc.h"
#include "soc_cm.h"
#include "soc_control.h"
#include "soc_property.h"
#include "soc_sysconf.h"

#include <atomic>

namespace {

// Runs the monitor's PROBE, Attach, DETach and INIT commands for switch units, on top of sysconf
// probe and attach, the chip reset and the DXP driver calls. Attach and detach take unit numbers,
// and Attach also takes "*". INIT takes a keyword or a list of module flags, which init_modules
// turns into one bit per module index below kNumModules. After a successful INIT, the hook stored
// by diag_unit_init_register runs for the unit; diag_unit_entries_restore runs that hook with no
// init at all.
constexpr int kNumModules = 21;

// Atomic, so a hook registered on one thread is seen by commands running on another.
std::atomic<diag_unit_init_fn> unit_init_hook{nullptr};

void unit_init_done(int unit) {
    if (diag_unit_init_fn fn = unit_init_hook.load()) fn(unit);
}

int num_units() {
    int n = soc_cm_get_num_units();
    // A negative count from the device manager is treated as no units.
    return n < 0 ? 0 : n;
}

int attach_one(const char *cmd, int unit) {
    if (sysconf_attach(unit) < 0) {
        sal_printf("%s: Error: Could not attach unit: %d\n", cmd, unit);
        return CMD_FAIL;
    }
    // The first unit attached while no unit is current becomes the current unit.
    if (sh_get_unit() < 0) sh_set_unit(unit);
    return CMD_OK;
}

void list_modules(int unit) {
    sal_printf("Valid flags are: \n");
    for (int m = 0; m < kNumModules; m++)
        sal_printf("    %s\n", dxp_module_name(unit, m));
}

int init_modules(int unit, const char *cmd, args_t *a) {
    uint32_t set = 0;
    // Each word must equal a whole module name, ignoring case; a repeated flag only sets its bit
    // again.
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        int m = 0;
        while (m < kNumModules && strcasecmp(w, dxp_module_name(unit, m)) != 0)
            m++;
        if (m == kNumModules) {
            // The flags it takes, on the refusal's one line.
            char why[512];
            size_t at = static_cast<size_t>(std::snprintf(why, sizeof why, "not a module flag ("));
            // snprintf returns the length it wanted, so at can pass the buffer size; the loop and
            // the closing ')' stop there, and a long list is cut short.
            for (int i = 0; i < kNumModules && at < sizeof why; i++)
                at +=
                    static_cast<size_t>(std::snprintf(why + at, sizeof why - at, "%s%s",
                                                      i > 0 ? ", " : "", dxp_module_name(unit, i)));
            if (at < sizeof why) std::snprintf(why + at, sizeof why - at, ")");
            diag_refuse(cmd, "flag", w, why);
            return CMD_FAIL;
        }
        // Bit m stands for module index m, so 21 modules fit in the 32-bit set.
        set |= 1u << m;
    }
    if (set == 0) {
        sal_printf("%s: missing flags:\n", cmd);
        list_modules(unit);
        return CMD_FAIL;
    }
    // Attaches the switch API with the default family when it is not attached; the result of that
    // attach is not checked.
    if (dxp_attach_check(unit) < 0) (void)dxp_attach(unit, DXP_DEFAULT_FAMILY, nullptr, unit);
    int rv = dxp_init_modules(unit, set);
    if (rv < 0) {
        // The message names the lowest module asked for and adds "..." when more bits are set. For
        // set 0x6 it names module 1, and because 0x6 & 0x5 is 0x4 it adds "...".
        int lowest = __builtin_ctz(set);
        sal_printf("%s: Unable to initialize %s%s (flags 0x%x): %s\n", cmd,
                   dxp_module_name(unit, lowest), (set & (set - 1)) ? "..." : "", set,
                   dxp_errmsg(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

}  // namespace

int system_init(int unit) {
    // Only units with the family layout are reset. Every path returns 0, and errors are only
    // printed.
    if (!SOC_IS_FAMILY_LAYOUT(unit)) return 0;
    int rv = soc_reset_init(unit);
    if (rv < 0) {
        soc_cm_debug_print(DK_ERR, "system_init: %s failed: %s\n", "Device reset", dxp_errmsg(rv));
        return 0;
    }
    soc_cm_debug_print(0x80, "Init ARL Thread on unit %d\n", unit);
    // Register-write logging turns on the register and verbose prints.
    sal_debug_flags_add(soc_property_get(unit, "reg_write_log", 0) != 0 ? 0x20010000u : 0x8200000u);
    rv = dxp_init(unit);
    if (rv < 0)
        soc_cm_debug_print(DK_ERR, "system_init: %s failed: %s\n", "DXP driver layer init",
                           dxp_errmsg(rv));
    return 0;
}

int cmd_probe(int unit, args_t *a) {
    (void)unit;
    if (!ARG_DONE(a)) return CMD_FAIL;
    if (sysconf_probe() < 0) {
        sal_printf("%s: Probe failed\n", ARG_CMD(a));
        return CMD_FAIL;
    }
    int n = num_units();
    sal_printf("%s: found %d unit%s\n", ARG_CMD(a), n, n == 1 ? "" : "s");
    // Publishes the count as the global variable "units".
    var_set_integer("units", n, 0, 0);
    return CMD_OK;
}

int cmd_attach(int unit, args_t *a) {
    (void)unit;
    const char *cmd = ARG_CMD(a);
    // Unit numbers come from the probe, so Attach refuses to run before one.
    if (!sysconf_probed()) {
        sal_printf("%s: Probe command not yet performed\n", cmd);
        return CMD_FAIL;
    }
    int n = num_units();
    // With no words, the state of each probed unit is listed instead.
    if (ARG_CUR(a) == nullptr) {
        if (n == 0) sal_printf("%s: No units probed\n", cmd);
        for (int u = 0; u < n; u++) {
            sal_printf("%s: Unit %d (%s): %sattached%s\n", cmd, u, soc_cm_device_name(u),
                       soc_unit_attached(u) ? "" : "not ",
                       u == sh_get_unit() ? " (current unit)" : "");
        }
        return CMD_OK;
    }
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        // "*" attaches every unattached unit and ends the command, so any words after it are never
        // read.
        if (std::strcmp(w, "*") == 0) {
            for (int u = 0; u < n; u++) {
                if (soc_unit_attached(u)) {
                    sal_printf("Unit %d is attached\n", u);
                } else if (attach_one(cmd, u) < 0) {
                    return CMD_FAIL;
                }
            }
            return CMD_OK;
        }
        // A unit number must be one of the probed units, 0 to n - 1.
        const auto read = diag_number<int>(cmd, "unit", w, 0, n - 1);
        if (!read) return CMD_FAIL;
        const int u = *read;
        // Units attached earlier in the same command stay attached when a later word fails.
        if (soc_unit_attached(u)) {
            sal_printf("%s: Error: Unit already attached: %d\n", cmd, u);
            return CMD_FAIL;
        }
        if (attach_one(cmd, u) < 0) return CMD_FAIL;
    }
    return CMD_OK;
}

int cmd_detach(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    auto detach = [cmd](int u) {
        if (!sh_check_attached(cmd, u)) return CMD_FAIL;
        // A self-test's ports keep their chip until the test has ended.
        if (feature_cmds::refuse_held(cmd, u, SOC_CONTROL(u)->all.bitmap)) return CMD_FAIL;
        // Link scan stops before the unit it reads and its locks go away.
        if (int rv = dxp_linkscan_detach(u); rv < 0 && rv != DXP_E_INIT)
            sal_printf("%s: Unit %d link scan: %s\n", cmd, u, dxp_errmsg(rv));
        if (sysconf_detach(u) < 0) {
            sal_printf("%s: Error: detaching unit %d\n", cmd, u);
            return CMD_FAIL;
        }
        sal_printf("%s: Unit %d detached\n", cmd, u);
        return CMD_OK;
    };
    // With no words, the current unit is detached.
    if (ARG_CUR(a) == nullptr) return detach(unit);
    // Every unit word is read before any unit is detached.
    int units[ARGS_CNT], count = 0;
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        // Any device number is accepted here, not only a probed one.
        const auto read = diag_number<int>(cmd, "unit", w, 0, SOC_MAX_NUM_DEVICES - 1);
        if (!read) return CMD_FAIL;
        // Duplicates are refused before any unit is detached. The array has one entry per word, so
        // it holds at most ARGS_CNT units.
        for (int i = 0; i < count; i++) {
            if (units[i] != *read) continue;
            diag_refuse(cmd, "unit", w, "given twice");
            return CMD_FAIL;
        }
        units[count++] = *read;
    }
    // Stops at the first failure, and units earlier in the list stay detached.
    for (int i = 0; i < count; i++)
        if (detach(units[i]) < 0) return CMD_FAIL;
    return CMD_OK;
}

int cmd_init(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    if (feature_cmds::refuse_held(cmd, unit, SOC_CONTROL(unit)->all.bitmap)) return CMD_FAIL;
    const char *w = ARG_CUR(a);
    // Any other first word is taken as the start of a module flag list.
    bool known = w == nullptr || strcasecmp(w, "soc") == 0 || strcasecmp(w, "dxp") == 0 ||
                 strcasecmp(w, "misc") == 0 || strcasecmp(w, "all") == 0;
    // A word left over refuses the command before anything is reset.
    if (known && ARG_CNT(a) > 1) {
        // The refusal names the word that follows the keyword.
        diag_refuse_unknown(cmd, a->a_argv[a->a_arg + 1]);
        return CMD_FAIL;
    }
    int rv = CMD_OK;
    // With no word, INIT takes the same path as "soc".
    if (w == nullptr || strcasecmp(w, "soc") == 0) {
        if (SOC_IS_FAMILY_LAYOUT(unit)) {
            // The switch API's port records describe the chip before its
            // reset: its calls fail until it is set up again.
            const bool api_attached = dxp_attach_check(unit) >= 0;
            int r = soc_reset_init(unit);
            if (r < 0) {
                sal_printf("%s: Unable to initialize device: %d\n", cmd, r);
                rv = CMD_FAIL;
            } else if (api_attached) {
                sal_printf("%s: Unit %d chip reset; \"init dxp\" sets up the switch API again\n",
                           cmd, unit);
            }
        }
    } else if (strcasecmp(w, "dxp") == 0) {
        int r = dxp_init(unit);
        if (r < 0) {
            sal_printf("%s: Unable to initialize DXP driver: %s\n", cmd, dxp_errmsg(r));
            rv = CMD_FAIL;
        }
    } else if (strcasecmp(w, "misc") == 0) {
        int r = soc_chip_init(unit);
        if (r < 0) {
            sal_printf("%s: Unable to initialize misc for device %d: %s\n", cmd, unit,
                       dxp_errmsg(r));
            rv = CMD_FAIL;
        }
    } else if (strcasecmp(w, "all") == 0) {
        rv = system_init(unit);
    } else {
        // init_modules reads all remaining words itself.
        rv = init_modules(unit, cmd, a);
        if (rv == CMD_OK) unit_init_done(unit);
        return rv;
    }
    // Consumes the keyword so that every word counts as read.
    if (w != nullptr) ARG_GET(a);
    if (rv == CMD_OK) unit_init_done(unit);
    return rv;
}

void diag_unit_init_register(diag_unit_init_fn fn) {
    // Replaces any earlier hook; nullptr leaves no hook to run.
    unit_init_hook.store(fn);
}

void diag_unit_entries_restore(int unit) {
    unit_init_done(unit);
}
