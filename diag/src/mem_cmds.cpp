// The monitor's table-memory commands: Write and MODify put entries into the
// chip's tables from raw words or field assignments, LISTmem describes the
// tables and CACHE switches the software cache of the cachable ones.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "diag_mem.h"
#include "diag_parse.h"
#include "drv_wide.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc.h"

namespace {

// Debug bit checked before a raw Write echoes its data words.
constexpr uint32_t kDebugWrite = 0x4;
// Debug bit under which an invalid memory in table_resolve is also logged.
constexpr uint32_t kDebugErr = 0x200000;
constexpr int kMaxWords = 8;  // room for the widest entry of every chip
// Width of a single field value, 160 bits, as bits_get, bits_set and fields_read hold it; field
// bits past it are neither read nor written.
constexpr int kValueWords = 5;

// Memory flag bits beyond the valid bit.
constexpr uint32_t kReadOnly = 0x1;
// Shell-added flags are ORed with the chip's flags in mem_flags, so these bits count in the
// read-only check, LISTmem columns and flag names like the chip's own.
constexpr uint32_t kCachable = 0x20;
constexpr uint32_t kHashed = 0x20000;
constexpr uint32_t kCam = 0x80000;

// The shell's names of the chip's memories, by memory index, the flags the
// shell adds to the chip's, and the chip-service memory id that reaches the
// entries (0: none).
struct ShellMem {
    // Internal name: matched in any case by shell_mem_find and printed by every command.
    const char *name;
    // Alternate user name, nullptr when the memory has none; also accepted by shell_mem_find and
    // matched by LISTmem's substring search.
    const char *user;
    uint32_t flags;
    // 0 means no chip-service id, so entry_write and mem_entry_read refuse the memory.
    uint32_t drv_mem;
    const char *desc;
};

// Row m describes the chip's memory index m, since every lookup is kMems[m] with the chip's index
// or constants such as STSEC_MAC0m and VLAN_1Qm. The three STSEC_MAC banks share DRV_MEM_SECMAC
// and are told apart by service_id.
constexpr ShellMem kMems[SOC_NUM_MEMS] = {
    {"CFP_ACT_POL", nullptr, 0, DRV_MEM_CFP_ACTION, "CFP action and policy table"},
    {"CFP_METER", nullptr, 0, DRV_MEM_CFP_METER, "CFP meter table"},
    {"CFP_STAT_IB", nullptr, kReadOnly, DRV_MEM_CFP_STAT_IN, "CFP in-band statistics"},
    {"CFP_STAT_OB", nullptr, kReadOnly, DRV_MEM_CFP_STAT_OUT, "CFP out-of-band statistics"},
    {"CFP_TCAM_MASK", "TCAM_MASK", kCam, DRV_MEM_CFP_MASK, "CFP TCAM mask"},
    {"CFP_TCAM_S0", "TCAM_S0", kCam, DRV_MEM_CFP_DATA, "CFP TCAM slice 0"},
    {"CFP_TCAM_S1", "TCAM_S1", kCam, 0, "CFP TCAM slice 1"},
    {"CFP_TCAM_S2", "TCAM_S2", kCam, 0, "CFP TCAM slice 2"},
    {"CFP_TCAM_S3", "TCAM_S3", kCam, 0, "CFP TCAM slice 3"},
    {"CFP_TCAM_S4", "TCAM_S4", kCam, 0, "CFP TCAM slice 4"},
    {"CFP_TCAM_S5", "TCAM_S5", kCam, 0, "CFP TCAM slice 5"},
    {"FLOW2VLAN", nullptr, 0, 0, "Flow to VLAN table"},
    {"GEN_MEMORY", nullptr, 0, DRV_MEM_GEN, "Generic memory window"},
    {"L2_ARL", "ARL", kHashed, DRV_MEM_ARL, "L2 address table"},
    {"L2_ARL_SW", "SW_ARL", kHashed, 0, "L2 address table, software format"},
    {"L2_MARL_SW", "SW_MARL", kHashed, 0, "L2 multicast address table, software format"},
    {"MAC2VLAN", nullptr, 0, 0, "MAC to VLAN table"},
    {"MARL_PBMP", "MARL_PBM", 0, DRV_MEM_MCAST, "Multicast port bitmap table"},
    {"MSPT_TAB", "MSPT", 0, DRV_MEM_MSTP, "Multiple spanning tree table"},
    {"PROTOCOL2VLAN", nullptr, 0, 0, "Protocol to VLAN table"},
    {"STSEC_COUNTER0", "SECMAC_COUNTER0", kReadOnly, 0, "Security MAC counters, bank 0"},
    {"STSEC_COUNTER1", "SECMAC_COUNTER1", kReadOnly, 0, "Security MAC counters, bank 1"},
    {"STSEC_COUNTER2", "SECMAC_COUNTER2", kReadOnly, 0, "Security MAC counters, bank 2"},
    {"STSEC_MAC0", "SEC_MAC0", kCachable, DRV_MEM_SECMAC, "Security MAC table, bank 0"},
    {"STSEC_MAC1", "SEC_MAC1", kCachable, DRV_MEM_SECMAC, "Security MAC table, bank 1"},
    {"STSEC_MAC2", "SEC_MAC2", kCachable, DRV_MEM_SECMAC, "Security MAC table, bank 2"},
    {"VLAN2VLAN", nullptr, 0, 0, "VLAN translation table"},
    {"VLAN_1Q", "VLAN", kCachable, DRV_MEM_VLAN, "802.1Q VLAN table"},
};

// Returns the chip's description only when every pointer in the chain exists, m is in range and
// the valid flag is set. Callers treat nullptr as "not a memory of this chip".
const soc_mem_info_t *mem_info(int unit, int m) {
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || s->chip_driver == nullptr || s->chip_driver->mem_info == nullptr || m < 0 ||
        m >= SOC_NUM_MEMS)
        return nullptr;
    const soc_mem_info_t *info = s->chip_driver->mem_info[m];
    return info != nullptr && (info->flags & SOC_MEM_FLAG_VALID) ? info : nullptr;
}

