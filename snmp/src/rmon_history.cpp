// History control and sampling: two control rows per user port, each of
// which, while valid, adds one etherHistory sample per interval and keeps at
// most bucketsRequested of them. Also the row timers that history and alarm
// rows share.
#include <atomic>
#include <cstring>

#include "rmon_internal.h"
#include "sal_lock.h"
#include "snmp_netsnmp.h"

using namespace rmonp;

namespace {

// sal_dpc_time honours delays up to 2^31 - 1 µs: longer intervals wait in
// parts of this size.
constexpr uint64_t kTimerPart = 2000000000ull;
// Each arm or stop takes a new serial from this counter. A queued callback that carries an older
// serial is then seen as stale in timer_fired.
std::atomic<uint32_t> timer_serials{0};

// Queues the next part of the interval, due a part after base: each part
// and each interval starts when the one before was due, unless that is
// already past.
void queue_part(rmon_entry *row, sal_dpc_fn_t fn, uint32_t base) {
    // Waits at most kTimerPart of what is left. E.g. 3600 s is 3,600,000,000 µs, waited as
    // 2,000,000,000 and then 1,600,000,000.
    uint64_t part = row->timer_left_us < kTimerPart ? row->timer_left_us : kTimerPart;
    row->timer_left_us -= part;
    uint32_t now = sal_time_usecs();
    // Times are 32-bit microseconds that wrap around. Reading the difference as signed keeps the
    // comparison right as long as the two times are less than 2^31 µs apart.
    row->timer_due = base + static_cast<uint32_t>(part);
    auto wait = static_cast<int32_t>(row->timer_due - now);
    // E.g. a part of 1,000,000 µs whose due time passed 1,200,000 µs ago restarts from now. A part
    // only 300,000 µs late is run at once instead.
    if (wait < 0 && -static_cast<int64_t>(wait) >= static_cast<int64_t>(part)) {
        // Over a part late: no catching up, the schedule starts again now.
        row->timer_due = now + static_cast<uint32_t>(part);
        wait = static_cast<int32_t>(part);
    } else if (wait < 0) {
        wait = 0;  // a little late (the previous part ran late): due now
    }
    // The serial rides in the DPC's argument pointer, so the callback can compare it with
    // row->timer_serial.
    auto serial = reinterpret_cast<void *>(static_cast<uintptr_t>(row->timer_serial));
    sal_dpc_time(static_cast<uint32_t>(wait), fn, row, serial, nullptr, nullptr, nullptr);
}

}  // namespace

namespace rmonp {

// Starts a fresh interval of `seconds` from now, under the row mutex. The new serial makes any
// callback already queued stale.
void timer_arm(rmon_entry *row, uint32_t seconds, sal_dpc_fn_t fn) {
    SalLock hold(row->mutex);
    row->timer_serial = ++timer_serials;
    row->timer_left_us = static_cast<uint64_t>(seconds) * 1000000u;
    queue_part(row, fn, sal_time_usecs());
}

// Called from a callback that still holds the row mutex. Measuring from the previous due time, not
// from now, keeps the intervals from drifting by the time each sample takes. The serial is kept.
void timer_rearm(rmon_entry *row, uint32_t seconds, sal_dpc_fn_t fn) {
    row->timer_left_us = static_cast<uint64_t>(seconds) * 1000000u;
    queue_part(row, fn, row->timer_due);
}

// The serial is bumped under the mutex so that a pending callback finds itself stale. The mutex is
// released before the cancel, because a running sample takes that same mutex.
void timer_stop(rmon_entry *row) {
    {
        SalLock hold(row->mutex);
        row->timer_serial = ++timer_serials;
    }
    // Waits for a sample of the row in progress: the row may go next.
    sal_dpc_cancel(row);
}

// Every timer callback starts here, and it takes the row mutex. It returns true, still holding the
// mutex, only when the serial matches, the row is valid and the whole interval has run out; the
// caller must then give the mutex. Otherwise it queues the next part if the timer is still live,
// releases the mutex and returns false.
bool timer_fired(void *row, void *serial, sal_dpc_fn_t fn) {
    auto *r = static_cast<rmon_entry *>(row);
    sal_mutex_take(r->mutex, sal_mutex_FOREVER);
    bool live = r->timer_serial == reinterpret_cast<uintptr_t>(serial) && r->status == RMON_VALID;
    if (live && r->timer_left_us == 0) return true;
    if (live) queue_part(r, fn, r->timer_due);
    sal_mutex_give(r->mutex);
    return false;
}

// Creates two control rows per port: rows 1..n and rows n+1..2n both watch ifIndex 1..n. The first
// set samples every 1800 s and the second every 3600 s. Columns 3 and 4 are both set to 50, and
// the owner is "monitor". Rows stay under creation until enabled, and the reclaim pass never
// deletes rows owned by "monitor".
void histcontrol_defaults(void) {
    rmon_table *t = table(RMON_HISTCONTROL);
    uint32_t n = num_ports();
    for (uint32_t i = 1; i <= 2 * n; i++) {
        rmon_entry *row = rmon_row_ctrl_create(t, i);
        if (row == nullptr) continue;
        // E.g. with 24 ports, row 30 watches port 6.
        uint32_t port = i <= n ? i : i - n;
        rmon_oid_t source[11] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, port};
        rmon_var_bytes_set(row, 2, source, 11);
        rmon_var_u32_set(row, 3, 50);
        rmon_var_u32_set(row, 4, 50);
        rmon_var_u32_set(row, 5, i <= n ? 1800 : 3600);
        rmon_var_text_set(row, 6, "monitor", 7);
        row->flags = 0;
    }
    log(LOG_LEVEL_INFO, "%d historyControl entries created with disabled status!\n",
        static_cast<int>(2 * n));
}

}  // namespace rmonp

