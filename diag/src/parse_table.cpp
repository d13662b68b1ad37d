// Parse tables: declarative Name=value options of monitor commands, the
// boolean words and flag masks.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diag_parse.h"
#include "diag_shell.h"
#include "sal.h"
#include "soc_control.h"

namespace {

// A row of the yes/no table: the word and the 1 or 0 that parse_boolean stores for it.
struct BoolWord {
    const char *name;
    int value;
};
// parse_boolean hands this array to parse_lookup with the row size and row count, so a word only
// counts as a boolean if it is listed here; each row gives 1 or 0.
constexpr BoolWord bool_words[] = {
    {"Yes", 1},   {"OKay", 1}, {"YOUBET", 1}, {"True", 1}, {"1", 1},
    {"0", 0},     {"ON", 1},   {"OFF", 0},    {"No", 0},   {"NOWay", 0},
    {"False", 0}, {"YEAH", 1}, {"YEP", 1},    {"NOPE", 0}, {"NOT", 0},
};

// Strips the flag bits (PQ_MALLOC, PQ_STATIC and the others) from the entry's type word, leaving
// the type code; every switch on an entry's type goes through this.
uint32_t type_of(const parse_pm_t &e) {
    return e.type & PQ_TYPE_MASK;
}

// The number of bytes that committing a staged value or applying a static default copies: 6 for a
// MAC, 8 for a port bitmap or module.port, 16 for IPv6, and 4, the size of an int, for every other
// type.
size_t value_size(uint32_t type) {
    switch (type) {
        case PQ_MAC:
            return 6;
        case PQ_PBMP:
        case PQ_MOD_PORT:
            return 8;
        case PQ_IP6:
            return 16;
        default:
            return 4;
    }
}

// Frees the old string only when the table allocated it and the entry is not marked PQ_NOFREE. It
// then stores a fresh copy, with null text stored as an empty string, and sets PQ_MALLOC so that a
// later replacement or parse_table_done frees it.
void set_text(parse_pm_t *e, const char *text) {
    auto **dst = static_cast<char **>(e->value);
    if ((e->type & PQ_MALLOC) && !(e->type & PQ_NOFREE)) sal_free(*dst);
    *dst = sal_strdup(text != nullptr ? text : "");
    e->type |= PQ_MALLOC;
}

// Why a word is refused, one line without the option's name.
using Why = char[160];

// A word that is no integer, or one too large for its destination, is
// refused rather than taken as another number.
bool integer_refused(bool read, const char *reason, Why why) {
    // A word that parsed is never refused. Otherwise the parser's reason is kept, and only its two
    // generic wordings are reworded.
    if (read) return false;
    std::snprintf(why, sizeof(Why), "%s",
                  std::strcmp(reason, "not a number") == 0 ? "not an integer"
                  : std::strcmp(reason, "too large") == 0  ? "number too large"
                                                           : reason);
    return true;
}

// An integer within the entry's range, when it has one; else false with why.
bool integer_in_range(const parse_pm_t &e, int v, Why why) {
    // An entry with no range accepts any value. Example: min 1, max 10, v 0 gives "out of range (1
    // to 10)", or "(0x1 to 0xa)" for a hex entry.
    if (!e.ranged || (v >= e.min && v <= e.max)) return true;
    if (type_of(e) == PQ_HEX)
        std::snprintf(why, sizeof(Why), "out of range (0x%x to 0x%x)", static_cast<unsigned>(e.min),
                      static_cast<unsigned>(e.max));
    else
        std::snprintf(why, sizeof(Why), "out of range (%d to %d)", e.min, e.max);
    return false;
}

// Stores the value a word gives; 0, or -1 with the reason in `why`.
int parse_value(int unit, parse_pm_t *e, const char *text, Why why) {
    const char *reason = "";
    switch (type_of(*e)) {
        case PQ_INT: {
            auto v = parse_int(text, &reason);
            if (integer_refused(v.has_value(), reason, why)) return -1;
            if (!integer_in_range(*e, *v, why)) return -1;
            *static_cast<int *>(e->value) = *v;
            return 0;
        }
        case PQ_HEX: {
            // A 32-bit pattern, however it is written: decimal above the
            // largest int too.
            auto v = parse_bits(text, 32, &reason);
            if (integer_refused(v.has_value(), reason, why)) return -1;
            // The 32-bit pattern is reinterpreted as an int. For example, 0xffffffff or 4294967295
            // becomes -1 for both the range check and the store.
            const auto bits = static_cast<int>(static_cast<uint32_t>(*v));
            if (!integer_in_range(*e, bits, why)) return -1;
            *static_cast<int *>(e->value) = bits;
            return 0;
        }
        case PQ_BOOL:
            // parse_boolean writes 1 or 0 straight into the destination, and only when the word is
            // found.
            if (parse_boolean(text, static_cast<int *>(e->value)) == 0) return 0;
            std::snprintf(why, sizeof(Why), "not a yes/no word (Yes, No, True, False, On, Off)");
            return -1;
        case PQ_STRING:
            // A string is never refused; set_text replaces the stored copy.
            set_text(e, text);
            return 0;
        case PQ_MULTI: {
            // why starts as "not one of" and each choice is appended as it fails, so a refusal
            // lists every choice, e.g. "not one of Off, On". at tracks the end of the text;
            // snprintf returns the length it wanted, so the check below stops appending once the
            // buffer is full.
            size_t at = static_cast<size_t>(std::snprintf(why, sizeof(Why), "not one of"));
            for (int i = 0; e->choices != nullptr && e->choices[i] != nullptr; i++) {
                // The index of the matching choice is stored, not its text.
                if (parse_name_match(e->choices[i], text, '\0')) {
                    *static_cast<int *>(e->value) = i;
                    return 0;
                }
                if (at < sizeof(Why))
                    at += static_cast<size_t>(std::snprintf(why + at, sizeof(Why) - at, "%s %s",
                                                            i > 0 ? "," : "", e->choices[i]));
            }
            return -1;
        }
        case PQ_PORTMODE: {
            uint32_t mode = 0;
            // The destination is written only when parse_ability succeeds.
            if (parse_ability(text, &mode) == 0) {
                *static_cast<uint32_t *>(e->value) = mode;
                return 0;
            }
            std::snprintf(
                why, sizeof(Why),
                "not a port mode (examples: 1000full,100,10,pause 100,pause_tx,pause_rx)");
            return -1;
        }
        case PQ_IP:
            if (parse_ipaddr(text, static_cast<dxp_ip_t *>(e->value)) == 0) return 0;
            std::snprintf(why, sizeof(Why), "not an IP address (w.x.y.z or 0x<value>)");
            return -1;
        case PQ_PORT:
            if (parse_port(unit, text, static_cast<int *>(e->value)) == 0) return 0;
            std::snprintf(why, sizeof(Why), "not a port (examples: fe0 ge1 3 cpu0 any)");
            return -1;
        case PQ_MAC:
            if (parse_macaddr(text, static_cast<uint8_t *>(e->value)) == 0) return 0;
            std::snprintf(why, sizeof(Why), "not a MAC address (xx:xx:xx:xx:xx:xx or 0x<value>)");
            return -1;
        case PQ_PBMP: {
            const char *reason = nullptr;
            // This reason shadows the outer one and stays null unless parse_pbmp sets it.
            if (parse_pbmp(unit, text, static_cast<soc_pbmp_t *>(e->value), &reason) == 0) return 0;
            // A port the board lacks, or a range the wrong way round, says so;
            // a word that is no port list gets examples.
            if (reason != nullptr && std::strcmp(reason, "not a port list") != 0)
                std::snprintf(why, sizeof(Why), "%s", reason);
            else
                std::snprintf(why, sizeof(Why),
                              "not a port bitmap (examples: fe ge fe5 fe8-fe15 fe0-fe46:2 "
                              "fe0,ge1,cpu 1,25,27 none 0x0 all)");
            return -1;
        }
        case PQ_MOD_PORT:
            if (parse_mod_port(unit, text, static_cast<diag_mod_port *>(e->value)) == 0) return 0;
            std::snprintf(why, sizeof(Why), "not a module.port (examples: 2.4 fe0 cpu0 any)");
            return -1;
        case PQ_IP6:
            if (parse_ip6addr(text, static_cast<uint8_t *>(e->value)) == 0) return 0;
            std::snprintf(why, sizeof(Why),
                          "not an IPv6 address (AAAA:BBBB:CCCC:DDDD:EEEE:FFFF:GGGG:HHHH)");
            return -1;
        // Types with no parser here are refused.
        default:
            std::snprintf(why, sizeof(Why), "not taken");
            return -1;
    }
}

// Gives "?" when the unit has no control structure or the port lies outside
// 0..SOC_MAX_NUM_PORTS-1.
const char *port_name(int unit, int port) {
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || port < 0 || port >= SOC_MAX_NUM_PORTS) return "?";
    return s->port_name[port];
}

