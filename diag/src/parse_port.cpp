// Ports, port bitmaps, port abilities, block names and table-memory names,
// resolved against the unit's control record.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "diag_parse.h"
#include "drv_if.h"
#include "sal.h"
#include "shr.h"

namespace {

struct BlockTypeName {
    // One bit of a chipdata_block type, and the rows whose name selects it.
    uint32_t mask;
    // Set on the rows that hold the short aliases (e, g, h, i, x, cpu) for masks that also have a
    // long name.
    bool short_name;
    const char *name;
};

// The row with mask 0 ends the table, and every lookup skips it.
constexpr BlockTypeName kBlockTypes[] = {
    {0x1, false, "epic"},
    {0x2, false, "gpic"},
    {0x4, false, "hpic"},
    {0x8, false, "ipic"},
    {0x10, false, "xpic"},
    {0x20, false, "cmic"},
    {0x40, false, "cpic"},
    {0x80, false, "arl"},
    {0x100, false, "mmu"},
    {0x200, false, "mcu"},
    {0x400, false, "gport"},
    {0x800, false, "xport"},
    {0x400000, false, "gxport"},
    {0x4000000, false, "xgport"},
    {0x8000000, false, "sport"},
    {0x10000, false, "igr"},
    {0x20000, false, "egr"},
    {0x40000, false, "bse"},
    {0x80000, false, "cse"},
    {0x100000, false, "hse"},
    {0x200000, false, "bsafe"},
    {0x1, true, "e"},
    {0x2, true, "g"},
    {0x4, true, "h"},
    {0x8, true, "i"},
    {0x10, true, "x"},
    {0x20, true, "cpu"},
    {0x1000, false, "ipipe"},
    {0x2000, false, "ipipe_hi"},
    {0x4000, false, "epipe"},
    {0x8000, false, "epipe_hi"},
    {0, false, ""},
};
static_assert(std::size(kBlockTypes) == 32, "31 block-type names and the end row");

struct PortTypeName {
    uint32_t mask;
    const char *name;
};

// Several rows share a name, so a lookup ORs every mask of that name: "ge" gives
// 0x2|0x400|0x4000000|0x8000000.
constexpr PortTypeName kPortTypes[] = {
    {0x1, "fe"},      {0x2, "ge"},   {0x400, "ge"},     {0x4000000, "ge"},  {0x8000000, "ge"},
    {0x400000, "tl"}, {0x4, "tl"},   {0x8, "tl"},       {0x800, "tl"},      {0x10, "xe"},
    {0x20, "cpu"},    {0x40, "cpu"}, {0x800000, "spi"}, {0x1000000, "exp"},
};
static_assert(std::size(kPortTypes) == 14);

struct Ability {
    const char *name;
    uint32_t mask;
};

// Combined names are unions of single-bit rows: "1000" (0x30) is "1000full" (0x20) with "1000half"
// (0x10). They come before their parts, so that format_ability names a whole group first.
constexpr Ability kAbilities[] = {
    {"full", 0x400002aa}, {"half", 0x20000155}, {"2500", 0xc0},     {"2500full", 0x80},
    {"2500half", 0x40},   {"1000", 0x30},       {"1000full", 0x20}, {"1000half", 0x10},
    {"100", 0xc},         {"100full", 0x8},     {"100half", 0x4},   {"10", 0x3},
    {"10full", 0x2},      {"10half", 0x1},      {"pause", 0xc00},   {"pause_tx", 0x400},
    {"pause_rx", 0x800},
};
static_assert(std::size(kAbilities) == 17);

bool pbmp_empty(const soc_pbmp_t &b) {
    return soc_pbmp_is_null(b);
}

// An empty string is not all digits. Only ASCII digits count.
bool all_digits(const char *s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; s++) {
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    }
    return true;
}

// A port must lie below both SOC_MAX_NUM_PORTS and the unit's port_num, and must be a member of
// the all bitmap.
bool valid_port(const soc_control_t *s, int port) {
    return port >= 0 && port < SOC_MAX_NUM_PORTS && port < s->port_num &&
           soc_pbmp_member(s->all.bitmap, port);
}