uint32_t rmon_timeticks_now(void) {
    // The agent uptime, taken as timeticks and cut to 32 bits.
    return static_cast<uint32_t>(netsnmp_get_agent_uptime());
}

// Runs under the history control table lock. Turning a row off stops its timer and deletes every
// etherHistory row under its index. Turning it on arms a timer of column 5 seconds, but only when
// the row was not already valid.
int rmon_histcontrol_enable(int, rmon_entry *row, int on, int *error) {
    rmon_table *t = table(RMON_HISTCONTROL);
    TableLock hold(t);
    int status;
    int deleted = 0;
    if (!on) {
        status = rmon_row_ctrl_modify(row);
        timer_stop(row);
        rmon_table *h = table(RMON_ETHERHISTORY);
        deleted = rmon_row_data_delete_all(h, h->group, rmon_row_index(row));
    } else {
        bool was_valid = row->status == RMON_VALID;
        status = rmon_row_ctrl_enable(row);
        // A second enable keeps the timer it has.
        if (!was_valid) timer_arm(row, rmon_var_u32(row, 5), rmon_history_sample);
    }
    if (status == 0) {
        log(LOG_LEVEL_INFO, "HisotoryControl table entry %s, index=%d\n",
            on ? "enabled" : "disabled", static_cast<int>(rmon_row_index(row)));
        if (deleted > 0)
            log(LOG_LEVEL_INFO, "EtherHisotory %d entries deleted for this entry disabling.\n",
                deleted);
    }
    *error = RMON_NO_ERROR;
    return status;
}

void rmon_history_sample(void *owner, void *serial, void *, void *, void *) {
    // Only when timer_fired returns true does the interval count as finished; the row mutex is
    // then held until the end of this function.
    if (!timer_fired(owner, serial, rmon_history_sample)) return;
    auto *row = static_cast<rmon_entry *>(owner);
    uint32_t interval = rmon_var_u32(row, 5);
    // The next interval starts now, whatever this sample takes.
    timer_rearm(row, interval, rmon_history_sample);
    rmon_oid_t source[11];
    // The row's source OID (column 2) is matched against column 2 of each etherStats row, by
    // length and by content.
    int source_len = rmon_var_copy(row, 2, source, sizeof source);
    rmon_entry *stats = nullptr;
    {
        rmon_table *es = table(RMON_ETHERSTATS);
        TableLock hold(es);
        rmon_oid_t other[11];
        uint32_t seen = 0;
        // The walk stops after `count` rows even if the list goes on.
        for (rmon_entry *r = es->first; r != nullptr && seen < es->count; r = r->next, seen++) {
            int n = rmon_var_copy(r, 2, other, sizeof other);
            if (n == source_len && std::memcmp(other, source, n * sizeof(rmon_oid_t)) == 0) {
                stats = r;
                break;
            }
        }
    }
    if (stats == nullptr) {
        log(LOG_LEVEL_WARNING, "No matched interface for sampling, interval=%d\n",
            static_cast<int>(interval * 1000000u));
    } else {
        rmon_table *h = table(RMON_ETHERHISTORY);
        uint32_t index = rmon_row_index(row);
        uint32_t sample = rmon_data_index_next(h, index);
        TableLock hold(h);
        // Column 3 is passed to rmon_row_data_create as the limit on samples kept under this
        // control row.
        rmon_entry *entry = rmon_row_data_create(h, index, sample, rmon_var_u32(row, 3));
        SAL_ASSERT(entry);
        if (entry != nullptr) rmon_history_compute(sample, entry, stats, interval * 1000000u);
    }
    sal_mutex_give(row->mutex);
}