// The value as text: the destination's when from_value, else the default's.
void format_value(int unit, const parse_pm_t &e, bool from_value, char *buf, size_t size) {
    // A static default points at a value of the entry's type. Any other default carries the value
    // in the bits of the pointer itself, as apply_defaults stores it.
    const void *p = from_value ? e.value : ((e.type & PQ_STATIC) ? e.deflt : &e.deflt);
    uint32_t t = type_of(e);
    // Such defaults are formatted from the pointer's bits and return early; p is nulled so nothing
    // below reads through it.
    if (!from_value && !(e.type & PQ_STATIC)) {
        // The default word itself.
        auto word = reinterpret_cast<intptr_t>(e.deflt);
        if (t == PQ_STRING) {
            std::snprintf(buf, size, "%s", e.deflt ? static_cast<const char *>(e.deflt) : "");
            return;
        }
        int v = static_cast<int>(word);
        p = nullptr;
        switch (t) {
            case PQ_BOOL:
                std::snprintf(buf, size, "%s", v ? "True" : "False");
                return;
            case PQ_HEX:
                std::snprintf(buf, size, "0x%x", static_cast<unsigned>(v));
                return;
            case PQ_MULTI:
                // The default is taken as an index into choices.
                std::snprintf(buf, size, "%s", e.choices ? e.choices[v] : "");
                return;
            case PQ_PORTMODE: {
                char text[128];
                format_ability(text, sizeof text, static_cast<uint32_t>(v), 1);
                std::snprintf(buf, size, "%s", text);
                return;
            }
            default:
                std::snprintf(buf, size, "%d", v);
                return;
        }
    }
    // Shared buffer: cases that break instead of returning leave their text here for the copy at
    // the end.
    char text[128];
    switch (t) {
        case PQ_INT:
            std::snprintf(buf, size, "%d", *static_cast<const int *>(p));
            return;
        case PQ_HEX:
            // Read as unsigned, so a stored -1 prints as 0xffffffff.
            std::snprintf(buf, size, "0x%x", *static_cast<const unsigned *>(p));
            return;
        case PQ_BOOL:
            std::snprintf(buf, size, "%s", *static_cast<const int *>(p) ? "True" : "False");
            return;
        case PQ_STRING: {
            const char *s = *static_cast<char *const *>(p);
            std::snprintf(buf, size, "%s", s != nullptr ? s : "<none>");
            return;
        }
        case PQ_MULTI:
            std::snprintf(buf, size, "%s",
                          e.choices ? e.choices[*static_cast<const int *>(p)] : "");
            return;
        case PQ_PORTMODE:
            format_ability(text, sizeof text, *static_cast<const uint32_t *>(p), 1);
            break;
        case PQ_IP:
            format_ipaddr(text, *static_cast<const dxp_ip_t *>(p));
            break;
        case PQ_PORT: {
            int port = *static_cast<const int *>(p);
            std::snprintf(buf, size, "%s, %d", port_name(unit, port), port);
            return;
        }
        case PQ_MAC:
            format_macaddr(text, static_cast<const uint8_t *>(p));
            break;
        case PQ_PBMP: {
            const auto *b = static_cast<const soc_pbmp_t *>(p);
            char names[96];
            format_pbmp(unit, names, sizeof names, *b);
            // The high word is printed first. For example, w[1]=0 and w[0]=5 print
            // 0x0000000000000005, followed by the port names.
            std::snprintf(buf, size, "0x%08x%08x, %s", b->w[1], b->w[0], names);
            return;
        }
        case PQ_MOD_PORT: {
            const auto *mp = static_cast<const diag_mod_port *>(p);
            // A negative module means none is given: only the port shows, as "--.<name>
            // (<number>)".
            if (mp->module < 0)
                std::snprintf(buf, size, "--.%s (%d)", port_name(unit, mp->port), mp->port);
            else
                std::snprintf(buf, size, "%d.%d", mp->module, mp->port);
            return;
        }
        case PQ_IP6:
            format_ip6addr(text, static_cast<const uint8_t *>(p));
            break;
        default:
            text[0] = '\0';
            break;
    }
    std::snprintf(buf, size, "%s", text);
}

