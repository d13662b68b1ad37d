// Management interfaces: the interface table, static set-up, the DHCP client
// thread and the "et0config"/"et1config" settings items.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "app_host.h"
#include "dhcp_client.h"
#include "log_gate.h"
#include "logger.h"
#include "net_util.h"
#include "sal_lock.h"
#include "sal_netif.h"
#include "serialize.h"

// Set by net_util_init.
sal_mutex_t net_util_userinfo = nullptr;

namespace {

// Once its thread runs, the thread owns it and frees it; the interface only drops its pointer when
// it stops.
struct DhcpClient {
    char ifname[8];
    sal_sem_t wake;
    bool stop;  // guarded by table_lock()
};

struct Interface {
    net_if_info info;
    DhcpClient *client;  // running DHCP client, or null
};

// Two fixed entries, each down with empty addresses until started.
Interface interfaces[] = {{{"eth0", NET_IF_DOWN, "", "", ""}, nullptr},
                          {{"eth1", NET_IF_DOWN, "", "", ""}, nullptr}};

// When set, leases come from this function instead of a DHCP exchange on the host interface.
std::atomic<net_dhcp_server_fn> dhcp_server{nullptr};

// Never held while logging: the syslog logger reads the table.
sal_mutex_t table_lock() {
    // Created on first call; net_util_init calls it so that creation happens at start-up.
    static sal_mutex_t lock = sal_mutex_create("net_util");
    return lock;
}

Interface *find(const char *name) {
    if (name == nullptr) return nullptr;
    for (Interface &itf : interfaces) {
        if (std::strcmp(itf.info.name, name) == 0) return &itf;
    }
    return nullptr;
}

// Normalised dotted text of an address; false when it does not parse. An
// empty or null text is "0.0.0.0" where allow_empty says so.
bool address_text(const char *text, bool allow_empty, char (&out)[NET_IF_ADDR_SIZE]) {
    uint8_t a[4] = {0, 0, 0, 0};
    bool empty = text == nullptr || *text == '\0';
    if (empty ? !allow_empty : net_util_ip_parse(text, a) != 0) return false;
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return true;
}

struct Addresses {
    char ip[NET_IF_ADDR_SIZE];
    char mask[NET_IF_ADDR_SIZE];
    char gw[NET_IF_ADDR_SIZE];
};

bool addresses_parse(const char *ip, const char *mask, const char *gw, Addresses &out) {
    // IP and mask must parse and the gateway may be empty; the first failure stops the check.
    return address_text(ip, false, out.ip) && address_text(mask, false, out.mask) &&
           address_text(gw, true, out.gw);
}

void set_addresses(net_if_info &info, int mode, const Addresses &a) {
    info.mode = mode;
    std::memcpy(info.ip, a.ip, sizeof info.ip);
    std::memcpy(info.mask, a.mask, sizeof info.mask);
    std::memcpy(info.gw, a.gw, sizeof info.gw);
}

// Caller holds table_lock(). The client thread frees itself once it sees stop.
void stop_locked(Interface &itf) {
    if (itf.client != nullptr) {
        itf.client->stop = true;
        sal_sem_give(itf.client->wake);
        itf.client = nullptr;
    }
    set_addresses(itf.info, NET_IF_DOWN, Addresses{});
}

constexpr int kDhcpExchangeMs = 4000;
constexpr uint32_t kRenewMaxSecs = 1800;

// The Linux interface follows the table: the address of a static set-up or
// a lease, none when stopped.
void host_addresses(const char *ifname, const Addresses *a) {
    char host[16];
    // An interface with no host name is left alone. A null set-up, or an IP or mask that does not
    // parse, clears the host address. A gateway that does not parse stays 0.0.0.0.
    if (!sal_netif_host_name(ifname, host, sizeof host)) return;
    uint8_t ip[4], mask[4], gw[4] = {0, 0, 0, 0};
    if (a == nullptr || net_util_ip_parse(a->ip, ip) != 0 ||
        net_util_ip_parse(a->mask, mask) != 0) {
        sal_netif_addr_clear(host);
        return;
    }
    net_util_ip_parse(a->gw, gw);
    // A DHCP server's lease decides how often this runs: gated.
    static log_gate set_failed_log{.burst = 3};
    if (sal_netif_addr_set(host, ip, mask, gw) != 0)
        log_gate_printf(&set_failed_log, log_cause(), LOG_LEVEL_WARNING, LOG_MOD_NETWORK,
                        "%s: %s could not be set on %s", ifname, a->ip, host);
}

// A lease from the test's source, else from the servers on the interface's
// Linux interface; false when none came or it is malformed.
bool request_lease(const char *ifname, Addresses &out, uint32_t *lease_secs) {
    net_dhcp_server_fn server = dhcp_server.load();
    net_dhcp_lease lease{};
    char host[16];
    uint8_t mac[6];
    if (server != nullptr) {
        if (server(ifname, &lease) != 0) return false;
    } else if (!sal_netif_host_name(ifname, host, sizeof host) ||
               sal_netif_mac_get(host, mac) != 0 ||
               dhcp_exchange(host, mac, &lease, kDhcpExchangeMs) != 0) {
        return false;
    }
    // Ends each text in the lease before parsing, whatever the source wrote into it.
    lease.ip[sizeof lease.ip - 1] = lease.mask[sizeof lease.mask - 1] =
        lease.gw[sizeof lease.gw - 1] = '\0';
    *lease_secs = lease.lease_secs;
    return addresses_parse(lease.ip, lease.mask, lease.gw, out);
}

void dhcp_client_main(void *arg) {
    auto *client = static_cast<DhcpClient *>(arg);
    bool leased = false;
    bool reported_silence = false;
    uint32_t lease_secs = 0;
    for (;;) {
        bool stopping;
        Addresses lease{};
        // A lease with lease_secs 0 is kept without renewal: the thread then only waits, forever,
        // to see stop.
        bool renewing = leased && lease_secs != 0;
        if (!leased || renewing) {
            bool got = request_lease(client->ifname, lease, &lease_secs);
            // A failed renewal keeps the address and tries again later.
            if (renewing && !got) lease_secs = NET_DHCP_RETRY_USECS / 1000000 * 2;
            {
                SalLock hold(table_lock());
                // Stop is read under the lock. The table takes the lease only while not stopping,
                // so a stopped interface stays down.
                stopping = client->stop;
                Interface *itf = find(client->ifname);
                if (!stopping && got && itf != nullptr) {
                    set_addresses(itf->info, NET_IF_DHCP_BOUND, lease);
                    leased = true;
                }
            }
            if (stopping) break;
            // The host is set outside the table lock, since table_lock must not be held while
            // logging.
            if (got) host_addresses(client->ifname, &lease);
            if (got && !renewing) {
                sal_printf("DHCP: %s leased address %s, mask %s, gateway %s\n", client->ifname,
                           lease.ip, lease.mask, lease.gw);
                logger_printf(LOG_LEVEL_INFO, LOG_MOD_DHCP, "%s leased address %s/%s gateway %s",
                              client->ifname, lease.ip, lease.mask, lease.gw);
            } else if (!reported_silence) {
                // Given at most once in a thread's life, so a silent network does not repeat it on
                // each retry.
                logger_printf(LOG_LEVEL_WARNING, LOG_MOD_DHCP,
                              "No DHCP server answered for %s; trying again", client->ifname);
                reported_silence = true;
            }
        }
        int wait = leased ? sal_sem_FOREVER : NET_DHCP_RETRY_USECS;
        if (leased && lease_secs != 0) {
            // Renews at half the lease, at most 1800 s: 7200 s gives 1800 s, 600 s gives 300 s,
            // and 1 s gives 0, which becomes 1 s. The largest wait is 1.8e9 µs, which still fits
            // an int.
            uint32_t half = lease_secs / 2 < kRenewMaxSecs ? lease_secs / 2 : kRenewMaxSecs;
            wait = static_cast<int>((half ? half : 1) * 1000000u);
        }
        // stop_locked's give ends the wait early.
        sal_sem_take(client->wake, wait);
        {
            SalLock hold(table_lock());
            stopping = client->stop;
        }
        if (stopping) break;
    }
    // The thread frees its own client once it has seen stop.
    sal_sem_destroy(client->wake);
    sal_free(client);
}

int start_dhcp_locked(Interface &itf) {
    auto *client = static_cast<DhcpClient *>(sal_alloc(sizeof(DhcpClient), "dhcp client"));
    if (client == nullptr) return -1;
    std::snprintf(client->ifname, sizeof client->ifname, "%s", itf.info.name);
    client->wake = sal_sem_create("dhcp client", sal_sem_BINARY, 0);
    client->stop = false;
    // On any failure the semaphore and block are freed and the interface stays as stop_locked left
    // it.
    if (client->wake == nullptr ||
        sal_thread_create("dhcp client", 16384, 50, dhcp_client_main, client) == SAL_THREAD_ERROR) {
        if (client->wake) sal_sem_destroy(client->wake);
        sal_free(client);
        return -1;
    }
    itf.client = client;
    // Waits with no addresses until the thread's first lease.
    set_addresses(itf.info, NET_IF_DHCP_WAIT, Addresses{});
    return 0;
}

}  // namespace

