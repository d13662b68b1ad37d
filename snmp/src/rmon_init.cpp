// Start-up of the probe with its default rows, the reset back to them, the
// reclaim of rows that managers began and left behind, and the settings item
// that keeps the control rows.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log_gate.h"
#include "rmon_internal.h"
#include "settings.h"

using namespace rmonp;

namespace {

constexpr int32_t kCounterPeriod = 100000;
// Time in microseconds that the reclaim thread sleeps between passes: 1800 s, 30 minutes.
constexpr int32_t kReclaimPeriod = 1800000000;
constexpr int kResetAttempts = 10;
// 0 pauses the reclaim thread, which then checks again once a second.
std::atomic<int32_t> reclaim_period{kReclaimPeriod};
// Saves asked for by rmon_settings_save_later, and the wake-up of the thread
// that writes them.
std::atomic<int> saves_waiting{0};
// Null until rmon_init has started the save thread; rmon_settings_save_later does nothing while it
// is null.
std::atomic<sal_sem_t> save_wanted{nullptr};
// Who asked for the latest save (its kind above its value), so that its
// lines are the asker's, not the switch's own.
std::atomic<uint64_t> save_asker{0};

// The semaphore is binary, so several requests before a wake-up lead to a single save. The thread
// subtracts only the requests it saw before saving. A request that arrives during the save keeps
// the counter above zero and gives the semaphore again, so another round follows. The counter goes
// down even when the save fails.
void rmon_settings_save_thread(void *arg) {
    auto wanted = static_cast<sal_sem_t>(arg);
    for (;;) {
        sal_sem_take(wanted, sal_sem_FOREVER);
        // One save takes every change asked for before it.
        const int asked = saves_waiting.load();
        if (asked == 0) continue;
        const uint64_t asker = save_asker.load();
        // While the save runs, log lines are put down to the recorded asker: its kind in the top
        // 32 bits, its value in the bottom 32.
        log_cause_scope cause(
            {static_cast<log_source_kind>(asker >> 32), static_cast<uint32_t>(asker)});
        if (settings_save_item("rmon") != 1)
            log(LOG_LEVEL_ERROR, "Save RMON settings to nvram failed\n");
        saves_waiting -= asked;
    }
}

// The owner column depends on the row's shape: 21 variables means column 20, 12 means column 11,
// and anything else means column 6. Only the first 7 bytes are compared, so any owner that begins
// with "monitor" matches. The buffer is zeroed, so a shorter owner fails.
bool owned_by_monitor(rmon_entry *row) {
    char owner[8] = {};
    int column = 0;
    switch (row->mib_var_count) {
        case 21:
            column = 20;
            break;
        case 12:
            column = 11;
            break;
        default:  // history control and event rows
            column = 6;
            break;
    }
    rmon_var_copy(row, column, owner, 7);
    return std::memcmp(owner, "monitor", 7) == 0;
}

// Runs op on a row until it succeeds, at most kResetAttempts times.
template <typename Op>
bool retry(Op op) {
    // op is run again as long as it returns false; true stops at once.
    for (int i = 0; i <= kResetAttempts; i++)
        if (op()) return true;
    return false;
}

}  // namespace

