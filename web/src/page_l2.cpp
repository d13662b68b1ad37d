// The address table pages: the aging time, the static addresses with their
// add, delete and lookup forms, and the paged dump of the table's snapshot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "sal_lock.h"
#include "board.h"
#include "dxpx.h"
#include "l2mgr.h"
#include "log_gate.h"
#include "logger.h"
#include "net_util.h"
#include "port_reserve.h"
#include "sal.h"
#include "settings.h"
#include "web_l2_rate_pages.h"
#include "web_pages.h"
#include "web_switch_pages.h"

namespace {

// The capacity each VLAN port list is initialized with.
constexpr int kListEntries = 64;
constexpr uint32_t kCpuFlags = 0x4000;  // the CPU port's own addresses
// The class of service given to an address put on port 0, the switch itself.
constexpr int kCpuCos = 7;

// The column a table tag's first argument selects in entry_print.
enum Column : uint16_t {
    kColNumber = 0,
    kColMac = 1,
    kColVid = 2,
    kColPort = 3,
    kColType = 4,
};

// The lookup result is stored under the address of the lookup loop's own function. l2lookup_cgi
// writes it, and the loop and the address tag read it in the same request.
const void *lookup_key() {
    return reinterpret_cast<const void *>(&ssploop_l2static_tag_index);
}

// The page chosen by pagel2dump_cgi, kept under that function's address; a request that chose none
// shows page 0.
int dump_page(httpd_request *req) {
    const int *p = static_cast<const int *>(
        httpd_req_state_find(req, reinterpret_cast<const void *>(&pagel2dump_cgi)));
    return p != nullptr ? *p : 0;
}

// Anything that is not a number from 0 to INT32_MAX, a missing field included, reads as 0.
int decimal(const char *text) {
    int v = 0;
    return web_form_int(text, 0, INT32_MAX, &v) ? v : 0;
}

// The VLAN id of a form; 0 (no VLAN) for anything but 1 to 4094, so that a
// number past 16 bits does not name another VLAN.
dxp_vlan_t vid_of(const char *text) {
    // A missing field also gives 0, since web_form_int refuses a null text.
    int v = 0;
    return static_cast<dxp_vlan_t>(web_form_int(text, 1, 4094, &v) ? v : 0);
}

// The CPU's logical port is the host, and so is any port whose entry has both the valid and CPU
// flags. A port whose entry cannot be read counts as not the host.
bool port_is_host(const dxpx_l2_addr_t &a) {
    if (a.lport == DXPX_LPORT_CPU) return true;
    dxpx_lport_t e{};
    constexpr uint32_t host = DXPX_PORT_F_VALID | DXPX_PORT_F_CPU;
    return dxpx_lport_get(a.lport, &e) == 0 && (e.flags & host) == host;
}

// number is the row's 1-based place. On the dump page, an entry copied to the CPU also shows as
// HOST.
void entry_print(const dxpx_l2_addr_t &a, int number, int column, bool dump, httpd_tag_out *out) {
    switch (column) {
        case kColNumber:
            web_tag_int(out, number);
            break;
        case kColMac:
            web_tag_text(out, web_tag_printf("%02X-%02X-%02X-%02X-%02X-%02X", a.mac[0], a.mac[1],
                                             a.mac[2], a.mac[3], a.mac[4], a.mac[5]));
            break;
        case kColVid:
            web_tag_int(out, a.vid);
            break;
        case kColPort: {
            if (port_is_host(a) || (dump && (a.flags & DXP_L2_COPY_TO_CPU) != 0)) {
                web_tag_text(out, "HOST");
                break;
            }
            // A logical port with no user port leaves the cell empty, and the failure is logged
            // through the gate below.
            int uport = 0;
            if (int rv = ulpm_to_uport(a.lport, &uport); rv != 0) {
                // Said for every such row of every page a client asks for: gated.
                static log_gate unmapped_log{.burst = 10};
                log_gate_printf(&unmapped_log, log_requester(), LOG_LEVEL_ERROR, LOG_MOD_L2,
                                "%s : ulpm_to_uport failed (lport=%d uport=%d rv=%d).",
                                dump ? "sspvar_arl_tag_dump" : "sspvar_arl_tag_address", a.lport,
                                uport, rv);
                break;
            }
            web_tag_int(out, uport);
            break;
        }
        case kColType:
            web_tag_text(out, (a.flags & DXP_L2_STATIC) != 0 ? "static" : "dynamic");
            break;
        default:
            break;
    }
}

// A warning is logged with the client's address, as a refusal; any other level goes to the log
// plainly.
int l2_error(httpd_event *ev, httpd_request *req, const char *title, const char *message, int level,
             const char *log_text) {
    // A warning is a refused request; an error, the switch's own failure.
    if (level == LOG_LEVEL_WARNING)
        web_refused_puts(req, LOG_MOD_L2, log_text);
    else
        logger_puts(level, LOG_MOD_L2, log_text);
    return web_error_page(ev, req, title, message, WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// The two port lists l2add.cgi checks the VLAN with, freed however it ends.
struct VlanLists {
    // The _ok flags record which lists were initialized, so the destructor frees only those, on
    // every return path of l2add_cgi.
    dxpx_lplist_t tagged{}, untagged{};
    bool tagged_ok = false, untagged_ok = false;
    ~VlanLists() {
        if (tagged_ok) dxpx_lplist_free(&tagged);
        if (untagged_ok) dxpx_lplist_free(&untagged);
    }
    bool init() {
        tagged_ok = dxpx_lplist_init(&tagged, 0, kListEntries) == 0;
        if (!tagged_ok) {
            sal_printf("Could not init tagged port list\n");
            return false;
        }
        // The untagged list is tried only after the tagged one succeeds, so a failed first init
        // leaves both flags false.
        untagged_ok = dxpx_lplist_init(&untagged, 0, kListEntries) == 0;
        if (!untagged_ok) sal_printf("Could not init untagged port list\n");
        return untagged_ok;
    }
};

// A refused post: the answer and the log line name the field, the value
// and why, and that nothing changed.
int l2_refused(httpd_event *ev, httpd_request *req, const char *title, const char *log_head,
               const std::string &why) {
    // Unlike web_nothing_changed, a trailing period in the reason is kept.
    const std::string text = why + "; nothing changed";
    web_refused_printf(req, LOG_MOD_L2, "%s%s", log_head, text.c_str());
    return web_error_page(ev, req, title, text.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// The fields of an address form by name (mac, vid and for an add the
// port): read by place, a second VLAN id would be taken for the port.
// Empty when they are the form's and parse, else why not.
template <int N>
std::string address_fields(const httpd_event *ev, const char *const (&names)[N],
                           const char *(&values)[N], uint8_t mac[6], dxp_vlan_t *vid) {
    // The fields are taken by name. The VLAN id is checked before the MAC, so a post wrong in both
    // names the VLAN. Any field after the first two, such as the add form's port, is not checked
    // here.
    if (const char *stray = web_form_fields(ev, names, N, values))
        return web_form_stray_why(ev, names, N, stray);
    *vid = vid_of(values[1]);
    // vid_of gives 0 for a missing, out-of-range or non-numeric id, so all three are refused here.
    if (*vid == 0) return web_form_named("VLAN ID", values[1]) + " is not a number from 1 to 4094";
    if (net_util_mac_parse(values[0], mac) != 0)
        return web_form_named("MAC address", values[0]) + " is not an address xx-xx-xx-xx-xx-xx";
    return "";
}

int add_refused(httpd_event *ev, httpd_request *req, const std::string &why) {
    // The error page's title and the log line's head.
    return l2_refused(ev, req, "ADD L2 Static Address", "ADD L2 Static Address : ", why);
}

int del_refused(httpd_event *ev, httpd_request *req, const std::string &why) {
    return l2_refused(ev, req, "Delete L2 Static Address", "Delete L2 Static Address : ", why);
}

// The level defaults to a warning, so only callers that pass another level log the switch's own
// failure without the client's address.
int add_error(httpd_event *ev, httpd_request *req, const char *message, const char *log_reason,
              int level = LOG_LEVEL_WARNING) {
    if (level == LOG_LEVEL_WARNING)  // a refused value, not the switch's failure
        web_refused_printf(req, LOG_MOD_L2, "ADD L2 Static Address : %s", log_reason);
    else
        logger_printf(level, LOG_MOD_L2, "ADD L2 Static Address : %s", log_reason);
    return web_error_page(ev, req, "ADD L2 Static Address", message, WEB_RETRY_LABEL,
                          WEB_RETRY_ACTION);
}

// Why the switch API's hold refused the last change, as ": " and a port
// under self-test with its test or a test's own address; "" for no refusal.
std::string refusal_reason() {
    // A refused address is reported before a refused port.
    if (const char *address = port_reserve_take_address_refusal())
        return std::string(": ") + address;
    int unit = 0, port = 0, uport = 0;
    // With no refusal, or a port with no user port, the reason is empty and the message ends at
    // the failure.
    if (!port_reserve_take_refusal(&unit, &port) ||
        ulpm_to_uport(dxpx_unit_port_to_lport(unit, port), &uport) != 0)
        return "";
    // Empty as well when the port is no longer held.
    const char *held = web_port_held_text(uport);
    return held != nullptr ? std::string(": ") + held : "";
}

// Forgets a refusal an earlier request left unnamed.
void refusal_forget() {
    // Taking the refusal clears it, so refusal_reason after this request's change can only name
    // this request's refusal.
    int unit = 0, port = 0;
    port_reserve_take_refusal(&unit, &port);
}

}  // namespace

// With no fields at all, seconds stays 0 and aging is switched off. With fields, both enable=1 and
// a time are needed: enable=1&time=300 sets 300 seconds, while time=300 alone is refused.
int aging_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    int seconds = 0;
    // The form sends the enable box and the time, or nothing when off; each
    // field is taken by its name, and one that is not the form's, or comes
    // twice, refuses the post.
    static const char *const kNames[] = {"enable", "time"};
    const char *values[2] = {};
    std::string why;
    if (const char *stray = web_form_fields(ev, kNames, 2, values)) {
        why = web_form_stray_why(ev, kNames, 2, stray);
    } else if (ev->b.num != 0 && (values[0] == nullptr || std::strcmp(values[0], "1") != 0)) {
        why = web_form_named("Aging enable", values[0]) +
              " is not 1 (leave both fields out for no aging)";
    } else if (ev->b.num != 0 &&
               (values[1] == nullptr || !web_form_int(values[1], 0, INT32_MAX, &seconds))) {
        why = web_form_named("Aging time", values[1]) +
              " is not a number of seconds (0 for no aging)";
    }
    if (!why.empty()) {
        why += "; nothing changed";
        web_refused_printf(req, LOG_MOD_AGING, "Set L2 Table Aging failed : %s", why.c_str());
        return web_error_page(ev, req, "AGING", why.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
    }
    // A time the switch refuses leaves the setting and the saved item as they were.
    if (int rv = dxpx_l2_age_timer_set(seconds); rv != 0) {
        const std::string why = "Aging time " + std::to_string(seconds) +
                                " seconds: " + dxp_errmsg(rv) + "; nothing changed";
        web_refused_printf(req, LOG_MOD_AGING, "Set L2 Table Aging failed : %s", why.c_str());
        return web_error_page(ev, req, "AGING", why.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
    }
    // The save happens only once the switch has taken the time.
    settings_save_item("aging");
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_AGING, "Set L2 Table Aging : %d second(s)", seconds);
    return 0;
}

// args[0] selects the output: 0 the box's checked mark, 1 the seconds, 2 a text that reads
// Disabled for 0. When the timer cannot be read, no tag prints anything.
void sspvar_aging_tag_value(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    int seconds = 0;
    if (dxpx_l2_age_timer_get(&seconds) != 0) {
        logger_puts(LOG_LEVEL_WARNING, LOG_MOD_AGING, "Failed to get l2 age timer");
        return;
    }
    switch (args[0]) {
        case 0:
            web_tag_text(out, seconds != 0 ? "checked" : "");
            break;
        case 1:
            web_tag_int(out, seconds);
            break;
        case 2:
            web_tag_text(out, seconds != 0 ? web_tag_printf("%d second(s)", seconds) : "Disabled");
            break;
        default:
            break;
    }
}

int l2lookup_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"mac", "vid"};
    const char *fields[std::size(kNames)];
    uint8_t mac[6] = {};
    dxp_vlan_t vid = 0;
    if (const std::string why = address_fields(ev, kNames, fields, mac, &vid); !why.empty())
        return l2_refused(ev, req, "L2 Address Lookup", "L2 Address Lookup : ", why);
    // The block is taken before the lookup so the result lands straight in the request's state.
    auto *found = static_cast<dxpx_l2_addr_t *>(
        httpd_req_state_get(req, lookup_key(), sizeof(dxpx_l2_addr_t)));
    if (found == nullptr || dxpx_l2_addr_get(mac, vid, found, 0) != 0) {
        // The block is freed on failure, so the lookup loop shows no row beside the error page.
        httpd_req_state_free(req, lookup_key());
        return l2_error(ev, req, "L2 Address Lookup", "MAC address can't found!", LOG_LEVEL_WARNING,
                        "L2 Address Lookup MAC address can't found!");
    }
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_L2,
                  "L2 Address Lookup : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d", mac[0],
                  mac[1], mac[2], mac[3], mac[4], mac[5], vid);
    return 0;
}

int ssploop_l2static_tag_index(const uint16_t args[3], int index, httpd_request *req) {
    // The lookup table has one row, and only when a lookup stored a result; every other loop runs
    // once per static address.
    if (args[0] == WEB_L2_LOOKUP_INDEX)
        return index == 0 && httpd_req_state_find(req, lookup_key()) != nullptr ? 1 : 0;
    return index < l2mgr_static_count_get() ? 1 : 0;
}

void sspvar_arl_tag_address(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    dxpx_l2_addr_t a{};
    // The row number shown is 1-based, and the lookup's single row is always 1.
    int number = args[1] + 1;
    if (args[1] == WEB_L2_LOOKUP_INDEX) {
        const auto *found =
            static_cast<const dxpx_l2_addr_t *>(httpd_req_state_find(req, lookup_key()));
        if (found == nullptr) return;
        a = *found;
        number = 1;
    } else if (l2mgr_static_get_by_index(args[1], &a) != 1) {
        return;
    }
    entry_print(a, number, args[0], false, out);
}

int l2dump_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    // The snapshot is refreshed here; the paged tags below read it and do not read the live table.
    if (l2mgr_snapshot_refresh() != 0) {
        return l2_error(ev, req, "L2 Address Dump", "ARL table can't access!", LOG_LEVEL_WARNING,
                        "L2 Address ARL table can't access!");
    }
    return 0;
}

