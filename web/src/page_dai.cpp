// The dynamic ARP inspection pages: the settings form (enable, trusted
// ports, inspected VLANs, aging) and the list of bindings with add and
// delete.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "board.h"
#include "daimgr.h"
#include "dxp.h"
#include "logger.h"
#include "net_util.h"
#include "port_reserve.h"
#include "sal_lock.h"
#include "settings.h"
#include "vlanmgr.h"
#include "web_pages.h"
#include "web_switch_pages.h"

int darpvlan_cgi(httpd_event *ev, httpd_request *req);

namespace {

constexpr const char *kTitle = "Dynamic ARP";
constexpr int kVidMax = 4094;

// What darpvlan.cgi posted, shown again by the form instead of the settings.
struct FormState {
    uint8_t trusted[128];  // one flag byte per port
    int32_t from;
    int32_t to;
    uint16_t aging;
};
static_assert(sizeof(FormState) == 140);

const void *state_key() {
    return reinterpret_cast<const void *>(&darpvlan_cgi);
}

bool number(const char *text, long lo, long hi, long *out) {
    long long v = 0;
    if (!web_form_number(text, lo, hi, &v)) return false;
    *out = static_cast<long>(v);
    return true;
}

int fail(httpd_event *ev, httpd_request *req, const char *message) {
    web_refused_printf(req, LOG_MOD_DYNAMICARP, "Dynamic ARP setting failed : %s", message);
    return web_error_page(ev, req, kTitle, message, WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// A post refused before anything changed, the field and the value named.
int refused(httpd_event *ev, httpd_request *req, const std::string &why) {
    return fail(ev, req, web_nothing_changed(why).c_str());
}

// The form's fields, the first `needed` of them posted.
template <size_t N>
std::string fields_why(const httpd_event *ev, const char *const (&names)[N], const char *values[],
                       size_t needed) {
    return web_form_fields_why(ev, names, static_cast<int>(N), values, static_cast<int>(needed));
}

// Why a number field cannot be taken, "" when it can (an absent optional
// one is taken as it is).
std::string number_why(const char *field, const char *text, long lo, long hi, long *out,
                       const char *what) {
    if (text == nullptr || number(text, lo, hi, out)) return "";
    return web_form_named(field, text) + " is not " + what;
}
constexpr const char *kVidRange = "a VLAN ID from 0 (none) to 4094";
constexpr const char *kAgingRange = "a number of hours from 0 to 65535";

// A chip that cannot inspect is named, not a bare "Feature unavailable".
const char *refusal_text(int rv) {
    const char *missing = web_feature_missing(WEB_FEATURE_DYNAMIC_ARP);
    return rv == DXP_E_UNAVAIL && missing != nullptr ? missing : dxp_errmsg(rv);
}

int save() {
    return settings_save_item("darp") == 1 ? 0 : -1;
}

// Bound MAC, IP and VLAN of a form (ip null when the form has none): why
// the first field cannot be taken, "" when all can.
std::string binding_why(const char *const values[], uint8_t mac[6], uint8_t ip[4], uint16_t *vid) {
    static const uint8_t none[6] = {};
    if (net_util_mac_parse(values[0], mac) != 0)
        return web_form_named("mac", values[0]) + " is not a MAC address (xx-xx-xx-xx-xx-xx)";
    const char *vid_text = values[ip != nullptr ? 2 : 1];
    long v = 0;
    if (ip != nullptr) {
        if (std::memcmp(mac, none, 6) == 0 || (mac[0] & 1) != 0)
            return web_form_named("mac", values[0]) +
                   ": Invalid MAC address: a unicast host address is needed";
        if (net_util_ip_parse(values[1], ip) != 0 || std::memcmp(ip, none, 4) == 0)
            return web_form_named("ip", values[1]) + " is not an IPv4 address a host can have";
    }
    if (!number(vid_text, 1, kVidMax, &v))
        return web_form_named("vid", vid_text) + " is not a VLAN ID from 1 to 4094";
    *vid = static_cast<uint16_t>(v);
    return "";
}

void vlan_options(httpd_tag_out *out, int chosen) {
    char text[WEB_TAG_TEXT_SIZE] = "";
    size_t used = 0;
    const int count = qsw_vlanmgr_count_get();
    for (int i = 0; i < VLANMGR_MAX && count > 0; i++) {
        const uint16_t vid = qsw_vlanmgr_vid_get(i);
        if (vid == VLANMGR_VID_NONE) continue;
        int n = std::snprintf(text + used, WEB_TAG_TEXT_SIZE - used,
                              vid == chosen ? "<OPTION value=%d selected>%d</OPTION>"
                                            : "<OPTION value=%d>%d</OPTION>",
                              vid, vid);
        if (n < 0 || used + static_cast<size_t>(n) >= WEB_TAG_TEXT_SIZE) break;
        used += static_cast<size_t>(n);
    }
    web_tag_text(out, text);
}

// The inspected VLANs as ranges: "1-3, 7, 9-10".
void vlan_ranges(httpd_tag_out *out) {
    char text[WEB_TAG_TEXT_SIZE] = "";
    size_t used = 0;
    int i = 0;
    uint16_t first = 0;
    while (darp_vlan_get_by_index(i, &first) == 0) {
        uint16_t last = first, next = 0;
        while (darp_vlan_get_by_index(i + 1, &next) == 0 && next == last + 1) {
            last = next;
            i++;
        }
        i++;
        const bool more = darp_vlan_get_by_index(i, &next) == 0;
        int n = last != first ? std::snprintf(text + used, WEB_TAG_TEXT_SIZE - used,
                                              more ? "%d-%d, " : "%d-%d", first, last)
                              : std::snprintf(text + used, WEB_TAG_TEXT_SIZE - used,
                                              more ? "%d, " : "%d", first);
        if (n < 0 || used + static_cast<size_t>(n) >= WEB_TAG_TEXT_SIZE) break;
        used += static_cast<size_t>(n);
    }
    web_tag_text(out, text);
}

}  // namespace

// Fields: enable, the per-port text, remove from/to, add from/to, aging;
// switching off needs the state alone.
int darp_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"enable",  "ports", "rmfrom", "rmto",
                                             "addfrom", "addto", "aging"};
    const char *v[std::size(kNames)];
    long enable = 0, rm_from = 0, rm_to = 0, add_from = 0, add_to = 0, aging = 0;
    std::string why = fields_why(ev, kNames, v, 1);
    if (why.empty() && !number(v[0], 0, 1, &enable))
        why = web_form_named("enable", v[0]) + " is neither 0 (disabled) nor 1 (enabled)";
    for (size_t i = 1; why.empty() && enable == 1 && i < std::size(kNames); i++)
        if (v[i] == nullptr) why = web_form_named(kNames[i], nullptr) + ": missing";
    if (why.empty() && v[1] != nullptr && !web_form_ports(v[1], "01"))
        why = web_form_named("ports", v[1]) + " is not one 0 or 1 for each of the " +
              std::to_string(web_port_count()) + " ports";
    long *const ends[] = {&rm_from, &rm_to, &add_from, &add_to};
    for (size_t i = 0; why.empty() && i < std::size(ends); i++)
        why = number_why(kNames[i + 2], v[i + 2], 0, kVidMax, ends[i], kVidRange);
    if (why.empty()) why = number_why("aging", v[6], 0, 0xFFFF, &aging, kAgingRange);
    if (!why.empty()) return refused(ev, req, why);
    // A range whose end is below its start ("5 to --") is empty.
    if (rm_to < rm_from) rm_from = rm_to = 0;
    if (add_to < add_from) add_from = add_to = 0;
    // No self-test takes or gives back a port between the check below and
    // the change; the reservation goes before the manager's lock, as in the
    // settings load.
    PortReserveFreeze tests;
    // The ports, VLANs and rules of one post are one change (the save below
    // takes the settings lock, which the server already holds).
    SalLock hold(darp_config_lock());
    // Switching inspection on or off sets every port's learning, which a
    // self-test holds on its ports: refused whole until the test has ended.
    int running = 0;
    darp_enable_get(&running);
    if (running != enable) {
        if (const char *held = web_any_port_held_text())
            return refused(ev, req, web_form_named("enable", v[0]) + ": " + held);
    }
    if (enable == 0) {
        if (int rv = darp_enable_set(0); rv != 0) return fail(ev, req, dxp_errmsg(rv));
        save();
        logger_puts(LOG_LEVEL_INFO, LOG_MOD_DYNAMICARP, "Dynamic ARP : disabled");
        return 0;
    }
    const char *ports = v[1];
    // A port's trust rebuilds the rules of every port: refused whole while
    // a self-test holds one, as switching inspection is.
    for (int i = 1; i <= board_num_uports; i++) {
        if ((ports[i - 1] == '1') == (darp_port_trust_get(i) == 1)) continue;
        if (const char *held = web_any_port_held_text())
            return refused(ev, req, web_form_named("ports", ports) + ": " + held);
        break;
    }
    upbmp_t trusted{};
    if (upbmp_alloc(&trusted, board_num_uports) != 0)
        return fail(ev, req, dxp_errmsg(SOC_E_MEMORY));
    for (int i = 1; i <= board_num_uports; i++)
        if (ports[i - 1] == '1') upbmp_add(&trusted, i);
    // The trusted ports decide the rules: a change the switch refuses leaves
    // them, the VLANs and the aging time as they were, and stores nothing.
    const int rv = darp_enable_trusted(&trusted);
    upbmp_free(&trusted);
    if (rv != 0) return refused(ev, req, web_form_named("enable", v[0]) + ": " + refusal_text(rv));
    for (long vid = rm_from; rm_from > 0 && vid <= rm_to; vid++) {
        if (qsw_vlanmgr_vid_exist(static_cast<uint16_t>(vid)))
            darp_vlan_set(static_cast<uint16_t>(vid), 0);
    }
    for (long vid = add_from; add_from > 0 && vid <= add_to; vid++)
        darp_vlan_set(static_cast<uint16_t>(vid), 1);
    darp_aging_set(static_cast<uint16_t>(aging));
    save();
    logger_puts(LOG_LEVEL_INFO, LOG_MOD_DYNAMICARP, "Dynamic ARP : enabled");
    return 0;
}