// Writes each entry's default into its destination. Entries flagged PQ_DFL keep what their
// destination already holds, and prompt_all then offers that current value instead of the default.
void apply_defaults(parse_table_t *pt) {
    for (int i = 0; i < pt->count; i++) {
        parse_pm_t &e = pt->entries[i];
        if (e.type & PQ_DFL) continue;
        if (type_of(e) == PQ_STRING) {
            auto **dst = static_cast<char **>(e.value);
            const char *d = static_cast<const char *>(e.deflt);
            // A PQ_NOFREE string destination points straight at the default text with no copy and
            // no PQ_MALLOC, so it is never freed. Otherwise a copy is made and marked as owned.
            if (e.type & PQ_NOFREE) {
                *dst = const_cast<char *>(d);
            } else {
                *dst = sal_strdup(d != nullptr ? d : "");
                e.type |= PQ_MALLOC;
            }
        } else if (e.type & PQ_STATIC) {
            // A static default is copied value_size bytes at a time; a null static default zeroes
            // the destination instead.
            if (e.deflt != nullptr)
                std::memcpy(e.value, e.deflt, value_size(type_of(e)));
            else
                std::memset(e.value, 0, value_size(type_of(e)));
        } else {
            *static_cast<int *>(e.value) = static_cast<int>(reinterpret_cast<intptr_t>(e.deflt));
        }
    }
}