net_dhcp_server_fn net_util_host_dhcp_server_set(net_dhcp_server_fn fn) {
    // Returns the previous function, so the caller can put it back.
    return dhcp_server.exchange(fn);
}

int net_util_init(void) {
    static sal_mutex_t userinfo = sal_mutex_create("net_util_userinfo");
    net_util_userinfo = userinfo;
    // -1 when either mutex could not be made.
    return userinfo && table_lock() ? 0 : -1;
}

int net_util_if_info_get(const char *name, net_if_info *rec, int flag) {
    (void)flag;
    SalLock hold(table_lock());
    Interface *itf = find(name);
    if (itf == nullptr) return -1;
    // Copied under the lock; the result is the mode, or -1 for an unknown name.
    if (rec != nullptr) *rec = itf->info;
    return itf->info.mode;
}

int net_util_if_stop(const char *name) {
    {
        SalLock hold(table_lock());
        Interface *itf = find(name);
        if (itf == nullptr) return -1;
        stop_locked(*itf);
    }
    // Host and log come after the lock is released, since logging must not run with table_lock
    // held.
    host_addresses(name, nullptr);
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_NETWORK, "Interface %s stopped", name);
    return 0;
}

int net_util_if_start(const char *name, int mode, const char *ip, const char *mask,
                      const char *gw) {
    Addresses a{};
    // A static set-up is validated before the lock, so bad addresses leave the interface
    // untouched.
    if (mode == NET_IF_MODE_STATIC && !addresses_parse(ip, mask, gw, a)) return -1;
    if (mode != NET_IF_MODE_STATIC && mode != NET_IF_MODE_DHCP) return -1;
    {
        SalLock hold(table_lock());
        Interface *itf = find(name);
        if (itf == nullptr) return -1;
        // Always stops first, so a start replaces whatever ran. A DHCP start that fails leaves the
        // interface down.
        stop_locked(*itf);
        if (mode == NET_IF_MODE_STATIC) {
            set_addresses(itf->info, NET_IF_STATIC, a);
        } else if (start_dhcp_locked(*itf) != 0) {
            return -1;
        }
    }
    // A DHCP start clears the host address until a lease comes.
    host_addresses(name, mode == NET_IF_MODE_STATIC ? &a : nullptr);
    if (mode == NET_IF_MODE_STATIC) {
        logger_printf(LOG_LEVEL_INFO, LOG_MOD_NETWORK, "Interface %s: address %s/%s gateway %s",
                      name, a.ip, a.mask, a.gw);
    } else {
        logger_printf(LOG_LEVEL_INFO, LOG_MOD_NETWORK, "Interface %s: DHCP client started", name);
    }
    return 0;
}