uint32_t mem_flags(int unit, int m) {
    const soc_mem_info_t *info = mem_info(unit, m);
    // An invalid memory yields 0, so no flag test on it succeeds.
    return info == nullptr ? 0 : info->flags | kMems[m].flags;
}

int entry_words(const soc_mem_info_t *info) {
    // Low 16 bits of size_fields hold the entry size in bytes, rounded up to words: 9 bytes gives
    // (9+3)/4 = 3 words. The cap keeps every kMaxWords-word buffer large enough.
    int words = (static_cast<int>(info->size_fields & 0xffff) + 3) / 4;
    return words < kMaxWords ? words : kMaxWords;
}

int field_count(const soc_mem_info_t *info) {
    // High 16 bits of size_fields hold the number of entries in info->fields.
    return static_cast<int>(info->size_fields >> 16);
}

const char *chip_name(int unit) {
    const soc_control_t *s = SOC_CONTROL(unit);
    return s != nullptr ? soc_chip_type_name(s->chip_type) : "?";
}

const char *field_name(const chipdata_field &f) {
    const char *name = chipdata_field_name(static_cast<int>(f.field));
    return name != nullptr ? name : "?";
}

// Field bits: value bit k is entry bit bp + k.
void bits_get(const uint32_t *entry, const chipdata_field &f, uint32_t *value) {
    std::memset(value, 0, kValueWords * sizeof(uint32_t));
    for (int k = 0; k < f.len && k < 32 * kValueWords; k++) {
        int b = f.bp + k;
        if (b / 32 < kMaxWords && (entry[b / 32] >> (b % 32)) & 1u) value[k / 32] |= 1u << (k % 32);
    }
}

// Sets or clears each of the field's bits, so bits outside the field keep their values. Bits
// beyond the kMaxWords-word entry are not written.
void bits_set(uint32_t *entry, const chipdata_field &f, const uint32_t *value) {
    for (int k = 0; k < f.len && k < 32 * kValueWords; k++) {
        int b = f.bp + k;
        if (b / 32 >= kMaxWords) break;
        uint32_t mask = 1u << (b % 32);
        if ((value[k / 32] >> (k % 32)) & 1u)
            entry[b / 32] |= mask;
        else
            entry[b / 32] &= ~mask;
    }
}

// Case-insensitive linear search over the chip's fields; the first field with the name wins.
const chipdata_field *find_field(const soc_mem_info_t *info, const char *name) {
    for (int i = 0; i < field_count(info); i++) {
        if (strcasecmp(field_name(info->fields[i]), name) == 0) return &info->fields[i];
    }
    return nullptr;
}

// One step of a "name=value,..." text: a field's value, or a clear of the
// whole entry (no field).
struct FieldSet {
    // nullptr marks a clear step, which zeroes the whole entry when applied.
    const chipdata_field *field;
    uint32_t value[kValueWords];
};

