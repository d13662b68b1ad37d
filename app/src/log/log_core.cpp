// Log core: level and module names, the logger registry, line formatting and
// routing, and the "loggers" settings item.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "log_gate.h"
#include "log_internal.h"
#include "net_util.h"
#include "sal_lock.h"
#include "serialize.h"

namespace log_internal {

// Created on first call and shared by the registry, the syslog slots and the gates. C++ makes the
// initialisation of a function-local static run once even when threads race for it.
sal_mutex_t core_lock() {
    static sal_mutex_t lock = sal_mutex_create("logger");
    return lock;
}

// Returns -1 and changes nothing for a null logger, so callers may pass a registry entry that was
// never created.
int mask_set(uint32_t mask, logger *l) {
    if (l == nullptr) return -1;
    static_cast<LoggerBase *>(l)->mask.store(mask);
    return 0;
}

// A null logger reads as mask 0, which keeps no level.
uint32_t mask_get(logger *l) {
    return l ? static_cast<LoggerBase *>(l)->mask.load() : 0;
}

int no_records_clear(logger *) {
    return 0;
}

// The record reader for a logger that keeps nothing: it reports no records, with first sequence 0.
int no_records_count(uint32_t *first_seq, logger *) {
    if (first_seq) *first_seq = 0;
    return 0;
}

int no_records_read(logger_record *, char *, int, logger *) {
    return 0;
}

}  // namespace log_internal

using namespace log_internal;

namespace {

// Indexed by level number. LOG_LEVEL_COUNT entries, so index 0 is ERROR and index 7 is LOCAL4.
const char *const kLevelNames[LOG_LEVEL_COUNT] = {"ERROR",  "WARNING", "INFO",   "DEBUG",
                                                  "LOCAL1", "LOCAL2",  "LOCAL3", "LOCAL4"};

// Modules 0-32 are the SDK layers'.
const char *const kAppModuleNames[LOG_MODULE_COUNT - LOG_MOD_GENERAL] = {
    "GENERAL",  "SYSTEM", "CONSOLE",  "TELNET",    "TIMER", "NETWORK", "PERSISTENCE",
    "LOGGER",   "WEB",    "HTTPD",    "DHCP",      "SNMPD", "RMON",    "CABLEDIAG",
    "VLAN",     "PORT",   "L2",       "MIRROR",    "RATE",  "QOS",     "AGING",
    "TRUNKING", "DOS",    "AUTOVOIP", "DYNAMICARP"};

// The fixed loggers. Any pointer may stay null if its create call failed. `initialised` is set
// once, so a later logger_init keeps the same loggers.
struct Registry {
    logger *ram = nullptr;
    logger *flash = nullptr;
    logger *console = nullptr;
    bool initialised = false;
};
Registry registry;  // guarded by core_lock()

// Set while this thread is inside the log core: a logger that logs is ignored.
thread_local bool in_log = false;

// Makes one record one line. Trailing CR and LF are cut, then every other control byte and DEL
// becomes a space. For example, "a\tb\r\n" becomes "a b". Bytes from 0x80 up are kept, so UTF-8
// survives.
void sanitise(char *text) {
    size_t len = std::strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r'))
        text[--len] = '\0';
    for (size_t i = 0; i < len; i++) {
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f) text[i] = ' ';
    }
}

// A logger takes a line only if its mask has the level's bit. INFO (2) tests 0x4.
void dispatch(logger *l, const logger_record &rec, const char *text) {
    if (l != nullptr && (l->ops->level_mask_get(l) & (1u << rec.level)) != 0) {
        l->ops->write(&rec, text, l);
    }
}

}  // namespace

const char *logger_level_name(int level) {
    return level >= 0 && level < LOG_LEVEL_COUNT ? kLevelNames[level] : "UNKNOWN";
}

// Every module number below LOG_MOD_GENERAL reads as "SDK". Names are kept only from
// LOG_MOD_GENERAL up.
const char *logger_module_name(int module) {
    if (module < 0 || module >= LOG_MODULE_COUNT) return "UNKNOWN";
    return module < LOG_MOD_GENERAL ? "SDK" : kAppModuleNames[module - LOG_MOD_GENERAL];
}

// The loggers are created on the first call only, but the flash account is reset on every call.
// Only RAM and console are required for success; a missing flash logger still returns 0.
int logger_init(void) {
    SalLock hold(core_lock());
    if (!registry.initialised) {
        registry.ram = ram_logger_create();
        registry.console = console_logger_create();
        registry.flash = flash_logger_create();
        registry.initialised = true;
    }
    flash_account_reset();
    return registry.ram && registry.console ? 0 : -1;
}