// Binds a table header to its group and table numbers. For the four control tables it also sets
// the row limit and the create, remove and enable callbacks. etherStats and historyControl get
// refuse_create and refuse_remove, so only their default rows ever exist. Alarms are capped at 30
// rows and events at 60.
void rmon_table_init(uint32_t group, uint32_t tbl) {
    int magic = rmon_tbl_magic(group, tbl);
    if (magic < 0) {
        log(LOG_LEVEL_WARNING, "Not predefined default table\n");
        return;
    }
    rmon_table *t = rmon_mibtree[magic];
    t->group = group;
    t->table = static_cast<uint8_t>(tbl);
    auto control = [t](uint32_t limit, auto create, auto remove, auto enable) {
        t->control = 1;
        t->row_limit = static_cast<uint16_t>(limit);
        t->create = create;
        t->remove = remove;
        t->enable = enable;
    };
    switch (magic) {
        case RMON_ETHERSTATS:
            control(num_ports(), refuse_create, refuse_remove, rmon_etherstats_enable);
            etherstats_defaults();
            break;
        case RMON_HISTCONTROL:
            control(2 * num_ports(), refuse_create, refuse_remove, rmon_histcontrol_enable);
            histcontrol_defaults();
            break;
        case RMON_ALARM:
            control(30, rmon_alarm_create, rmon_alarm_delete, rmon_alarm_enable);
            break;
        case RMON_EVENT:
            control(60, rmon_event_create, rmon_event_delete, rmon_event_enable);
            break;
        default:  // the data tables: no limit, no callbacks
            break;
    }
}

// One-time start-up. It allocates the table headers, each with two mutexes, then the port entries
// and counter bases, then initialises the tables in a fixed order. After that it starts the
// counter, reclaim and save threads. If any thread or the semaphore cannot be created, it logs and
// returns before the callbacks are registered.
void rmon_init(void) {
    static bool started = false;
    if (started) return;
    started = true;
    for (auto &head : rmon_mibtree) {
        // The header is constructed in place, in memory from sal_alloc.
        head = new (sal_alloc(sizeof(rmon_table), "rmon_probe")) rmon_table{};
        SAL_ASSERT(head);
        head->mutex = sal_mutex_create("rmon table mutex");
        head->aux_mutex = sal_mutex_create("rmon aux_info mutex");
        SAL_ASSERT(head->mutex && head->aux_mutex);
    }
    rmon_port_entries_init();
    rmon_counter_base_init();
    // Pairs of RMON group and table numbers, handed to rmon_table_init one by one.
    static const uint32_t order[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {9, 1}, {9, 2}};
    for (const auto &gt : order)
        rmon_table_init(gt[0], gt[1]);
    if (sal_thread_create("rmon_counter", 16384, 50, rmon_counter_thread, nullptr) ==
        SAL_THREAD_ERROR) {
        log(LOG_LEVEL_WARNING, "Init: failed on creating counter thread.\n");
        return;
    }
    if (sal_thread_create("rmon_resource_reclaim", 16384, 50, rmon_resource_reclaim_thread,
                          nullptr) == SAL_THREAD_ERROR) {
        log(LOG_LEVEL_WARNING, "rmon_init: failed on creating resource reclaim thread.\n");
        return;
    }
    sal_sem_t wanted = sal_sem_create("rmon save", sal_sem_BINARY, 0);
    if (wanted == nullptr || sal_thread_create("rmon_save", 16384, 50, rmon_settings_save_thread,
                                               wanted) == SAL_THREAD_ERROR) {
        log(LOG_LEVEL_WARNING, "rmon_init: failed on creating the save thread.\n");
        return;
    }
    // Published only after the save thread is running, so a save request never gives a semaphore
    // that nobody waits on.
    save_wanted.store(wanted);
    rmonprobe_callbacks_register();
    log(LOG_LEVEL_INFO, "RMON Probe init, done!\n");
}