// Reads every assignment of the text before any entry is written; false
// after refusing the first one that names no field of the memory or gives
// its field no value it holds, on one line naming the command.
bool fields_read(const char *cmd, int m, const soc_mem_info_t *info, const char *text,
                 std::vector<FieldSet> *sets) {
    // strtok_r writes NULs into what it splits, so it works on a local copy; text longer than
    // ARGS_BUFFER-1 characters is cut.
    char buf[ARGS_BUFFER];
    std::snprintf(buf, sizeof buf, "%s", text);
    char *save = nullptr;
    for (char *tok = strtok_r(buf, ",", &save); tok != nullptr;
         tok = strtok_r(nullptr, ",", &save)) {
        char why[128];
        // Reports the current token and returns false, so each "return refuse(...)" ends the read
        // with the whole text unused.
        auto refuse = [&](const char *reason) {
            diag_refuse(cmd, "field", tok, reason);
            return false;
        };
        char *eq = std::strchr(tok, '=');
        // "=5" names no field.
        if (eq == tok) return refuse("no field name");
        // A bare "clear" pushes a clear step. Write puts one first, so its fields land on a zeroed
        // entry.
        if (eq == nullptr && strcasecmp(tok, "clear") == 0) {
            sets->push_back({nullptr, {}});
            continue;
        }
        // The name is the text before '=', or the whole token when there is no '='.
        const std::string name(tok, eq != nullptr ? eq : tok + std::strlen(tok));
        // Both spellings select the chip field MACADDR and take a MAC address instead of a number.
        const bool mac =
            strcasecmp(name.c_str(), "macaddr") == 0 || strcasecmp(name.c_str(), "macaddress") == 0;
        const chipdata_field *f = find_field(info, mac ? "MACADDR" : name.c_str());
        if (f == nullptr) {
            std::snprintf(why, sizeof why, "no such field in memory %s", kMems[m].name);
            return refuse(why);
        }
        // Pointer comparison, so "vid=1,VID=2" is refused. Clear steps carry nullptr and never
        // match a found field.
        for (const FieldSet &s : *sets) {
            if (s.field != f) continue;
            std::snprintf(why, sizeof why, "%s given twice", field_name(*f));
            return refuse(why);
        }
        // A token without '=', such as "vid", gets an empty value and is refused as missing one.
        const char *val = eq != nullptr ? eq + 1 : "";
        FieldSet set{f, {}};
        if (val[0] == '\0') {
            std::snprintf(why, sizeof why, "missing its %d-bit value", f->len);
            return refuse(why);
        }
        // The six bytes are packed first byte highest: 00:11:22:33:44:55 gives value[0] =
        // 0x22334455 and value[1] = 0x0011.
        if (mac) {
            dxp_mac_t addr;
            if (parse_macaddr(val, addr) != 0) return refuse("not a MAC address");
            uint64_t v = 0;
            for (int i = 0; i < 6; i++)
                v = v << 8 | addr[i];
            set.value[0] = static_cast<uint32_t>(v);
            set.value[1] = static_cast<uint32_t>(v >> 32);
        } else if (val[0] == '-' || parse_long_integer(set.value, kValueWords, val) < 0) {
            std::snprintf(why, sizeof why, "%s for a field of %d bits",
                          val[0] == '-' ? "negative" : "not a number", f->len);
            return refuse(why);
        }
        // Any set bit at or above the field's length is too large. A 12-bit field refuses 0x1000,
        // whose bit 12 is set.
        for (int k = f->len; k < 32 * kValueWords; k++) {
            if ((set.value[k / 32] >> (k % 32)) & 1u) {
                std::snprintf(why, sizeof why, "too large for a field of %d bits", f->len);
                return refuse(why);
            }
        }
        sets->push_back(set);
    }
    return true;
}

// Steps apply in text order, so a clear after a field assignment wipes it again.
void fields_apply(const std::vector<FieldSet> &sets, uint32_t *entry) {
    for (const FieldSet &s : sets) {
        if (s.field == nullptr)
            std::memset(entry, 0, kMaxWords * sizeof(uint32_t));
        else
            bits_set(entry, *s.field, s.value);
    }
}

// The chip-service id and entry id of (memory, index); false when none.
bool service_id(int unit, int m, int index, uint32_t *drv_mem, uint32_t *id) {
    *drv_mem = kMems[m].drv_mem;
    // Memories without a service id cannot be read or written here.
    if (*drv_mem == 0) return false;
    *id = static_cast<uint32_t>(index);
    // The three security-MAC banks are one id range. The id is the index plus 8 × n[0] × bank,
    // with n[0] as the service reports it: bank 2 with n[0] = 16 maps index 3 to 3 + 256 = 259.
    if (*drv_mem == DRV_MEM_SECMAC) {
        // The three banks are one range of the service.
        uint32_t n[2] = {0, 0};
        DRV_SERVICES(unit)->dev_prop_get(unit, 7, n);
        *id += 8 * n[0] * static_cast<uint32_t>(m - STSEC_MAC0m);
    }
    return true;
}

