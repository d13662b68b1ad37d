// Port authorisation: 802.1X port states, egress blocking of unauthorised
// ports, a per-port list of authorised MACs and the port security mode.
#include <array>
#include <atomic>
#include <cstring>

#include "drv_security.h"
#include "dxp_tarn_auth.h"
#include "port_reserve.h"
#include "sal.h"
#include "tarn_internal.h"

namespace {

using tarn::services;

// Ports 0..52 are tracked; eligible() rejects any port outside that range before it indexes
// auth_info.port.
constexpr int kPorts = 53;
constexpr uint32_t kDevPropSecMacs = 7;
constexpr uint32_t kDevPropAuthPbmp = 9;
// Operation codes passed to mac_set to add one MAC, delete one MAC, or delete all of a port's
// MACs.
constexpr uint32_t kMacAdd = 8, kMacDelete = 9, kMacDeleteAll = 10;
// State bits as callers pass them to mode_set. When more than one of these three is set, mode_set
// uses the lowest one.
constexpr uint32_t kModeUncontrolled = 0x1, kModeUnauth = 0x2, kModeAuth = 0x4;
// Option bits kept alongside the state. BlockEgress lets egress_set act on an unauthorised port.
// LinkKeep stops the link handler from demoting an authorised port when its link goes down.
constexpr uint32_t kModeBlockEgress = 0x10, kModeLinkKeep = 0x40;
// Reason code passed to the unauthorised-port callback by the link handler.
constexpr int kLinkDownReason = 0x4000;

// Node of a port's singly linked authorised-MAC list. Insert pushes nodes at the head, and nodes
// come from sal_alloc.
struct auth_mac_node {
    uint8_t mac[6];
    uint8_t spare[2];
    auth_mac_node *next;
};

// Software state of one port. mode is the last word accepted by mode_set. mac_count tracks the
// list length and is checked against the device's secure-MAC limit. sec_mode and sec_param are
// stored only after the hardware accepted them.
struct auth_port {
    std::atomic<uint32_t> mode;
    int mac_count;
    int sec_param;
    uint32_t sec_mode;
    auth_mac_node *mac_list;
};

// Per-unit state. initialised stays 0 until init has put every eligible port into the uncontrolled
// state, and entry() refuses every call while it is 0.
struct auth_info {
    std::atomic<int> initialised;
    auth_port port[kPorts];
};

// Per-unit link-scan registration flag, plus the caller's unauthorised-port callback and its
// cookie. fn and data are written and read under cb_lock.
struct auth_cb {
    int registered;
    dxp_auth_cb_t fn;
    void *data;
};

// Authorisable ports as one 64-bit mask: the low word holds ports 0..31 and the high word ports
// 32..63. It is read from a device property at init and is shared by all units.
std::atomic<uint64_t> auth_pbmp{0};
std::array<auth_info, SOC_MAX_NUM_DEVICES> infos{};
std::array<auth_cb, SOC_MAX_NUM_DEVICES> cbs{};

// The callback is read on the link-scan thread.
sal_mutex_t cb_lock() {
    // Created on the first call. A function-local static is initialised once, even when several
    // threads make that first call together.
    static sal_mutex_t m = sal_mutex_create("auth_cb");
    return m;
}

// Common entry check, in this order: trace, valid unit, initialised unit, then a non-empty low
// word of auth_pbmp. An empty low word gives DXP_E_UNAVAIL.
int entry(const char *op, int unit) {
    soc_cm_debug_print(tarn::kDebugApi, "DXP API : %s()..\n", op);
    if (int rv = tarn::unit_check(unit); rv < 0) return rv;
    if (!infos[unit].initialised) return DXP_E_INIT;
    return auth_pbmp.load() & 0xffffffffu ? DXP_E_NONE : DXP_E_UNAVAIL;
}

// Ports that may be authorised: the unit's Ethernet ports ANDed word by word with auth_pbmp. For
// MAC-list operations on a DXP7102 the GE ports are also removed. Those ports therefore refuse
// mac_add, mac_delete, mac_delete_all and sec_mode_set.
soc_pbmp_t eligible_ports(int unit, bool mac_ops) {
    const uint64_t a = auth_pbmp.load();
    const soc_control_t *s = SOC_CONTROL(unit);
    soc_pbmp_t b{{s->e.bitmap.w[0] & static_cast<uint32_t>(a),
                  s->e.bitmap.w[1] & static_cast<uint32_t>(a >> 32)}};
    if (mac_ops && SOC_IS_DXP7102(unit)) {
        b.w[0] &= ~s->ge.bitmap.w[0];
        b.w[1] &= ~s->ge.bitmap.w[1];
    }
    return b;
}

// The range check comes first, so a bad port never reaches SOC_PORT_VALID or the bitmap lookup.
bool eligible(int unit, int port, bool mac_ops = false) {
    return port >= 0 && port < kPorts && SOC_PORT_VALID(unit, port) &&
           soc_pbmp_member(eligible_ports(unit, mac_ops), port);
}

int port_entry(const char *op, int unit, int port, bool mac_ops = false) {
    if (int rv = entry(op, unit); rv < 0) return rv;
    return eligible(unit, port, mac_ops) ? DXP_E_NONE : DXP_E_BADID;
}

bool mac_equal(const uint8_t *a, const uint8_t *b) {
    return std::memcmp(a, b, 6) == 0;
}

}  // namespace