int pagel2dump_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    // Field 0 is the current page and field 1 the direction: 1 moves to the next page, and
    // anything else, a missing field included, to the previous one.
    int page = decimal(web_form_value(ev, 0));
    page = decimal(web_form_value(ev, 1)) == 1 ? page + 1 : page - 1;
    // Stay within the pages the snapshot fills.
    const int total = l2mgr_snapshot_count_get(0);
    // last is the final page holding a row. With 10 rows a page, for example, 25 entries give (25
    // - 1) / 10 = 2, and an empty snapshot still has page 0.
    const int last = total > 0 ? (total - 1) / WEB_L2_DUMP_PER_PAGE : 0;
    if (page > last) page = last;
    if (page < 0) page = 0;
    auto *p = static_cast<int *>(
        httpd_req_state_get(req, reinterpret_cast<const void *>(&pagel2dump_cgi), sizeof(int)));
    // Without a state block the page is not kept, and dump_page reads 0.
    if (p != nullptr) *p = page;
    return 0;
}

int ssploop_l2dump_tag_index(const uint16_t *, int index, httpd_request *req) {
    // The row runs only if it falls in this page and its place in the whole snapshot is below the
    // total, so the last page can be short.
    return index < WEB_L2_DUMP_PER_PAGE &&
                   dump_page(req) * WEB_L2_DUMP_PER_PAGE + index < l2mgr_snapshot_count_get(0)
               ? 1
               : 0;
}

