// The monitor's DISPatch command: the switch API's unit table, attach,
// detach and find by dispatch type, VLAN calls, event callbacks that print,
// port settings and call timing.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "diag_parse.h"
#include "dxp.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc_control.h"

namespace {

// disp_show probes units 0 to 127 and skips those the switch API does not report.
constexpr int kMaxUnits = 128;

// What every subcommand helper needs: the command and subcommand words for messages, and the words
// still to be read.
struct DispCtx {
    const char *cmd;
    const char *sub;
    args_t *a;
};

// The command and its subcommand, as a refusal names them.
struct SubName {
    char text[64];
    // snprintf cuts the text at 63 characters.
    explicit SubName(const DispCtx &c) { std::snprintf(text, sizeof text, "%s %s", c.cmd, c.sub); }
};

// A word the subcommand needs is there; else false after the refusal.
bool word_given(const DispCtx &c, const char *what, const char *w) {
    // Only presence is checked here; what the word must look like is up to the caller.
    if (w != nullptr) return true;
    diag_refuse(SubName(c).text, what, nullptr, "missing");
    return false;
}

// A dispatch type's name: a number there is the unit typed without the type.
bool type_given(const DispCtx &c, const char *w) {
    if (!word_given(c, "type", w)) return false;
    // For example, "find 0" refuses 0 as the type; a number too wide for an int is refused the
    // same way.
    if (!parse_is_integer(w) && !parse_integer_too_wide(w)) return true;
    diag_refuse(SubName(c).text, "type", w, "a number: the dispatch type's name comes first");
    return false;
}

// The next word as an integer; false (after the refusal) when missing or
// not a number.
bool word_int(const DispCtx &c, const char *what, const char *w, int *out) {
    // diag_int gives an empty result after printing its own refusal, so nothing more is printed
    // here.
    auto v = diag_int(SubName(c).text, what, w);
    if (!v) return false;
    *out = *v;
    return true;
}

// The same for a number of T from min to max: one that T or the range does
// not hold is refused, never cut to fit.
template <typename T>
bool word_number(const DispCtx &c, const char *what, const char *w, T *out, T min, T max) {
    auto v = diag_number<T>(SubName(c).text, what, w, min, max);
    if (!v) return false;
    *out = *v;
    return true;
}

// Takes the next word, so the order of the need_* calls is the order of words on the line.
bool need_int(const DispCtx &c, const char *what, int *out) {
    return word_int(c, what, ARG_GET(c.a), out);
}

// A VLAN id as the tag holds it (0-4095): the API's 16-bit id would take a
// wider number as another VLAN. A VLAN made or removed is 1 to 4094: the tag
// keeps 0 for priority frames and 4095 for itself.
bool need_vlan(const DispCtx &c, dxp_vlan_t *vid, bool a_vlan = false) {
    // For example, vcreate 4095 and vcreate 0 are refused, while vtime accepts 0.
    return word_number<dxp_vlan_t>(c, "vlanid", ARG_GET(c.a), vid, a_vlan ? 1 : 0,
                                   feature_cmds::kVlanIdLast - (a_vlan ? 1 : 0));
}

// Every word read: a word more refuses the line before anything is done.
bool words_done(const DispCtx &c) {
    // Called after the last word of a subcommand and before any API call.
    return ARG_DONE(c.a, SubName(c).text);
}

// Any negative result fails the command: a self-test refusal is printed in the diag_refuse form,
// and any other error with its message.
int api_result(const DispCtx &c, int rv) {
    if (rv >= 0) return CMD_OK;
    // A port or VLAN under self-test is refused in the monitor's one line.
    if (feature_cmds::Refusal r; feature_cmds::take_refusal(rv, &r)) {
        diag_refuse(c.cmd, r.field, r.word, r.why);
        return CMD_FAIL;
    }
    sal_printf("ERROR: %s %s: %s\n", c.cmd, c.sub, dxp_errmsg(rv));
    return CMD_FAIL;
}

// Callers refuse a count of 0, except the filter tests on a unit without ports.
void print_timing(const char *what, int count, uint32_t start) {
    // Unsigned subtraction stays right across one wrap of the microsecond clock; 1000 calls in
    // 25000 usec print 25 usec/call.
    uint32_t usec = sal_time_usecs() - start;
    sal_printf("%d %s in %u usec (%d usec/call)\n", count, what, usec,
               count > 0 ? static_cast<int>(usec / static_cast<uint32_t>(count)) : 0);
}

bool need_count(const DispCtx &c, int *count) {
    // The count must be 1 to INT32_MAX, so the timing loops always run at least once.
    return word_number(c, "count", ARG_GET(c.a), count, 1, INT32_MAX);
}

// Registered by linkreg: prints each link change the API reports for a port.
void link_print(int unit, int port, dxp_port_info *info) {
    if (!info->linkstatus) {
        sal_printf(" port %d.%d link down\n", unit, port);
    } else {
        sal_printf(" port %d.%d link up %dMb/s %s\n", unit, port, info->speed,
                   info->duplex ? "full duplex" : "half duplex");
    }
}

// MAC bytes are printed in hex without leading zeros.
void l2_print(int unit, dxp_l2_addr *l2, int insert, void *) {
    const uint8_t *m = l2->mac;
    sal_printf(" unit %d l2 %s %x:%x:%x:%x:%x:%x modport %d.%d vlan %d\n", unit,
               insert ? "insert" : "delete", m[0], m[1], m[2], m[3], m[4], m[5], l2->modid,
               l2->port, l2->vid);
}

// Custom statistics: a port answers the last value set on it, whichever
// thread asks.
constexpr int kCustomOpSet = 1;
// One value per port from 0 to 63, atomic so that a set and a read from different threads do not
// race.
std::atomic<int> custom_values[64];

// Any op other than kCustomOpSet reads; ports outside 0 to 63 give DXP_E_PORT.
int custom_stat(int, int port, int op, int, int *value) {
    if (port < 0 || port >= 64) return DXP_E_PORT;
    if (op == kCustomOpSet) {
        custom_values[port] = *value;
    } else {
        *value = custom_values[port];
    }
    return DXP_E_NONE;
}

// The port filter tests: a full cycle per port (ftest), every port's filter
// installed before any is destroyed (ftest2), filters installed and kept
// (ftest3setup) and the kept ones installed again (ftest3).
enum class FilterTest { cycle, batch, setup, reinstall };
// The filters ftest3setup keeps for ftest3, with the unit they belong to; a kept_count of 0 means
// none are kept.
int kept_unit = -1;
int kept_fid[SOC_MAX_NUM_PORTS];
int kept_count = 0;

// Qualifiers sit at frame offsets 12, 16 and 18, and the last one's data holds the port, so port 3
// gives 0x4503; the filter is bound to that port as ingress. On any failure after create, the
// filter is destroyed and false returned, so the caller never holds a half-built filter.
bool filter_build(int unit, int port, int *fid) {
    int rv = dxp_filter_create(unit, fid);
    if (rv < 0) {
        sal_printf("ERROR: filter_create(%d): %s\n", port, dxp_errmsg(rv));
        return false;
    }
    auto data = static_cast<uint16_t>(0x4500 | port);
    const char *fail = nullptr;
    if ((rv = dxp_filter_qualify_data16(unit, *fid, 12, 0x8100, 0xffff)) < 0) {
        sal_printf("ERROR: filter_qual_data16(%d, 12): %s\n", port, dxp_errmsg(rv));
    } else if ((rv = dxp_filter_qualify_data16(unit, *fid, 16, 0x0800, 0xffff)) < 0) {
        sal_printf("ERROR: filter_qual_data16(%d, 16): %s\n", port, dxp_errmsg(rv));
    } else if ((rv = dxp_filter_qualify_data16(unit, *fid, 18, data, 0xffff)) < 0) {
        sal_printf("ERROR: filter_qual_data16(%d, 18, %d): %s\n", port, data, dxp_errmsg(rv));
    } else {
        dxp_pbmp_t ingress{};
        dxp_pbmp_port_add(&ingress, port);
        if ((rv = dxp_filter_qualify_ingress(unit, *fid, ingress)) < 0) {
            sal_printf("ERROR: filter_qual_ingress(%d, %d): %s\n", port, port, dxp_errmsg(rv));
        } else if ((rv = dxp_filter_action_match(unit, *fid, 6, 1)) < 0) {
            fail = "filter_action_match";
        } else if ((rv = dxp_filter_install(unit, *fid)) < 0) {
            fail = "filter_install";
        }
    }
    // Create and qualifier failures print their own message above; the action and install failures
    // share this line.
    if (fail != nullptr) sal_printf("ERROR: %s(%d): %s\n", fail, port, dxp_errmsg(rv));
    if (rv >= 0) return true;
    (void)dxp_filter_destroy(unit, *fid);
    return false;
}

// A failed destroy prints the port and its error; the caller decides whether to go on.
bool filter_destroy(int unit, int port, int fid) {
    int rv = dxp_filter_destroy(unit, fid);
    if (rv < 0) sal_printf("ERROR: filter_destroy(%d): %s\n", port, dxp_errmsg(rv));
    return rv >= 0;
}

// Destroy results are ignored, so dropping goes on through every kept filter.
void drop_kept() {
    for (int i = 0; i < kept_count; i++)
        (void)dxp_filter_destroy(kept_unit, kept_fid[i]);
    kept_count = 0;
}

int disp_filter_test(const DispCtx &c, FilterTest test) {
    int u = 0;
    if (!need_int(c, "unit", &u) || !words_done(c)) return CMD_FAIL;
    const soc_control_t *s = SOC_CONTROL(u);
    if (s == nullptr) return api_result(c, DXP_E_UNIT);
    // Ports in the unit's e bitmap, in ascending order; n may be 0, and the timing line then shows
    // 0 filters.
    int ports[SOC_MAX_NUM_PORTS], n = 0;
    for (int p = 0; p < SOC_MAX_NUM_PORTS; p++) {
        if (soc_pbmp_member(s->e.bitmap, p)) ports[n++] = p;
    }
    uint32_t start = sal_time_usecs();
    if (test == FilterTest::reinstall) {
        // Filters kept for another unit are forgotten, neither reinstalled nor destroyed.
        if (kept_unit != u) kept_count = 0;
        for (int i = 0; i < kept_count; i++) {
            if (int rv = dxp_filter_reinstall(u, kept_fid[i]); rv < 0) {
                sal_printf("ERROR: filter_install(%d): %s\n", i, dxp_errmsg(rv));
                return CMD_FAIL;
            }
        }
        print_timing("port filters", kept_count, start);
        return CMD_OK;
    }
    // A fresh setup destroys the filters that a previous setup kept.
    if (test == FilterTest::setup) drop_kept();
    int fid[SOC_MAX_NUM_PORTS];
    bool ok = true;
    int built = 0;
    // Stops at the first failure; built counts only filters fully made, and for cycle also
    // destroyed again.
    while (ok && built < n) {
        ok = filter_build(u, ports[built], &fid[built]);
        if (ok && test == FilterTest::cycle) ok = filter_destroy(u, ports[built], fid[built]);
        if (ok) built++;
    }
    if (test == FilterTest::batch) {
        // ok stands on the right of &&, so every built filter is destroyed even after one destroy
        // fails.
        for (int i = 0; i < built; i++)
            ok = filter_destroy(u, ports[i], fid[i]) && ok;
    } else if (test == FilterTest::setup) {
        // Kept even when building stopped early, so ftest3 reinstalls the filters that were made.
        kept_unit = u;
        kept_count = built;
        std::memcpy(kept_fid, fid, sizeof(int) * static_cast<size_t>(built));
    }
    // Timing is printed only when every port succeeded, so it always covers n filters.
    if (!ok) return CMD_FAIL;
    print_timing("port filters", n, start);
    return CMD_OK;
}

// Units whose control record cannot be read are skipped.
int disp_show() {
    for (int u = 0; u < kMaxUnits; u++) {
        dxp_unit_control_t uc;
        if (dxp_unit_control_get(u, &uc) != 0) continue;
        sal_printf("unit %d: dispatch %s, %s unit %d chip %x.%x.%x caps %#x\n", u, uc.type,
                   uc.subtype, uc.remote_unit, uc.chip.vendor, uc.chip.device, uc.chip.revision,
                   uc.chip.capability);
    }
    return CMD_OK;
}

int disp_vtime(const DispCtx &c) {
    int count = 0, u = 0;
    dxp_vlan_t vid = 0;
    if (!need_count(c, &count) || !need_int(c, "unit", &u) || !need_vlan(c, &vid) || !words_done(c))
        return CMD_FAIL;
    uint32_t start = sal_time_usecs();
    // Creates the same VLAN count times and ignores the results: only the time per call is
    // measured.
    for (int i = 0; i < count; i++)
        (void)dxp_vlan_create(u, vid);
    print_timing("api calls", count, start);
    return CMD_OK;
}

int disp_stattime(const DispCtx &c, bool custom) {
    int count = 0, u = 0, port = 0;
    if (!need_count(c, &count) || !need_int(c, "unit", &u) || !need_int(c, "port", &port) ||
        !words_done(c))
        return CMD_FAIL;
    uint32_t start = sal_time_usecs();
    uint64_t value = 0;
    int custom_value = 0;
    // The first failing call ends the loop with its error, and no timing is printed.
    for (int i = 0; i < count; i++) {
        int rv = custom ? dxp_custom_port_get(u, port, 0, &custom_value)
                        : dxp_stat_get(u, port, 0, &value);
        if (rv < 0) return api_result(c, rv);
    }
    print_timing("api calls", count, start);
    return CMD_OK;
}

int disp_pause_addr(const DispCtx &c) {
    int u = 0, port = 0;
    if (!need_int(c, "unit", &u) || !need_int(c, "port", &port)) return CMD_FAIL;
    dxp_mac_t mac{};
    const char *w = ARG_GET(c.a);
    // Checked after the optional address, so an extra word refuses the line before anything is
    // set.
    if (!words_done(c)) return CMD_FAIL;
    // With an address the pause address is set; without one it is read and printed.
    if (w != nullptr) {
        if (parse_macaddr(w, mac) < 0) {
            diag_refuse(SubName(c).text, "mac-addr", w, "not a MAC address");
            return CMD_FAIL;
        }
        return api_result(c, dxp_port_pause_addr_set(u, port, mac));
    }
    if (int rv = dxp_port_pause_addr_get(u, port, mac); rv < 0) return api_result(c, rv);
    char text[18];
    format_macaddr(text, mac);
    sal_printf("port %d.%d: pause mac addr %s\n", u, port, text);
    return CMD_OK;
}

int disp_port_value(const DispCtx &c, bool jam) {
    int u = 0, port = 0;
    if (!need_int(c, "unit", &u) || !need_int(c, "port", &port)) return CMD_FAIL;
    const char *w = ARG_GET(c.a);
    if (!words_done(c)) return CMD_FAIL;
    if (w == nullptr) {
        int v = 0;
        int rv = jam ? dxp_port_jam_get(u, port, &v) : dxp_port_frame_max_get(u, port, &v);
        if (rv < 0) return api_result(c, rv);
        if (jam) {
            sal_printf("jamming %s\n", v ? "enabled" : "disabled");
        } else {
            sal_printf("port %d.%d: max frame %d\n", u, port, v);
        }
        return CMD_OK;
    }
    int v = 0;
    // jam takes on or off as well as 0 or 1; maxframe takes 1 to INT32_MAX.
    if (jam && (strcasecmp(w, "on") == 0 || strcasecmp(w, "off") == 0)) {
        v = strcasecmp(w, "on") == 0;
    } else if (jam) {
        if (!word_number(c, "jamming", w, &v, 0, 1)) return CMD_FAIL;
    } else if (!word_number(c, "max frame", w, &v, 1, INT32_MAX)) {
        return CMD_FAIL;  // a frame holds at least a byte
    }
    return api_result(c, jam ? dxp_port_jam_set(u, port, v) : dxp_port_frame_max_set(u, port, v));
}

}  // namespace

