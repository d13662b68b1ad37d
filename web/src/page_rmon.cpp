// The RMON-lite form handlers: alarms and events are created, modified and
// deleted, history control rows edited and Ethernet statistics rows
// enabled, disabled and restarted in the probe; each change saves "rmon".
#include <algorithm>
#include <iterator>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logger.h"
#include "page_rmon_internal.h"
#include "settings.h"
#include "web_pages.h"

namespace rmonpage {

const char kAlarmCreated = 0, kAlarmShown = 0, kEventCreated = 0, kEventShown = 0,
           kHistCtrlShown = 0, kHistoryShown = 0, kLogShown = 0, kStatShown = 0;

namespace {

constexpr size_t kOidRoom = 16;

void column_oid(Table t, uint32_t column, rmon_oid_t *oid) {
    const rmon_oid_t head[] = {1, 3, 6, 1, 2, 1, 16, t.group, t.table, 1, column};
    std::memcpy(oid, head, sizeof head);
}

// The probe's answer to a test of the value (0 when it would take it).
int test(Table t, uint32_t var_id, uint32_t index, oid_val v) {
    int error = -1;
    rmonp_var_set(t.group, t.table, var_id, index, &v, RMON_ACT_TEST, &error);
    return error;
}

// As test, whatever the row's state: asked before a running row is stopped.
int check(Table t, uint32_t var_id, uint32_t index, oid_val v) {
    int error = -1;
    rmonp_var_set(t.group, t.table, var_id, index, &v, RMON_ACT_CHECK, &error);
    return error;
}

int write(Table t, uint32_t var_id, uint32_t index, oid_val v) {
    int error = test(t, var_id, index, v);
    if (error == 0) rmonp_var_set(t.group, t.table, var_id, index, &v, RMON_ACT_SET, &error);
    return error;
}

oid_val int_value(int32_t *value) {
    return {.type = RMON_ASN_INTEGER, .length = 4, .value = value};
}

// Null for a text too long for a value record.
bool text_value(const char *text, oid_val *v) {
    size_t n = std::strlen(text);
    if (n > 0xffff) return false;
    *v = {.type = RMON_ASN_OCTET_STR,
          .length = static_cast<uint16_t>(n),
          .value = const_cast<char *>(text)};
    return true;
}

int status_write(Table t, uint32_t index, int32_t status) {
    oid_val v{.type = RMON_ASN_INTEGER, .length = 4, .value = &status};
    int error = -1;
    rmonp_row_status_set(t.group, t.table, index, &v, &error);
    return error;
}

}  // namespace

const char *alarm_var_name(int var) {
    static const char *const names[kAlarmVarCount] = {"etherStatsDropEvents",
                                                      "etherStatsOctets",
                                                      "etherStatsPkts",
                                                      "etherStatsBroadcastPkts",
                                                      "etherStatsMulticastPkts",
                                                      "etherStatsCRCAlignErrors",
                                                      "etherStatsUndersizePkts",
                                                      "etherStatsOversizePkts",
                                                      "etherStatsFragments",
                                                      "etherStatsJabbers",
                                                      "etherStatsCollisions",
                                                      "etherStatsPkts64Octets",
                                                      "etherStatsPkts65to127Octets",
                                                      "etherStatsPkts128to255Octets",
                                                      "etherStatsPkts256to511Octets",
                                                      "etherStatsPkts512to1023Octets",
                                                      "etherStatsPkts1024to1518Octets"};
    return var >= 1 && var <= kAlarmVarCount ? names[var - 1] : nullptr;
}

uint32_t Value::u32() const {
    uint32_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

namespace {

// One read through the probe's application read; on a next read the
// instance found goes to `found`.
int probe_get(Table t, uint32_t column, const uint32_t *instance, int parts, int exact, Value *out,
              uint32_t *found) {
    rmon_oid_t variable[kOidRoom] = {};
    rmon_oid_t oid[kOidRoom] = {};
    column_oid(t, column, variable);
    column_oid(t, column, oid);
    for (int i = 0; i < parts; i++)
        oid[11 + i] = instance[i];
    uint16_t len = static_cast<uint16_t>(11 + parts);
    oid_val v{.type = 0, .length = sizeof out->bytes, .value = out->bytes};
    oid_val *vp = &v;
    int error = -1, result = 0;
    rmon_get_request r{.variable_oid = variable,
                       .variable_len = 11,
                       .oid = oid,
                       .oid_len = &len,
                       .exact = exact,
                       .value = &vp,
                       .error = &error,
                       .result = &result};
    if (rmonprobe_applop_get(&r) != 0 && error == 0) error = RMON_GEN_ERR;
    out->error = error;
    out->type = v.type;
    out->length = v.length;
    if (error != 0 || exact) return error;
    // A row past the last one lies in the next column.
    if (len < 11 + 1 || oid[10] != column || oid[8] != t.table) return RMON_NO_SUCH_NAME;
    for (int i = 0; i < len - 11 && i < 2; i++)
        found[i] = oid[11 + i];
    return 0;
}

}  // namespace

int read(Table t, uint32_t column, const uint32_t *instance, int parts, Value *out) {
    return probe_get(t, column, instance, parts, 1, out, nullptr);
}

int read(Table t, uint32_t column, uint32_t index, Value *out) {
    return read(t, column, &index, 1, out);
}

int next(Table t, uint32_t column, const uint32_t *after, int parts, uint32_t *found) {
    Value scratch;
    return probe_get(t, column, after, parts, 0, &scratch, found);
}

int set_int(Table t, uint32_t var_id, uint32_t index, int32_t value) {
    return write(t, var_id, index, int_value(&value));
}

int set_text(Table t, uint32_t var_id, uint32_t index, const char *text) {
    oid_val v;
    return text_value(text, &v) ? write(t, var_id, index, v) : RMON_WRONG_LENGTH;
}

int set_oid(Table t, uint32_t var_id, uint32_t index, const rmon_oid_t *oid, uint16_t len) {
    return write(
        t, var_id, index,
        {.type = RMON_ASN_OBJECT_ID, .length = len, .value = const_cast<rmon_oid_t *>(oid)});
}

int rmon_row_op(Table t, uint32_t index, int op) {
    switch (op) {
        case 1:
        case 2:
        case 3:
            return status_write(t, index, op);
        case 4:
        case 5: {
            int error = status_write(t, index, RMON_UNDER_CREATION);
            if (error != 0) return error;
            return status_write(t, index, op == 4 ? RMON_INVALID : RMON_VALID);
        }
        default:
            return 0;
    }
}

void save() {
    if (settings_save_item("rmon") != 1)
        logger_puts(LOG_LEVEL_ERROR, LOG_MOD_RMON, "Save RMON settings to nvram failed\n");
}

void stored_set(httpd_request *req, const void *key, uint32_t index) {
    auto *slot = static_cast<uint32_t *>(httpd_req_state_get(req, key, sizeof(uint32_t)));
    if (slot != nullptr) *slot = index;
}

uint32_t stored(const httpd_request *req, const void *key) {
    const auto *slot = static_cast<const uint32_t *>(httpd_req_state_find(req, key));
    return slot != nullptr ? *slot : 0;
}

bool int_field(const char *text, int32_t *out) {
    return web_form_int(text, INT32_MIN, INT32_MAX, out);
}

const char *field(const httpd_event *ev, const char *name) {
    for (int i = 0; i < ev->b.num; i++) {
        if (std::strcmp(ev->a.pairs[i].name, name) == 0) return ev->a.pairs[i].value;
    }
    return nullptr;
}

}  // namespace rmonpage

using namespace rmonpage;

namespace {

// A row index: 1 to 65534, else 0.
uint32_t posted_index(const char *text) {
    int32_t v = 0;
    return int_field(text, &v) && v >= 1 && static_cast<uint32_t>(v) <= kIndexMax
               ? static_cast<uint32_t>(v)
               : 0;
}

// The page's answer to a post refused before anything changed, its reason
// already logged.
int answer_refused(httpd_event *ev, httpd_request *req, const char *title, const std::string &why) {
    const std::string text = web_nothing_changed(why);
    return web_error_page(ev, req, title, text.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// A refused post: the page and the log line give the page's message, then
// the field, the value as posted and why.
int refuse(httpd_event *ev, httpd_request *req, const char *title, const std::string &why) {
    web_refused_printf(req, LOG_MOD_RMON, "%s : %s", title, web_nothing_changed(why).c_str());
    return answer_refused(ev, req, title, why);
}

// "Invalid entry index! <field> "<word>" is not ..." for an index that is
// none, else "" with the index.
std::string index_why(const char *name, const char *word, uint32_t *index) {
    *index = posted_index(word);
    if (*index != 0) return "";
    return "Invalid entry index! " + web_form_named(name, word) +
           " is not an entry index from 1 to " + std::to_string(kIndexMax);
}

std::string no_entry(const char *name, const char *word) {
    return "Entry not found! " + web_form_named(name, word) + " names no entry";
}

bool row_exists(Table t, uint32_t status_column, uint32_t index) {
    Value status;
    return read(t, status_column, index, &status) == 0;
}

// The form's fields by name, each once, none but the form's: "" or why not.
std::string fields_why(const httpd_event *ev, const char *const names[], size_t count) {
    std::vector<const char *> values(count);
    return web_form_fields_why(ev, names, static_cast<int>(count), values.data(), 0);
}

template <size_t N>
std::string fields_why(const httpd_event *ev, const char *const (&names)[N]) {
    return fields_why(ev, names, N);
}

// The form's fields, then the row its index field names, which must exist:
// the refusal page, else -1 with the index and its word.
int row_of_post(httpd_event *ev, httpd_request *req, const char *title, const char *const names[],
                size_t count, const char *name, Table t, uint32_t status_column, uint32_t *index,
                const char **word) {
    if (std::string why = fields_why(ev, names, count); !why.empty())
        return refuse(ev, req, title, why);
    *word = field(ev, name);
    if (std::string why = index_why(name, *word, index); !why.empty())
        return refuse(ev, req, title, why);
    if (!row_exists(t, status_column, *index)) return refuse(ev, req, title, no_entry(name, *word));
    return -1;
}

// Why the probe would not take a posted value.
std::string probe_why(int error, bool text) {
    switch (error) {
        case RMON_WRONG_LENGTH:
            if (text) return " is too long";
            [[fallthrough]];
        case RMON_WRONG_VALUE:
        case RMON_WRONG_TYPE:
            return " is not a value the column takes";
        default:
            return " was not taken (error " + std::to_string(error) + ")";
    }
}

constexpr char kNotInt[] = " is not a number from -2147483648 to 2147483647";

// Creates a row at the lowest free index of the table.
int create_row(Table t, uint32_t status_column, const void *key, const char *title, httpd_event *ev,
               httpd_request *req, bool alarm) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    // The form posts no field: one is another form's, or made up.
    if (ev->b.num > 0)
        return refuse(ev, req, title,
                      std::string("Fail on creating New ") + (alarm ? "Alarm" : "Event") +
                          " entry! " + web_form_named(ev->a.pairs[0].name, ev->a.pairs[0].value) +
                          " is not a field of the form, which posts none");
    uint32_t index = 0;
    for (uint32_t i = 1; i <= kIndexMax && index == 0; i++) {
        Value v;
        if (read(t, status_column, i, &v) == RMON_NO_SUCH_NAME) index = i;
    }
    const int error = index != 0 ? rmon_row_op(t, index, 2) : RMON_RESOURCE_UNAVAILABLE;
    if (error != 0) {
        if (alarm)
            web_refused_puts(req, LOG_MOD_RMON, "Alarm row creation failed!!!\n");
        else
            web_refused_printf(req, LOG_MOD_RMON, "%s row creation failed!!!\n",
                               "ssphandler_rmonlite_event_create_cgi");
        return refuse(ev, req, title,
                      std::string("Fail on creating New ") + (alarm ? "Alarm" : "Event") +
                          " entry! " +
                          (error == RMON_RESOURCE_UNAVAILABLE
                               ? "the table is full"
                               : "the probe refused row " + std::to_string(index) + " (error " +
                                     std::to_string(error) + ")"));
    }
    stored_set(req, key, index);
    save();
    return 0;
}

// One column a modify handler writes.
struct Column {
    uint32_t var_id;
    const char *name;  // in "Set the RMON_<table>.<name> failed!"
    const char *field;
    enum Kind { kInt, kText, kVariable } kind;
};

const Column alarm_columns[] = {
    {1, "Interval", "input_interval", Column::kInt},
    {2, "Variable", nullptr, Column::kVariable},
    {3, "SampleType", "sel_alarm_sample_type", Column::kInt},
    {5, "StartupAlarm", "sel_alarm_startup", Column::kInt},
    {6, "RisingThreshold", "input_alarm_rising_threshold", Column::kInt},
    {7, "FallingThreshold", "input_alarm_falling_threshold", Column::kInt},
    {8, "RisingEventIndex", "sel_rising_event", Column::kInt},
    {9, "FallingEventIndex", "sel_falling_event", Column::kInt},
    {10, "Owner", "input_owner", Column::kText},
};

const char *const alarm_fields[] = {"ctrl_id",
                                    "input_interval",
                                    "sel_var_interface",
                                    "sel_alarm_var",
                                    "sel_alarm_sample_type",
                                    "sel_alarm_startup",
                                    "input_alarm_rising_threshold",
                                    "input_alarm_falling_threshold",
                                    "sel_rising_event",
                                    "sel_falling_event",
                                    "input_owner"};

const char *const event_fields[] = {"ctrl_id", "input_type", "input_Desc", "input_community",
                                    "input_owner"};

const Column event_columns[] = {
    {2, "EventType", "input_type", Column::kInt},
    {1, "Description", "input_Desc", Column::kText},
    {3, "Community", "input_community", Column::kText},
    {5, "Owner", "input_owner", Column::kText},
};

struct ModifyKind {
    Table table;
    const char *handler;
    const char *title;
    const char *table_name;  // "Alarm", "Event"
    const Column *columns;
    size_t count;
    const void *key;
    const void *created;  // key of the create handler's index
    uint32_t status_column;
    const char *const *fields;  // the form's, ctrl_id first
    size_t field_count;
};

// kSame answers 0 when the row holds what the post gives the column.
enum class ColumnStep { kCheck, kTest, kSet, kSame };

// Whether the row's column already holds the value.
bool holds(Table t, uint32_t var_id, uint32_t index, const oid_val &v) {
    Value now;
    if (read(t, var_id + 1, index, &now) != 0) return false;
    const size_t bytes = v.type == RMON_ASN_OBJECT_ID ? v.length * sizeof(rmon_oid_t) : v.length;
    return now.type == v.type && now.length == v.length && bytes <= sizeof now.bytes &&
           std::memcmp(now.bytes, v.value, bytes) == 0;
}

// Tests or sets one column from the form; 0, or the probe's error
// (RMON_WRONG_VALUE for a field that is not a number). A column whose field
// is absent stays.
int set_column(const ModifyKind &k, const Column &c, uint32_t index, const httpd_event *ev,
               ColumnStep step) {
    auto apply = [&](oid_val v) {
        switch (step) {
            case ColumnStep::kCheck:
                return check(k.table, c.var_id, index, v);
            case ColumnStep::kTest:
                return test(k.table, c.var_id, index, v);
            case ColumnStep::kSame:
                return holds(k.table, c.var_id, index, v) ? 0 : 1;
            default:
                return write(k.table, c.var_id, index, v);
        }
    };
    if (c.kind == Column::kVariable) {
        int32_t port = 0, var = 0;
        if (!int_field(field(ev, "sel_var_interface"), &port)) port = 0;
        if (!int_field(field(ev, "sel_alarm_var"), &var)) var = 0;
        if (port <= 0 || var <= 0) return 0;
        rmon_oid_t oid[kAlarmVarLen];
        std::memcpy(oid, kAlarmVarBase, sizeof kAlarmVarBase);
        oid[10] = static_cast<rmon_oid_t>(var + 2);
        oid[11] = static_cast<rmon_oid_t>(port);
        return apply({.type = RMON_ASN_OBJECT_ID, .length = kAlarmVarLen, .value = oid});
    }
    const char *text = field(ev, c.field);
    if (text == nullptr) return 0;
    if (c.kind == Column::kText) {
        oid_val v;
        return text_value(text, &v) ? apply(v) : RMON_WRONG_LENGTH;
    }
    int32_t v = 0;
    if (!int_field(text, &v)) return RMON_WRONG_VALUE;
    return apply(int_value(&v));
}

// An alarm starts again once its post is applied: a variable the post leaves
// as it is must still name a row to sample (SNMP may have named one since
// deleted), or the start would fail after the columns changed.
bool kept_variable_samples(uint32_t index, const httpd_event *ev) {
    int32_t port = 0, var = 0;
    if (int_field(field(ev, "sel_var_interface"), &port) &&
        int_field(field(ev, "sel_alarm_var"), &var) && port > 0 && var > 0)
        return true;  // the post's own, which the column test checks
    Value v;
    if (read(kAlarm, 3, index, &v) != 0) return false;
    rmon_oid_t oid[kOidRoom] = {};
    const size_t n = std::min<size_t>(v.length, kOidRoom);
    std::memcpy(oid, v.bytes, n * sizeof(rmon_oid_t));
    return rmon_alarm_variable_test(oid, static_cast<int>(n)) == RMON_NO_ERROR;
}

// "Set the RMON_<table>.<column> failed!", then what was refused.
std::string set_failed(const ModifyKind &k, const char *column, const std::string &why) {
    return std::string("Set the RMON_") + k.table_name + "." + column + " failed! " + why;
}

// What a post gives the alarm's variable, named for a refusal.
std::string variable_posted(const httpd_event *ev) {
    return web_form_named("sel_var_interface", field(ev, "sel_var_interface")) + " with " +
           web_form_named("sel_alarm_var", field(ev, "sel_alarm_var"));
}

// What a post gives a column, named for a refusal.
std::string posted(const Column &c, const httpd_event *ev) {
    if (c.kind != Column::kVariable) return web_form_named(c.field, field(ev, c.field));
    return variable_posted(ev);
}

// A column the probe refused: its own line, then the refusal as shown.
int column_refused(const ModifyKind &k, const Column &c, int error, httpd_event *ev,
                   httpd_request *req) {
    web_refused_printf(req, LOG_MOD_RMON, "%s, var_id=%d, rmonp set failed!\n", k.handler,
                       static_cast<int>(c.var_id));
    return refuse(ev, req, k.title,
                  set_failed(k, c.name, posted(c, ev) + probe_why(error, c.kind == Column::kText)));
}

int modify_row(const ModifyKind &k, httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS || ev->b.num == 0) return 0;
    const char *id = nullptr;
    uint32_t index = 0;
    if (int page = row_of_post(ev, req, k.title, k.fields, k.field_count, "ctrl_id", k.table,
                               k.status_column, &index, &id);
        page >= 0)
        return page;
    stored_set(req, k.key, index);
    if (ev->b.num < 2) return 0;
    // Numbers are checked before the row is touched; the variable's port
    // and counter may be 0 ("leave the variable"), never negative.
    for (size_t i = 0; i < k.count; i++) {
        const Column &c = k.columns[i];
        int32_t v = 0;
        const char *text = c.field != nullptr ? field(ev, c.field) : nullptr;
        if (c.kind == Column::kInt && text != nullptr && !int_field(text, &v))
            return refuse(ev, req, k.title, set_failed(k, c.name, posted(c, ev) + kNotInt));
        if (c.kind != Column::kVariable) continue;
        // The counter is one of the form's list: any other would name a
        // column the page does not offer, or none.
        for (const auto &[name, most] :
             {std::pair<const char *, int32_t>{"sel_var_interface", INT32_MAX},
              {"sel_alarm_var", kAlarmVarCount}}) {
            const char *word = field(ev, name);
            if (word != nullptr && (!int_field(word, &v) || v < 0 || v > most))
                return refuse(ev, req, k.title,
                              set_failed(k, c.name,
                                         web_form_named(name, word) +
                                             " is not a number from 0 to " + std::to_string(most)));
        }
        // Port 0 keeps the variable; a port needs a counter with it (both
        // were read as numbers above; one not posted is 0).
        int32_t port = 0, var = 0;
        int_field(field(ev, "sel_var_interface"), &port);
        int_field(field(ev, "sel_alarm_var"), &var);
        if (port != 0 && var == 0)
            return refuse(ev, req, k.title,
                          set_failed(k, c.name,
                                     variable_posted(ev) +
                                         " chooses a port without a variable: choose a variable, "
                                         "or port 0 to keep the one set"));
    }
    Value status;
    if (read(k.table, k.status_column, index, &status) != 0)
        return refuse(ev, req, k.title, no_entry("ctrl_id", id));
    if (k.table.group == kAlarm.group && !kept_variable_samples(index, ev))
        return refuse(ev, req, k.title,
                      set_failed(k, "Variable",
                                 variable_posted(ev) +
                                     " keeps the alarm's variable, which samples nothing now: "
                                     "choose a port and a variable"));
    // Every column is checked before the row stops for the change: a
    // refused post leaves it running with what it has.
    for (size_t i = 0; i < k.count; i++) {
        if (int error = set_column(k, k.columns[i], index, ev, ColumnStep::kCheck); error != 0)
            return column_refused(k, k.columns[i], error, ev, req);
    }
    const bool was_valid = status.u32() == RMON_VALID;
    // A post that changes nothing leaves a running row running: a restart
    // would re-arm the alarm and drop the sample its next delta needs.
    if (was_valid && std::all_of(k.columns, k.columns + k.count, [&](const Column &c) {
            return set_column(k, c, index, ev, ColumnStep::kSame) == 0;
        }))
        return 0;
    if (rmon_row_op(k.table, index, 3) != 0)
        return refuse(ev, req, k.title, set_failed(k, "Status", "the probe did not stop the row"));
    for (ColumnStep step : {ColumnStep::kTest, ColumnStep::kSet}) {
        for (size_t i = 0; i < k.count; i++) {
            const Column &c = k.columns[i];
            const int error = set_column(k, c, index, ev, step);
            if (error == 0) continue;
            if (was_valid) rmon_row_op(k.table, index, 1);
            return column_refused(k, c, error, ev, req);
        }
    }
    if (rmon_row_op(k.table, index, 1) != 0)
        return refuse(ev, req, k.title, set_failed(k, "Status", "the probe did not start the row"));
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_RMON, "%s index=%d, entry modified!\n", k.table_name,
                  static_cast<int>(index));
    save();
    return 0;
}

int delete_row(Table t, const char *title, httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static const char *const kFields[] = {"id"};
    if (std::string why = fields_why(ev, kFields); !why.empty()) return refuse(ev, req, title, why);
    const char *word = field(ev, "id");
    uint32_t index = 0;
    if (std::string why = index_why("id", word, &index); !why.empty())
        return refuse(ev, req, title, why);
    if (rmon_row_op(t, index, 4) != 0) return refuse(ev, req, title, no_entry("id", word));
    save();
    return 0;
}

const ModifyKind alarm_kind = {
    .table = kAlarm,
    .handler = "ssphandler_rmonlite_alarm_modify_cgi",
    .title = "RMON Alarm Table Set",
    .table_name = "Alarm",
    .columns = alarm_columns,
    .count = sizeof alarm_columns / sizeof alarm_columns[0],
    .key = &kAlarmShown,
    .created = &kAlarmCreated,
    .status_column = 12,
    .fields = alarm_fields,
    .field_count = std::size(alarm_fields),
};

const ModifyKind event_kind = {
    .table = kEvent,
    .handler = "ssphandler_rmonlite_event_modify_cgi",
    .title = "RMON Event Table Set",
    .table_name = "Event",
    .columns = event_columns,
    .count = sizeof event_columns / sizeof event_columns[0],
    .key = &kEventShown,
    .created = &kEventCreated,
    .status_column = 7,
    .fields = event_fields,
    .field_count = std::size(event_fields),
};

}  // namespace

