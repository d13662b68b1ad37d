// Trunk manager: group bitmaps, the port-to-group map and change delivery.
#include "trunkmgr.h"

#include <cstdint>

#include "dxpx.h"
#include "logger.h"
#include "sal.h"
#include "sal_lock.h"

namespace {

// Bounds the groups array; valid_id also caps ids by board_num_trunks, so only ids below both
// limits are accepted.
constexpr int kMaxTrunks = 8;

// The groups, the port map and the counts are guarded by "TRUNKMGR"
// (trunkmgr_lock()); the handler list by "TRUNKMGR CB", which is held while
// a change is delivered on the deferred-call thread.
upbmp_t groups[kMaxTrunks];  // configured when byte_count != 0
int *port_map = nullptr;     // word n-1: trunk of user port n, or -1
// Number of groups with byte_count != 0: raised on create, lowered on delete.
int configured = 0;
// User ports in no group: board_num_uports after init, minus each port mapped, plus each port
// freed.
int free_ports = 0;
sal_mutex_t lock = nullptr;     // "TRUNKMGR"
sal_mutex_t cb_lock = nullptr;  // "TRUNKMGR CB"

// Nodes are appended at the tail, so handlers run in the order they were registered.
struct HandlerNode {
    HandlerNode *next;
    trunkmgr_handler_t handler;
};
HandlerNode *handlers = nullptr;

bool valid_id(int tid) {
    return tid >= 0 && tid < board_num_trunks && tid < kMaxTrunks;
}

// Clears port_map for each member of group tid and counts it back as free; the group's bitmap is
// left as it is. Callers hold lock.
void free_members(int tid) {
    for (int n = 1; n <= board_num_uports; n++) {
        if (upbmp_test(&groups[tid], n)) {
            port_map[n - 1] = -1;
            free_ports++;
        }
    }
}

void change_free(trunk_change *c) {
    upbmp_free(&c->a);
    upbmp_free(&c->b);
    sal_free(c);
}

// Runs on the deferred-call thread. cb_lock is held across the whole walk, so register and
// unregister wait until delivery ends. The record is freed afterwards, so a handler must not keep
// it.
void change_deliver(void *, void *record, void *, void *, void *) {
    auto *c = static_cast<trunk_change *>(record);
    {
        SalLock hold(cb_lock);
        for (HandlerNode *h = handlers; h != nullptr; h = h->next)
            h->handler(c);
    }
    change_free(c);
}

}  // namespace

sal_mutex_t trunkmgr_lock(void) {
    // Created once, on the first call, so every caller gets the same mutex, including callers that
    // run before trunkmgr_init.
    static sal_mutex_t m = sal_mutex_create("TRUNKMGR");
    return m;
}

int trunkmgr_init(void) {
    if (lock == nullptr) lock = trunkmgr_lock();
    if (lock == nullptr)
        logger_puts(LOG_LEVEL_ERROR, LOG_MOD_TRUNKING, "Manager Mutex create failed!");
    if (cb_lock == nullptr) cb_lock = sal_mutex_create("TRUNKMGR CB");
    if (cb_lock == nullptr)
        logger_puts(LOG_LEVEL_ERROR, LOG_MOD_TRUNKING, "Manager Mutex create failed!");
    // A repeated init drops every group without queueing any change record.
    for (upbmp_t &g : groups) {
        upbmp_free(&g);
        g = {};
    }
    sal_free(port_map);
    port_map = static_cast<int *>(
        sal_alloc(sizeof(int) * static_cast<size_t>(board_num_uports + 1), "TRUNK_MGR"));
    if (port_map == nullptr) return SOC_E_MEMORY;
    for (int n = 0; n <= board_num_uports; n++)
        port_map[n] = -1;
    configured = 0;
    free_ports = board_num_uports;
    return SOC_E_NONE;
}

// Applies a new member set to group tid and queues a change record. An empty set deletes a
// configured group, an equal set changes nothing, and any other set creates or modifies. Example:
// the group holds ports 2 and 3 and members are {3,4}, giving MODIFY. free_members frees 2 and 3
// (free_ports +2), then 3 and 4 are mapped (free_ports −2). c->b gets the old {2,3} and c->a the
// new {3,4}.
int trunkmgr_trunk_set(int tid, const upbmp_t *members) {
    if (!valid_id(tid)) return SOC_E_BADID;
    SalLock hold(lock);
    upbmp_t &g = groups[tid];
    const bool was = g.byte_count != 0;
    uint32_t type = 0;
    if (upbmp_is_empty(members)) {
        if (!was) return SOC_E_NONE;
        free_members(tid);
        configured--;
        type = TRUNK_CHANGE_DELETE;
    } else if (was) {
        // An unchanged set returns before any record is made, so handlers hear nothing.
        if (upbmp_equal(members, &g)) return SOC_E_NONE;
        free_members(tid);
        type = TRUNK_CHANGE_MODIFY;
    } else {
        int rv = upbmp_alloc(&g, board_num_uports);
        if (rv != SOC_E_NONE) return rv;
        configured++;
        type = TRUNK_CHANGE_CREATE;
    }
    auto *c = static_cast<trunk_change *>(sal_alloc(sizeof(trunk_change), "trunkmgr cb"));
    int rv = c == nullptr ? SOC_E_MEMORY : upbmp_alloc(&c->a, board_num_uports);
    if (rv == SOC_E_NONE && type == TRUNK_CHANGE_MODIFY) rv = upbmp_alloc(&c->b, board_num_uports);
    if (rv != SOC_E_NONE) {
        if (c != nullptr) change_free(c);
        // The group keeps what it holds so far; members follow the caller.
        if (type == TRUNK_CHANGE_DELETE) {
            upbmp_free(&g);
            g = {};
        }
        return rv;
    }
    c->type = type;
    c->trunk_id = static_cast<uint32_t>(tid);
    // DELETE carries the former members in c->a; CREATE and MODIFY carry the new members in c->a.
    if (type == TRUNK_CHANGE_DELETE) {
        upbmp_copy(&c->a, &g);
        upbmp_free(&g);
        g = {};
    } else {
        if (type == TRUNK_CHANGE_MODIFY) upbmp_copy(&c->b, &g);
        upbmp_copy(&c->a, members);
        upbmp_copy(&g, members);
        for (int n = 1; n <= board_num_uports; n++) {
            if (upbmp_test(&g, n)) {
                port_map[n - 1] = tid;
                free_ports--;
            }
        }
    }
    // Delivery is deferred until after this call returns and lock is released. If queueing fails,
    // the record is freed and no handler is told, but the group, map and counts are already
    // updated.
    if (sal_dpc(change_deliver, nullptr, c, nullptr, nullptr, nullptr) != 0) change_free(c);
    return SOC_E_NONE;
}