// The unit given to the monitor command is ignored: each subcommand reads its own unit word.
int cmd_dispatch(int unit, args_t *a) {
    (void)unit;
    const char *sub = ARG_GET(a);
    // A bare DISPatch lists the unit table, the same as show.
    if (sub == nullptr) return disp_show();
    DispCtx c{ARG_CMD(a), sub, a};
    if (strcasecmp(sub, "show") == 0) return words_done(c) ? disp_show() : CMD_FAIL;
    int u = 0, v = 0;
    if (strcasecmp(sub, "attach") == 0) {
        if (!need_int(c, "unit", &u)) return CMD_FAIL;
        const char *type = ARG_GET(a);
        if (!type_given(c, type) || !need_int(c, "dispatch unit", &v) || !words_done(c))
            return CMD_FAIL;
        int rv = dxp_attach(u, type, nullptr, v);
        if (rv < 0) return api_result(c, rv);
        // A non-negative result is the number of the unit the API attached.
        sal_printf("[unit %d attached]\n", rv);
        return CMD_OK;
    }
    if (strcasecmp(sub, "detach") == 0) {
        if (!need_int(c, "unit", &u) || !words_done(c)) return CMD_FAIL;
        // A self-test's ports keep their unit until the test has ended.
        PortReserveFreeze tests;
        // The freeze declared above lives until return, so it is still held while dxp_detach runs.
        if (const soc_control_t *s = SOC_CONTROL(u);
            s != nullptr && feature_cmds::refuse_held(c.cmd, u, s->all.bitmap))
            return CMD_FAIL;
        return api_result(c, dxp_detach(u));
    }
    if (strcasecmp(sub, "find") == 0) {
        const char *type = ARG_GET(a);
        if (!type_given(c, type) || !need_int(c, "dispatch unit", &v)) return CMD_FAIL;
        // The subtype is optional and may be null.
        const char *subtype = ARG_GET(a);
        if (!words_done(c)) return CMD_FAIL;
        int rv = dxp_find(type, subtype, v);
        if (rv < 0) return api_result(c, rv);
        sal_printf("[unit %d found]\n", rv);
        return CMD_OK;
    }
    if (strcasecmp(sub, "vcreate") == 0 || strcasecmp(sub, "vdestroy") == 0) {
        dxp_vlan_t vid = 0;
        if (!need_int(c, "unit", &u) || !need_vlan(c, &vid, true) || !words_done(c))
            return CMD_FAIL;
        return api_result(c, strcasecmp(sub, "vcreate") == 0 ? dxp_vlan_create(u, vid)
                                                             : dxp_vlan_destroy(u, vid));
    }
    if (strcasecmp(sub, "vtime") == 0) return disp_vtime(c);
    if (strcasecmp(sub, "stattime") == 0) return disp_stattime(c, false);
    if (strcasecmp(sub, "custom_stattime") == 0) return disp_stattime(c, true);
    if (strcasecmp(sub, "pause_addr") == 0) return disp_pause_addr(c);
    // Names are matched without regard to case, like every subcommand here.
    static constexpr struct {
        const char *name;
        FilterTest test;
    } filter_tests[] = {{"ftest", FilterTest::cycle},
                        {"ftest2", FilterTest::batch},
                        {"ftest3setup", FilterTest::setup},
                        {"ftest3", FilterTest::reinstall}};
    for (const auto &t : filter_tests) {
        if (strcasecmp(sub, t.name) == 0) return disp_filter_test(c, t.test);
    }
    if (strcasecmp(sub, "linkreg") == 0 || strcasecmp(sub, "linkunreg") == 0) {
        if (!need_int(c, "unit", &u) || !words_done(c)) return CMD_FAIL;
        return api_result(c, strcasecmp(sub, "linkreg") == 0
                                 ? dxp_linkscan_register(u, link_print)
                                 : dxp_linkscan_unregister(u, link_print));
    }
    if (strcasecmp(sub, "l2reg") == 0 || strcasecmp(sub, "l2unreg") == 0) {
        if (!need_int(c, "unit", &u) || !words_done(c)) return CMD_FAIL;
        return api_result(c, strcasecmp(sub, "l2reg") == 0
                                 ? dxp_l2_addr_register(u, l2_print, nullptr)
                                 : dxp_l2_addr_unregister(u, l2_print, nullptr));
    }
    if (strcasecmp(sub, "custom_reg") == 0) {
        if (!need_int(c, "unit", &u) || !words_done(c)) return CMD_FAIL;
        return api_result(c, dxp_custom_register(u, custom_stat, nullptr));
    }
    if (strcasecmp(sub, "maxframe") == 0) return disp_port_value(c, false);
    if (strcasecmp(sub, "jam") == 0) return disp_port_value(c, true);
    // Reached only when no subcommand name matched.
    diag_refuse(c.cmd, nullptr, sub,
                "not one of show, attach, detach, find, vcreate, vdestroy, vtime, stattime, "
                "custom_stattime, pause_addr, ftest, ftest2, ftest3setup, ftest3, linkreg, "
                "linkunreg, l2reg, l2unreg, custom_reg, maxframe, jam");
    return CMD_FAIL;
}