void sspvar_arl_tag_dump(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    // The row's place in the whole snapshot, which is also its 1-based number less one.
    const int index = dump_page(req) * WEB_L2_DUMP_PER_PAGE + args[1];
    dxpx_l2_addr_t a{};
    if (l2mgr_snapshot_get_by_index(index, &a) != 1) return;
    entry_print(a, index + 1, args[0], true, out);
}

void sspvar_l2dump_tag_page(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    const int page = dump_page(req);
    // 0 prints the page number, 1 disables the previous button on the first page, and 2 disables
    // next once this page reaches the total. For example, with 10 a page and 20 entries, page 1
    // has (1 + 1) * 10 >= 20, so next is disabled.
    switch (args[0]) {
        case 0:
            web_tag_int(out, page);
            break;
        case 1:
            web_tag_text(out, page == 0 ? "Disabled" : "");
            break;
        case 2:
            web_tag_text(out, (page + 1) * WEB_L2_DUMP_PER_PAGE >= l2mgr_snapshot_count_get(0)
                                  ? "Disabled"
                                  : "");
            break;
        default:
            break;
    }
}

void sspvar_l2dump_tag_total(const uint16_t *, httpd_tag_out *out, httpd_request *) {
    // Selectors 0, 1 and 2 give the totals for the three count tags.
    web_tag_int(out, l2mgr_snapshot_count_get(0));
}