// A memory name of the shell (internal or user name, any case) with an
// optional ".copy": the memory index, or -1.
int shell_mem_find(const char *text, const char **copy) {
    // Names longer than 64 characters are cut before matching.
    char name[65];
    std::snprintf(name, sizeof name, "%s", text);
    char *dot = std::strchr(name, '.');
    // Matching uses only the text before the dot. *copy points at the dot in the caller's text, or
    // is nullptr.
    if (dot != nullptr) *dot = '\0';
    *copy = std::strchr(text, '.');
    // For each memory the internal name is tried before the user name; the lowest matching index
    // is returned.
    for (int m = 0; m < SOC_NUM_MEMS; m++) {
        if (strcasecmp(name, kMems[m].name) == 0 ||
            (kMems[m].user != nullptr && strcasecmp(name, kMems[m].user) == 0))
            return m;
    }
    return -1;
}

// Resolves the table word of Write, MODify and CLEAR: the memory index, or
// -1 after the message.
int table_resolve(const char *cmd, int unit, const char *word, int *copy) {
    const char *suffix = nullptr;
    int m = shell_mem_find(word, &suffix);
    *copy = -1;
    if (m < 0) {
        diag_refuse(cmd, "table", word, "no such table (LISTmem lists them)");
        return -1;
    }
    // The numeric copy suffix is checked against the memory's copies before the chip's validity
    // test.
    if (!mem_table_copy_ok(cmd, unit, m, word)) return -1;
    if (mem_info(unit, m) == nullptr) {
        soc_cm_debug_print(kDebugErr, "Memory %s not valid for chip %s.\n", kMems[m].name,
                           chip_name(unit));
        sal_printf("Error: Memory %s not valid for chip %s.\n", kMems[m].name, chip_name(unit));
        return -1;
    }
    // The suffix is re-joined to the internal name for parse_memory_name, which sets *copy. Its
    // memory index pm is discarded; the shell's m is kept.
    if (suffix != nullptr) {
        char full[96];
        std::snprintf(full, sizeof full, "%s%s", kMems[m].name, suffix);
        int pm = -1;
        if (parse_memory_name(unit, &pm, full, copy) != 0) return -1;
    }
    return m;
}

// Writes raw words as the entry, or applies the field steps to the stored
// one; 0, or -1 after the message.
int entry_write(int unit, int m, int index, const uint32_t *raw,
                const std::vector<FieldSet> &sets) {
    const soc_mem_info_t *info = mem_info(unit, m);
    uint32_t drv_mem = 0, id = 0;
    if (info == nullptr || !service_id(unit, m, index, &drv_mem, &id)) {
        sal_printf("Unsupport memory table.\n");
        return -1;
    }
    // Zeroed so that, for raw data, words past entry_words stay 0.
    uint32_t entry[kMaxWords] = {};
    const drv_if_t *svc = DRV_SERVICES(unit);
    if (raw != nullptr) {
        // Copies only the entry's words from the parsed data.
        std::memcpy(entry, raw, static_cast<size_t>(entry_words(info)) * sizeof(uint32_t));
    } else {
        // The field form is a read-modify-write: the stored entry is read, the steps applied, and
        // the result written back. Write's leading clear step discards what was read.
        if (int rv = svc->mem_read(unit, drv_mem, id, 1, entry); rv < 0) {
            sal_printf("ERROR: read %s[%d] failed: %s\n", kMems[m].name, index, dxp_errmsg(rv));
            return -1;
        }
        fields_apply(sets, entry);
    }
    if (int rv = svc->mem_write(unit, drv_mem, id, 1, entry); rv < 0) {
        sal_printf("ERROR: write %s[%d] failed: %s\n", kMems[m].name, index, dxp_errmsg(rv));
        return -1;
    }
    return 0;
}