const chipdata_block *block_table(const soc_control_t *s) {
    return s->chip_driver != nullptr ? s->chip_driver->block_info : nullptr;
}

// The unit's port set of a set name, or false for a name that is none.
bool named_set(const soc_control_t *s, const char *name, size_t len, soc_pbmp_t *set) {
    // Names match case-insensitively and by exact length, so "g" does not select "ge". "tl" maps
    // to the hg bitmap, "*" to the port bitmap rather than the all bitmap, and "st" and "none" to
    // an empty set. kNone is static so that the pointer stays valid after return.
    static const soc_pbmp_t kNone{};
    struct Row {
        const char *name;
        const soc_pbmp_t *set;
    };
    const Row rows[] = {
        {"fe", &s->fe.bitmap},    {"ge", &s->ge.bitmap},   {"xe", &s->xe.bitmap},
        {"tl", &s->hg.bitmap},    {"st", &kNone},          {"e", &s->e.bitmap},
        {"cpu", &s->cmic_bitmap}, {"all", &s->all.bitmap}, {"*", &s->port.bitmap},
        {"none", &kNone},
    };
    for (const Row &r : rows) {
        if (std::strlen(r.name) == len && sal_strncasecmp(name, r.name, len) == 0) {
            *set = *r.set;
            return true;
        }
    }
    return false;
}

// Ports of every block whose type matches a block-type row of that name (and
// whose instance is the given one, unless -1).
bool block_set(const soc_control_t *s, const char *name, size_t len, int instance,
               soc_pbmp_t *set) {
    // Returns true when the name matches a row even if no block matches it, so a known name with
    // no blocks gives an empty set rather than an error. The block table ends at the first
    // negative type or at SOC_MAX_NUM_BLKS.
    const chipdata_block *blocks = block_table(s);
    bool named = false;
    *set = {};
    for (const BlockTypeName &row : kBlockTypes) {
        if (row.mask == 0 || std::strlen(row.name) != len ||
            sal_strncasecmp(name, row.name, len) != 0)
            continue;
        named = true;
        for (int b = 0; blocks != nullptr && b < SOC_MAX_NUM_BLKS && blocks[b].type >= 0; b++) {
            if ((static_cast<uint32_t>(blocks[b].type) & row.mask) == 0) continue;
            if (instance >= 0 && blocks[b].instance != instance) continue;
            set->w[0] |= s->block_bitmap[b].w[0];
            set->w[1] |= s->block_bitmap[b].w[1];
        }
    }
    return named;
}

int lowest(const soc_pbmp_t &b) {
    // Scans all 64 bits of the bitmap and gives -1 for an empty set. highest mirrors this from the
    // top.
    for (int p = 0; p < 64; p++) {
        if (soc_pbmp_member(b, p)) return p;
    }
    return -1;
}

int highest(const soc_pbmp_t &b) {
    for (int p = 63; p >= 0; p--) {
        if (soc_pbmp_member(b, p)) return p;
    }
    return -1;
}

// One element of a port-bitmap text: a single port, or a set of ports.
struct Element {
    bool whole;      // a set, not one port
    bool numeric;    // an ordinal: no set restricts a range
    soc_pbmp_t set;  // the set named (for a whole set, its ports)
    int port;        // the single port
};

// Reads a decimal number of at most 9 digits; -1 when there is none.
int read_decimal(const char **cursor) {
    const char *s = *cursor;
    if (!std::isdigit(static_cast<unsigned char>(*s))) return -1;
    int value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); s++) {
        // More than 9 digits gives -2 and leaves the cursor where it was. Callers treat any
        // negative value as no number.
        if (value > 99999999) return -2;
        value = value * 10 + (*s - '0');
    }
    *cursor = s;
    return value;
}

constexpr const char *kNoSuchPort = "no such port";
constexpr const char *kNotPortList = "not a port list";
constexpr const char *kBackwards = "range runs backwards";
constexpr const char *kRangeEnd = "a range ends at a port of its own kind";