void sspvar_l2dump_tag_static(const uint16_t *, httpd_tag_out *out, httpd_request *) {
    web_tag_int(out, l2mgr_snapshot_count_get(1));
}

void sspvar_l2dump_tag_dynamic(const uint16_t *, httpd_tag_out *out, httpd_request *) {
    web_tag_int(out, l2mgr_snapshot_count_get(2));
}

int l2add_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    // The lock is held until return, so the count check, the add and the save see no other change
    // in between.
    SalLock hold(l2mgr_lock());  // the change and its save are one step
    // The count is checked first, so a full table refuses any post without reading its fields.
    if (l2mgr_static_count_get() >= L2MGR_STATIC_MAX)
        return add_refused(ev, req,
                           "L2 static MAC address full: it holds " +
                               std::to_string(L2MGR_STATIC_MAX) + " addresses");
    VlanLists lists;
    // The lists are made before the fields are read. Their failure is logged as a warning, like a
    // refused value.
    if (!lists.init())
        return add_error(ev, req, "dxpx_lplist_init failed!", "dxpx_lplist_init failed!");
    static constexpr const char *kNames[] = {"mac", "vid", "port"};
    const char *fields[std::size(kNames)];
    uint8_t mac[6] = {};
    dxp_vlan_t vid = 0;
    if (const std::string why = address_fields(ev, kNames, fields, mac, &vid); !why.empty())
        return add_refused(ev, req, why);
    const char *mac_word = fields[0], *vid_word = fields[1], *port_word = fields[2];
    dxpx_l2_addr_t a;
    std::memset(&a, 0, sizeof a);
    int uport = -1;
    // Port 0 is the switch and needs no logical port. Ports 1 to board_num_uports must map to one.
    if (!web_form_int(port_word, 0, board_num_uports, &uport) ||
        (uport != 0 && ulpm_to_lport(uport, &a.lport) != 0)) {
        return add_refused(ev, req,
                           "Transfer user port number to logical port number failed: " +
                               web_form_named("port", port_word) +
                               " is not a port from 0 (the switch) to " +
                               std::to_string(board_num_uports));
    }
    // A VLAN whose port lists cannot be read is taken not to exist.
    if (dxpx_vlan_port_get(vid, &lists.tagged, &lists.untagged) != 0)
        return add_refused(ev, req, web_form_named("VLAN ID", vid_word) + " is not existent");
    const std::string mac_named = web_form_named("MAC address", mac_word);
    // The low bit of the first byte marks a group address, as in 01-xx-xx-xx-xx-xx.
    if ((mac[0] & 1) != 0)
        return add_refused(ev, req, mac_named + " is a multicast address and can't be added");
    // Frames to the switch would follow it to the port: management cut.
    if (l2mgr_own_mac(mac))
        return add_refused(ev, req,
                           mac_named + " is the switch's own MAC address and can't be added");
    std::memcpy(a.mac, mac, sizeof mac);
    a.vid = vid;
    // An address on the switch itself goes to the CPU's logical port with its own flags and class;
    // DXP_L2_STATIC is added to these below, not in their place.
    if (uport == 0) {
        a.lport = DXPX_LPORT_CPU;
        a.flags = kCpuFlags;
        a.cos_dst = kCpuCos;
    }
    a.flags |= DXP_L2_STATIC;
    // An address on a port under self-test would take frames into its test.
    if (const char *held = uport != 0 ? web_port_held_text(uport) : nullptr)
        return add_refused(ev, req, held);
    if (l2mgr_static_exist(&a))
        return add_refused(ev, req,
                           "L2 static MAC address already existed: " + mac_named + " on " +
                               web_form_named("VLAN ID", vid_word));
    // Any stale refusal is cleared just before the change, so the reason after a failed add is
    // this request's own.
    refusal_forget();
    if (l2mgr_static_add(&a) != 1)
        return add_refused(ev, req, "Add L2 static MAC address failed" + refusal_reason());
    // The address stays in the table even when the save fails; the error is logged at error level.
    if (settings_save_item("l2") != 1)
        return add_error(ev, req, "Can't save to nvram!", "Can't save to nvram!", LOG_LEVEL_ERROR);
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_L2,
                  "ADD L2 Static Address : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d", mac[0],
                  mac[1], mac[2], mac[3], mac[4], mac[5], vid);
    return 0;
}