int write_common(int unit, args_t *a, bool modify) {
    // Arguments are table, index, count, then data words or field text.
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const char *tab = ARG_GET(a);
    const char *ent = ARG_GET(a);
    const char *cnt = ARG_GET(a);
    // The first absent argument is the one named. Without a fourth word, MODify calls it "field"
    // and Write calls it "data".
    const char *missing = tab == nullptr          ? "table"
                          : ent == nullptr        ? "index"
                          : cnt == nullptr        ? "count"
                          : ARG_CUR(a) == nullptr ? (modify ? "field" : "data")
                                                  : nullptr;
    if (missing != nullptr) {
        diag_refuse(ARG_CMD(a), missing, nullptr, "missing");
        return CMD_FAIL;
    }
    int copy = -1;
    int m = table_resolve(ARG_CMD(a), unit, tab, &copy);
    if (m < 0) return CMD_FAIL;
    // Read-only memories, the chip's or the shell's, are refused before the index is parsed.
    if (mem_flags(unit, m) & kReadOnly) {
        sal_printf("ERROR: Table %s is read-only\n", kMems[m].name);
        return CMD_FAIL;
    }
    const soc_mem_info_t *info = mem_info(unit, m);
    const char *why = nullptr;
    // parse_memory_index gives an empty result and a reason when the index is unusable.
    auto index = parse_memory_index(unit, m, ent, &why);
    if (!index) {
        diag_refuse(ARG_CMD(a), "index", ent, why);
        return CMD_FAIL;
    }
    // No count writes nothing: a count below 1 would answer success for it;
    // one past the memory's end would write part of the range.
    auto count = diag_number(ARG_CMD(a), "count", cnt, 1,
                             info != nullptr ? info->index_max - *index + 1 : INT32_MAX);
    if (!count) return CMD_FAIL;

    uint32_t raw[kMaxWords] = {};
    // A number too wide for a word is still a data word, refused as such.
    bool use_raw = !modify && (parse_is_integer(ARG_CUR(a)) || parse_integer_too_wide(ARG_CUR(a)));
    std::vector<FieldSet> sets;
    if (use_raw) {
        // The entry's size in bits is passed so the last data word can hold only the bits the
        // entry has.
        if (mem_data_words_parse(ARG_CMD(a), entry_words(info), raw, a,
                                 static_cast<int>(info->size_fields & 0xffff) * 8) < 0)
            return CMD_FAIL;
        // Echoes the parsed words, with the copy number when one was given.
        if (soc_cm_debug_enabled(kDebugWrite)) {
            sal_printf("WRITE[%s", kMems[m].name);
            if (copy >= 0) sal_printf(".%d", copy);
            sal_printf("], DATA:");
            for (int i = 0; i < entry_words(info); i++)
                sal_printf(" 0x%x", raw[i]);
            sal_printf("\n");
        }
    } else {
        // Write starts from a cleared entry, MODify from the stored one.
        char text[ARGS_BUFFER];
        // Joins the remaining words, comma-separated, into one field text. Write puts "clear"
        // first.
        mem_args_join(a, text, modify ? nullptr : "clear");
        if (!fields_read(ARG_CMD(a), m, info, text, &sets)) return CMD_FAIL;
    }

    PortReserveFreeze tests;
    if (feature_cmds::refuse_raw_write(ARG_CMD(a), unit)) return CMD_FAIL;
    // The memory's lock is held across all count entries, so they are written as one sequence.
    sal_mutex_t lock = SOC_CONTROL(unit)->mem_state[m].lock;
    sal_mutex_take(lock, -1);
    int rv = 0;
    // The same raw words or field steps go to each index in turn: index 10 with count 3 writes 10,
    // 11 and 12. The first failure stops the loop, and entries already written stay written.
    for (int i = 0; i < *count && rv == 0; i++)
        rv = entry_write(unit, m, *index + i, use_raw ? raw : nullptr, sets);
    sal_mutex_give(lock);
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

// Seven columns plus a NUL, so col needs 8 chars. Column 2 shows 's' before 'h' when both bits are
// set, and column 5 shows 'b' for any of the three bist bits.
void flag_columns(uint32_t f, char *col) {
    col[0] = f & kReadOnly ? 'r' : '-';
    col[1] = f & 0x4 ? 'd' : '-';
    col[2] = f & 0x8 ? 's' : f & kHashed ? 'h' : '-';
    col[3] = f & kCam ? 'A' : '-';
    col[4] = f & 0x10 ? 'c' : '-';
    col[5] = f & (0x40 | 0x80 | 0x4000) ? 'b' : '-';
    col[6] = f & kCachable ? 'C' : '-';
    col[7] = '\0';
}

// Bit names printed by list_one in table order, each with its leading space.
constexpr struct {
    uint32_t bit;
    const char *name;
} kFlagNames[] = {
    {0x1, " read-only"},
    {0x2, " valid"},
    {0x4, " debug"},
    {0x8, " sorted"},
    {0x10, " cbp"},
    {0x20, " cachable"},
    {0x40, " bist-cbp"},
    {0x80, " bist-epic"},
    {0x4000, " bist-ffp"},
    {0x10000, " unified"},
    {0x20000, " hashed"},
    {0x40000, " word-addressed"},
    {0x4000000, " monolithic"},
    {0x8000000, " big-endian"},
};

int list_one(int unit, int m, args_t *a) {
    const soc_mem_info_t *info = mem_info(unit, m);
    if (info == nullptr) {
        sal_printf("ERROR: Memory \"%s\" not valid for this unit\n", kMems[m].name);
        return CMD_FAIL;
    }
    int words = entry_words(info);
    uint32_t data[kMaxWords] = {};
    // Data words after the memory name are optional; when given, each field's value is decoded
    // from them.
    bool with_data = ARG_CUR(a) != nullptr;
    if (with_data && mem_data_words_parse(ARG_CMD(a), words, data, a,
                                          static_cast<int>(info->size_fields & 0xffff) * 8) < 0)
        return CMD_FAIL;
    uint32_t f = mem_flags(unit, m);
    sal_printf("Memory: %s", kMems[m].name);
    if (kMems[m].user != nullptr) sal_printf(" alias %s", kMems[m].user);
    sal_printf("\nFlags:");
    for (const auto &fn : kFlagNames) {
        if (f & fn.bit) sal_printf("%s", fn.name);
    }
    int bytes = static_cast<int>(info->size_fields & 0xffff);
    sal_printf("\nEntries: %d with indices %d-%d (0x%x-0x%x)",
               info->index_max - info->index_min + 1, info->index_min, info->index_max,
               info->index_min, info->index_max);
    sal_printf(", each %d bytes %d words\n", bytes, words);
    // Sets every field's bits to 1, showing which entry bits some field covers. All-ones words
    // print as -1 and empty words as 0.
    uint32_t mask[kMaxWords] = {};
    // All 160 value bits set, so bits_set fills each field to its full length.
    uint32_t ones[kValueWords] = {~0u, ~0u, ~0u, ~0u, ~0u};
    for (int i = 0; i < field_count(info); i++)
        bits_set(mask, info->fields[i], ones);
    sal_printf("Entry mask:");
    for (int i = 0; i < words; i++) {
        if (mask[i] == ~0u)
            sal_printf(" -1");
        else if (mask[i] == 0)
            sal_printf(" 0");
        else
            sal_printf(" 0x%08x", mask[i]);
    }
    sal_printf("\nDescription: %s\n", kMems[m].desc);
    for (int i = 0; i < field_count(info); i++) {
        const chipdata_field &fld = info->fields[i];
        // Prints name<msb:lsb>, or only <bit> for a one-bit field: bp 12 with len 12 prints
        // <23:12>.
        sal_printf("  %s<%d", field_name(fld), fld.bp + fld.len - 1);
        if (fld.len > 1) sal_printf(":%d", fld.bp);
        if (with_data) {
            uint32_t v[kValueWords];
            bits_get(data, fld, v);
            char buf[64];
            format_long_integer(buf, v, kValueWords);
            sal_printf("> = %s\n", buf);
        } else {
            sal_printf(">\n");
        }
    }
    return CMD_OK;
}

}  // namespace