// 0, or -1 with why (no such port: a set or ordinal counted past its ports;
// not a port list: a name that is no set).
int parse_element(const soc_control_t *s, const char **cursor, Element *e, const char **why) {
    *why = kNoSuchPort;
    // The name is the leading run up to a digit, '-', ',' or ':', and an optional decimal follows
    // it. No name: "3" is the third port of the all list, counted from 1. A set name: "ge" is the
    // whole set and "ge2" its third port, counted from 0. Otherwise a block-type name: "xport1"
    // gives the ports of xport instance 1, and "xport" every instance.
    const char *p = *cursor;
    const char *name = p;
    while (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p)) && *p != '-' && *p != ',' &&
           *p != ':')
        p++;
    size_t len = static_cast<size_t>(p - name);
    int number = -1;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        number = read_decimal(&p);
        if (number < 0) return -1;
    }
    *cursor = p;
    *e = {};
    if (len == 0) {
        // An element with neither a name nor a digit, such as an empty item or a leading '-', is
        // not a port list. A number outside 1..all.num is no such port.
        if (number < 0) *why = kNotPortList;
        if (number < 1 || number > s->all.num) return -1;
        e->numeric = true;
        e->port = s->all.port[number - 1];
        return 0;
    }
    if (named_set(s, name, len, &e->set)) {
        if (number < 0) {
            e->whole = true;
            return 0;
        }
        // The n-th port of the set, counting from 0 in port order.
        int n = 0;
        for (int port = 0; port < 64; port++) {
            if (!soc_pbmp_member(e->set, port)) continue;
            if (n++ == number) {
                e->port = port;
                return 0;
            }
        }
        return -1;
    }
    // With no number, the instance is -1, so every block of the type is taken.
    if (!block_set(s, name, len, number, &e->set)) {
        *why = kNotPortList;
        return -1;
    }
    e->whole = true;
    return 0;
}