int l2del_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    SalLock hold(l2mgr_lock());  // the change and its save are one step
    static constexpr const char *kNames[] = {"mac", "vid"};
    const char *fields[std::size(kNames)];
    uint8_t mac[6] = {};
    dxp_vlan_t vid = 0;
    if (const std::string why = address_fields(ev, kNames, fields, mac, &vid); !why.empty())
        return del_refused(ev, req, why);
    // Only the MAC and VLAN id are set; the existence check and the delete match on these.
    dxpx_l2_addr_t a{};
    std::memcpy(a.mac, mac, sizeof mac);
    a.vid = vid;
    // Nothing to remove is a refusal, not a removal the log would report.
    if (!l2mgr_static_exist(&a))
        return del_refused(ev, req,
                           "No static address: " + web_form_named("MAC address", fields[0]) +
                               " on " + web_form_named("VLAN ID", fields[1]));
    refusal_forget();
    if (l2mgr_static_delete(&a) != 1)
        return del_refused(ev, req, "Delete L2 static MAC address failed" + refusal_reason());
    // As with add, the address stays removed even when the save fails.
    if (settings_save_item("l2") != 1) {
        return l2_error(ev, req, "Delete L2 Static Address", "Save to nvram failed",
                        LOG_LEVEL_ERROR, "Delete L2 Static Address : Save to nvram failed");
    }
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_L2,
                  "Delete L2 Static Address : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d",
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], vid);
    return 0;
}

// One row per user port, from index 0.
int ssploop_port_tag_all(const uint16_t *, int index, httpd_request *) {
    return index < board_num_uports ? 1 : 0;
}

void sspvar_l2add_tag_port(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    // Only selector 3 prints anything, the 1-based port of the row: row 0 gives port 1.
    if (args[0] == 3) web_tag_int(out, args[1] + 1);
}
