// System page handlers: static address and DHCP client of the management
// interface, and the restart requests. Each handler only validates and
// answers; the change runs a second later on "httpd_timer", so that the
// answer leaves before the address goes away or the board restarts.
#include <atomic>
#include <cstring>
#include <iterator>
#include <string>

#include "logger.h"
#include "net_util.h"
#include "sal.h"
#include "settings.h"
#include "web_pages.h"
#include "web_system.h"

#ifndef SWITCHFW_VERSION
#define SWITCHFW_VERSION "1.0.0"
#endif
#ifndef SWITCHFW_BUILD_DATE
#define SWITCHFW_BUILD_DATE "unknown"
#endif

namespace {

constexpr const char *kSetipTitle = "Configure IP Address";
constexpr uint16_t kVersionText = 7;
constexpr uint16_t kBuildDateText = 8;
constexpr uint16_t kDhcpNotice = 5;
constexpr size_t kIfnameLen = 4;

struct ip_change {
    char ip[NET_IF_ADDR_SIZE];
    char mask[NET_IF_ADDR_SIZE];
    char gw[NET_IF_ADDR_SIZE];
    char ifname[NET_IF_ADDR_SIZE];
};

// The latest accepted change of each kind. A newer request replaces one that
// has not run yet; whoever takes the record owns it.
std::atomic<ip_change *> pending_setip{nullptr};
std::atomic<ip_change *> pending_dhcp{nullptr};
std::atomic<void (*)(void)> reboot_fn{nullptr};
// Address changes being accepted or applied, beside those waiting in the
// slots: a restart waits until none is left.
std::atomic<int> changes_busy{0};

// Counts an address change from before its acceptance to after its store.
class ChangeBusy {
  public:
    ChangeBusy() { changes_busy++; }
    ~ChangeBusy() { changes_busy--; }
    ChangeBusy(const ChangeBusy &) = delete;
    ChangeBusy &operator=(const ChangeBusy &) = delete;
};

constexpr const char *kRestartingRefusal =
    "The switch is restarting: nothing changed; try again "
    "once it has restarted";

const char setip_key = 0;
const char dhcp_key = 0;

bool ifname_valid(const char *name) {
    return std::strlen(name) == kIfnameLen && std::strncmp(name, "eth", 3) == 0 &&
           (name[3] == '0' || name[3] == '1');
}

bool copy_field(char (&field)[NET_IF_ADDR_SIZE], const char *text) {
    if (std::strlen(text) >= sizeof field) return false;
    std::strcpy(field, text);
    return true;
}

uint32_t address_word(const uint8_t a[4]) {
    return static_cast<uint32_t>(a[0]) << 24 | static_cast<uint32_t>(a[1]) << 16 |
           static_cast<uint32_t>(a[2]) << 8 | a[3];
}

// Ones from the top, then zeros only.
bool netmask_is_contiguous(uint32_t mask) {
    uint32_t inverted = ~mask;
    return (inverted & (inverted + 1)) == 0;
}

// An address a host can take on its subnet: not 0.0.0.0, not multicast or
// reserved, and (with two host bits or more) not the subnet's own address or
// its broadcast address.
bool host_address(uint32_t ip, uint32_t mask) {
    if (ip == 0 || ip >= 0xE0000000u) return false;
    const uint32_t host = ip & ~mask;
    return ~mask < 3 || (host != 0 && host != ~mask);
}

void save_interface(const char *ifname) {
    settings_save_item(ifname[3] == '1' ? "et1config" : "et0config");
    settings_save_item("STARTUP");
}

void schedule(std::atomic<ip_change *> &slot, ip_change *change, httpd_timer_fn apply) {
    ip_change *old = slot.exchange(change);
    httpd_timer_cancel(apply);
    httpd_timer_add(1, apply, nullptr);
    sal_free(old);
}

void setip_apply(void *) {
    httpd_timer_cancel(setip_apply);
    ChangeBusy busy;
    ip_change *c = pending_setip.exchange(nullptr);
    if (c == nullptr) return;
    net_util_if_stop(c->ifname);
    net_util_if_start(c->ifname, NET_IF_MODE_STATIC, c->ip, c->mask, c->gw);
    save_interface(c->ifname);
    sal_free(c);
}

void dhcp_apply(void *) {
    httpd_timer_cancel(dhcp_apply);
    ChangeBusy busy;
    ip_change *c = pending_dhcp.exchange(nullptr);
    if (c == nullptr) return;
    net_util_if_stop(c->ifname);
    net_util_if_start(c->ifname, NET_IF_MODE_DHCP, nullptr, nullptr, nullptr);
    save_interface(c->ifname);
    sal_free(c);
}

void web_reboot_action(void *) {
    httpd_timer_cancel(web_reboot_action);
    void (*fn)(void) = reboot_fn.load();
    if (fn != nullptr) {
        fn();
        sal_restart_withdraw();  // a stand-in that returns
    } else {
        sal_reboot();
    }
}

// Answers the restart request and reboots a second later.
void reboot_later() {
    logger_puts(LOG_LEVEL_INFO, LOG_MOD_SYSTEM, "Restart system by web request");
    // Nothing accepted from here on could run before the reboot.
    sal_restart_announce();
    httpd_timer_add(1, web_reboot_action, nullptr);
}

bool confirmed(const httpd_event *ev) {
    const httpd_pair *pairs = ev->a.pairs;
    return ev->b.num >= 1 && std::strcmp(pairs[0].name, "confirm") == 0 &&
           std::strcmp(pairs[0].value, "yes") == 0;
}

int setip_refuse(httpd_event *ev, httpd_request *req, const char *message) {
    return web_error_page(ev, req, kSetipTitle, message, WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// A change that comes as the switch restarts is refused, and logged as the
// server's own refusals are.
int restarting_refused(httpd_event *ev, httpd_request *req, const char *title) {
    web_refused_printf(req, LOG_MOD_SYSTEM, "%s : %s", title, kRestartingRefusal);
    return web_error_page(ev, req, title, kRestartingRefusal, WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// A post refused before any address changed: the page and the log line say
// why, naming the field and the value as posted.
int address_refused(httpd_event *ev, httpd_request *req, const char *title,
                    const std::string &why) {
    const std::string text = web_nothing_changed(why);
    web_refused_printf(req, LOG_MOD_SYSTEM, "%s : %s", title, text.c_str());
    return web_error_page(ev, req, title, text.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// Why the form's fields cannot be taken, "" when they can: each one once,
// none but the form's, none the page always posts left out; and the
// interface the page names.
std::string address_fields_why(const httpd_event *ev, const char *const names[], int count,
                               const char *values[]) {
    if (const char *stray = web_form_fields(ev, names, count, values))
        return web_form_stray_why(ev, names, count, stray);
    for (int i = 0; i < count; i++)
        if (values[i] == nullptr)
            return web_form_named(names[i], nullptr) + ", which the page always posts";
    const char *ifname = values[count - 1];
    if (std::strlen(ifname) >= NET_IF_ADDR_SIZE || !ifname_valid(ifname))
        return web_form_named("ifname", ifname) + " is neither eth0 nor eth1";
    return "";
}

// Why an address field cannot be taken, "" when it can.
std::string address_why(const char *field, const char *text, uint8_t out[4]) {
    if (std::strlen(text) < NET_IF_ADDR_SIZE && net_util_ip_parse(text, out) == 0) return "";
    return web_form_named(field, text) +
           " is not an IPv4 address (four decimal numbers from 0 to 255)";
}

}  // namespace

void web_reboot_set(void (*fn)(void)) {
    reboot_fn.store(fn);
}

int web_changes_waiting(void) {
    return changes_busy.load() + (pending_setip.load() != nullptr ? 1 : 0) +
           (pending_dhcp.load() != nullptr ? 1 : 0) + httpd_forms_waiting();
}

const char *web_setip_address(const httpd_request *req) {
    return static_cast<const char *>(httpd_req_state_find(req, &setip_key));
}

int setip_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    if (ev->b.num == 0) return web_content_switch(ev, "/system.htm");
    static constexpr const char *kNames[] = {"ip", "netmask", "gateway", "ifname"};
    const char *v[std::size(kNames)];
    uint8_t ip[4], mask[4], gw[4];
    std::string why = address_fields_why(ev, kNames, static_cast<int>(std::size(kNames)), v);
    if (why.empty()) why = address_why("ip", v[0], ip);
    if (why.empty()) why = address_why("netmask", v[1], mask);
    if (why.empty() && !netmask_is_contiguous(address_word(mask)))
        why = web_form_named("netmask", v[1]) + " is not a network mask (ones, then zeros)";
    if (why.empty()) why = address_why("gateway", v[2], gw);
    const uint32_t m = address_word(mask);
    if (why.empty() && !host_address(address_word(ip), m))
        why = web_form_named("ip", v[0]) + " is no address a host can have in " +
              web_form_named("netmask", v[1]);
    // 0.0.0.0 is no gateway, as the factory settings have it.
    if (why.empty() && address_word(gw) != 0 && (address_word(ip) & m) != (address_word(gw) & m))
        why = web_form_named("gateway", v[2]) + " is not in the network of " +
              web_form_named("ip", v[0]) + " (IP and gateway addresses are in different domain)";
    if (!why.empty()) return address_refused(ev, req, kSetipTitle, why);
    ip_change change{};
    copy_field(change.ip, v[0]);
    copy_field(change.mask, v[1]);
    copy_field(change.gw, v[2]);
    copy_field(change.ifname, v[3]);
    // Counted before the look at restarts: a restart announced after the
    // look waits for the change, one announced before it is seen here.
    ChangeBusy busy;
    if (sal_restart_announced() != 0) return restarting_refused(ev, req, kSetipTitle);

    auto *rec = static_cast<ip_change *>(sal_alloc(sizeof(ip_change), "setip.cgi"));
    auto *shown = static_cast<char *>(httpd_req_state_get(req, &setip_key, sizeof change.ip));
    if (rec == nullptr || shown == nullptr) {
        sal_free(rec);
        return setip_refuse(ev, req, "Internal server error!");
    }
    std::strcpy(shown, change.ip);
    *rec = change;
    schedule(pending_setip, rec, setip_apply);
    return 0;
}

int dhcp_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS || ev->b.num == 0) return 0;
    static constexpr const char *kNames[] = {"ifname"};
    const char *v[1];
    if (const std::string why = address_fields_why(ev, kNames, 1, v); !why.empty())
        return address_refused(ev, req, "DHCP Client", why + ": no DHCP client started");
    ip_change change{};
    copy_field(change.ifname, v[0]);
    ChangeBusy busy;  // as for setip.cgi
    if (sal_restart_announced() != 0) return restarting_refused(ev, req, "DHCP Client");
    auto *rec = static_cast<ip_change *>(sal_alloc(sizeof(ip_change), "dhcp.cgi"));
    if (rec == nullptr || httpd_req_state_get(req, &dhcp_key, 4) == nullptr) {
        sal_free(rec);
        return 0;
    }
    *rec = change;
    schedule(pending_dhcp, rec, dhcp_apply);
    return 0;
}

int reset_cgi(httpd_event *ev, httpd_request *) {
    // A GET restarts nothing: it gets the page that asks first.
    if (ev->event == HTTPD_EV_FORM_PAGE) ev->a.text = "/reset.htm";
    if (ev->event == HTTPD_EV_ARGS && confirmed(ev)) reboot_later();
    return 0;
}

int restart_cgi(httpd_event *ev, httpd_request *) {
    return reset_cgi(ev, nullptr);
}

void sspvar_sysinfo_tag_version(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    if (args[0] == kVersionText) web_tag_text(out, SWITCHFW_VERSION);
    if (args[0] == kBuildDateText) web_tag_text(out, SWITCHFW_BUILD_DATE);
}

int ssploop_dhcp_tag_notice(const uint16_t args[3], int index, httpd_request *req) {
    if (index != 0) return 0;
    bool accepted = httpd_req_state_find(req, &dhcp_key) != nullptr;
    return (args[0] == kDhcpNotice) == accepted ? 1 : 0;
}