// parse_pbmp, saying why a word is refused.
int read_pbmp(const soc_control_t *s, const char *text, soc_pbmp_t *pbmp, const char **why) {
    *why = kNotPortList;
    if (s == nullptr || text == nullptr) return -1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (shr_parse_uint64(text, pbmp->w) != 0) return -1;
        // A bit with no port behind it would be written as a port the board lacks.
        *why = kNoSuchPort;
        return (pbmp->w[0] & ~s->all.bitmap.w[0]) != 0 || (pbmp->w[1] & ~s->all.bitmap.w[1]) != 0
                   ? -1
                   : 0;
    }
    *pbmp = {};
    if (*text == '\0') return -1;
    const char *p = text;
    for (;;) {
        *why = kNotPortList;
        bool negate = false;
        if (*p == '~' || *p == '!') {
            negate = true;
            p++;
        }
        Element first;
        if (parse_element(s, &p, &first, why) != 0) return -1;
        int start = first.port;
        int end = first.port;
        // An empty set gives a start of -1, and the loop below then adds nothing.
        if (first.whole) {
            start = lowest(first.set);
            end = highest(first.set);
        }
        if (*p == '-') {
            *why = kNotPortList;
            if (first.whole) return -1;  // a range starts from one port
            p++;
            Element last;
            if (parse_element(s, &p, &last, why) != 0) return -1;
            *why = kNotPortList;
            // A second '-', as in "1-2-3", is refused.
            if (*p == '-') return -1;
            // Ended by a set or by a port of another kind, the range would
            // silently stop at the last port of its own kind.
            *why = kRangeEnd;
            if (last.whole || last.numeric != first.numeric ||
                (!first.numeric && !soc_pbmp_member(first.set, last.port)))
                return -1;
            end = last.port;
            // Taken as empty it would act on no port and say nothing.
            *why = kBackwards;
            if (end < start) return -1;
        }
        *why = kNotPortList;
        int step = 1;
        // The step counts port numbers, not positions in the set. If the ge ports are 2..5,
        // "ge0-ge3:2" gives ports 2 and 4.
        if (*p == ':') {
            p++;
            step = read_decimal(&p);
            if (step <= 0) return -1;
        }
        if (*p == ',') {
            p++;
        } else if (*p != '\0') {
            return -1;
        }
        // Ordinal elements add every valid port in the span. Named elements add only members of
        // their own set, and invalid ports are skipped rather than refused.
        if (start >= 0) {
            for (int port = start; port <= end && port < SOC_MAX_NUM_PORTS; port += step) {
                if (!first.numeric && !soc_pbmp_member(first.set, port)) continue;
                if (!valid_port(s, port)) continue;
                if (negate) {
                    soc_pbmp_port_remove(pbmp, port);
                } else {
                    soc_pbmp_port_add(pbmp, port);
                }
            }
        }
        if (*p == '\0') {
            // A trailing comma leaves an empty element.
            return p[-1] == ',' ? -1 : 0;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- ports

int parse_port(int unit, const char *text, int *port) {
    // Text starting with a digit is an ordinal of up to 3 digits into the all list, counted from
    // 1. "any" picks the lowest valid port. Anything else must equal a port name,
    // case-insensitively.
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || text == nullptr) return -1;
    if (std::isdigit(static_cast<unsigned char>(*text))) {
        if (!all_digits(text) || std::strlen(text) > 3) return -1;
        int n = std::atoi(text);
        if (n < 1 || n > s->all.num) return -1;
        *port = s->all.port[n - 1];
        return 0;
    }
    bool any = sal_strcasecmp(text, "any") == 0;
    for (int p = 0; p < SOC_MAX_NUM_PORTS; p++) {
        if (!valid_port(s, p)) continue;
        if (any || sal_strcasecmp(text, s->port_name[p]) == 0) {
            *port = p;
            return 0;
        }
    }
    return -1;
}

int parse_mod_port(int unit, const char *text, diag_mod_port *out) {
    if (text == nullptr) return -1;
    const char *dot = std::strchr(text, '.');
    // "module.port" with both parts all digits and at most 9 characters each is taken as raw
    // numbers, not checked against the unit. Any other text sets module -1 and reads the whole
    // text as a port.
    if (dot != nullptr && dot != text && dot - text <= 9 && std::strlen(dot + 1) <= 9) {
        char mod[10] = {};
        std::memcpy(mod, text, static_cast<size_t>(dot - text));
        if (all_digits(mod) && all_digits(dot + 1)) {
            out->module = std::atoi(mod);
            out->port = std::atoi(dot + 1);
            return 0;
        }
    }
    out->module = -1;
    return parse_port(unit, text, &out->port);
}

int parse_pbmp(int unit, const char *text, soc_pbmp_t *pbmp) {
    const char *why;
    return read_pbmp(SOC_CONTROL(unit), text, pbmp, &why);
}

int parse_pbmp(int unit, const char *text, soc_pbmp_t *pbmp, const char **why) {
    return read_pbmp(SOC_CONTROL(unit), text, pbmp, why);
}

bool diag_pbmp(const char *cmd, const char *field, int unit, const char *word, soc_pbmp_t *pbmp) {
    // A null word is reported as missing. On a refusal, the message goes through diag_refuse and
    // false is returned.
    const char *why = "missing";
    if (word != nullptr && read_pbmp(SOC_CONTROL(unit), word, pbmp, &why) == 0) return true;
    diag_refuse(cmd, field, word, why);
    return false;
}

namespace {

// Appends text to buf (size bufsize) at *len, cutting what does not fit.
void append(char *buf, int bufsize, int *len, const char *text) {
    // *len must equal the current string length. What does not fit is cut, and the buffer stays
    // terminated.
    int n = static_cast<int>(std::strlen(text));
    int room = bufsize - 1 - *len;
    if (room <= 0) return;
    if (n > room) n = room;
    std::memcpy(buf + *len, text, static_cast<size_t>(n));
    *len += n;
    buf[*len] = '\0';
}

}  // namespace

void format_pbmp_set(int unit, char *buf, int bufsize, const char *name, const soc_port_list_t &set,
                     soc_pbmp_t pbmp) {
    (void)unit;
    // Appends to the text already in buf. When every port of the set is in pbmp, only ",name" is
    // written. Otherwise runs of consecutive positions in the set are written as ",nameI-nameJ" or
    // ",nameI", counted from 0 as parse_element reads them: positions 0, 1, 2 and 4 give
    // ",ge0-ge2,ge4".
    if (bufsize <= 0) return;
    int len = static_cast<int>(std::strlen(buf));
    char item[40];
    if (set.num <= 0) return;
    bool whole = true;
    for (int i = 0; i < set.num && i < SOC_MAX_NUM_PORTS; i++)
        whole &= soc_pbmp_member(pbmp, set.port[i]);
    if (whole) {
        std::snprintf(item, sizeof item, ",%s", name);
        append(buf, bufsize, &len, item);
        return;
    }
    int num = set.num < SOC_MAX_NUM_PORTS ? set.num : SOC_MAX_NUM_PORTS;
    for (int i = 0; i < num;) {
        if (!soc_pbmp_member(pbmp, set.port[i])) {
            i++;
            continue;
        }
        int j = i;
        while (j + 1 < num && soc_pbmp_member(pbmp, set.port[j + 1]))
            j++;
        if (j > i) {
            std::snprintf(item, sizeof item, ",%s%d-%s%d", name, i, name, j);
        } else {
            std::snprintf(item, sizeof item, ",%s%d", name, i);
        }
        append(buf, bufsize, &len, item);
        i = j + 1;
    }
}

// Bits outside the all bitmap, or an unknown unit, print as raw hex, and an empty bitmap prints
// "none". Anything else is listed as cpu followed by the fe, ge, xe and tl sets. The leading comma
// is dropped, and the result is cut to bufsize.
void format_pbmp(int unit, char *buf, int bufsize, soc_pbmp_t pbmp) {
    SAL_ASSERT(buf != nullptr);
    if (buf == nullptr || bufsize <= 0) return;
    buf[0] = '\0';
    const soc_control_t *s = SOC_CONTROL(unit);
    char text[512] = "";
    if (s == nullptr || (pbmp.w[0] & ~s->all.bitmap.w[0]) != 0 ||
        (pbmp.w[1] & ~s->all.bitmap.w[1]) != 0) {
        shr_format_uint64_hex(pbmp.w[0], pbmp.w[1], text);
    } else if (pbmp_empty(pbmp)) {
        std::strcpy(text, "none");
    } else {
        // strcpy is fine here because text is still empty at this point.
        if (s->cmic_port >= 0 && soc_pbmp_member(pbmp, s->cmic_port)) std::strcpy(text, ",cpu");
        format_pbmp_set(unit, text, sizeof text, "fe", s->fe, pbmp);
        format_pbmp_set(unit, text, sizeof text, "ge", s->ge, pbmp);
        format_pbmp_set(unit, text, sizeof text, "xe", s->xe, pbmp);
        format_pbmp_set(unit, text, sizeof text, "tl", s->hg, pbmp);
    }
    const char *from = text[0] == ',' ? text + 1 : text;
    std::snprintf(buf, static_cast<size_t>(bufsize), "%s", from);
}

// ---------------------------------------------------------------- abilities

int parse_ability(const char *text, uint32_t *mask) {
    *mask = 0;
    // Comma-separated names, matched case-insensitively, each followed by ',' or the end, with
    // their masks ORed: "1000,pause" gives 0xc30. A null text gives an empty mask and success, and
    // a single trailing comma is accepted. An unknown or empty item returns -1, with mask holding
    // the names read so far.
    if (text == nullptr) return 0;
    const char *p = text;
    while (*p != '\0') {
        bool found = false;
        for (const Ability &a : kAbilities) {
            size_t n = std::strlen(a.name);
            if (sal_strncasecmp(p, a.name, n) == 0 && (p[n] == ',' || p[n] == '\0')) {
                *mask |= a.mask;
                p += n;
                found = true;
                break;
            }
        }
        if (!found) return -1;
        if (*p == ',') p++;
    }
    return 0;
}

// Walks the table in order and names each row whose bits are all still in mask, clearing them so
// that no bit is named twice. With combined, 0x30 prints "1000"; without it, only single-bit rows
// count and 0x30 prints "1000full,1000half". Bits that match no row are not printed.
void format_ability(char *buf, int bufsize, uint32_t mask, int combined) {
    SAL_ASSERT(bufsize >= 80);
    if (buf == nullptr || bufsize <= 0) return;
    buf[0] = '\0';
    int len = 0;
    for (const Ability &a : kAbilities) {
        if (mask == 0) break;
        if (!combined && shr_popcount(a.mask) != 1) continue;
        if ((a.mask & mask) != a.mask) continue;
        if (len > 0) append(buf, bufsize, &len, ",");
        append(buf, bufsize, &len, a.name);
        mask &= ~a.mask;
    }
}

// ---------------------------------------------------------------- blocks and memories

int parse_index_range(const char *start, const char *end, int *first, int *last, int min, int max) {
    // A null or empty start, or "all", gives min..max. Otherwise start must lie within min..max,
    // and end, when given, within start..max: ("4","2") with 0..7 is refused. With no end, the
    // range is the single index.
    if (start == nullptr || *start == '\0' || sal_strcasecmp(start, "all") == 0) {
        *first = min;
        *last = max;
        return 0;
    }
    const auto f = parse_number(start, min, max);
    if (!f) return -1;
    *first = static_cast<int>(*f);
    *last = *first;
    if (end != nullptr && *end != '\0') {
        const auto l = parse_number(end, *f, max);
        if (!l) return -1;
        *last = static_cast<int>(*l);
    }
    return 0;
}

// Only single digits below count are read, as "3" or "1-3"; "all" or empty gives 0..count-1. With
// count 4, "2-1" and "1-4" are refused. The short-circuit at l < f keeps text[3] from being read
// past a shorter string.
int parse_num_range(const char *text, int count, int *first, int *last) {
    if (text == nullptr || *text == '\0' || sal_strcasecmp(text, "all") == 0) {
        *first = 0;
        *last = count - 1;
        return 0;
    }
    auto digit = [count](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) && c - '0' < count ? c - '0' : -1;
    };
    int f = digit(text[0]);
    if (f < 0) return -1;
    if (text[1] == '\0') {
        *first = *last = f;
        return 0;
    }
    int l = text[1] == '-' ? digit(text[2]) : -1;
    if (l < f || text[3] != '\0') return -1;
    *first = f;
    *last = l;
    return 0;
}