// Puts the probe back to its defaults. It pauses the counter and reclaim work, disables every
// historyControl row and restores its defaults, and disables every etherStats row. Then it deletes
// every alarm row and every event row and restores both periods. It returns the last enable or
// remove status seen, and 0 without doing anything before rmon_init has run.
int rmonp_table_reset(void) {
    if (rmon_mibtree[0] == nullptr) return 0;
    rmon_counter_period_set(0);
    rmon_reclaim_period_set(0);
    int last = 0;
    uint32_t n = num_ports();
    // Disables every row of the table, then hands each disabled row to
    // reset_row.
    auto disable_rows = [&last](int magic, const char *fail_fmt, auto reset_row) {
        rmon_table *t = table(magic);
        TableLock hold(t);
        for (rmon_entry *r = t->first; r != nullptr; r = r->next) {
            bool ok = retry([&] {
                int error = 0;
                // A row counts as disabled once it is under creation; enable with 0 is expected to
                // move it there.
                if (r->status != RMON_UNDER_CREATION) last = t->enable(magic, r, 0, &error);
                return r->status == RMON_UNDER_CREATION;
            });
            if (ok)
                reset_row(r);
            else
                log(LOG_LEVEL_WARNING, fail_fmt, magic, static_cast<int>(rmon_row_index(r)));
        }
    };
    disable_rows(RMON_HISTCONTROL, "Entry Reset failed! table_magic=%d, entry_index=%d\n",
                 [n](rmon_entry *r) {
                     rmon_var_u32_set(r, 3, 50);
                     rmon_var_u32_set(r, 5, rmon_row_index(r) <= n ? 1800 : 3600);
                     rmon_var_text_set(r, 6, "monitor", 7);
                 });
    disable_rows(RMON_ETHERSTATS, "Entry Reset failed! table_magic=%d, index=%d\n",
                 [](rmon_entry *) {});
    for (int magic : {RMON_ALARM, RMON_EVENT}) {
        rmon_table *t = table(magic);
        TableLock hold(t);
        rmon_entry *r = t->first;
        while (r != nullptr) {
            // The next row is taken before the remove, which may free r.
            rmon_entry *next = r->next;
            uint32_t index = rmon_row_index(r);
            bool ok = retry([&] {
                int error = 0;
                if (r->status != RMON_UNDER_CREATION) t->enable(magic, r, 0, &error);
                last = t->remove(magic, r, &error);
                return last == 0;
            });
            if (!ok)
                log(LOG_LEVEL_WARNING, "Entry Reset failed! table_magic=%d, index=%d\n", magic,
                    static_cast<int>(index));
            r = next;
        }
    }
    log(LOG_LEVEL_INFO, "Reset RMON table Finished.");
    rmon_counter_period_set(kCounterPeriod);
    rmon_reclaim_period_set(kReclaimPeriod);
    return last;
}

void rmon_reclaim_period_set(int32_t usecs) {
    reclaim_period = usecs;
}

// Ages rows in two steps. A row under creation whose owner does not begin with "monitor" is marked
// on one pass and deleted on a later one, at least one period afterwards. An alarm row's timer is
// stopped before it is deleted. The indexes of deleted events are then cleared from alarm columns
// 9 and 10, under the alarm table lock, after the table's own mutex has been released.
void rmon_resource_reclaim_pass(void) {
    for (int magic : {RMON_ETHERSTATS, RMON_HISTCONTROL, RMON_ALARM, RMON_EVENT}) {
        rmon_table *t = table(magic);
        std::vector<uint32_t> deleted_events;
        bool reclaimed = false;
        sal_mutex_take(t->mutex, sal_mutex_FOREVER);
        rmon_entry *r = t->first;
        while (r != nullptr) {
            rmon_entry *next = r->next;
            if (r->status == RMON_UNDER_CREATION && !owned_by_monitor(r)) {
                uint32_t index = rmon_row_index(r);
                if (r->reclaim == 0) {
                    log(LOG_LEVEL_INFO, "Reclaiming set age!tid=%d,row_id=%d\n", t->table,
                        static_cast<int>(index));
                    r->reclaim = 1;
                } else {
                    log(LOG_LEVEL_INFO, "Reclaiming entry!gid=%d,tid:%d,row_id=%d\n",
                        static_cast<int>(t->group), t->table, static_cast<int>(index));
                    if (magic == RMON_ALARM) timer_stop(r);
                    const bool deleted = rmon_row_ctrl_delete(t, r) == 0;
                    reclaimed |= deleted;
                    if (deleted && magic == RMON_EVENT) deleted_events.push_back(index);
                }
            }
            r = next;
        }
        sal_mutex_give(t->mutex);
        // A row a manager began is stored with its status: the store
        // forgets it too.
        if (reclaimed) rmon_settings_save_later();
        if (deleted_events.empty()) continue;
        rmon_table *alarms = table(RMON_ALARM);
        TableLock hold(alarms);
        for (uint32_t event : deleted_events) {
            for (rmon_entry *a = alarms->first; a != nullptr; a = a->next) {
                if (rmon_var_u32(a, 9) == event) {
                    rmon_var_u32_set(a, 9, 0);
                    log(LOG_LEVEL_INFO, "alarm entry id=%d, %s been reset!\n",
                        static_cast<int>(rmon_row_index(a)), "alarmRisingEventIndex");
                }
                if (rmon_var_u32(a, 10) == event) rmon_var_u32_set(a, 10, 0);
            }
        }
    }
}

