// Register symbol table of the monitor: register names (any case) to register
// ids, and register references ("$NAME.part[from-to]") to address lists.
#include "diag_symtab.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chipdata/chipdata.h"
#include "diag_parse.h"
#include "drv_if.h"
#include "drv_reg.h"
#include "sal.h"
#include "soc_cm.h"
#include "soc_control.h"
#include "soc_regdesc.h"

namespace {

// Number of hash chains; symtab_hash reduces every name modulo this, so each bucket index lies in
// 0..kBuckets-1.
constexpr int kBuckets = 2536;
constexpr int kDebugRegErr = 0x8000000;  // the WARN flag
constexpr int kDebugSymtab = 8;
constexpr int kDebugPbmp = 0x10008;
// How many address records fit in a list's fixed byte budget; symtab_addr_add fails with -1 rather
// than write a record past this.
constexpr int kListRoom = SOC_REGADDRLIST_BYTES / static_cast<int>(sizeof(soc_regaddrinfo_t));

// One array with a slot per chip register, allocated by build; entry_count hands out slots in
// order, and the bucket chains point into it.
symtab_entry_t *entries = nullptr;
// Chain heads, indexed by symtab_hash; symtab_add pushes each new entry at the front, so the
// latest name added to a bucket is found first.
symtab_entry_t *buckets[kBuckets];
int entry_count = 0;
// Set by the first symtab_init call, which alone runs build; later calls leave the table as it is.
std::atomic<bool> built{false};

bool debug_on(uint32_t flag) {
    return soc_cm_debug_enabled(flag) != 0;
}

// Null when the unit has no control block or chip driver, or the id is out of range; otherwise the
// chip's row. Callers treat null as "this chip has no such register".
const chipdata_reg *unit_reg(int unit, int reg) {
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || s->chip_driver == nullptr || reg < 0 || reg >= CHIPDATA_NUM_REGS)
        return nullptr;
    return SOC_REG_INFO(unit, static_cast<uint32_t>(reg));
}

// Fills the table from every named register id. Names are matched without regard to case, so a
// name met again updates the existing entry's reg to the later id instead of taking a new slot.
void build() {
    entries = static_cast<symtab_entry_t *>(
        sal_alloc(sizeof(symtab_entry_t) * CHIPDATA_NUM_REGS, "symtab_table"));
    if (entries == nullptr) return;
    int chained = 0;
    for (int id = 0; id < CHIPDATA_NUM_REGS; id++) {
        const char *name = chipdata_reg_name(id);
        if (name == nullptr || *name == '\0') continue;
        symtab_entry_t *e = symtab_find(-1, name);
        if (e != nullptr) {
            e->reg = id;
        } else {
            symtab_add(name, id, entry_count++, &chained);
        }
    }
    // The chain statistics below walk every bucket, so they run only with symtab debugging on.
    if (!debug_on(kDebugSymtab)) return;
    for (int span : {kBuckets, CHIPDATA_NUM_REGS}) {
        int empty = 0, longest = 0;
        for (int b = 0; b < span; b++) {
            int len = 0;
            for (const symtab_entry_t *e = buckets[b]; e != nullptr; e = e->next)
                len++;
            if (len == 0) empty++;
            if (len > longest) longest = len;
        }
        soc_cm_debug_print(kDebugSymtab,
                           "symtab: init %d regs, %d symbols, %d linear, %d chained,\n\t\t%d "
                           "empty, %d longest chain\n",
                           span, entry_count, entry_count - chained, chained, empty, longest);
    }
}

// Cuts the index part ("[a-b]" or "(a-b)") off text: 1, 0 when there is
// none, -1 when it is not closed or something follows it.
int index_parse(char *text, char **from, char **to) {
    // '[' is tried first, and only if absent is '(' looked for; the closing character must match
    // the opener, so "A(1]" has no ')' and returns -1.
    char *open = std::strchr(text, '[');
    char close = ']';
    if (open == nullptr) {
        open = std::strchr(text, '(');
        close = ')';
    }
    if (open == nullptr) return 0;
    *open = '\0';
    *from = open + 1;
    // The closer must be the last character: "A[1]x" returns -1. The text is already cut at the
    // opener by then.
    char *end = std::strchr(*from, close);
    if (end == nullptr || end[1] != '\0') return -1;
    *end = '\0';
    // "[2-5]" gives from "2" and to "5"; "[3]" gives from "3" and a null to, which the caller
    // reads as a single index.
    char *dash = std::strchr(*from, '-');
    if (dash != nullptr) {
        *dash = '\0';
        *to = dash + 1;
    } else {
        *to = nullptr;
    }
    return 1;
}

// Accepts only values 0..max; a malformed or out-of-range word leaves out untouched and returns
// false.
bool parse_bound(const char *text, int max, int *out) {
    const auto v = parse_number(text, 0, max);
    if (!v) return false;
    *out = static_cast<int>(*v);
    return true;
}

}  // namespace