namespace log_internal {

// The copy, cleanup and level clamp happen before the lock is taken, so the lock covers only
// routing. The copy truncates to LOGGER_TEXT_MAX-1 bytes. The clamp keeps the shift in dispatch
// inside the mask: with 8 levels, level 9 is stored as 7 and -3 as 0.
void route_line(int level, int module, const char *text, const line_origin *origin) {
    char line[LOGGER_TEXT_MAX];
    std::snprintf(line, sizeof line, "%s", text ? text : "");
    sanitise(line);
    logger_record rec{0,
                      level < 0                  ? 0
                      : level >= LOG_LEVEL_COUNT ? LOG_LEVEL_COUNT - 1
                                                 : level,
                      module, sal_time()};

    SalLock hold(core_lock());
    // Lines before logger_init are dropped without notice.
    if (!registry.initialised) return;
    // The account first: a count it reports comes before the line.
    const bool flash_keeps =
        registry.flash != nullptr &&
        (registry.flash->ops->level_mask_get(registry.flash) & (1u << rec.level)) != 0;
    // A null origin means the core's own line, which skips the account. The account is asked only
    // when flash would keep the level, so a line flash drops is never charged to it.
    const bool to_flash =
        flash_keeps && (origin == nullptr || flash_account_admit(module, *origin, rec.time));
    // Any logger call made from a write sees in_log and returns at once instead of taking
    // core_lock again. The old value is restored because a gate can reach here while already
    // inside.
    const bool was_in_log = in_log;
    in_log = true;
    dispatch(registry.ram, rec, line);
    if (to_flash) dispatch(registry.flash, rec, line);
    dispatch(registry.console, rec, line);
    for (int slot = 0; slot < LOGGER_SYSLOG_SLOTS; slot++)
        dispatch(syslog_slot(slot), rec, line);
    in_log = was_in_log;
}

}  // namespace log_internal

// Always returns 0. An ERROR or WARNING on a thread acting for an outside source goes through that
// module's gate. Other levels are routed directly, with the origin kept for the flash account.
int logger_puts(int level, int module, const char *text) {
    if (in_log) return 0;
    const line_origin origin = thread_origin();
    // Whoever wrote it, a warning someone outside caused is gated: they may
    // cause it as often as they like.
    if (origin.outside && level <= LOG_LEVEL_WARNING) {
        caused_puts(origin.source, level, module, text);
        return 0;
    }
    route_line(level, module, text, &origin);
    return 0;
}

// Truncates to LOGGER_TEXT_MAX-1 bytes. A null format logs an empty line.
int logger_vprintf(int level, int module, const char *fmt, va_list ap) {
    char line[LOGGER_TEXT_MAX];
    std::vsnprintf(line, sizeof line, fmt ? fmt : "", ap);
    return logger_puts(level, module, line);
}

int logger_printf(int level, int module, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int result = logger_vprintf(level, module, fmt, ap);
    va_end(ap);
    return result;
}

// Lets callers skip formatting when no logger would keep the level. It ignores the flash account,
// and a level out of range reads as not kept.
int logger_level_kept(int level) {
    if (level < 0 || level >= LOG_LEVEL_COUNT) return 0;
    SalLock hold(core_lock());
    if (!registry.initialised) return 0;
    uint32_t bit = 1u << level;
    logger *fixed[] = {registry.ram, registry.flash, registry.console};
    for (logger *l : fixed) {
        if (l != nullptr && (l->ops->level_mask_get(l) & bit) != 0) return 1;
    }
    for (int slot = 0; slot < LOGGER_SYSLOG_SLOTS; slot++) {
        logger *l = syslog_slot(slot);
        if (l != nullptr && (l->ops->level_mask_get(l) & bit) != 0) return 1;
    }
    return 0;
}

logger *logger_ram_get(void) {
    SalLock hold(core_lock());
    return registry.ram;
}

logger *logger_flash_get(void) {
    SalLock hold(core_lock());
    return registry.flash;
}

logger *logger_console_get(void) {
    SalLock hold(core_lock());
    return registry.console;
}

// A slot out of range, or an empty one, gives null and sets *name to null.
logger *logger_syslog_get(int slot, const char **name) {
    SalLock hold(core_lock());
    logger *l = slot >= 0 && slot < LOGGER_SYSLOG_SLOTS ? syslog_slot(slot) : nullptr;
    if (name) *name = l ? syslog_name(l) : nullptr;
    return l;
}

