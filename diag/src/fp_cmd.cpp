// FieldProcessor: the monitor's window on the field-processor API. Each
// sub-command is one API call whose outcome is printed; this file holds the
// dispatcher, the module, group and entry sub-commands and the helpers the
// qualifier and action parts share.
#include "fp_cmd.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "diag_parse.h"
#include "dxp.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"

namespace fp_cmd {

using feature_cmds::word_is;

namespace {

// Parses the monitor's FieldProcessor command and turns each sub-command into one field-processor
// API call whose result it prints. cmd_fp checks the word count against kWordCounts, then hands
// the words to a routine that reads them in order with ARG_GET and next_int. report gives each
// call its okay or failure line and result code, and okay_if adds an id line after a success. The
// qset in state() is shared: init empties it, the qset sub-commands edit it, and group create and
// group set pass it to the API.
constexpr const char *kStageNames[] = {"First", "IngressEarly", "IngressLate", "Default", "Last"};
constexpr const char *kControlNames[] = {"Stage", "ColorIndependent", "Tivra0", "Tivra1", "Tivra2"};
constexpr const char *kIpTypeNames[] = {"Any",          "NonIp",   "Ipv4Not", "Ipv4NoOpts",
                                        "Ipv4WithOpts", "Ipv4Any", "Ipv6Not", "Ipv6",
                                        "Ip",           "ARP/RARP"};
// Controls accept a number or a name, short ("Stage") or long with the dxpFieldControl prefix
// ("dxpFieldControlStage"); lookup gives the count, 5, for a word that is neither.
constexpr NameTable kControls{kControlNames, static_cast<int>(std::size(kControlNames)),
                              "dxpFieldControl"};

// Only these controls reach the API; the others are reported and skipped.
constexpr int kControlStage = 0;
constexpr int kControlColorIndependent = 1;

// Entry priorities named by word.
constexpr int kPrioHighest = -1;
// dontcare and default both map here. These negative values go straight to
// dxp_field_entry_prio_set, so a typed -1, -2 or -3 means the same as its word.
constexpr int kPrioDontCare = -2;
constexpr int kPrioLowest = -3;

// Removes the long-form prefix a formatted name starts with.
void strip_prefix(char *buf, const char *prefix) {
    // With an empty prefix n is 0 and strncmp matches, so the string is moved onto itself
    // unchanged; qualifier_name passes such a prefix.
    size_t n = std::strlen(prefix);
    // The tail moves over the prefix with its terminator (the +1), so the buffer stays a valid
    // string.
    if (std::strncmp(buf, prefix, n) == 0) std::memmove(buf, buf + n, std::strlen(buf + n) + 1);
}

// A name the parse library formats, short, or "??" when it is out of range.
void short_name(char *buf, int value, int count, void (*format)(char *, int), const char *prefix) {
    if (value < 0 || value >= count) {
        std::snprintf(buf, DIAG_FIELD_NAME_BUF, "??");
        return;
    }
    format(buf, value);
    strip_prefix(buf, prefix);
}

// The okay line and one more with the id, or the failure line.
int okay_if(const char *api, int unit, int rv, const int *id, const char *fmt) {
    // The id is read only after a success, so for the create and copy calls it is the one the API
    // has just written.
    if (report(api, unit, rv) != CMD_OK) return CMD_FAIL;
    sal_printf(fmt, *id);
    return CMD_OK;
}

// Prints a group's qualifier set as group get reads it back, in the same qset= form as qset show.
void print_qset(const dxp_field_qset_t &q) {
    char buf[2048];
    format_field_qset(buf, sizeof buf, q);
    sal_printf("qset=%s\n", buf);
}

// ---------------------------------------------------------------- module
int control(int unit, args_t *a) {
    // The control word is tried as a number first, then as a name; a missing word gives the usage.
    const char *word = ARG_GET(a);
    if (word == nullptr) return CMD_USAGE;
    int ctrl = number_or_name(kControls, word);
    // A number passes here whatever its value; only a word that is neither a number nor a name is
    // refused. E.g. "Tivra1" gives 3 and passes, "foo" gives 5 and fails.
    if (!parse_is_integer(word) && ctrl == kControls.count) {
        sal_printf("Unknown control: %s\n", word);
        return CMD_FAIL;
    }
    // The unsigned cast turns negatives into huge values, so -1 and 2 to 4 all land here. A notice
    // is printed but CMD_OK is returned, with no API call.
    if (static_cast<unsigned>(ctrl) > kControlColorIndependent) {
        sal_printf("Control %d unknown\n", ctrl);
        return CMD_OK;
    }
    const char *value = ARG_GET(a);
    // With no value word the control is read back instead of set.
    if (value == nullptr) {
        int status = 0;
        int rv = dxp_field_control_get(unit, ctrl, &status);
        if (report("dxp_field_control_get", unit, rv) != CMD_OK) return CMD_FAIL;
        sal_printf("FP element=%d: status=%d\n", ctrl, status);
        return CMD_OK;
    }
    int status = 0;
    // Stage takes a stage number or name, e.g. "Default" gives 3; any other control takes a plain
    // number, which diag_int refuses when it is none.
    if (ctrl == kControlStage) {
        status = number_or_name(kStages, value);
        // A number passes unchecked; only an unknown name, which gives kStages.count (5), is
        // refused.
        if (!parse_int(value) && status == kStages.count) {
            sal_printf("Unknown stage: %s\n", value);
            return CMD_FAIL;
        }
    } else if (auto v = diag_int(ARG_CMD(a), "status", value)) {
        status = *v;
    } else {
        return CMD_FAIL;
    }
    return report("dxp_field_control_set", unit, dxp_field_control_set(unit, ctrl, status));
}

int status(int unit) {
    dxp_field_status_t st{};
    int rv = dxp_field_status_get(unit, &st);
    if (report("dxp_field_status_get", unit, rv) != CMD_OK) return CMD_FAIL;
    sal_printf("field_status={group_total=%d, group_free=%d, flags=0x%x}\n", st.group_total,
               st.group_free, static_cast<unsigned>(st.flags));
    return CMD_OK;
}

int init(int unit) {
    int rv = dxp_field_init(unit);
    if (report("dxp_field_init", unit, rv) != CMD_OK) return CMD_FAIL;
    // The qset is cleared only after the API succeeds, so a failed init keeps the qualifiers
    // gathered so far.
    state().qset = dxp_field_qset_t{};
    return CMD_OK;
}

// ---------------------------------------------------------------- groups
int group_create(int unit, args_t *a) {
    // The priority must be a number; the qset gathered with qset add is what the new group is
    // built from.
    int pri = 0, gid = 0;
    if (!next_int(a, &pri)) return CMD_USAGE;
    const dxp_field_qset_t &q = state().qset;
    int rv = 0;
    const char *api = nullptr;
    // No group id stands for one the switch picks; a word that is none is refused.
    const bool given = ARG_CUR(a) != nullptr;
    if (given && !next_int(a, &gid)) return CMD_FAIL;
    if (!given) {
        api = "dxp_field_group_create";
        rv = dxp_field_group_create(unit, q, pri, &gid);
    } else if (const char *word = ARG_GET(a); word == nullptr) {
        api = "dxp_field_group_create_id";
        rv = dxp_field_group_create_id(unit, q, pri, gid);
    } else {
        const auto number = parse_int(word);
        // A mode is a number or a name the parse library knows; an unknown name gives
        // DIAG_FIELD_GROUP_MODE_COUNT and is refused, while any number passes as typed.
        int mode = number ? *number : parse_field_group_mode(word);
        if (!number && mode == DIAG_FIELD_GROUP_MODE_COUNT) {
            sal_printf("Unknown mode: %s\n", word);
            return CMD_FAIL;
        }
        api = "dxp_field_group_create_mode_id";
        rv = dxp_field_group_create_mode_id(unit, q, pri, mode, gid);
    }
    if (report(api, unit, rv) != CMD_OK) return CMD_FAIL;
    // gid is the id typed or, for the plain create, the one the API wrote back.
    sal_printf("GID %d created!\n", gid);
    return CMD_OK;
}

void print_group_status(const dxp_field_group_status_t &s) {
    // Prints the eight counts on two lines, breaking after entries_free.
    sal_printf("group_status={\t");
    sal_printf("prio_min=%d,       \t", s.prio_min);
    sal_printf("prio_max=%d,       \t", s.prio_max);
    sal_printf("entries_total=%d,\t", s.entries_total);
    sal_printf("entries_free=%d,\n\t\t", s.entries_free);
    sal_printf("counters_total=%d,\t", s.counters_total);
    sal_printf("counters_free=%d,\t", s.counters_free);
    sal_printf("meters_total=%d,\t", s.meters_total);
    sal_printf("meters_free=%d", s.meters_free);
    sal_printf("}\n");
}

int group_lookup(int unit, int gid, args_t *a) {
    // With no word the lookup state is read back; otherwise only enable or disable is accepted.
    const char *word = ARG_GET(a);
    if (word == nullptr) {
        int enable = 0;
        int rv = dxp_field_group_enable_get(unit, gid, &enable);
        if (report("dxp_field_group_enable_get", unit, rv) != CMD_OK) return CMD_FAIL;
        sal_printf("GID %d: lookup=%s\n", gid, enable ? "Enabled" : "Disabled");
        return CMD_OK;
    }
    // -1 marks a word that is neither, which gives the usage.
    int enable = word_is(word, "enable") ? 1 : word_is(word, "disable") ? 0 : -1;
    if (enable < 0) return CMD_USAGE;
    return report("dxp_field_group_enable_set", unit,
                  dxp_field_group_enable_set(unit, gid, enable));
}

int group(int unit, args_t *a) {
    // create reads its own words, so it is dispatched before the group id that every other
    // sub-command needs.
    const char *sub = ARG_GET(a);
    if (word_is(sub, "create")) return group_create(unit, a);
    int gid = 0;
    bool known = word_is(sub, "destroy") || word_is(sub, "get") || word_is(sub, "set") ||
                 word_is(sub, "status") || word_is(sub, "mode") || word_is(sub, "lookup");
    // An unknown sub-command or a missing or non-number id gives the usage; for a non-number
    // next_int has already printed its refusal.
    if (!known || !next_int(a, &gid)) return CMD_USAGE;
    if (word_is(sub, "destroy"))
        return report("dxp_field_group_destroy", unit, dxp_field_group_destroy(unit, gid));
    // set hands the monitor's current qset to the group, so earlier qset add calls decide what it
    // is built from.
    if (word_is(sub, "set"))
        return report("dxp_field_group_set", unit, dxp_field_group_set(unit, gid, state().qset));
    if (word_is(sub, "lookup")) return group_lookup(unit, gid, a);
    if (word_is(sub, "get")) {
        dxp_field_qset_t q{};
        int rv = dxp_field_group_get(unit, gid, &q);
        if (report("dxp_field_group_get", unit, rv) != CMD_OK) return CMD_FAIL;
        print_qset(q);
        return CMD_OK;
    }
    if (word_is(sub, "status")) {
        dxp_field_group_status_t st{};
        int rv = dxp_field_group_status_get(unit, gid, &st);
        // The status is printed only for a non-negative rv, before report's okay or failure line.
        if (rv >= 0) print_group_status(st);
        return report("dxp_field_group_status_get", unit, rv);
    }
    // Only mode is left here, since known excluded every other word.
    int mode = 0;
    int rv = dxp_field_group_mode_get(unit, gid, &mode);
    if (rv == 0) {
        char name[DIAG_FIELD_NAME_BUF];
        group_mode_name(name, mode);
        sal_printf("group mode=%s\n", name);
    }
    return report("dxp_field_group_mode_get", unit, rv);
}

// ---------------------------------------------------------------- entries
int entry_install(int unit, args_t *a) {
    int eid = 0;
    if (!next_int(a, &eid)) return CMD_USAGE;
    // This path prints its own line with the entry id instead of using report, so every nonzero
    // rv, DXP_E_BUSY included, is shown as failed with dxp_errmsg.
    int rv = dxp_field_entry_install(unit, eid);
    sal_printf("dxp_field_entry_install(unit=%d, entry=%d) ", unit, eid);
    if (rv == 0) {
        sal_printf("okay\n");
        return CMD_OK;
    }
    sal_printf("failed: %s\n", dxp_errmsg(rv));
    return CMD_FAIL;
}

int entry_prio(int unit, int eid, args_t *a) {
    // With no word the priority is read back; a word sets it.
    const char *word = ARG_GET(a);
    if (word == nullptr) {
        int prio = 0;
        int rv = dxp_field_entry_prio_get(unit, eid, &prio);
        if (report("dxp_field_entry_prio_get", unit, rv) != CMD_OK) return CMD_FAIL;
        sal_printf("FP entry=%d: prio=%d\n", eid, prio);
        return CMD_OK;
    }
    int prio = 0;
    const char *why = nullptr;
    // The named priorities are tried only when the word is not a number; the reason parse_int
    // leaves in why feeds the refusal below.
    if (auto v = parse_int(word, &why))
        prio = *v;
    else if (word_is(word, "highest"))
        prio = kPrioHighest;
    else if (word_is(word, "lowest"))
        prio = kPrioLowest;
    else if (word_is(word, "dontcare") || word_is(word, "default"))
        prio = kPrioDontCare;
    else {
        // Said in one line: a number too large would otherwise show only the usage.
        diag_refuse(ARG_CMD(a), "prio", word,
                    std::strcmp(why, "not a number") == 0
                        ? "neither a number nor highest, lowest, dontcare or default"
                        : why);
        return CMD_FAIL;
    }
    return report("dxp_field_entry_prio_set", unit, dxp_field_entry_prio_set(unit, eid, prio));
}

int entry(int unit, args_t *a) {
    const char *sub = ARG_GET(a);
    // install reads only the entry id, the same routine as the top-level install word.
    if (word_is(sub, "install")) return entry_install(unit, a);
    int id = 0, second = 0;
    // destroy alone destroys every entry on the unit; a word after it must be an entry id.
    if (word_is(sub, "destroy")) {
        if (ARG_CUR(a) == nullptr)
            return report("dxp_field_entry_destroy_all", unit, dxp_field_entry_destroy_all(unit));
        if (!next_int(a, &id)) return CMD_FAIL;
        return report("dxp_field_entry_destroy", unit, dxp_field_entry_destroy(unit, id));
    }
    bool known = word_is(sub, "create") || word_is(sub, "copy") || word_is(sub, "reinstall") ||
                 word_is(sub, "remove") || word_is(sub, "prio");
    // reinstall, remove and prio act on this id; create and copy pass it together with a second
    // id.
    if (!known || !next_int(a, &id)) return CMD_USAGE;
    if (word_is(sub, "reinstall"))
        return report("dxp_field_entry_reinstall", unit, dxp_field_entry_reinstall(unit, id));
    if (word_is(sub, "remove"))
        return report("dxp_field_entry_remove", unit, dxp_field_entry_remove(unit, id));
    if (word_is(sub, "prio")) return entry_prio(unit, id, a);
    const char *fmt = "EID %d created!\n";
    // A second id is the copy's or the new entry's; without one the switch picks.
    const bool second_given = ARG_CUR(a) != nullptr;
    if (second_given && !next_int(a, &second)) return CMD_FAIL;
    // With a second id, create asks for that id and prints it after success; without one the API
    // writes the new id into second.
    if (word_is(sub, "create")) {
        if (second_given)
            return okay_if("dxp_field_entry_create_id", unit,
                           dxp_field_entry_create_id(unit, id, second), &second, fmt);
        return okay_if("dxp_field_entry_create", unit, dxp_field_entry_create(unit, id, &second),
                       &second, fmt);
    }
    // copy_id prints only report's line, with no EID line, while the plain copy also prints the id
    // the API chose.
    if (second_given)
        return report("dxp_field_entry_copy_id", unit, dxp_field_entry_copy_id(unit, id, second));
    return okay_if("dxp_field_entry_copy", unit, dxp_field_entry_copy(unit, id, &second), &second,
                   fmt);
}

}  // namespace

// Defined outside the anonymous namespace so fp_qual.cpp can use them through fp_cmd.h; kStages
// has five names, so an unknown stage name looks up as 5.
const NameTable kStages{kStageNames, static_cast<int>(std::size(kStageNames)), "dxpFieldStage"};
const NameTable kIpTypes{kIpTypeNames, static_cast<int>(std::size(kIpTypeNames)), "dxpFieldIpType"};

State &state() {
    // Built and zero-initialised on first call; init and qset clear reset only its qset, user init
    // only its udf.
    static State s{};
    return s;
}

int report(const char *api, int unit, int rv) {
    // Exactly 0 is success; any other code, positive or negative, prints a failure and gives
    // CMD_FAIL.
    if (rv == 0) {
        sal_printf("%s(unit=%d) okay\n", api, unit);
        return CMD_OK;
    }
    // A port under self-test is refused in the monitor's one line.
    if (rv == DXP_E_BUSY) return feature_cmds::fail_call("FieldProcessor", rv);
    sal_printf("%s() failed: %s\n", api, feature_cmds::errmsg(rv));
    return CMD_FAIL;
}

bool next_int(args_t *a, int *value) {
    // diag_int prints the refusal, naming the command and "number", when the word is not an
    // integer; *value is untouched on every false return.
    const char *word = ARG_GET(a);
    if (word == nullptr) return false;
    auto v = diag_int(ARG_CMD(a), "number", word);
    if (!v) return false;
    *value = *v;
    return true;
}

int lookup(const NameTable &t, const char *text) {
    // A null word matches nothing and gives count, the same as an unknown name.
    if (text == nullptr) return t.count;
    for (int i = 0; i < t.count; i++) {
        char name[256];
        // Each name is tried short and then with the table prefix, both case-insensitively; e.g.
        // "ipv6" and "DXPFIELDIPTYPEIPV6" both give 7 in kIpTypes.
        if (sal_strcasecmp(text, t.names[i]) == 0) return i;
        std::snprintf(name, sizeof name, "%s%s", t.prefix, t.names[i]);
        if (sal_strcasecmp(text, name) == 0) return i;
    }
    return t.count;
}

int number_or_name(const NameTable &t, const char *text) {
    // value_or's argument is evaluated before the call, so lookup runs even for a number and its
    // result is dropped. A number comes back as typed, in range or not: "9" gives 9 for a
    // five-name table.
    return parse_int(text).value_or(lookup(t, text));
}

const char *name_of(const NameTable &t, int value) {
    return value >= 0 && value < t.count ? t.names[value] : "??";
}

void qualifier_name(char *buf, int q) {
    // Qualifier names are formatted with an empty prefix, so nothing is stripped; the 1 goes to
    // the library's formatter as given.
    short_name(
        buf, q, DIAG_FIELD_QUALIFY_COUNT, [](char *b, int v) { format_field_qualifier(b, v, 1); },
        "");
}

void action_name(char *buf, int action) {
    short_name(buf, action, DIAG_FIELD_ACTION_COUNT, format_field_action, "dxpFieldAction");
}

void group_mode_name(char *buf, int mode) {
    short_name(buf, mode, DIAG_FIELD_GROUP_MODE_COUNT, format_field_group_mode,
               "dxpFieldGroupMode");
}

namespace {

// The most words each sub-command (and its verb) takes after it, as its
// usage gives them: a word beyond is refused before anything acts. qual's
// words depend on its qualifier: it refuses a word too many itself.
constexpr ARG_WORD_COUNT kWordCounts[] = {
    {"action", "add", 4},      {"action", "get", 2},     {"action", "remove", 2},
    {"control", nullptr, 2},   {"counter", "create", 1}, {"counter", "destroy", 1},
    {"counter", "get", 2},     {"counter", "share", 2},  {"counter", "set", 3},
    {"detach", nullptr, 0},    {"entry", "install", 1},  {"entry", "destroy", 1},
    {"entry", "reinstall", 1}, {"entry", "remove", 1},   {"entry", "prio", 2},
    {"entry", "create", 2},    {"entry", "copy", 2},     {"group", "create", 3},
    {"group", "destroy", 1},   {"group", "get", 1},      {"group", "set", 1},
    {"group", "status", 1},    {"group", "mode", 1},     {"group", "lookup", 2},
    {"init", nullptr, 0},      {"install", nullptr, 1},  {"meter", "create", 1},
    {"meter", "destroy", 1},   {"meter", "share", 2},    {"meter", "getc", 1},
    {"meter", "getp", 1},      {"meter", "setc", 3},     {"meter", "setp", 3},
    {"qset", "add", 2},        {"qset", "clear", 0},     {"qset", "show", 0},
    {"range", "create", 4},    {"range", "get", 1},      {"range", "destroy", 1},
    {"range", "group", 6},     {"status", nullptr, 0},   {"user", "set", 2},
    {"user", "get", 1},        {"user", "create", 1},    {"user", "init", 0},
    {nullptr, nullptr, 0},
};

}  // namespace
}  // namespace fp_cmd

