// Events, the event log and alarm traps: what a fired alarm does (nothing, a
// log line, a trap, or both), with at most 50 log lines per event.
#include <cstdio>
#include <cstring>

#include "rmon_internal.h"
#include "snmp_agent.h"
#include "snmp_netsnmp.h"
#include "snmpcfg.h"

using namespace rmonp;

namespace {

// Passed to rmon_row_data_create as the per-event limit on log rows; what happens when an event
// already has that many is decided there.
constexpr uint32_t kMaxLogPerEvent = 50;

// Copies from the alarm row what a log line or a trap needs. These are the sampled variable's OID
// (column 3), the sample type (4), the last value (5) and the threshold that was crossed: column 7
// for kind 1 (rising), column 8 for any other kind (falling). Taking one snapshot means the log
// line and the trap describe the same sample.
void alarm_snapshot(rmon_entry *alarm, int kind, PendingTrap *trap) {
    trap->kind = kind;
    trap->alarm_index = rmon_row_index(alarm);
    trap->variable_len = rmon_var_copy(alarm, 3, trap->variable, sizeof trap->variable);
    trap->sample_type = rmon_var_u32(alarm, 4);
    trap->value = rmon_var_u32(alarm, 5);
    trap->threshold = rmon_var_u32(alarm, kind == 1 ? 7 : 8);
}

// Formats one text line for the event log, then appends it as a log row under the event's index,
// stamped with the current uptime in timeticks.
void log_line(uint32_t event_index, const PendingTrap &a) {
    char text[256] = {};
    size_t n = 0;
    // Appends at offset n. Once n reaches the buffer size, nothing more is written.
    auto add = [&](const char *fmt, auto... args) {
        if (n < sizeof text) n += std::snprintf(text + n, sizeof text - n, fmt, args...);
    };
    add("Alarm(#id=%d) %s event!  [Variable=", static_cast<int>(a.alarm_index),
        a.kind == 1 ? "rising" : "falling");
    // Prints the OID one sub-identifier at a time, joined by dots, with "; " after the last one,
    // e.g. 1.3.6.1.2.1.2.2.1.10.1; .
    for (int i = 0; i < a.variable_len; i++)
        add("%s%d%s", "", static_cast<int>(a.variable[i]), i + 1 < a.variable_len ? "." : "; ");
    add("%s type=%s;", "", a.sample_type == 1 ? "absolute(1)" : "delta(2)");
    add("%s value=%u;", "", a.value);
    add("%s threshold=%u]\n", "", a.threshold);
    // Takes the length from the text actually held in the buffer, so the stored bytes never go
    // past what was written, even when the formatted line was cut short.
    n = strnlen(text, sizeof text - 1);
    rmon_table *t = table(RMON_LOG);
    // The next free log index under this event is picked before the table lock is taken.
    uint32_t log_index = rmon_data_index_next(t, event_index);
    TableLock hold(t);
    rmon_entry *row = rmon_row_data_create(t, event_index, log_index, kMaxLogPerEvent);
    // If the row cannot be created, the line is dropped without a message.
    if (row == nullptr) return;
    rmon_var_u32_set(row, 3, rmon_timeticks_now());
    rmon_var_bytes_set(row, 4, text, static_cast<uint16_t>(n));
}

}  // namespace