// buf must hold ARGS_BUFFER chars. Words follow first, each after a comma except at the start of
// an empty buffer.
void mem_args_join(args_t *a, char *buf, const char *first) {
    size_t len = 0;
    buf[0] = '\0';
    if (first != nullptr) len = std::snprintf(buf, ARGS_BUFFER, "%s", first);
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        int n = std::snprintf(buf + len, ARGS_BUFFER - len, "%s%s", len > 0 ? "," : "", w);
        // Joining stops at the first word that does not fit, and len is not advanced past it.
        if (n < 0 || static_cast<size_t>(n) >= ARGS_BUFFER - len) break;
        len += static_cast<size_t>(n);
    }
}

// Needs exactly count words: fewer or more are refused, naming the word at fault.
int mem_data_words_parse(const char *cmd, int count, uint32_t *words, args_t *a, int bits) {
    int have = 0;
    for (; have < count; have++) {
        const char *w = ARG_GET(a);
        if (w == nullptr) {
            char word[16], why[80];
            std::snprintf(word, sizeof word, "%d", have);
            std::snprintf(why, sizeof why, "missing: an entry takes %d data words", count);
            diag_refuse(cmd, "data word", word, why);
            return -1;
        }
        char field[24];
        std::snprintf(field, sizeof field, "data word %d", have);
        // The last word holds only what is left of the entry: a bit past it
        // would be stored cut.
        auto v = diag_bits(cmd, field, w, bits > 0 ? std::clamp(bits - 32 * have, 1, 32) : 32);
        if (!v) return -1;
        words[have] = static_cast<uint32_t>(*v);
    }
    if (ARG_CUR(a) != nullptr) {
        char why[48];
        std::snprintf(why, sizeof why, "an entry takes only %d data words", count);
        diag_refuse(cmd, "extra data word", ARG_CUR(a), why);
        return -1;
    }
    return 0;
}