// Linear search comparing all six bytes. Returns 1 when found and 0 otherwise, including for an
// empty list.
int dxp_tarn_auth_maclist_find(auth_mac_node *head, const uint8_t *mac) {
    for (; head != nullptr; head = head->next)
        if (mac_equal(head->mac, mac)) return 1;
    return 0;
}

// Refuses a duplicate with DXP_E_EXISTS, then pushes a new node at the head. When node is non-null
// it receives the new node, so the caller can undo the insert.
int dxp_tarn_auth_maclist_insert(auth_mac_node **head, const uint8_t *mac, auth_mac_node **node) {
    if (dxp_tarn_auth_maclist_find(*head, mac)) return DXP_E_EXISTS;
    auto *n = static_cast<auth_mac_node *>(sal_alloc(sizeof(auth_mac_node), "maclist"));
    if (n == nullptr) return DXP_E_MEMORY;
    std::memcpy(n->mac, mac, 6);
    n->next = *head;
    *head = n;
    if (node != nullptr) *node = n;
    return DXP_E_NONE;
}

// Walks the link pointers, so the head and inner nodes unlink the same way. The unlinked node is
// handed to the caller, which must free it. When the MAC is absent it returns DXP_E_NOT_FOUND and
// leaves node untouched.
int dxp_tarn_auth_maclist_remove(auth_mac_node **head, const uint8_t *mac, auth_mac_node **node) {
    for (auth_mac_node **p = head; *p != nullptr; p = &(*p)->next) {
        if (!mac_equal((*p)->mac, mac)) continue;
        auth_mac_node *n = *p;
        *p = n->next;
        n->next = nullptr;
        *node = n;
        return DXP_E_NONE;
    }
    return DXP_E_NOT_FOUND;
}

// Frees every node and leaves the head null. An already empty list gives DXP_E_EMPTY, which init
// ignores when it resets state.
int dxp_tarn_auth_maclist_flush(auth_mac_node **head) {
    if (*head == nullptr) return DXP_E_EMPTY;
    while (auth_mac_node *n = *head) {
        *head = n->next;
        sal_free(n);
    }
    return DXP_E_NONE;
}