// Reads a word of letters, digits and '_' shorter than 32 characters. A port name gives that
// port's block. Otherwise the word must be a block-type name followed by a decimal instance, such
// as "ipipe_hi0", and the first block matching both is taken. A bare "mmu", having no digits, is
// refused. The cursor moves past the word only on success.
int parse_block_name(int unit, const char **cursor, int *block) {
    const soc_control_t *s = SOC_CONTROL(unit);
    const chipdata_block *blocks = s != nullptr ? block_table(s) : nullptr;
    if (blocks == nullptr || cursor == nullptr || *cursor == nullptr) return -1;
    const char *p = *cursor;
    size_t word = 0;
    while (std::isalnum(static_cast<unsigned char>(p[word])) || p[word] == '_')
        word++;
    if (word == 0 || word >= 32) return -1;
    // A port name stands for the port's block.
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        if (!valid_port(s, port) || std::strlen(s->port_name[port]) != word ||
            sal_strncasecmp(p, s->port_name[port], word) != 0)
            continue;
        // chip_driver is non-null here, because block_table returned a table.
        const chipdata_port *ports = s->chip_driver->port_info;
        if (ports == nullptr) return -1;
        *block = ports[port].block;
        *cursor = p + word;
        return 0;
    }
    size_t len = 0;
    while (len < word && !std::isdigit(static_cast<unsigned char>(p[len])))
        len++;
    const char *num = p + len;
    int instance = read_decimal(&num);
    if (instance < 0 || num != p + word) return -1;
    for (const BlockTypeName &row : kBlockTypes) {
        if (row.mask == 0 || std::strlen(row.name) != len || sal_strncasecmp(p, row.name, len) != 0)
            continue;
        for (int b = 0; b < SOC_MAX_NUM_BLKS && blocks[b].type >= 0; b++) {
            if ((static_cast<uint32_t>(blocks[b].type) & row.mask) != 0 &&
                blocks[b].instance == instance) {
                *block = b;
                *cursor = p + word;
                return 0;
            }
        }
    }
    return -1;
}