// Fields: the per-port text, the VLAN range (from, to), the aging time; a
// redisplay of the form with them, nothing set.
int darpvlan_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"ports", "from", "to", "aging"};
    const char *v[std::size(kNames)];
    long from = 0, to = 0, aging = 0;
    std::string why = fields_why(ev, kNames, v, std::size(kNames));
    if (why.empty()) why = number_why("from", v[1], 0, kVidMax, &from, kVidRange);
    if (why.empty()) why = number_why("to", v[2], 0, kVidMax, &to, kVidRange);
    if (why.empty()) why = number_why("aging", v[3], 0, 0xFFFF, &aging, kAgingRange);
    if (!why.empty()) return refused(ev, req, why);
    auto *s = static_cast<FormState *>(httpd_req_state_get(req, state_key(), sizeof(FormState)));
    if (s == nullptr) return 0;
    std::memset(s, 0, sizeof *s);
    for (size_t i = 0; v[0][i] != '\0' && i < sizeof s->trusted; i++)
        s->trusted[i] = v[0][i] == '1';
    s->from = static_cast<int32_t>(from);
    s->to = static_cast<int32_t>(to);
    s->aging = static_cast<uint16_t>(aging);
    return 0;
}

// Fields: MAC, IP address, VLAN id.
int darpadd_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"mac", "ip", "vid"};
    const char *v[std::size(kNames)];
    uint8_t mac[6], ip[4];
    uint16_t vid = 0;
    // A binding that was asked for and not added must not look added.
    std::string why = fields_why(ev, kNames, v, std::size(kNames));
    if (why.empty()) why = binding_why(v, mac, ip, &vid);
    if (!why.empty()) return refused(ev, req, why);
    // The settings item keeps bindings only while the inspection is on.
    int on = 0;
    darp_enable_get(&on);
    if (!on) {
        const char *missing = web_feature_missing(WEB_FEATURE_DYNAMIC_ARP);
        return refused(ev, req,
                       missing != nullptr ? missing : "Enable Dynamic ARP before adding bindings");
    }
    int rv = darp_trusted_db_add(mac, ip, vid, 0);
    static_assert(DARP_STATIC_MAX == 16, "the message names the limit");
    if (rv == -6) return refused(ev, req, "Static binding table full (16 bindings)");
    if (rv != 0) return fail(ev, req, dxp_errmsg(rv));
    save();
    return 0;
}