// The create, modify and delete handlers of the alarm or event table.
#define RMON_ROW_HANDLERS(NAME, TABLE, STATUS_COLUMN, KIND, ALARM, WORD)                        \
    int ssphandler_rmonlite_##NAME##_create_cgi(httpd_event *ev, httpd_request *req) {          \
        return create_row(TABLE, STATUS_COLUMN, KIND.created, "RMON " WORD " Table create", ev, \
                          req, ALARM);                                                          \
    }                                                                                           \
    int ssphandler_rmonlite_##NAME##_modify_cgi(httpd_event *ev, httpd_request *req) {          \
        return modify_row(KIND, ev, req);                                                       \
    }                                                                                           \
    int ssphandler_rmonlite_##NAME##_delete_cgi(httpd_event *ev, httpd_request *req) {          \
        return delete_row(TABLE, "RMON " WORD " Table delete", ev, req);                        \
    }

RMON_ROW_HANDLERS(alarm, kAlarm, 12, alarm_kind, true, "Alarm")
RMON_ROW_HANDLERS(event, kEvent, 7, event_kind, false, "Event")

int ssphandler_rmonlite_histctrl_modify_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS || ev->b.num == 0) return 0;
    static const char handler[] = "ssphandler_rmonlite_histctrl_modify_cgi";
    static const char title[] = "RMON History Control Table modify";
    static const char *const kFields[] = {"ctrl_id", "entry_status", "input_interval",
                                          "histctrl_enable", "input_owner"};
    const char *id = nullptr;
    uint32_t index = 0;
    if (int page = row_of_post(ev, req, title, kFields, std::size(kFields), "ctrl_id", kHistCtrl, 7,
                               &index, &id);
        page >= 0)
        return page;
    stored_set(req, &kHistCtrlShown, index);
    if (ev->b.num < 2) return 0;
    const char *interval_text = field(ev, "input_interval");
    const char *owner = field(ev, "input_owner");
    const char *enable_text = field(ev, "histctrl_enable");
    const auto failed_why = [](const char *column, const std::string &why) {
        return std::string("Set the RMON_HistCtrl.") + column + " failed! " + why;
    };
    int32_t interval = 0, enable = 2;
    if (interval_text != nullptr && !int_field(interval_text, &interval))
        return refuse(
            ev, req, title,
            failed_why("Interval", web_form_named("input_interval", interval_text) + kNotInt));
    if (owner != nullptr && std::strlen(owner) > 127)
        return refuse(ev, req, title,
                      failed_why("Owner", web_form_named("input_owner", owner) +
                                              " is longer than 127 bytes"));
    // The form posts the row's status along, which the buttons set: read
    // to be refused when it is none, never acted on.
    if (const char *entry = field(ev, "entry_status"); entry != nullptr) {
        int32_t v = 0;
        if (!int_field(entry, &v) || v < 1 || v > 4)
            return refuse(ev, req, title,
                          failed_why("Status", web_form_named("entry_status", entry) +
                                                   " is not a row status from 1 to 4"));
    }
    // Not posted: the row stops, as the page's form does with neither
    // button checked.
    if (enable_text != nullptr &&
        (!int_field(enable_text, &enable) || (enable != 1 && enable != 2)))
        return refuse(ev, req, title,
                      failed_why("Status", web_form_named("histctrl_enable", enable_text) +
                                               " is not 1 (enabled) or 2 (disabled)"));
    Value status;
    if (read(kHistCtrl, 7, index, &status) != 0)
        return refuse(ev, req, title, no_entry("ctrl_id", id));
    const auto probe_refused = [&](int var, int error) {
        web_refused_printf(req, LOG_MOD_RMON, "%s, rmonp_var_set(var=%d) failed!\n", handler, var);
        return refuse(ev, req, title,
                      var == 4
                          ? failed_why("Interval", web_form_named("input_interval", interval_text) +
                                                       probe_why(error, false))
                          : failed_why("Owner", web_form_named("input_owner", owner) +
                                                    probe_why(error, true)));
    };
    // Both fields are checked before a running row stops for the change:
    // stopping deletes its samples, which a refused post must keep.
    oid_val owner_value{};
    if (owner != nullptr && !text_value(owner, &owner_value))
        return probe_refused(5, RMON_WRONG_LENGTH);
    if (interval_text != nullptr) {
        if (int error = check(kHistCtrl, 4, index, int_value(&interval)); error != 0)
            return probe_refused(4, error);
    }
    if (owner != nullptr) {
        if (int error = check(kHistCtrl, 5, index, owner_value); error != 0)
            return probe_refused(5, error);
    }
    // The probe takes new settings only on a row under creation: a running
    // row stops for a change, and only for one, as stopping deletes its
    // samples.
    Value now;
    const bool changes =
        (interval_text != nullptr &&
         (read(kHistCtrl, 5, index, &now) != 0 || static_cast<int32_t>(now.u32()) != interval)) ||
        (owner != nullptr &&
         (read(kHistCtrl, 6, index, &now) != 0 ||
          std::string(reinterpret_cast<const char *>(now.bytes), now.length) != owner));
    bool was_valid = status.u32() == RMON_VALID;
    if (changes && was_valid && rmon_row_op(kHistCtrl, index, 3) != 0)
        return refuse(ev, req, title, failed_why("Status", "the probe did not stop the row"));
    int error = 0, var = 0;
    if (changes && interval_text != nullptr &&
        (error = set_int(kHistCtrl, 4, index, interval)) != 0) {
        var = 4;
    } else if (changes && owner != nullptr && (error = set_text(kHistCtrl, 5, index, owner)) != 0) {
        var = 5;
    }
    if (error != 0) {
        if (was_valid) rmon_row_op(kHistCtrl, index, 1);
        return probe_refused(var, error);
    }
    rmon_row_op(kHistCtrl, index, enable == 1 ? 1 : 3);
    save();
    return 0;
}