// "all" or "*" gives every block index. A port-type name sets *types instead and returns -1 for
// both ends, so "ge" gives 0xc000402. Otherwise one block name, or "a-b", is read, and the range
// may not run backwards.
int parse_block_range(int unit, const char *text, int *first, int *last, uint32_t *types) {
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || text == nullptr) return -1;
    *types = 0;
    if (sal_strcasecmp(text, "all") == 0 || std::strcmp(text, "*") == 0) {
        *first = 0;
        *last = s->block_num - 1;
        return 0;
    }
    for (const PortTypeName &row : kPortTypes) {
        if (sal_strcasecmp(text, row.name) == 0) *types |= row.mask;
    }
    if (*types != 0) {
        *first = *last = -1;
        return 0;
    }
    const char *p = text;
    if (parse_block_name(unit, &p, first) != 0) return -1;
    *last = *first;
    if (*p == '-') {
        p++;
        if (parse_block_name(unit, &p, last) != 0 || *last < *first) return -1;
    }
    return *p == '\0' ? 0 : -1;
}

int parse_memory_name(int unit, int *mem, const char *text, int *block) {
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || s->chip_driver == nullptr || s->chip_driver->mem_info == nullptr ||
        text == nullptr)
        return -1;
    char name[65];
    std::snprintf(name, sizeof name, "%s", text);
    // snprintf has already cut the copy safely, and this check then refuses any text that did not
    // fit in 64 characters.
    if (std::strlen(text) >= sizeof name) return -1;
    char *dot = std::strchr(name, '.');
    if (dot != nullptr) *dot++ = '\0';
    int found = -1;
    // The first memory marked valid whose name matches case-insensitively is taken.
    for (int m = 0; m < SOC_NUM_MEMS; m++) {
        const soc_mem_info_t *info = s->chip_driver->mem_info[m];
        const char *mname = soc_mem_name(m);
        if (info == nullptr || (info->flags & SOC_MEM_FLAG_VALID) == 0 || mname == nullptr)
            continue;
        if (sal_strcasecmp(name, mname) == 0) {
            found = m;
            break;
        }
    }
    if (found < 0) return -1;
    const soc_mem_info_t *info = s->chip_driver->mem_info[found];
    *mem = found;
    *block = -1;
    if (dot == nullptr) return 0;
    // A numeric suffix counts blocks from minblock: with blocks 10..13, ".3" gives 13 and ".4" is
    // refused. More than 3 digits is turned into 1000 so that it always fails the check.
    if (all_digits(dot)) {
        int n = std::strlen(dot) <= 3 ? std::atoi(dot) : 1000;
        if (info->minblock < 0 || info->minblock + n > info->maxblock) {
            sal_printf("ERROR: memory %s.%d is not valid (not enough blocks)\n", name, n);
            return -1;
        }
        *block = info->minblock + n;
        return 0;
    }
    const char *p = dot;
    int blk = -1;
    if (parse_block_name(unit, &p, &blk) != 0 || *p != '\0' || blk < info->minblock ||
        blk > info->maxblock) {
        sal_printf("ERROR: memory %s.%s (block %d) is not valid\n", name, dot, blk);
        return -1;
    }
    *block = blk;
    return 0;
}