// Fields: MAC, VLAN id.
int darpdel_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"mac", "vid"};
    const char *v[std::size(kNames)];
    uint8_t mac[6];
    uint16_t vid = 0;
    std::string why = fields_why(ev, kNames, v, std::size(kNames));
    if (why.empty()) why = binding_why(v, mac, nullptr, &vid);
    if (!why.empty()) return refused(ev, req, why);
    int rv = darp_trusted_db_delete(mac, vid);
    if (rv != 0)
        return refused(ev, req,
                       web_form_named("mac", v[0]) + " in " + web_form_named("vid", v[1]) + ": " +
                           dxp_errmsg(rv));
    save();
    return 0;
}

int ssploop_darp_tag_enabled(const uint16_t *, int index, httpd_request *) {
    int on = 0;
    darp_enable_get(&on);
    return index == 0 && on ? 1 : 0;
}

// One row per binding, and one for "none" while there is none.
int ssploop_darp_tag_entries(const uint16_t *, int index, httpd_request *) {
    const int count = darp_trusted_db_count_get();
    return index < (count > 0 ? count : 1) ? 1 : 0;
}

int ssploop_darp_tag_vlans(const uint16_t *, int index, httpd_request *) {
    return index < darp_vlan_count_get() ? 1 : 0;
}