// Reads the authorisable port mask and resets every port's software state. It then puts all
// eligible ports into the uncontrolled state in hardware and registers the link handler once per
// unit. If the low word of the mask is zero, the mask is still stored and DXP_E_UNAVAIL is
// returned, leaving the unit as it was.
int dxp_tarn_auth_init(int unit) {
    soc_cm_debug_print(tarn::kDebugApi, "DXP API : dxp_tarn_auth_init()..\n");
    if (int rv = tarn::unit_check(unit); rv < 0) return rv;
    uint32_t w[2] = {0, 0};
    if (int rv = services(unit)->dev_prop_get(unit, kDevPropAuthPbmp, w); rv < 0) return rv;
    auth_pbmp = static_cast<uint64_t>(w[1]) << 32 | w[0];
    if (w[0] == 0) return DXP_E_UNAVAIL;
    auth_info &info = infos[unit];
    for (auth_port &p : info.port) {
        dxp_tarn_auth_maclist_flush(&p.mac_list);
        p.mode = 0;
        p.mac_count = p.sec_param = 0;
        p.sec_mode = 0;
    }
    // The unit counts as uninitialised while the hardware state changes. A failing security_set
    // therefore leaves every later API call returning DXP_E_INIT.
    info.initialised = 0;
    const soc_pbmp_t ports = eligible_ports(unit, false);
    if (int rv = services(unit)->security_set(unit, ports, DRV_SECURITY_STATE_UNCONTROLLED, 0, 0);
        rv < 0)
        return rv;
    info.initialised = 1;
    for (int port = 0; port < kPorts; port++)
        if (soc_pbmp_member(ports, port)) info.port[port].mode = kModeUncontrolled;
    // registered survives re-init, so a second init does not register the handler twice.
    if (!cbs[unit].registered) {
        if (int rv = dxp_linkscan_register(unit, dxp_tarn_auth_link_handler); rv < 0) return rv;
        cbs[unit].registered = 1;
    }
    return DXP_E_NONE;
}

// Removes the authorised MACs of each port that accepts MAC operations and re-runs init to reset
// the states. It then drops the callback and the link-scan registration.
int dxp_tarn_auth_detach(int unit) {
    if (int rv = entry(__func__, unit); rv < 0) return rv;
    const soc_pbmp_t ports = eligible_ports(unit, true);
    for (int port = 0; port < kPorts; port++)
        if (soc_pbmp_member(ports, port)) dxp_auth_mac_delete_all(unit, port);
    if (int rv = dxp_auth_init(unit); rv < 0) return rv;
    sal_mutex_take(cb_lock(), sal_mutex_FOREVER);
    cbs[unit].fn = nullptr;
    cbs[unit].data = nullptr;
    sal_mutex_give(cb_lock());
    if (cbs[unit].registered) {
        dxp_linkscan_unregister(unit, dxp_tarn_auth_link_handler);
        cbs[unit].registered = 0;
    }
    return DXP_E_NONE;
}

int dxp_tarn_auth_mode_set(int unit, int port, uint32_t modes) {
    soc_cm_debug_print(tarn::kDebugApi, "DXP API : dxp_tarn_auth_mode_set()..port=%d, mode=0x%x\n",
                       port, modes);
    if (int rv = port_entry(__func__, unit, port); rv < 0) return rv;
    uint32_t state;
    // The lowest state bit wins. For example, modes 0x6 (Unauth | Auth) gives the unauthorised
    // state, and 0x10 alone gives DXP_E_PARAM.
    if (modes & kModeUncontrolled)
        state = DRV_SECURITY_STATE_UNCONTROLLED;
    else if (modes & kModeUnauth)
        state = DRV_SECURITY_STATE_UNAUTHORIZED;
    else if (modes & kModeAuth)
        state = DRV_SECURITY_STATE_AUTHORIZED;
    else
        return DXP_E_PARAM;
    // A port under 802.1X control keeps no MAC security mode of its own.
    if (int rv = services(unit)->security_set(unit, tarn::port_bitmap(port), state,
                                              DRV_SECURITY_NONE, 0);
        rv < 0)
        return rv;
    // The whole word is stored, including BlockEgress and LinkKeep, and only after the hardware
    // accepted the state.
    infos[unit].port[port].mode = modes;
    return DXP_E_NONE;
}

int dxp_tarn_auth_mode_get(int unit, int port, uint32_t *modes) {
    if (int rv = port_entry(__func__, unit, port); rv < 0) return rv;
    if (modes == nullptr) return DXP_E_PARAM;
    *modes = infos[unit].port[port].mode;
    soc_cm_debug_print(tarn::kDebugApi,
                       "DXP API : dxp_tarn_auth_mode_get()....port=%d, mode=0x%x\n", port, *modes);
    return DXP_E_NONE;
}