// Asks for each non-ignored entry in turn. An invalid answer asks again, and "-" steps back one
// entry. After end of input, each remaining entry takes its offered value. The return is the count
// of non-ignored entries, not of the answers read.
int prompt_all(parse_table_t *pt) {
    int handled = 0;
    bool eof = false;
    for (int i = 0; i < pt->count;) {
        parse_pm_t &e = pt->entries[i];
        if (e.type & PQ_IGNORE) {
            i++;
            continue;
        }
        char offer[160];
        // The offer shows the destination's current value for PQ_DFL entries and the default for
        // the others.
        format_value(pt->unit, e, (e.type & PQ_DFL) != 0, offer, sizeof offer);
        // After end of input, the offered text is printed and parsed back into the destination.
        // The result is not checked, and PQ_PARSED is not set.
        if (eof) {
            sal_printf("%s[%s]\n", e.name, offer);
            Why why;
            parse_value(pt->unit, &e, offer, why);
            i++;
            continue;
        }
        char answer[ARGS_BUFFER];
        // A null read means end of input. i is not advanced, so the current entry also goes
        // through the end-of-input branch.
        if (diag_readline(e.name, answer, sizeof answer, offer) == nullptr) {
            sal_printf("\n");
            eof = true;
            continue;
        }
        if (std::strcmp(answer, "-") == 0) {
            // Steps back over ignored entries. With A, B (ignored) and C, a "-" at C lands on A;
            // at the first entry, i stays 0.
            while (i > 0 && (pt->entries[--i].type & PQ_IGNORE)) {
            }
            continue;
        }
        // A refused answer prints why and asks for the same entry again.
        if (Why why; parse_value(pt->unit, &e, answer, why) != 0) {
            sal_printf("Invalid response: %s\n", why);
            continue;
        }
        e.type |= PQ_PARSED;
        i++;
    }
    // The count covers every entry not marked PQ_IGNORE, answered or not.
    for (int i = 0; i < pt->count; i++)
        if (!(pt->entries[i].type & PQ_IGNORE)) handled++;
    return handled;
}

}  // namespace