std::optional<int> parse_memory_index(int unit, int mem, const char *text, const char **why) {
    const soc_control_t *s = SOC_CONTROL(unit);
    const soc_mem_info_t *info = nullptr;
    if (s != nullptr && s->chip_driver != nullptr && s->chip_driver->mem_info != nullptr &&
        mem >= 0 && mem < SOC_NUM_MEMS)
        info = s->chip_driver->mem_info[mem];
    // "min" and "max" give the memory's bounds only when its info is known. Otherwise the text
    // goes to parse_int, so hex and rand() forms also work.
    if (info != nullptr && sal_strcasecmp(text, "min") == 0) return info->index_min;
    if (info != nullptr && sal_strcasecmp(text, "max") == 0) return info->index_max;
    auto read = parse_int(text, why);
    if (!read) return std::nullopt;
    int index = *read;
    // An index past the memory reaches no entry of it.
    if (info != nullptr && (index < info->index_min || index > info->index_max)) {
        // The reason is held in a per-thread static so that the pointer outlives the call. The
        // next out-of-range index on the same thread rewrites it.
        static thread_local char range[48];
        std::snprintf(range, sizeof range, "out of range (%d to %d)", info->index_min,
                      info->index_max);
        if (why != nullptr) *why = range;
        return std::nullopt;
    }
    return index;
}