// The link handler reports ports it turns unauthorised to this callback.
int dxp_tarn_auth_unauth_callback(int unit, dxp_auth_cb_t func, void *cookie) {
    if (int rv = entry(__func__, unit); rv < 0) return rv;
    sal_mutex_take(cb_lock(), sal_mutex_FOREVER);
    cbs[unit].fn = func;
    cbs[unit].data = cookie;
    sal_mutex_give(cb_lock());
    return DXP_E_NONE;
}

int dxp_tarn_auth_egress_set(int unit, int port, int enable) {
    if (int rv = port_entry(__func__, unit, port); rv < 0) return rv;
    const uint32_t mode = infos[unit].port[port].mode;
    // Only an unauthorised port with BlockEgress set is touched. For any other mode the call
    // succeeds without changing the port.
    if ((mode & kModeUnauth) == 0 || (mode & kModeBlockEgress) == 0) return DXP_E_NONE;
    return services(unit)->port_set(unit, tarn::port_bitmap(port), PROP_ENABLE_TX, enable != 0);
}

int dxp_tarn_auth_egress_get(int unit, int port, int *enable) {
    if (int rv = port_entry(__func__, unit, port); rv < 0) return rv;
    if (enable == nullptr) return DXP_E_PARAM;
    uint32_t v = 0;
    if (int rv = services(unit)->port_get(unit, port, PROP_ENABLE_TX, &v); rv < 0) return rv;
    *enable = static_cast<int>(v);
    return DXP_E_NONE;
}

int dxp_tarn_auth_mac_add(int unit, int port, const dxp_mac_t mac) {
    if (int rv = port_entry(__func__, unit, port, true); rv < 0) return rv;
    // A station's source address is a unicast one and never zero; the EAPOL
    // group address is one of the group addresses.
    static constexpr uint8_t kZero[6] = {};
    if (mac == nullptr || mac_equal(mac, kZero) || (mac[0] & 1) != 0) return DXP_E_PARAM;
    // The device's per-port limit of secure MACs; a limit of 0 gives DXP_E_UNAVAIL.
    uint32_t max = 0;
    if (int rv = services(unit)->dev_prop_get(unit, kDevPropSecMacs, &max); rv < 0) return rv;
    if (max == 0) return DXP_E_UNAVAIL;
    auth_port &p = infos[unit].port[port];
    // With max 4 and four MACs already held, a fifth gives DXP_E_FULL before any list or chip
    // change.
    if (static_cast<uint32_t>(p.mac_count) >= max) return DXP_E_FULL;
    // The list takes the MAC first so that the chip never holds one the
    // list lacks.
    auth_mac_node *node = nullptr;
    if (int rv = dxp_tarn_auth_maclist_insert(&p.mac_list, mac, &node); rv < 0) return rv;
    uint8_t m[6];
    std::memcpy(m, mac, 6);
    // On a chip failure the node just inserted is unlinked and freed, so the list and the count
    // are as they were before.
    if (int rv = services(unit)->mac_set(unit, tarn::port_bitmap(port), kMacAdd, m, 0); rv < 0) {
        dxp_tarn_auth_maclist_remove(&p.mac_list, mac, &node);
        sal_free(node);
        return rv;
    }
    p.mac_count++;
    return DXP_E_NONE;
}

// Deletes from the chip first, then from the list. A MAC the list lacks returns DXP_E_NOT_FOUND
// after the chip call and leaves mac_count unchanged.
int dxp_tarn_auth_mac_delete(int unit, int port, const dxp_mac_t mac) {
    if (int rv = port_entry(__func__, unit, port, true); rv < 0) return rv;
    if (mac == nullptr) return DXP_E_PARAM;
    uint8_t m[6];
    std::memcpy(m, mac, 6);
    if (int rv = services(unit)->mac_set(unit, tarn::port_bitmap(port), kMacDelete, m, 0); rv < 0)
        return rv;
    auth_port &p = infos[unit].port[port];
    auth_mac_node *node = nullptr;
    if (int rv = dxp_tarn_auth_maclist_remove(&p.mac_list, mac, &node); rv < 0) return rv;
    sal_free(node);
    p.mac_count--;
    return DXP_E_NONE;
}