// Returns -1 and leaves *value untouched when the word is not in the table.
int parse_boolean(const char *word, int *value) {
    const auto *row = static_cast<const BoolWord *>(
        parse_lookup(word, bool_words, sizeof(BoolWord), sizeof bool_words / sizeof bool_words[0]));
    if (row == nullptr) return -1;
    *value = row->value;
    return 0;
}

// Nothing is allocated until the first add. A null refused_for leaves the " for ..." part out of
// refusal lines.
void parse_table_init(int unit, parse_table_t *pt) {
    pt->unit = unit;
    pt->count = 0;
    pt->capacity = 0;
    pt->entries = nullptr;
    pt->refused_for = nullptr;
}

// Grows the array 32 entries at a time, copying the existing entries and freeing the old block. If
// allocation fails, the table is unchanged and -1 is returned.
int parse_table_add(parse_table_t *pt, const char *name, uint32_t type, void *deflt, void *value,
                    const char *const *choices) {
    if (pt->count == pt->capacity) {
        int cap = pt->capacity + 32;
        auto *grown = static_cast<parse_pm_t *>(
            sal_alloc(sizeof(parse_pm_t) * static_cast<size_t>(cap), "parse_tab"));
        if (grown == nullptr) {
            sal_printf("parse_table_add: ERROR: cannot allocate %d entries\n", cap);
            return -1;
        }
        if (pt->entries != nullptr) {
            std::memcpy(grown, pt->entries, sizeof(parse_pm_t) * static_cast<size_t>(pt->count));
            sal_free(pt->entries);
        }
        pt->entries = grown;
        pt->capacity = cap;
    }
    pt->entries[pt->count++] = {name, type, deflt, value, choices};
    // A signed option the command gives no range of its own takes no
    // negative number: none of them means anything below 0.
    if (type_of(pt->entries[pt->count - 1]) == PQ_INT) {
        parse_pm_t &e = pt->entries[pt->count - 1];
        e.ranged = true;
        e.min = 0;
        e.max = INT32_MAX;
    }
    return 0;
}

// Called after parse_table_add, so the given range replaces the 0..INT32_MAX that a PQ_INT entry
// got there; any type can be ranged this way.
int parse_table_add_range(parse_table_t *pt, const char *name, uint32_t type, void *deflt,
                          void *value, int min, int max) {
    if (parse_table_add(pt, name, type, deflt, value, nullptr) < 0) return -1;
    parse_pm_t &e = pt->entries[pt->count - 1];
    e.ranged = true;
    e.min = min;
    e.max = max;
    return 0;
}