// Fills one history sample from the stats row. For each of the 11 counters (variables 3 to 13),
// the value holds 8 bytes: first the change since the previous sample, then the raw counter. Its
// length is 4, so only the change is shown, while the next sample reads the raw counter at offset
// 4. Without a previous sample, the change is the raw counter itself. Unsigned subtraction covers
// a wrap: raw 5 after 0xFFFFFFFE gives 7.
void rmon_history_compute(uint32_t sample_index, rmon_entry *history, rmon_entry *stats,
                          uint32_t interval_us) {
    rmon_var_u32_set(history, 3, rmon_timeticks_now());
    rmon_entry *prev = nullptr;
    // Only a sample of the same control row is a previous sample.
    if (sample_index > 1 && history->prev != nullptr &&
        rmon_var_u32(history->prev, 1) == rmon_var_u32(history, 1))
        prev = history->prev;
    uint32_t diffs[11];
    for (int k = 0; k < 11; k++) {
        uint32_t raw = rmon_var_u32(stats, k + 3);
        uint32_t words[2] = {0, raw};
        SchedLock hold;
        uint32_t before = 0;
        if (prev != nullptr)
            std::memcpy(&before, static_cast<uint8_t *>(prev->variables[k + 3].value) + 4, 4);
        words[0] = raw - before;
        diffs[k] = words[0];
        std::memcpy(history->variables[k + 3].value, words, 8);
        history->variables[k + 3].length = 4;
    }
    // The interval is counted in whole seconds. E.g. 10 s, diffs[2] = 1,000,000 and diffs[1] =
    // 10,000 give (16,000,000 + 8,000) / 100,000 = 160.08, stored as 160.
    double seconds = static_cast<double>(interval_us / 1000000u);
    double u = (diffs[2] * 16.0 + diffs[1] * 0.8) / (seconds * 10000.0);
    // A negative result, one of 2^32 or more, or a NaN (all comparisons fail) is stored as 0.
    uint32_t utilization = u >= 0 && u < 4294967296.0 ? static_cast<uint32_t>(u) : 0;
    rmon_var_u32_set(history, 15, utilization);
}

// Handler for historyControl. Only column 5 (an interval of 1-3600), column 6 (printable text
// under 128 bytes that begins "monitor") and column 7 (1-4) pass; the other columns are refused.
// Except during check, each write needs the row to be under creation, except on column 7.
int rmon_mib_histcontrol(rmon_entry *row, int var_id, int action, oid_val *value, int *error) {
    *error = RMON_NO_ERROR;
    SAL_ASSERT(var_id < 7);
    if (var_id >= 7) {
        *error = RMON_NO_SUCH_NAME;
        return 0;
    }
    int column = var_id + 1;
    if (action == RMON_ACT_GET) return get_column(row, var_id, value);
    if (action == RMON_ACT_NOTHING) return 0;
    if (action != RMON_ACT_TEST && action != RMON_ACT_SET && action != RMON_ACT_CHECK) return 5;
    if (action != RMON_ACT_CHECK && row->status != RMON_UNDER_CREATION && column != 7) {
        *error = RMON_NO_ACCESS;
        return 0;
    }
    const rmon_var &var = row->variables[var_id];
    switch (column) {
        case 1:
        case 4:
            *error = RMON_NO_ACCESS;
            return 0;
        case 2:
        case 3:
            *error = RMON_GEN_ERR;
            return 0;
        case 5:
            if (action == RMON_ACT_SET) {
                rmon_var_u32_set(row, 5, static_cast<uint32_t>(int_of(value)));
                return 0;
            }
            if (var.access != RMON_RW) *error = RMON_NOT_WRITABLE;
            if (value->type != var.type) *error = RMON_WRONG_TYPE;
            // The value must be a 4-byte integer from 1 to 3600 seconds.
            if (value->length != 4 || int_of(value) < 1 || int_of(value) > 3600)
                *error = RMON_WRONG_VALUE;
            return 0;
        case 6:
            if (action == RMON_ACT_SET) {
                set_text(row, var_id, value);
                return 0;
            }
            if (var.access != RMON_RW) *error = RMON_NOT_WRITABLE;
            if (value->type != var.type) *error = RMON_WRONG_TYPE;
            if (value->length >= 128) *error = RMON_WRONG_LENGTH;
            if (!printable(value)) *error = RMON_WRONG_VALUE;
            // The owner must begin with "monitor".
            if (value->length < 7 || std::memcmp(value->value, "monitor", 7) != 0)
                *error = RMON_WRONG_VALUE;
            return 0;
        default:
            // Status changes go through rmonp_row_status_set.
            if (action == RMON_ACT_SET) return 0;
            if (var.access != RMON_RW) *error = RMON_NOT_WRITABLE;
            if (value->type != var.type) *error = RMON_WRONG_TYPE;
            if (value->length != 4 || int_of(value) < 1 || int_of(value) > 4)
                *error = RMON_WRONG_VALUE;
            return 0;
    }
}

// etherHistory samples are read-only: var_id 0-14 can be read, and any other action is refused as
// not writable.
int rmon_mib_histethstats(rmon_entry *row, int var_id, int action, oid_val *value, int *error) {
    *error = RMON_NO_ERROR;
    if (var_id >= 15) {
        *error = RMON_NO_SUCH_NAME;
        return 0;
    }
    if (action == RMON_ACT_GET) return get_column(row, var_id, value);
    *error = RMON_NOT_WRITABLE;
    return 0;
}