// Argument 0: the binding index; argument 1: 0 the row's cells, 1 the fields
// of its delete form.
void sspvar_darp_tag_entry(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    uint8_t mac[6], ip[4];
    uint16_t vid = 0;
    int learned = 0;
    const bool found = darp_trusted_db_get_by_index(args[0], mac, ip, &vid, &learned) == 0;
    if (args[1] == 1) {
        if (found)
            web_tag_text(out, web_tag_printf("<input type=\"hidden\" name=\"mac\" "
                                             "value=\"%02X-%02X-%02X-%02X-%02X-%02X\">"
                                             "<input type=\"hidden\" name=\"vid\" value=\"%d\">",
                                             mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], vid));
        return;
    }
    if (!found) {
        web_tag_text(out, "<TD>--</TD><TD>--</TD><TD>--</TD><TD>--</TD>");
        return;
    }
    web_tag_text(out, web_tag_printf("<TD>%02X-%02X-%02X-%02X-%02X-%02X</TD><TD>%d.%d.%d.%d</TD>"
                                     "<TD>%d</TD><TD>%s</TD>",
                                     mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], ip[0], ip[1],
                                     ip[2], ip[3], vid, learned ? "dynamic" : "static"));
}

// Argument 0 selects: 0 "checked" when enabled; 1 "checked" for trusted
// port argument 1 + 1; 2 and 3 the VLAN choices of a range's from and to,
// preset from darpvlan.cgi's range when argument 1 is 1 (the add range);
// 4 the inspected VLANs; 5 the aging time; 6 the inspected VLAN of row
// argument 1.
void sspvar_darp_tag_config(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    const auto *s = static_cast<const FormState *>(httpd_req_state_find(req, state_key()));
    int on = 0;
    darp_enable_get(&on);
    switch (args[0]) {
        case 0:
            web_tag_text(out, on ? "checked" : "");
            break;
        case 1: {
            bool trusted = s != nullptr ? args[1] < sizeof s->trusted && s->trusted[args[1]]
                                        : darp_port_trust_get(args[1] + 1) == 1;
            web_tag_text(out, trusted ? "checked" : "");
            break;
        }
        case 2:
            vlan_options(out, s != nullptr && args[1] == 1 ? s->from : 0);
            break;
        case 3:
            vlan_options(out, s != nullptr && args[1] == 1 ? s->to : 0);
            break;
        case 4:
            vlan_ranges(out);
            break;
        case 5:
            web_tag_int(out, s != nullptr ? s->aging : darp_aging_get());
            break;
        case 6: {
            uint16_t vid = 0;
            if (darp_vlan_get_by_index(args[1], &vid) == 0) web_tag_int(out, vid);
            break;
        }
        default:
            break;
    }
}