namespace rmonp {

// Runs an alarm crossing through the event it names. The event's column 3 is its type: 2 writes a
// log line, 3 prepares a trap, 4 does both, and any other value does neither. The log line is
// written here, under the event table lock. The trap is only filled into `trap` and flagged
// through `trap_due`, so the caller can send it after the lock is released. Kind 1 is rising; any
// other kind is falling.
void event_trigger(uint32_t event_index, rmon_entry *alarm, int kind, PendingTrap *trap,
                   bool *trap_due) {
    *trap_due = false;
    // Event index 0 means the alarm has no event for this direction, so nothing happens and no
    // trap is due.
    if (event_index == 0) return;
    rmon_table *t = table(RMON_EVENT);
    TableLock hold(t);
    rmon_entry *event = rmon_row_search(1, t->group, t->table, event_index, 0);
    // A missing event, or one that is not valid, only produces a rate-limited warning: no time
    // stamp, no log line and no trap.
    if (event == nullptr || event->status != RMON_VALID) {
        // The alarm fires as often as its variable crosses: gated, by alarm.
        static log_gate missing_log{.burst = 3};
        const uint32_t alarm_index = rmon_row_index(alarm);
        log_gate_printf(&missing_log, log_source_alarm(alarm_index), LOG_LEVEL_WARNING,
                        LOG_MOD_RMON, "alarm %u: %s event %u %s: crossing not logged", alarm_index,
                        kind == 1 ? "rising" : "falling", event_index,
                        event == nullptr ? "does not exist" : "is not valid");
        return;
    }
    // Column 5 records when the event last fired, in timeticks. This happens for every type,
    // including those that neither log nor trap.
    rmon_var_u32_set(event, 5, rmon_timeticks_now());
    uint32_t type = rmon_var_u32(event, 3);
    alarm_snapshot(alarm, kind, trap);
    if (type == 2 || type == 4) log_line(event_index, *trap);
    if (type == 3 || type == 4) {
        // The buffer is zeroed, and one byte less than its size is copied, so the community always
        // ends in a NUL.
        std::memset(trap->community, 0, sizeof trap->community);
        rmon_var_copy(event, 4, trap->community, sizeof trap->community - 1);
        log(LOG_LEVEL_DEBUG, "Alarm - %s event Trap issuing! (alarm id=%d, event id=%d)\n",
            kind == 1 ? "rising" : "falling", static_cast<int>(trap->alarm_index),
            static_cast<int>(event_index));
        *trap_due = true;
    }
}

// Builds the five varbinds of an alarm trap and hands them on. Each name is
// 1.3.6.1.2.1.16.3.1.1.<column>.<alarm index>, so only name[10] changes from one binding to the
// next.
void trap_send(const PendingTrap &trap) {
    oid name[12] = {1, 3, 6, 1, 2, 1, 16, 3, 1, 1, 0, trap.alarm_index};
    oid variable[16];
    for (int i = 0; i < trap.variable_len; i++)
        variable[i] = trap.variable[i];
    long index = static_cast<long>(trap.alarm_index);
    long type = static_cast<long>(trap.sample_type);
    // The value and threshold go through int32_t, so counters above 2^31-1 are sent as negative
    // INTEGERs; e.g. 0xFFFFFFFF becomes -1.
    long value = static_cast<long>(static_cast<int32_t>(trap.value));
    long threshold = static_cast<long>(static_cast<int32_t>(trap.threshold));
    struct Binding {
        oid column;
        u_char type;
        const void *value;
        size_t len;
    } bindings[5] = {
        {1, ASN_INTEGER, &index, sizeof index},
        {3, ASN_OBJECT_ID, variable, trap.variable_len * sizeof(oid)},
        {4, ASN_INTEGER, &type, sizeof type},
        {5, ASN_INTEGER, &value, sizeof value},
        {static_cast<oid>(trap.kind == 1 ? 7 : 8), ASN_INTEGER, &threshold, sizeof threshold},
    };
    // Zero-initialised, so every varbind starts empty before the set calls fill in its name and
    // value.
    netsnmp_variable_list vars[5] = {};
    for (int i = 0; i < 5; i++) {
        name[10] = bindings[i].column;
        snmp_set_var_objid(&vars[i], name, 12);
        vars[i].type = bindings[i].type;
        snmp_set_var_value(&vars[i], bindings[i].value, bindings[i].len);
        // Chains the five varbinds into one list; the last one ends it.
        vars[i].next_variable = i < 4 ? &vars[i + 1] : nullptr;
    }
    // After sending, the internals set up by snmp_set_var_objid and snmp_set_var_value are freed.
    // The array itself lives on the stack.
    send_rmon_alarm_trap(trap.kind, trap.community, vars);
    for (auto &v : vars)
        snmp_free_var_internals(&v);
}

}  // namespace rmonp