// Folds ASCII lowercase to uppercase so names differing only in case share a bucket, matching
// strcasecmp in symtab_find. Example: "A" and "a" both give 65; "AB" gives ((65<<3)^65)^66 = 523.
uint32_t symtab_hash(const char *name) {
    uint32_t h = 0;
    for (const signed char *p = reinterpret_cast<const signed char *>(name); *p != 0; p++) {
        int c = *p;
        if (c >= 'a' && c <= 'z') c -= 32;
        h = ((h << 3) ^ h ^ (h >> 7)) ^ static_cast<uint32_t>(c);
    }
    return h % kBuckets;
}

// Precondition: entries is allocated and slot is below CHIPDATA_NUM_REGS. chained counts entries
// that landed in a bucket already holding one.
void symtab_add(const char *name, int reg, int slot, int *chained) {
    symtab_entry_t *e = &entries[slot];
    uint32_t b = symtab_hash(name);
    *e = {.other_reg = 0, .reg = reg, .name = name, .next = buckets[b]};
    if (buckets[b] != nullptr) (*chained)++;
    buckets[b] = e;
}

// Returns the first case-insensitive match, or null. On a family-layout unit it keeps walking and
// prefers the first match this chip actually has, falling back to the first match found.
symtab_entry_t *symtab_find(int unit, const char *name) {
    symtab_entry_t *first = nullptr;
    bool family = SOC_CONTROL(unit) != nullptr && SOC_IS_FAMILY_LAYOUT(unit);
    for (symtab_entry_t *e = buckets[symtab_hash(name)]; e != nullptr; e = e->next) {
        if (strcasecmp(e->name, name) != 0) continue;
        if (first == nullptr) first = e;
        if (!family) break;
        if (unit_reg(unit, e->reg) != nullptr) return e;
    }
    return first;
}

void symtab_init(void) {
    if (!built.exchange(true)) build();
}

// Appends one address record per index from..to. A register the chip lacks or an invalid port adds
// nothing yet returns 0; -1 only means the list is full. Port -10 means no port: addressing uses
// port 0 but the record keeps -10.
int symtab_addr_add(int unit, soc_regaddrlist_t *list, int reg, int block, int port, int from,
                    int to) {
    const chipdata_reg *row = unit_reg(unit, reg);
    if (row == nullptr) return 0;
    if (port != -10 && (port < 0 || port >= SOC_MAX_NUM_PORTS || !SOC_PORT_VALID(unit, port)))
        return 0;
    soc_cm_debug_print(kDebugSymtab, "symtab: lookup reg %d blk %d cos %d port %d index %d:%d\n",
                       reg, block, -1, port, from, to);
    bool array = (row->flags & CHIPDATA_RF_ARRAY) != 0;
    for (int i = from; i <= to; i++) {
        // For such rows the element numbered like the port is skipped: port 3 over 0-5 lists
        // 0,1,2,4,5.
        if ((row->flags & CHIPDATA_RF_INDEX_NOT_PORT) && i == port) continue;
        uint32_t addr = 0;
        int addr_port = port == -10 ? 0 : port;
        if (row->type == CHIPDATA_TYPE_SINGLE) addr_port = 0;
        // Instances the chip lacks are left out rather than aliased.
        if (drv_reg_addr_get(unit, static_cast<uint32_t>(reg), addr_port, i < 0 ? 0 : i, &addr) !=
            0)
            continue;
        // Checked only after an address resolved, so instances the chip lacks never count against
        // the room.
        if (list->count >= kListRoom) {
            sal_printf("Register %s: reference expands beyond %d entries\n", chipdata_reg_name(reg),
                       kListRoom);
            return -1;
        }
        soc_regaddrinfo_t *ai = &list->ainfo[list->count++];
        *ai = {.addr = addr,
               .valid = 1,
               .reg = reg,
               .idx = array ? i : -1,
               .reserved = 0,
               .port = port,
               .block = block,
               .field = -1};
    }
    return 0;
}