int cmd_fp(int unit, args_t *a) {
    using namespace fp_cmd;
    const char *sub = ARG_GET(a);
    // A word count that does not fit gives CMD_FAIL, not the usage, and nothing runs.
    if (!ARG_FITS(sub, a, kWordCounts)) return CMD_FAIL;
    if (word_is(sub, "action")) return action(unit, a);
    if (word_is(sub, "control")) return control(unit, a);
    if (word_is(sub, "counter")) return counter(unit, a);
    if (word_is(sub, "detach")) return report("dxp_field_detach", unit, dxp_field_detach(unit));
    if (word_is(sub, "entry")) return entry(unit, a);
    if (word_is(sub, "group")) return group(unit, a);
    if (word_is(sub, "init")) return init(unit);
    // The top-level install is the same routine as entry install, with the same one-word limit.
    if (word_is(sub, "install")) return entry_install(unit, a);
    if (word_is(sub, "range")) return range(unit, a);
    if (word_is(sub, "meter")) return meter(unit, a);
    if (word_is(sub, "status")) return status(unit);
    if (word_is(sub, "qual")) return qual(unit, a);
    if (word_is(sub, "qset")) return qset(unit, a);
    if (word_is(sub, "user")) return user(unit, a);
    // A missing or unknown sub-command gives the usage.
    return CMD_USAGE;
}