// ---- "et0config" and "et1config" settings items: {u32 set-up (0 static,
// 1 DHCP, 2 down), IP address, mask and gateway as 16-byte texts}.
namespace {

constexpr uint32_t kIfConfigVersion = 0x88740001;
constexpr uint32_t kSetupStatic = 0, kSetupDhcp = 1, kSetupDown = 2;
// Set-up word plus three address texts: 52 bytes with the 16-byte texts the layout above gives.
constexpr int kIfConfigBytes = 4 + 3 * NET_IF_ADDR_SIZE;

int if_config_save(const char *name, settings_medium *m) {
    net_if_info info{};
    int state = net_util_if_info_get(name, &info, 0);
    // An unknown name gives -1 and saves as down, with the zeroed empty texts.
    uint32_t setup = state == NET_IF_STATIC                                    ? kSetupStatic
                     : state == NET_IF_DHCP_WAIT || state == NET_IF_DHCP_BOUND ? kSetupDhcp
                                                                               : kSetupDown;
    if (medium_write_u32(m, setup) || medium_write_bytes(m, info.ip, sizeof info.ip) ||
        medium_write_bytes(m, info.mask, sizeof info.mask) ||
        medium_write_bytes(m, info.gw, sizeof info.gw))
        return -1;
    return kIfConfigBytes;
}

int if_config_load(const char *name, settings_medium *m) {
    uint32_t setup = 0;
    Addresses a{};
    if (medium_read_u32(m, &setup) || medium_read_bytes(m, a.ip, sizeof a.ip) ||
        medium_read_bytes(m, a.mask, sizeof a.mask) || medium_read_bytes(m, a.gw, sizeof a.gw))
        return -1;
    // Ends each text before use, so a stored record without a NUL cannot run past its field.
    a.ip[sizeof a.ip - 1] = a.mask[sizeof a.mask - 1] = a.gw[sizeof a.gw - 1] = '\0';
    if (setup == kSetupDown) return net_util_if_stop(name) == 0 ? kIfConfigBytes : -1;
    if (setup != kSetupStatic && setup != kSetupDhcp) return -1;
    // For DHCP the addresses are passed on but net_util_if_start does not parse them.
    int mode = setup == kSetupStatic ? NET_IF_MODE_STATIC : NET_IF_MODE_DHCP;
    return net_util_if_start(name, mode, a.ip, a.mask, a.gw) == 0 ? kIfConfigBytes : -1;
}

// The load's refusal of a record, named: a set-up it does not know, or a
// static address that does not parse.
int if_config_check(const char *name, settings_medium *m) {
    uint32_t setup = 0;
    Addresses a{};
    // 1 accepts and 0 refuses. It reads the same fields as the load after checking the record's
    // size, and refuses what the load would refuse.
    if (!settings_check_record_size(m, kIfConfigVersion, kIfConfigBytes) ||
        medium_read_u32(m, &setup) || medium_read_bytes(m, a.ip, sizeof a.ip) ||
        medium_read_bytes(m, a.mask, sizeof a.mask) || medium_read_bytes(m, a.gw, sizeof a.gw))
        return 0;
    a.ip[sizeof a.ip - 1] = a.mask[sizeof a.mask - 1] = a.gw[sizeof a.gw - 1] = '\0';
    if (setup != kSetupStatic && setup != kSetupDhcp && setup != kSetupDown) {
        settings_check_refuse("Interface %s: set-up %u is not 0 (static), 1 (DHCP) or 2 (down)",
                              name, setup);
        return 0;
    }
    if (setup != kSetupStatic) return 1;
    const struct {
        const char *field, *text;
        bool allow_empty;
    } fields[] = {{"IP address", a.ip, false}, {"netmask", a.mask, false}, {"gateway", a.gw, true}};
    for (const auto &f : fields) {
        char normal[NET_IF_ADDR_SIZE];
        if (address_text(f.text, f.allow_empty, normal)) continue;
        // A text with unprintable bytes is named as empty in the refusal.
        const bool printable = std::all_of(f.text, f.text + std::strlen(f.text),
                                           [](char c) { return c >= 0x20 && c < 0x7f; });
        settings_check_refuse("Interface %s: %s \"%s\" is not an address", name, f.field,
                              printable ? f.text : "");
        return 0;
    }
    return 1;
}

int if_config_item(const char *name, int op, settings_medium *m) {
    switch (op) {
        case SETTINGS_OP_LOAD:
            return if_config_load(name, m);
        case SETTINGS_OP_SAVE:
            return if_config_save(name, m);
        case SETTINGS_OP_VERSION:
            return static_cast<int>(kIfConfigVersion);
        case SETTINGS_OP_CHECK:
            return if_config_check(name, m);
        default:
            // An op it does not know gives -1.
            return -1;
    }
}

}  // namespace

int settings_item_et0config(int op, settings_medium *m) {
    return if_config_item("eth0", op, m);
}

int settings_item_et1config(int op, settings_medium *m) {
    return if_config_item("eth1", op, m);
}