// A view's row: the page's one field names a row of table t.
int view_index(httpd_event *ev, httpd_request *req, const char *title, const char *name, Table t,
               uint32_t status_column, const void *key) {
    if (ev->event != HTTPD_EV_ARGS || ev->b.num == 0) return 0;
    const char *const fields[] = {name};
    const char *word = nullptr;
    uint32_t index = 0;
    if (int page = row_of_post(ev, req, title, fields, 1, name, t, status_column, &index, &word);
        page >= 0)
        return page;
    stored_set(req, key, index);
    return 0;
}

int ssphandler_rmonlite_eventlog_index_cgi(httpd_event *ev, httpd_request *req) {
    return view_index(ev, req, "RMON Event Log", "id", kEvent, 7, &kLogShown);
}

int ssphandler_rmonlite_histstat_index_cgi(httpd_event *ev, httpd_request *req) {
    return view_index(ev, req, "RMON History Statistics", "ctrl_id", kHistCtrl, 7, &kHistoryShown);
}

int ssphandler_rmonlite_stat_port_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static const char title[] = "RMON Statistics";
    static const char *const kFields[] = {"port_id", "set_row_sts"};
    const char *id = nullptr;
    uint32_t index = 0;
    if (int page = row_of_post(ev, req, title, kFields, std::size(kFields), "port_id", kStats, 21,
                               &index, &id);
        page >= 0)
        return page;
    stored_set(req, &kStatShown, index);
    // 0 shows the row; 1 enables, 2 disables and 3 clears it.
    const char *action_text = field(ev, "set_row_sts");
    if (action_text == nullptr) return 0;
    int32_t action = 0;
    if (!int_field(action_text, &action) || action < 0 || action > 3)
        return refuse(ev, req, title,
                      "Set the RMON_Statistics.Status failed! " +
                          web_form_named("set_row_sts", action_text) +
                          " is not a number from 0 to 3");
    static const int ops[] = {0, 1, 3, 5};
    const int op = ops[action];
    if (op == 0) return 0;
    // A clear starts the row again: the page offers it on running rows only.
    if (Value status;
        op == 5 && (read(kStats, 21, index, &status) != 0 || status.u32() != RMON_VALID))
        return refuse(ev, req, title,
                      "Set the RMON_Statistics.Status failed! " +
                          web_form_named("set_row_sts", action_text) +
                          " clears a running row only: enable the row first");
    if (rmon_row_op(kStats, index, op) != 0)
        return refuse(ev, req, title,
                      "Set the RMON_Statistics.Status failed! the probe did not take " +
                          web_form_named("set_row_sts", action_text));
    save();
    return 0;
}