namespace {

// The words of a line read into the side first: the destinations change only
// once every word is taken, so a refused word leaves the ones before it unset.
struct Staged {
    // The table row this word set.
    parse_pm_t *entry;
    // True when the word had no '='; then only PQ_NO_EQ_OPT is set on commit and value is unused.
    bool no_eq;
    // For a string this holds a char* to a copy owned by the slot until commit or drop.
    alignas(8) unsigned char value[32];  // a copy of the destination's type
};
// Every type value_size copies must fit in a slot.
static_assert(sizeof(soc_pbmp_t) <= 32 && sizeof(diag_mod_port) <= 32 && sizeof(dxp_ip6_t) <= 32);

// Frees only the string copies; slots of other types, and words with no '=', own nothing.
void staged_drop(Staged *staged, int n) {
    for (int i = 0; i < n; i++) {
        if (type_of(*staged[i].entry) == PQ_STRING && !staged[i].no_eq)
            sal_free(*reinterpret_cast<char **>(staged[i].value));
    }
}

// Moves each slot into its destination. A string replaces the old text, freeing it when the table
// owns it. Every entry gets PQ_PARSED, which a later stage_args treats as already given.
void staged_commit(Staged *staged, int n) {
    for (int i = 0; i < n; i++) {
        parse_pm_t *e = staged[i].entry;
        if (staged[i].no_eq) {
            e->type |= PQ_NO_EQ_OPT;
        } else if (type_of(*e) == PQ_STRING) {
            auto **dst = static_cast<char **>(e->value);
            if ((e->type & PQ_MALLOC) && !(e->type & PQ_NOFREE)) sal_free(*dst);
            *dst = *reinterpret_cast<char **>(staged[i].value);
            e->type |= PQ_MALLOC;
        } else {
            std::memcpy(e->value, staged[i].value, value_size(type_of(*e)));
        }
        e->type |= PQ_PARSED;
    }
}

// Words taken into staged (room for ARGS_CNT), or -1 after the refusal line.
int stage_args(args_t *a, parse_table_t *pt, Staged *staged) {
    int taken = 0;
    const char *w;
    while ((w = ARG_CUR(a)) != nullptr && taken < ARGS_CNT) {
        auto *e = static_cast<parse_pm_t *>(const_cast<void *>(
            parse_lookup_stop(w, pt->entries, sizeof(parse_pm_t), pt->count, '=')));
        if (e == nullptr) break;
        // Given before in this line, or in an earlier call of a command that
        // reads its words in several passes: the first would silently lose.
        for (int i = 0; i <= taken; i++) {
            if (i < taken ? staged[i].entry != e : (e->type & PQ_PARSED) == 0) continue;
            staged_drop(staged, taken);
            diag_refusal_said();
            sal_printf("%s: Error: %s refused: %s given twice; nothing changed\n", ARG_CMD(a), w,
                       e->name);
            return -1;
        }
        const char *eq = std::strchr(w, '=');
        Staged &st = staged[taken];
        st.entry = e;
        st.no_eq = eq == nullptr;
        std::memset(st.value, 0, sizeof st.value);
        // The value is read into the side slot; a string is kept as a fresh
        // copy the commit hands over.
        parse_pm_t side = *e;
        side.type &= ~(PQ_MALLOC | PQ_NOFREE);
        side.value = st.value;
        Why why = "";
        const bool refused =
            eq != nullptr ? parse_value(pt->unit, &side, eq + 1, why) != 0 : !(e->type & PQ_NO_EQ);
        if (refused && eq == nullptr)
            std::snprintf(why, sizeof why, "needs a value (%s=...)", e->name);
        if (refused) {
            staged_drop(staged, taken);
            // The one line of the refusal: the caller says nothing more.
            diag_refusal_said();
            sal_printf("%s: Error: %s refused%s%s: %s; nothing changed\n", ARG_CMD(a), w,
                       pt->refused_for != nullptr ? " for " : "",
                       pt->refused_for != nullptr ? pt->refused_for : "", why);
            return -1;
        }
        // The word is consumed only once accepted, so on a refusal or an unknown word the current
        // argument stays put.
        ARG_GET(a);
        taken++;
    }
    return taken;
}

// Words staged, committed when keep says so; -1 after a refusal. After "="
// the prompts set the values themselves.
template <typename Keep>
int table_args(args_t *a, parse_table_t *pt, Keep keep) {
    apply_defaults(pt);
    if (ARG_CNT(a) == 0) return 0;
    if (std::strcmp(ARG_CUR(a), "=") == 0) {
        ARG_GET(a);
        return prompt_all(pt);
    }
    auto *staged = static_cast<Staged *>(sal_alloc(sizeof(Staged) * ARGS_CNT, "parse_stage"));
    if (staged == nullptr) {
        sal_printf("%s: Error: out of memory; nothing changed\n", ARG_CMD(a));
        return -1;
    }
    int taken = stage_args(a, pt, staged);
    // A refusal (-1) or no words taken (0) skips both commit and drop; the staging buffer is freed
    // either way.
    if (taken > 0 && keep()) {
        staged_commit(staged, taken);
    } else if (taken > 0) {
        staged_drop(staged, taken);
    }
    sal_free(staged);
    return taken;
}

}  // namespace

// Commits whatever words were taken and leaves any unknown word as the current argument for the
// caller.
int parse_table_args(args_t *a, parse_table_t *pt) {
    return table_args(a, pt, [] { return true; });
}