// Raw words are written as given. Otherwise the field text, with nullptr taken as empty, is parsed
// and applied to the stored entry; empty text rewrites the entry unchanged. An invalid memory
// skips parsing and entry_write reports it.
int mem_entry_modify(int unit, int m, int index, const uint32_t *raw, const char *fields) {
    std::vector<FieldSet> sets;
    const soc_mem_info_t *info = mem_info(unit, m);
    if (raw == nullptr && info != nullptr &&
        !fields_read("MODify", m, info, fields != nullptr ? fields : "", &sets))
        return -1;
    return entry_write(unit, m, index, raw, sets);
}

// A memory is listed when substr occurs, in any case, in its internal or user name. The header is
// printed once, before the first match; no match prints a message and returns -1.
int mem_list_all(int unit, const char *substr) {
    bool header = false;
    for (int m = 0; m < SOC_NUM_MEMS; m++) {
        const soc_mem_info_t *info = mem_info(unit, m);
        if (info == nullptr) continue;
        if (substr != nullptr && strcaseindex(kMems[m].name, substr) == nullptr &&
            (kMems[m].user == nullptr || strcaseindex(kMems[m].user, substr) == nullptr))
            continue;
        if (!header) {
            sal_printf("   Flags    %-16s  MIN -  MAX   Words  %s\n", "Name/Copies", "Description");
            header = true;
        }
        char col[8];
        flag_columns(mem_flags(unit, m), col);
        sal_printf("  %s  %-16s %4d - %5d  %2d     %s\n", col, kMems[m].name, info->index_min,
                   info->index_max, entry_words(info), kMems[m].desc);
    }
    if (!header) {
        sal_printf("No memory found with the substring '%s' in its name.\n",
                   substr != nullptr ? substr : "");
        return -1;
    }
    sal_printf(
        "Flags: (r)eadonly, (d)ebug, (s)orted, (h)ashed\n"
        "       C(A)M, (c)bp, (b)ist-able, (C)achable\n");
    return 0;
}

bool mem_table_copy_ok(const char *cmd, int unit, int m, const char *word) {
    const char *dot = std::strchr(word, '.');
    const soc_mem_info_t *info = mem_info(unit, m);
    // Only an all-digit suffix is checked here; other suffixes pass through.
    if (dot == nullptr || info == nullptr || dot[1] == '\0' ||
        std::strspn(dot + 1, "0123456789") != std::strlen(dot + 1))
        return true;  // no copy number: a block name is parse_memory_name's
    // A negative minblock means one unnumbered copy, counted as 0.
    const int copies = info->minblock < 0 ? 0 : info->maxblock - info->minblock + 1;
    // More than three digits counts as 1000, so such a suffix is refused unless the memory has
    // more than 1000 copies. Copy 5 of a memory with blocks 0 to 3 (4 copies) is refused because 5
    // ≥ 4.
    const long n = std::strlen(dot + 1) <= 3 ? std::atol(dot + 1) : 1000;
    if (n < copies) return true;
    char why[64];
    if (copies == 0)
        std::snprintf(why, sizeof why, "no such copy (%s has one, unnumbered)", kMems[m].name);
    else
        std::snprintf(why, sizeof why, "no such copy (%s has 0 to %d)", kMems[m].name, copies - 1);
    diag_refuse(cmd, "copy", dot + 1, why);
    return false;
}

int mem_table_find(const char *word) {
    const char *copy = nullptr;
    return shell_mem_find(word, &copy);
}

const char *mem_table_name(int m) {
    return m >= 0 && m < SOC_NUM_MEMS ? kMems[m].name : nullptr;
}

uint32_t mem_table_drv_id(int m) {
    return m >= 0 && m < SOC_NUM_MEMS ? kMems[m].drv_mem : 0;
}

int cmd_mem_write(int unit, args_t *a) {
    return write_common(unit, a, false);
}