// The list is flushed and the count zeroed only after the chip accepted the delete-all. An empty
// list still returns DXP_E_EMPTY from the flush, with the chip call already done.
int dxp_tarn_auth_mac_delete_all(int unit, int port) {
    if (int rv = port_entry(__func__, unit, port, true); rv < 0) return rv;
    if (int rv = services(unit)->mac_set(unit, tarn::port_bitmap(port), kMacDeleteAll, nullptr, 0);
        rv < 0)
        return rv;
    auth_port &p = infos[unit].port[port];
    const int rv = dxp_tarn_auth_maclist_flush(&p.mac_list);
    p.mac_count = 0;
    return rv;
}

int dxp_tarn_auth_sec_mode_set(int unit, int port, uint32_t mode, int param) {
    if (int rv = port_entry(__func__, unit, port, true); rv < 0) return rv;
    // Holds the unit's API lock until return, so the reservation check and port_set are not
    // interleaved with other API calls on this unit.
    DxpUnitLock api(unit);  // called directly, not through a stub
    // A port held by the reservation module is refused with DXP_E_BUSY, and the refusal is
    // recorded there.
    if (port_reserve_refuses(unit, port)) {
        port_reserve_note_refusal(unit, port);
        return DXP_E_BUSY;
    }
    uint32_t prop;
    switch (mode) {
        case DXP_AUTH_SEC_NONE:
            prop = PROP_SEC_MODE_NONE;
            break;
        case DXP_AUTH_SEC_STATIC_ACCEPT:
            prop = PROP_SEC_MODE_STATIC_ACCEPT;
            break;
        case DXP_AUTH_SEC_STATIC_REJECT:
            prop = PROP_SEC_MODE_STATIC_REJECT;
            break;
        case DXP_AUTH_SEC_SA_NUM:
            // Only the dynamic SA-count mode checks param, which must be below 4096.
            if (param >= 4096) return DXP_E_PARAM;
            prop = PROP_SEC_MODE_DYNAMIC_SA_NUM;
            break;
        case DXP_AUTH_SEC_SA_MATCH:
            prop = PROP_SEC_MODE_DYNAMIC_SA_MATCH;
            break;
        default:
            return DXP_E_PARAM;
    }
    if (int rv = services(unit)->port_set(unit, tarn::port_bitmap(port), prop,
                                          static_cast<uint32_t>(param));
        rv < 0)
        return rv;
    infos[unit].port[port].sec_param = param;
    infos[unit].port[port].sec_mode = mode;
    return DXP_E_NONE;
}

// Link-scan handler. On link down it demotes an authorised port to unauthorised unless LinkKeep is
// set, then passes the event to the registered callback. Ports in uncontrolled mode, and ports no
// longer in the unit's Ethernet set, are ignored.
void dxp_tarn_auth_link_handler(int unit, int port, dxp_port_info *info) {
    if (!SOC_UNIT_VALID(unit) || port < 0 || port >= kPorts || info == nullptr) return;
    // Link scan calls its handlers without the API lock that guards the modes
    // (and the unit's port sets, which a re-init changes).
    uint32_t mode = 0;
    {
        DxpUnitLock api(unit);
        if (!soc_pbmp_member(SOC_CONTROL(unit)->e.bitmap, port)) return;
        mode = infos[unit].port[port].mode;
    }
    if (mode & kModeUncontrolled) return;
    // dxp_auth_mode_set stores kModeUnauth alone, so this demotion also clears BlockEgress and
    // LinkKeep.
    if (info->linkstatus == 0 && (mode & kModeAuth) && !(mode & kModeLinkKeep))
        dxp_auth_mode_set(unit, port, kModeUnauth);
    // fn and data are copied together under cb_lock, and the callback runs only after the lock is
    // released.
    sal_mutex_take(cb_lock(), sal_mutex_FOREVER);
    const dxp_auth_cb_t fn = cbs[unit].fn;
    void *data = cbs[unit].data;
    sal_mutex_give(cb_lock());
    // The callback gets the cookie first, then unit, port and the reason code.
    if (fn != nullptr) fn(data, unit, port, kLinkDownReason);
}