// Called when an alarm crosses. The trap goes out only after event_trigger has returned, and so
// after the event table lock it held has been released.
void rmon_mib_event_trigger(uint32_t event_index, rmon_entry *alarm, int kind) {
    PendingTrap trap{};
    bool due = false;
    event_trigger(event_index, alarm, kind, &trap, &due);
    if (due) trap_send(trap);
}

// Sends an alarm trap straight to the given community, without any event row. The community is cut
// to fit the trap's buffer.
void rmon_alarm_trap_send(const char *community, rmon_entry *alarm, int kind) {
    PendingTrap trap{};
    alarm_snapshot(alarm, kind, &trap);
    std::snprintf(trap.community, sizeof trap.community, "%s", community);
    trap_send(trap);
}

// New event rows get type 1, so a fresh event neither logs nor traps until a manager sets its
// type.
int rmon_event_create(int, uint32_t index, int *error) {
    static const CreateTexts texts = {
        .bad_index = "Event row creation failed, index_id=%d\n",
        .full = "Spec. Limitation! Event table entry creation failed, index=%d\n",
        .created = "Event table entry created, index=%d\n",
    };
    return create_row(RMON_EVENT, index, error, texts,
                      [](rmon_entry *row) { rmon_var_u32_set(row, 3, 1); });  // type none
}

int rmon_event_delete(int, rmon_entry *row, int *error) {
    *error = RMON_NO_ERROR;
    // The index is read before the delete, because the row may be gone afterwards and the log line
    // still needs it.
    uint32_t index = rmon_row_index(row);
    int status = rmon_row_ctrl_delete(table(RMON_EVENT), row);
    return deletion_logged(status, index, error, "Failed on deleting event table entry, index=%d\n",
                           "Event table entry deleted, index=%d\n");
}

int rmon_event_enable(int, rmon_entry *row, int on, int *error) {
    *error = RMON_NO_ERROR;
    // Turning a row off moves it back to an editable state through rmon_row_ctrl_modify. The log
    // line is written only when that call returns 0.
    int status = on ? rmon_row_ctrl_enable(row) : rmon_row_ctrl_modify(row);
    if (status == 0)
        log(LOG_LEVEL_INFO, "Event table entry %s, index=%d\n", on ? "enabled" : "disabled",
            static_cast<int>(rmon_row_index(row)));
    return status;
}

namespace {

// Columns 2, 4 and 6 of an event row hold text.
bool text_column(int column) {
    return column == 2 || column == 4 || column == 6;
}

// Value test used by handle_writable. Text columns go through check_text. Every other column must
// be an integer from 1 to 4, the range of event types that event_trigger acts on.
int event_test(rmon_entry *, int column, const oid_val *value) {
    return text_column(column) ? check_text(value) : check_int(value, 1, 4);
}

}  // namespace

// Reads and writes both go through handle_writable, with event_test as the value check and no row
// creation from this path.
int rmon_mib_event(rmon_entry *row, int var_id, int action, oid_val *value, int *error) {
    // Columns 1 to 7 (bits 1-7) can be set.
    return handle_writable(__func__, row, var_id, action, value, error, 0xFE, RMON_NO_CREATION,
                           event_test);
}

// Log rows are read-only. A var_id beyond the row's variable count is refused with noSuchName, a
// get returns the column, and any other action returns 5 without setting an error.
int rmon_mib_log(rmon_entry *row, int var_id, int action, oid_val *value, int *error) {
    *error = RMON_NO_ERROR;
    if (var_id >= static_cast<int>(row->mib_var_count)) {
        log_refused_printf(LOG_LEVEL_WARNING, LOG_MOD_RMON, "%s: invalid variable id:%d\n",
                           __func__, var_id);
        *error = RMON_NO_SUCH_NAME;
        return 0;
    }
    if (action == RMON_ACT_GET) return get_column(row, var_id, value);
    return 5;
}