// Records the asker, counts the request and wakes the save thread. If several requests arrive
// before one save, the latest asker is the one recorded.
void rmon_settings_save_later(void) {
    sal_sem_t wanted = save_wanted.load();
    if (wanted == nullptr) return;
    const log_source asker = log_requester();
    save_asker.store(static_cast<uint64_t>(asker.kind) << 32 | asker.value);
    saves_waiting++;
    sal_sem_give(wanted);
}

int rmon_settings_saves_waiting(void) {
    return saves_waiting.load();
}

// While the period is 0, the thread checks once a second. Otherwise it sleeps one period and runs
// a pass, so a new period takes effect from the next sleep.
void rmon_resource_reclaim_thread(void *) {
    for (;;) {
        while (reclaim_period == 0)
            sal_usleep(1000000);
        sal_usleep(static_cast<uint32_t>(reclaim_period.load()));
        rmon_resource_reclaim_pass();
    }
}

// ---- settings item "rmon"

namespace {

// The version stored with the record; check accepts only this value.
constexpr uint32_t kItemVersion = 0x88740001;
// The order of tables in the record. save and read_rows both walk this list, so they must keep the
// same order.
constexpr int kSavedTables[] = {RMON_ETHERSTATS, RMON_HISTCONTROL, RMON_EVENT, RMON_ALARM};

// For integers, `bytes` holds 4 bytes; for OIDs, 4 per sub-identifier; for text, the raw bytes.
// `length` counts sub-identifiers for an OID and bytes for anything else.
struct SavedColumn {
    int column = 0;
    uint8_t type = 0;
    std::vector<uint8_t> bytes{};  // integers: 4 bytes; OIDs: 4 per sub-identifier
    uint16_t length = 0;
};

struct SavedRow {
    int magic = 0;
    uint32_t index = 0;
    uint16_t status = 0;
    std::vector<SavedColumn> columns{};
};

// The writable columns but the status: what a row's settings are.
template <typename Fn>
void each_setting(int magic, Fn fn) {
    // Visits columns 1 to count-1 whose spec is read-write; column `count`, which is never
    // visited, is the status.
    int count = 0;
    const ColumnSpec *cols = columns(magic, &count);
    for (int c = 1; c < count; c++)
        if (cols[c - 1].access == RMON_RW) fn(c, cols[c - 1]);
}

// For each table the record holds a u16 row count. Each row then has a u32 index, a u16 status and
// its settings: an integer as a u32, an OID as a u16 count plus a u32 per sub-identifier, and text
// as a u16 length plus its bytes. The function returns the bytes written, or -1 if any write
// failed; writing goes on after a failure.
int save(settings_medium *m) {
    const settings_medium_ops *o = m->ops;
    int bytes = 0;
    bool ok = true;
    for (int magic : kSavedTables) {
        rmon_table *t = table(magic);
        TableLock hold(t);
        ok &= o->write_u16(m, static_cast<uint16_t>(t->count)) == 0;
        bytes += 2;
        for (rmon_entry *r = t->first; r != nullptr; r = r->next) {
            ok &= o->write_u32(m, rmon_row_index(r)) == 0;
            ok &= o->write_u16(m, r->status) == 0;
            bytes += 6;
            each_setting(magic, [&](int c, const ColumnSpec &s) {
                if (s.type == RMON_ASN_INTEGER) {
                    ok &= o->write_u32(m, rmon_var_u32(r, c)) == 0;
                    bytes += 4;
                    return;
                }
                uint8_t buf[256];
                // For an OID, n is taken as a count of sub-identifiers, each read as 4 bytes of
                // buf; for text, n is taken as a count of bytes.
                int n = rmon_var_copy(r, c, buf, sizeof buf);
                ok &= o->write_u16(m, static_cast<uint16_t>(n)) == 0;
                if (s.type == RMON_ASN_OBJECT_ID) {
                    for (int i = 0; i < n; i++) {
                        uint32_t sub;
                        std::memcpy(&sub, buf + 4 * i, 4);
                        ok &= o->write_u32(m, sub) == 0;
                    }
                    bytes += 2 + 4 * n;
                } else {
                    ok &= n == 0 || o->write_bytes(m, buf, static_cast<size_t>(n)) == 0;
                    bytes += 2 + n;
                }
            });
        }
    }
    return ok ? bytes : -1;
}

const char *table_name(int magic) {
    switch (magic) {
        case RMON_ETHERSTATS:
            return "etherStats";
        case RMON_HISTCONTROL:
            return "historyControl";
        case RMON_EVENT:
            return "event";
        default:
            return "alarm";
    }
}

// The rows of the record; false at a short record or a value the tables
// cannot hold, which `why` (when given) then names.
bool read_rows(settings_medium *m, std::vector<SavedRow> &rows, std::string *why = nullptr) {
    // Limits: 255 rows per table, indexes 1 to kIndexMax, an OID no longer than its column's byte
    // size divided by 4, and text up to kOwnerMax bytes.
    const settings_medium_ops *o = m->ops;
    char text[128] = "";
    // Empty for a short record.
    const auto refuse = [&] {
        if (why != nullptr) *why = text;
        return false;
    };
    for (int magic : kSavedTables) {
        uint16_t count = 0;
        if (o->read_u16(m, &count) != 0) return refuse();
        if (count > 255) {
            std::snprintf(text, sizeof text, "RMON settings: %s table: %u rows, at most 255",
                          table_name(magic), count);
            return refuse();
        }
        for (int i = 0; i < count; i++) {
            SavedRow row{.magic = magic};
            if (o->read_u32(m, &row.index) != 0 || o->read_u16(m, &row.status) != 0)
                return refuse();
            if (row.index < 1 || row.index > kIndexMax) {
                std::snprintf(text, sizeof text, "RMON settings: %s row index %u is not 1-%u",
                              table_name(magic), row.index, kIndexMax);
                return refuse();
            }
            bool ok = true;
            each_setting(magic, [&](int c, const ColumnSpec &s) {
                SavedColumn col{.column = c, .type = s.type};
                // After the first failure the remaining columns are neither read nor added to the
                // row.
                if (!ok) return;
                if (s.type == RMON_ASN_INTEGER) {
                    uint32_t v = 0;
                    ok = o->read_u32(m, &v) == 0;
                    col.bytes.resize(4);
                    std::memcpy(col.bytes.data(), &v, 4);
                    col.length = 4;
                } else {
                    const bool oid = s.type == RMON_ASN_OBJECT_ID;
                    const int max = oid ? s.bytes / 4 : kOwnerMax;
                    ok = o->read_u16(m, &col.length) == 0;
                    if (ok && col.length > max) {
                        std::snprintf(text, sizeof text,
                                      "RMON settings: %s row %u: column %d holds %u %s, at most %d",
                                      table_name(magic), row.index, c, col.length,
                                      oid ? "sub-identifiers" : "bytes", max);
                        ok = false;
                    }
                    col.bytes.resize(oid ? 4u * col.length : col.length);
                    for (int k = 0; ok && oid && k < col.length; k++) {
                        uint32_t sub = 0;
                        ok = o->read_u32(m, &sub) == 0;
                        std::memcpy(col.bytes.data() + 4 * k, &sub, 4);
                    }
                    if (ok && !oid && col.length > 0)
                        ok = o->read_bytes(m, col.bytes.data(), col.length) == 0;
                }
                row.columns.push_back(std::move(col));
            });
            if (!ok) return refuse();
            rows.push_back(std::move(row));
        }
    }
    return true;
}

// The load's refusal, named; a restore also of a row stored twice, whose
// second would overwrite the first.
int check(settings_medium *m) {
    // Returns 0 to refuse and 1 to accept. A record with another version is refused, and so is one
    // with a byte left over after the rows. Rows stored twice are looked for only when a backup is
    // being checked.
    std::vector<SavedRow> rows;
    std::string why;
    uint8_t more = 0;
    if (medium_stored_version(m) != kItemVersion) return 0;
    if (!read_rows(m, rows, &why)) {
        if (!why.empty()) settings_check_refuse("%s", why.c_str());
        return 0;
    }
    if (medium_read_bytes(m, &more, 1) == 0) return 0;  // bytes past the rows
    if (!settings_check_of_backup()) return 1;
    for (size_t i = 0; i < rows.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            if (rows[j].magic != rows[i].magic || rows[j].index != rows[i].index) continue;
            settings_check_refuse("RMON settings: %s row %u is stored twice",
                                  table_name(rows[i].magic), rows[i].index);
            return 0;
        }
    }
    return 1;
}