// Parses "$NAME[.first[.second]][index]" into list. Returns 0 with at least one record, else -1
// with *why set. The reference is copied into a 256-byte buffer so the splitting below can write
// terminators.
int symtab_reg_parse_why(int unit, soc_regaddrlist_t *list, const char *ref, const char **why) {
    const char *unused = nullptr;
    // A null why is pointed at a local so the writes below need no checks.
    if (why == nullptr) why = &unused;
    *why = "no such register";
    soc_cm_debug_print(kDebugSymtab, "parsing: %s\n", ref);
    list->count = 0;
    if (*ref == '$') ref++;
    char copy[256];
    std::snprintf(copy, sizeof copy, "%s", ref);
    char *name = copy;
    char *first = nullptr, *second = nullptr, *from = nullptr, *to = nullptr;
    int has_index = 0;
    char *dot = std::strchr(copy, '.');
    if (dot != nullptr) {
        *dot = '\0';
        first = dot + 1;
        // The index is cut from the qualifier part: "$REG.ge0.x[2-3]" gives name "REG", first
        // "ge0", second "x", from "2", to "3".
        has_index = index_parse(first, &from, &to);
        if (has_index < 0) {
            *why = "index not closed, or a word after it";
            return -1;
        }
        char *dot2 = std::strchr(first, '.');
        if (dot2 != nullptr) {
            *dot2 = '\0';
            second = dot2 + 1;
            if (*second == '\0') second = nullptr;
        }
        // An empty qualifier counts as absent: "REG." behaves like "REG".
        if (*first == '\0') first = nullptr;
    } else {
        // Without a dot the index follows the name: "REG[4]" gives from "4" and a null to.
        has_index = index_parse(name, &from, &to);
        if (has_index < 0) {
            *why = "index not closed, or a word after it";
            return -1;
        }
    }

    const symtab_entry_t *sym = symtab_find(unit, name);
    if (sym == nullptr) return -1;
    const soc_control_t *s = SOC_CONTROL(unit);
    const chipdata_reg *row = unit_reg(unit, sym->reg);
    if (row == nullptr) {
        soc_cm_debug_print(kDebugRegErr, "Register %s %d is not valid for chip %s\n", name,
                           sym->reg, s != nullptr ? soc_chip_type_name(s->chip_type) : "?");
        *why = "not a register of this chip";
        return -1;
    }

    // Array rows with a positive count have that many elements, others one; lo..hi starts as the
    // whole range, which "all" keeps. With count 8, "[2-5]" gives 2..5, "[6]" gives 6..6, and
    // "[9]" or "[5-2]" fail.
    int count =
        (row->flags & CHIPDATA_RF_ARRAY) && row->count > 0 ? static_cast<int>(row->count) : 1;
    int lo = 0, hi = count - 1;
    if (has_index && strcasecmp(from, "all") != 0) {
        if (!parse_bound(from, count - 1, &lo) ||
            (to != nullptr ? !parse_bound(to, count - 1, &hi) : (hi = lo, false)) || hi < lo) {
            soc_cm_debug_print(kDebugRegErr, "Register %s: bad index\n", name);
            *why = "index out of range or malformed";
            return -1;
        }
    }
    soc_cm_debug_print(kDebugSymtab, "symtab: index %d:%d type %d regblktype %#x\n", lo, hi,
                       row->type, row->block);

    switch (row->type) {
        case CHIPDATA_TYPE_ADDR:
        case CHIPDATA_TYPE_PORT_MIB:
        case CHIPDATA_TYPE_PORT_PHY: {
            if (second != nullptr) {
                *why = "a register takes one qualifier";
                return -1;
            }
            // A system-block address register without a qualifier is listed once, with no port.
            if (row->type == CHIPDATA_TYPE_ADDR && (row->block & CHIPDATA_BLK_SYS) &&
                first == nullptr) {
                if (symtab_addr_add(unit, list, sym->reg, -1, -10, lo, hi) < 0) {
                    *why = "selects more instances than a list holds";
                    return -1;
                }
                break;
            }
            // An index selects elements of each port's instance; without
            // one, each port's register is listed once.
            if (!has_index) lo = hi = -1;
            soc_pbmp_t ports{};
            if (first != nullptr) {
                if (parse_pbmp(unit, first, &ports) < 0) {
                    *why = "not a port list";
                    return -1;
                }
            } else {
                // Without a port list, the driver's port set for the register is used, or every
                // port of the unit when that set is empty.
                ports = drv_reg_port_set(unit, static_cast<uint32_t>(sym->reg));
                if (soc_pbmp_is_null(ports)) ports = s->all.bitmap;
            }
            soc_cm_debug_print(kDebugPbmp, "symtab: port bitmap 0x%08x%08x\n", ports.w[1],
                               ports.w[0]);
            for (int port = 0; port < 64; port++) {
                if (soc_pbmp_member(ports, port) &&
                    symtab_addr_add(unit, list, sym->reg, -1, port, lo, hi) < 0)
                    return -1;
            }
            break;
        }
        case CHIPDATA_TYPE_SINGLE:
            if (second != nullptr) {
                *why = "a register takes one qualifier";
                return -1;
            }
            // The qualifier selects one instance by its leading digit: "REG.3" gives lo = hi = 3.
            if (first != nullptr) {
                if (!std::isdigit(static_cast<unsigned char>(*first))) {
                    *why = "not a number";
                    return -1;
                }
                lo = hi = *first - '0';
            }
            if (symtab_addr_add(unit, list, sym->reg, -1, -1, lo, hi) < 0) {
                *why = "selects more instances than a list holds";
                return -1;
            }
            break;
        // Other row types add nothing and so end with the "selects no instance" reason below.
        default:
            break;
    }
    if (debug_on(kDebugSymtab)) {
        for (int i = 0; i < list->count; i++) {
            char buf[128];
            soc_reg_info_sprint(unit, buf, sizeof buf, &list->ainfo[i]);
            soc_cm_debug_print(kDebugSymtab, "symtab:  %d: %s %x\n", i, buf, list->ainfo[i].addr);
        }
    }
    // An empty list is a failure even when every step above succeeded.
    if (list->count == 0) *why = "selects no instance on this chip";
    return list->count > 0 ? 0 : -1;
}

// Same parse, for callers that need no reason.
int symtab_reg_parse(int unit, soc_regaddrlist_t *list, const char *ref) {
    return symtab_reg_parse_why(unit, list, ref, nullptr);
}