int cmd_mem_modify(int unit, args_t *a) {
    return write_common(unit, a, true);
}

// With no word, every valid memory is listed.
int cmd_mem_list(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const char *word = ARG_GET(a);
    if (word == nullptr) return mem_list_all(unit, nullptr) < 0 ? CMD_FAIL : CMD_OK;
    // Only the chip's own names select one memory: "ARL" lists them all.
    const char *copy = nullptr;
    int m = shell_mem_find(word, &copy);
    // Prefix compare on the internal name, so "L2_ARL.0" still selects L2_ARL.
    if (m < 0 || strncasecmp(word, kMems[m].name, std::strlen(kMems[m].name)) != 0) {
        if (!ARG_DONE(a)) return CMD_FAIL;
        return mem_list_all(unit, word) < 0 ? CMD_FAIL : CMD_OK;
    }
    return list_one(unit, m, a);
}

int cmd_mem_cache(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const drv_if_t *svc = DRV_SERVICES(unit);
    // Without arguments the cache states are only reported. Results from mem_cache_get are not
    // checked, and a state left at 0 shows as Disabled.
    if (ARG_CUR(a) == nullptr) {
        uint32_t vlan = 0, sec = 0;
        svc->mem_cache_get(unit, DRV_MEM_VLAN, &vlan);
        svc->mem_cache_get(unit, DRV_MEM_SECMAC, &sec);
        sal_printf("Memory table cache status:\n");
        sal_printf("VLAN    : cache %s.\n", vlan ? "Enabled" : "Disabled");
        // Only a chip with the secure-address banks has their cache.
        if (mem_info(unit, STSEC_MAC0m) != nullptr)
            sal_printf("SEC_MAC : cache %s.\n", sec ? "Enabled" : "Disabled");
        return CMD_OK;
    }
    // Every word is checked before any cache changes.
    struct Change {
        int mem;
        uint32_t enable;
    };
    std::vector<Change> changes;
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        // '-' disables; '+' or no sign enables.
        const uint32_t enable = *w != '-';
        const char *name = *w == '+' || *w == '-' ? w + 1 : w;
        const char *copy = nullptr;
        // SEC_MAC, as the status names it, is the three banks' one cache.
        const int m = strcasecmp(name, "SEC_MAC") == 0 ? STSEC_MAC0m : shell_mem_find(name, &copy);
        // Only VLAN_1Q and the three STSEC_MAC banks pass.
        const char *why = m < 0                          ? "no such table"
                          : mem_info(unit, m) == nullptr ? "not a table of this chip"
                          : m != VLAN_1Qm && (m < STSEC_MAC0m || m > STSEC_MAC2m)
                              ? "not a table the driver caches"
                              : nullptr;
        if (why != nullptr) {
            diag_refuse(ARG_CMD(a), "table", w, why);
            return CMD_FAIL;
        }
        changes.push_back({m, enable});
    }
    // Changes run in argument order. A failure stops the rest, and changes already made stay. Any
    // bank reaches DRV_MEM_SECMAC, so one bank switches all three.
    for (const Change &c : changes) {
        int rv =
            svc->mem_cache_set(unit, c.mem == VLAN_1Qm ? DRV_MEM_VLAN : DRV_MEM_SECMAC, c.enable);
        if (rv < 0) {
            sal_printf("%s: Error: %s\n", ARG_CMD(a), dxp_errmsg(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

const char *mem_chip_name(int unit) {
    return chip_name(unit);
}

// Returns -1 for an invalid memory; otherwise the entry's word count, with the top index stored
// through index_max.
int mem_table_words(int unit, int m, int *index_max) {
    const soc_mem_info_t *info = mem_info(unit, m);
    if (info == nullptr) return -1;
    *index_max = info->index_max;
    return entry_words(info);
}

const char *mem_table_user_name(int m) {
    if (m < 0 || m >= SOC_NUM_MEMS) return nullptr;
    // The user name when the memory has one, otherwise the internal name.
    return kMems[m].user != nullptr ? kMems[m].user : kMems[m].name;
}

int mem_entry_read(int unit, int m, int index, uint32_t *entry) {
    uint32_t drv_mem = 0, id = 0;
    // Returns 1, not a negative error, when the memory is invalid or has no service id; otherwise
    // returns the service's result.
    if (mem_info(unit, m) == nullptr || !service_id(unit, m, index, &drv_mem, &id)) return 1;
    return DRV_SERVICES(unit)->mem_read(unit, drv_mem, id, 1, entry);
}