// Prints every entry, including ignored ones, as a tab, then Name=value from its destination.
void parse_table_show(parse_table_t *pt) {
    for (int i = 0; i < pt->count; i++) {
        char text[160];
        format_value(pt->unit, pt->entries[i], true, text, sizeof text);
        sal_printf("\t%s=%s\n", pt->entries[i].name, text);
    }
}

// Frees each string the table owns and nulls its destination, then frees the entries. The table is
// left empty, so further adds start a new array.
void parse_table_done(parse_table_t *pt) {
    for (int i = 0; i < pt->count; i++) {
        parse_pm_t &e = pt->entries[i];
        if ((e.type & PQ_MALLOC) && !(e.type & PQ_NOFREE)) {
            auto **dst = static_cast<char **>(e.value);
            sal_free(*dst);
            *dst = nullptr;
            e.type &= ~PQ_MALLOC;
        }
    }
    sal_free(pt->entries);
    pt->entries = nullptr;
    pt->capacity = 0;
    pt->count = 0;
}

// Marks the refusal as said, then prints its one line.
void diag_refuse_unknown(const char *cmd, const char *word) {
    diag_refusal_said();
    sal_printf("%s: Error: Unknown option: %s; nothing changed\n", cmd, word);
}

// With no words it shows the settings, frees the table, sets CMD_OK and returns 0 so the caller
// stops. A return of 1 means the values are set and the table is still alive for the caller to use
// and free.
int parse_options(args_t *a, parse_table_t *pt, int *rv) {
    if (ARG_CNT(a) == 0) {
        sal_printf("Current settings:\n");
        parse_table_show(pt);
        parse_table_done(pt);
        *rv = CMD_OK;
        return 0;
    }
    // A word no option takes refuses the line: the ones before it stay unset.
    int n = table_args(a, pt, [a] { return ARG_CNT(a) == 0; });
    // A negative n has already printed its refusal. Words left over mean one no option takes, and
    // the staged values were dropped because keep() saw arguments remaining.
    if (n < 0 || ARG_CNT(a) > 0) {
        if (n >= 0) diag_refuse_unknown(ARG_CMD(a), ARG_CUR(a));
        parse_table_done(pt);
        *rv = CMD_FAIL;
        return 0;
    }
    return 1;
}

// '+' sets the row's bits, '-' clears them, and a bare name toggles them. A leading '@' is skipped
// for matching. Example: mask 0x1 with "+x" (x=0x4) gives 0x5; "x" then gives 0x1. An unknown name
// returns -1 with the mask unchanged.
int parse_mask(const char *word, const parse_mask_t *table, uint32_t *mask) {
    char sign = word[0] == '+' || word[0] == '-' ? word[0] : 0;
    const char *name = sign ? word + 1 : word;
    for (const parse_mask_t *r = table; r->name != nullptr; r++) {
        const char *rn = r->name[0] == '@' ? r->name + 1 : r->name;
        if (!parse_name_match(rn, name, '\0')) continue;
        if (sign == '+')
            *mask |= r->mask;
        else if (sign == '-')
            *mask &= ~r->mask;
        else
            *mask ^= r->mask;
        return 0;
    }
    return -1;
}

// Prints the names of the rows whose bits are set, skipping '@' rows. Each name counts its length
// plus one, and a newline comes before the name that pushes the count past width. With width 10,
// "alpha" and "beta" reach 11, so "beta" starts a new line, still preceded by its space.
void parse_mask_format(int width, const parse_mask_t *table, uint32_t mask) {
    int len = 0;
    bool first = true;
    for (const parse_mask_t *r = table; r->name != nullptr; r++) {
        if (r->name[0] == '@' || (r->mask & mask) == 0) continue;
        len += static_cast<int>(std::strlen(r->name)) + 1;
        const char *nl = "";
        if (len > width) {
            nl = "\n";
            len = static_cast<int>(std::strlen(r->name)) + 1;
        }
        sal_printf("%s%s%s", nl, first ? "" : " ", r->name);
        first = false;
    }
    sal_printf("\n");
}