// Scanning from the top leaves free_slot at the lowest empty slot while also checking every slot
// for the name. With four slots where slot 0 holds "a" and slots 1 and 2 are empty, a new "b" goes
// to slot 1 and a second "a" gives -1.
int logger_syslog_add(const char *name, const char *ip, int port, int facility) {
    SalLock hold(core_lock());
    if (!syslog_name_valid(name)) return -1;
    int free_slot = -1;
    for (int slot = LOGGER_SYSLOG_SLOTS - 1; slot >= 0; slot--) {
        logger *l = syslog_slot(slot);
        if (l == nullptr) free_slot = slot;
        if (l != nullptr && std::strcmp(syslog_name(l), name) == 0) return -1;
    }
    if (free_slot < 0 || syslog_open(free_slot, name, ip, port, facility) != 0) return -1;
    return free_slot;
}

// Returns -1 for a slot out of range or already empty.
int logger_syslog_remove(int slot) {
    SalLock hold(core_lock());
    if (slot < 0 || slot >= LOGGER_SYSLOG_SLOTS || syslog_slot(slot) == nullptr) return -1;
    syslog_close(slot);
    return 0;
}

// ---- "loggers" settings item: the level masks of the RAM, flash and console
// loggers, then four syslog slots {used (1), name (13), address text (16),
// port (u16), facility (1), level mask (u32)}.
namespace {

// The record's version, given to the settings dispatcher and to the size check.
constexpr uint32_t kLoggersVersion = 0x88740001;
constexpr int kLocalLoggers = 3;
constexpr int kIpTextSize = 16;
// With a 13-byte name, a slot takes 37 bytes. With four slots the record is 12 + 148 = 160 bytes.
constexpr int kSlotBytes = 1 + LOGGER_SYSLOG_NAME_SIZE + kIpTextSize + 2 + 1 + 4;
constexpr int kLoggersRecordBytes = kLocalLoggers * 4 + LOGGER_SYSLOG_SLOTS * kSlotBytes;

// Zero-initialised, so an unused slot is stored as all zeros.
struct SyslogSetting {
    uint8_t used = 0;
    char name[LOGGER_SYSLOG_NAME_SIZE] = {};
    char ip[kIpTextSize] = {};
    uint16_t port = 0;
    uint8_t facility = 0;
    uint32_t mask = 0;
};

// Field order here and in read_slot must match. A nonzero return from any write counts as failure.
int write_slot(settings_medium *m, const SyslogSetting &s) {
    if (medium_write_bytes(m, &s.used, 1) != 0 || medium_write_bytes(m, s.name, sizeof s.name) ||
        medium_write_bytes(m, s.ip, sizeof s.ip) || medium_write_u16(m, s.port) ||
        medium_write_bytes(m, &s.facility, 1) || medium_write_u32(m, s.mask))
        return -1;
    return 0;
}

int read_slot(settings_medium *m, SyslogSetting &s) {
    if (medium_read_bytes(m, &s.used, 1) != 0 || medium_read_bytes(m, s.name, sizeof s.name) ||
        medium_read_bytes(m, s.ip, sizeof s.ip) || medium_read_u16(m, &s.port) ||
        medium_read_bytes(m, &s.facility, 1) || medium_read_u32(m, &s.mask))
        return -1;
    return 0;
}

// An unused slot passes whatever its other bytes hold. Any nonzero `used` counts as used. Facility
// must be in the syslog range 0-23.
bool slot_valid(const SyslogSetting &s) {
    uint8_t addr[4];
    if (!s.used) return true;
    return s.name[sizeof s.name - 1] == '\0' && s.ip[sizeof s.ip - 1] == '\0' &&
           syslog_name_valid(s.name) && net_util_ip_parse(s.ip, addr) >= 0 && s.port != 0 &&
           s.facility <= 23;
}

// Names the field of a used slot that cannot be opened as stored (a restore
// also a use flag that would be taken for another): false then.
bool slot_named_valid(int slot, const SyslogSetting &s) {
    // A use flag above 1 passes on load, but the backup check refuses it. The branches below
    // report the first bad field in the order used, name, address, port, facility.
    if (slot_valid(s) && (s.used <= 1 || !settings_check_of_backup())) return true;
    uint8_t addr[4];
    // The address is printed only if it is terminated and printable; otherwise the message shows
    // "".
    const bool ip_text =
        s.ip[sizeof s.ip - 1] == '\0' &&
        std::all_of(s.ip, s.ip + std::strlen(s.ip), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (s.used > 1)
        settings_check_refuse("Syslog server %d: use flag %u is not 0 or 1", slot + 1, s.used);
    else if (s.name[sizeof s.name - 1] != '\0' || !syslog_name_valid(s.name))
        settings_check_refuse("Syslog server %d: name is not 1-%d printable characters", slot + 1,
                              LOGGER_SYSLOG_NAME_SIZE - 1);
    else if (!ip_text || net_util_ip_parse(s.ip, addr) < 0)
        settings_check_refuse("Syslog server %d: IP address \"%s\" is not an address", slot + 1,
                              ip_text ? s.ip : "");
    else if (s.port == 0)
        settings_check_refuse("Syslog server %d: port 0 is not 1-65535", slot + 1);
    else
        settings_check_refuse("Syslog server %d: facility %u is not 0-23", slot + 1, s.facility);
    return false;
}

// A local logger that was never created saves its default mask, so the record always has its full
// size. Returns the byte count, or -1 at the first failed write.
int loggers_save(settings_medium *m) {
    SalLock hold(core_lock());
    logger *locals[kLocalLoggers] = {registry.ram, registry.flash, registry.console};
    const uint32_t defaults[kLocalLoggers] = {LOGGER_RAM_DEFAULT_MASK, LOGGER_FLASH_DEFAULT_MASK,
                                              LOGGER_CONSOLE_DEFAULT_MASK};
    for (int i = 0; i < kLocalLoggers; i++) {
        uint32_t mask = locals[i] ? mask_get(locals[i]) : defaults[i];
        if (medium_write_u32(m, mask) != 0) return -1;
    }
    for (int slot = 0; slot < LOGGER_SYSLOG_SLOTS; slot++) {
        SyslogSetting s;
        if (logger *l = syslog_slot(slot)) {
            int port = 0;
            int facility = 0;
            const char *ip = logger_syslog_info(l, &port, &facility);
            s.used = 1;
            // snprintf cuts the name and address to their fixed fields.
            std::snprintf(s.name, sizeof s.name, "%s", syslog_name(l));
            std::snprintf(s.ip, sizeof s.ip, "%s", ip);
            s.port = static_cast<uint16_t>(port);
            s.facility = static_cast<uint8_t>(facility);
            s.mask = mask_get(l);
        }
        if (write_slot(m, s) != 0) return -1;
    }
    return kLoggersRecordBytes;
}

// The whole record is read and checked before the lock is taken, so a bad record changes nothing.
int loggers_load(settings_medium *m) {
    uint32_t masks[kLocalLoggers];
    SyslogSetting servers[LOGGER_SYSLOG_SLOTS];
    for (uint32_t &mask : masks) {
        if (medium_read_u32(m, &mask) != 0) return -1;
    }
    for (SyslogSetting &s : servers) {
        if (read_slot(m, s) != 0 || !slot_valid(s)) return -1;
    }
    SalLock hold(core_lock());
    logger *locals[kLocalLoggers] = {registry.ram, registry.flash, registry.console};
    for (int i = 0; i < kLocalLoggers; i++)
        mask_set(masks[i], locals[i]);
    int result = kLoggersRecordBytes;
    for (int slot = 0; slot < LOGGER_SYSLOG_SLOTS; slot++) {
        // Each slot is closed first, so a slot stored unused ends empty. A failed open leaves that
        // slot closed and makes the result -1, but the other slots still load.
        syslog_close(slot);
        const SyslogSetting &s = servers[slot];
        if (!s.used) continue;
        if (syslog_open(slot, s.name, s.ip, s.port, s.facility) != 0) {
            result = -1;
            continue;
        }
        // The stored mask goes to the logger the open just put in the slot.
        mask_set(s.mask, syslog_slot(slot));
    }
    return result;
}

// Returns 1 or 0. The three masks are read only to move past them, because any mask value is
// accepted.
int loggers_check(settings_medium *m) {
    uint32_t mask = 0;
    if (!settings_check_record_size(m, kLoggersVersion, kLoggersRecordBytes)) return 0;
    for (int i = 0; i < kLocalLoggers; i++) {
        if (medium_read_u32(m, &mask) != 0) return 0;
    }
    for (int slot = 0; slot < LOGGER_SYSLOG_SLOTS; slot++) {
        SyslogSetting s;
        if (read_slot(m, s) != 0 || !slot_named_valid(slot, s)) return 0;
    }
    return 1;
}

}  // namespace

// The item's single entry point. The dispatcher picks load, save or check by `op`.
int settings_item_loggers(int op, settings_medium *m) {
    return settings_item_dispatch(op, m, loggers_load, loggers_save, kLoggersVersion,
                                  loggers_check);
}