int trunkmgr_trunk_delete(int tid) {
    // Passes a zeroed bitmap as the member set, so a delete takes trunk_set's path and queues its
    // change record.
    upbmp_t none{};
    return trunkmgr_trunk_set(tid, &none);
}

int trunkmgr_trunk_delete_all(void) {
    int rv = SOC_E_NONE;
    // Tries every id even after a failure and returns the last error seen.
    for (int tid = 0; tid < board_num_trunks; tid++) {
        int r = trunkmgr_trunk_delete(tid);
        if (r != SOC_E_NONE) rv = r;
    }
    return rv;
}

int trunkmgr_trunk_get(int tid, upbmp_t *members) {
    if (!valid_id(tid)) return SOC_E_BADID;
    SalLock hold(lock);
    // An unconfigured id returns before members is allocated; on success the caller owns members
    // and frees it.
    if (groups[tid].byte_count == 0) return SOC_E_NOT_FOUND;
    int rv = upbmp_alloc(members, board_num_uports);
    if (rv == SOC_E_NONE) upbmp_copy(members, &groups[tid]);
    return rv;
}

int trunkmgr_port_trunk_get(int uport) {
    // Answers -1 before init, or for a port out of range, without taking the lock.
    if (port_map == nullptr || uport < 1 || uport > board_num_uports) return -1;
    SalLock hold(lock);
    return port_map[uport - 1];
}

int trunkmgr_port_in_trunk(int tid, int uport) {
    int t = trunkmgr_port_trunk_get(uport);
    return t >= 0 && t == tid ? 1 : 0;
}

// Gives the id of the nth configured group, counting from 0. Example: if groups 1 and 4 are
// configured, n=1 gives 4 and n=2 gives -1.
int trunkmgr_trunk_id_by_index(int n) {
    SalLock hold(lock);
    for (int tid = 0; tid < board_num_trunks && tid < kMaxTrunks; tid++) {
        if (groups[tid].byte_count != 0 && n-- == 0) return tid;
    }
    return -1;
}

// Gives the nth user port that is in any group, in port order.
int trunkmgr_trunk_port_by_index(int n) {
    SalLock hold(lock);
    for (int u = 1; u <= board_num_uports; u++) {
        if (port_map[u - 1] >= 0 && n-- == 0) return u;
    }
    return -1;
}

int trunkmgr_configured_count(void) {
    SalLock hold(lock);
    return configured;
}

int trunkmgr_free_port_count(void) {
    SalLock hold(lock);
    return free_ports;
}

int trunkmgr_handler_register(trunkmgr_handler_t handler) {
    SalLock hold(cb_lock);
    HandlerNode **tail = &handlers;
    for (; *tail != nullptr; tail = &(*tail)->next) {
        // A handler that is already listed is not added twice and still reports success.
        if ((*tail)->handler == handler) return SOC_E_NONE;
    }
    auto *node = static_cast<HandlerNode *>(sal_alloc(sizeof(HandlerNode), "trunkmgr_handler"));
    if (node == nullptr) return SOC_E_MEMORY;
    node->handler = handler;
    *tail = node;
    return SOC_E_NONE;
}

int trunkmgr_handler_unregister(trunkmgr_handler_t handler) {
    SalLock hold(cb_lock);
    for (HandlerNode **p = &handlers; *p != nullptr; p = &(*p)->next) {
        if ((*p)->handler == handler) {
            HandlerNode *gone = *p;
            *p = gone->next;
            sal_free(gone);
            break;
        }
    }
    // Unregistering a handler that was never registered also reports success.
    return SOC_E_NONE;
}

bool trunkmgr_group_takes(int tid, int uport) {
    // Applies when the board splits trunk ids: the first board_trunk_fe_groups ids take only ports
    // with the FE flag, the rest only ports with the GE flag. With 2 and 8 trunks, ids 0–1 need FE
    // and ids 2–7 need GE. A value of 0, or one at least board_num_trunks, lets any port in.
    if (board_trunk_fe_groups <= 0 || board_trunk_fe_groups >= board_num_trunks) return true;
    const uint32_t wanted = tid < board_trunk_fe_groups ? DXPX_PORT_F_FE : DXPX_PORT_F_GE;
    int lport = 0;
    dxpx_lport_t entry{};
    return ulpm_to_lport(uport, &lport) == 0 && dxpx_lport_get(lport, &entry) == 0 &&
           (entry.flags & wanted) != 0;
}