// Finds the saved row, or creates it through the table's create callback. etherStats and
// historyControl refuse creation, so their saved rows only reach rows that already exist. Each
// saved column is then written as it is, without the per-column value tests.
void apply(const SavedRow &saved) {
    rmon_table *t = table(saved.magic);
    TableLock hold(t);
    int error = 0;
    rmon_entry *row = rmon_row_search(1, t->group, t->table, saved.index, 0);
    if (row == nullptr && (t->create(saved.magic, saved.index, &error) != 0 || error != 0)) return;
    row = rmon_row_search(1, t->group, t->table, saved.index, 0);
    if (row == nullptr) return;
    for (const SavedColumn &c : saved.columns) {
        if (c.type == RMON_ASN_INTEGER) {
            uint32_t v;
            std::memcpy(&v, c.bytes.data(), 4);
            rmon_var_u32_set(row, c.column, v);
        } else {
            rmon_var_bytes_set(row, c.column, c.bytes.data(), c.length);
        }
    }
}

void enable(const SavedRow &saved) {
    rmon_table *t = table(saved.magic);
    TableLock hold(t);
    int error = 0;
    rmon_entry *row = rmon_row_search(1, t->group, t->table, saved.index, 0);
    // Only rows saved as valid are enabled; any other row stays as the reset and apply left it.
    if (row != nullptr && saved.status == RMON_VALID) t->enable(saved.magic, row, 1, &error);
}

// The whole record is parsed before any table is touched, so a refused record leaves the tables as
// they were. Then the tables are reset, every row is applied, and the rows are enabled. It returns
// the number of rows, or -1 if the record was refused or the probe has not been started.
int load(settings_medium *m) {
    std::vector<SavedRow> rows;
    if (rmon_mibtree[0] == nullptr || !read_rows(m, rows)) return -1;
    rmonp_table_reset();
    // Every row is there before any starts: an alarm may sample any row,
    // another alarm's of a higher index included.
    for (const SavedRow &r : rows)
        apply(r);
    for (const SavedRow &r : rows)
        enable(r);
    return static_cast<int>(rows.size());
}

}  // namespace

int rmon_settings_item(int op, settings_medium *m) {
    // Hands the load, save and check handlers, with the item version, to the settings framework.
    return settings_item_dispatch(op, m, load, save, kItemVersion, check);
}
