// The monitor's register read and write commands (Getreg, Setreg/PUTREG,
// Modreg) and the helpers the other register commands share: the
// register-type table, field assignments and the register value printer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "bde.h"
#include "chipdata/chipdata.h"
#include "diag_parse.h"
#include "diag_symtab.h"
#include "drv_if.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "sal_mem.h"
#include "shell_cmds.h"
#include "soc_cm.h"
#include "soc_miim.h"
#include "soc_regdesc.h"

namespace {

// Each value is also the index of its name in kTypeNames, which reg_get_raw prints, so the unnamed
// numbers between them still have a name; kSpacePciMem is index 4 and prints as "cpu".
enum RegSpace : int {
    kSpaceSoc = 0,
    kSpacePciMem = 4,
    kSpacePciCfg = 5,
    kSpacePhy = 6,
    kSpaceMemWord = 8,
    kSpaceMemHalf = 9,
    kSpaceMemByte = 10,
};

// A word that may come before a register in Getreg or Setreg, with the address space it selects.
struct RegType {
    const char *name;
    int space;
    const char *desc;
};

// Several words select one space: SOC and SCHAN both give kSpaceSoc, and MW and MEM both give
// 32-bit host memory.
constexpr RegType kRegTypes[] = {
    {"PCIC", kSpacePciCfg, "PCI Configuration space"},
    {"PCIM", kSpacePciMem, "PCI Memory space (CMIC)"},
    {"SOC", kSpaceSoc, "SOC internal registers"},
    {"SCHAN", kSpaceSoc, "SOC internal registers"},
    {"PHY", kSpacePhy, "PHY registers via MII (phyID<<8|phyADDR)"},
    {"MW", kSpaceMemWord, "Host Memory 32-bit"},
    {"MH", kSpaceMemHalf, "Host Memory 16-bit"},
    {"MB", kSpaceMemByte, "Host Memory 8-bit"},
    {"MEM", kSpaceMemWord, "Host Memory 32-bit"},
};

// Indexed by address space 0-10; the last entry is what reg_type_name gives for any other number.
constexpr const char *kTypeNames[] = {"schan",    "general",   "port",     "cos",
                                      "cpu",      "pci_cfg",   "phy",      "spi",
                                      "mem_word", "mem_hword", "mem_byte", "invalid"};

// Column limit for the field list reg_print writes; a wrapped line starts at column 3, under the
// text after ": <".
constexpr int kLineWidth = 62;

// Case-insensitive search, first match wins. A null result means the word names no type, and
// callers then read it as a register name or page number. The name must not be null; callers check
// ARG_CUR first.
const RegType *reg_type_find(const char *name) {
    for (const RegType &t : kRegTypes) {
        if (strcasecmp(t.name, name) == 0) return &t;
    }
    return nullptr;
}

// A register with no chipdata row counts as 32-bit.
bool is_64bit(int unit, int reg) {
    const chipdata_reg *row = SOC_REG_INFO(unit, static_cast<uint32_t>(reg));
    return row != nullptr && (row->flags & CHIPDATA_RF_64BIT);
}

// A chip register's width in bits: up to its highest field, as the chip
// keeps no bit above it (a wider value would be stored cut); 64 for an
// address without a register or a register without a length (its write is
// refused on its own).
int reg_bits(int unit, int reg) {
    // For example, a 4-byte register whose fields are bits 0-7 and 16-19 has top 20 and is 20 bits
    // wide. The same register with no fields keeps its 32 bits.
    const chipdata_reg *row = reg < 0 ? nullptr : SOC_REG_INFO(unit, static_cast<uint32_t>(reg));
    if (row == nullptr) return 64;
    int len = DRV_SERVICES(unit)->reg_length_get(unit, static_cast<uint32_t>(reg));
    const int bytes_bits = len <= 0 || len >= 8 ? 64 : len * 8;
    int top = 0;
    for (uint32_t i = 0; i < row->num_fields; i++)
        top = std::max(top, row->fields[i].bp + row->fields[i].len);
    // A field reaching past the byte length cannot widen the register; the byte length caps it.
    return top > 0 && top < bytes_bits ? top : bytes_bits;
}

// Shifts the field down to bit 0, then masks it to len bits. A 64-bit field takes the full mask
// because 1ull << 64 is undefined. For example, bp 4, len 3 and value 0xF5 give 0xF & 7 = 7.
uint64_t field_get(uint64_t value, const chipdata_field &f) {
    uint64_t mask = f.len >= 64 ? ~0ull : (1ull << f.len) - 1;
    return (value >> f.bp) & mask;
}

// Host memory is only touched where something is mapped.
bool mem_checked(uint32_t addr, int width) {
    // The width goes with the address so the whole access is checked, not just its first byte.
    if (sal_mem_mapped(addr, width)) return true;
    sal_printf("ERROR: host address 0x%x is not mapped\n", addr);
    return false;
}

// Only the three host-memory spaces call this; any other space would get 1.
int mem_width(int space) {
    return space == kSpaceMemWord ? 4 : space == kSpaceMemHalf ? 2 : 1;
}

soc_cm_dev_t *unit_dev(int unit) {
    return soc_cm_dev(unit);
}

// Reads one value from addr in space into *value, which stays untouched on failure. Each failure
// prints its reason and returns -1, except a space outside 0-10, which returns -1 silently.
// Printing happens only when REG_PRINT_DO is set.
int reg_get_raw(int unit, uint32_t addr, int space, int flags, uint64_t *value) {
    uint64_t v = 0;
    bool wide = false;
    switch (space) {
        case kSpacePciCfg:
        case kSpacePciMem: {
            // Both PCI spaces take whole 32-bit words: 0x104 is read, 0x106 is refused.
            if (addr & 3) {
                sal_printf(space == kSpacePciCfg
                               ? "ERROR: PCI config addr must be multiple of 4\n"
                               : "ERROR: PCI memory addr must be multiple of 4\n");
                return -1;
            }
            if (space == kSpacePciCfg) {
                v = bde_pci_conf_read(unit, addr);
            } else {
                soc_cm_dev_t *d = unit_dev(unit);
                if (d == nullptr || d->vectors.read == nullptr) {
                    sal_printf("ERROR: unit %d has no PCI memory window\n", unit);
                    return -1;
                }
                v = d->vectors.read(d, addr);
            }
            break;
        }
        case kSpacePhy: {
            uint16_t data = 0;
            // The high byte of addr is the PHY id and the low byte the register, as raw_address
            // packs them: 0x0103 reads register 3 of PHY 1.
            int rv = soc_miim_read(unit, (addr >> 8) & 0xff, addr & 0xff, &data);
            if (rv < 0) {
                sal_printf("ERROR: soc_miim_read failed: %s\n", dxp_errmsg(rv));
                return -1;
            }
            v = data;
            break;
        }
        case kSpaceMemWord:
        case kSpaceMemHalf:
        case kSpaceMemByte:
            if (!mem_checked(addr, mem_width(space))) return -1;
            v = space == kSpaceMemWord   ? sal_mem_read32(addr)
                : space == kSpaceMemHalf ? sal_mem_read16(addr)
                                         : sal_mem_read8(addr);
            break;
        default: {
            // Reached for kSpaceSoc and for the unnamed numbers 1-3 and 7, which all go through
            // the register decode.
            if (space < 0 || space > kSpaceMemByte) return -1;
            soc_regaddrinfo_t ai;
            // The decode gives ai the register that the read and the 64-bit check below both use.
            soc_reg_addr_decode(unit, &ai, addr);
            int rv = soc_reg_info_read(unit, &ai, &v);
            if (rv < 0) {
                sal_printf("ERROR: soc_reg_read failed: %s\n", dxp_errmsg(rv));
                return -1;
            }
            // Only a SOC register flagged 64-bit prints 16 hex digits; every other space prints 8.
            wide = is_64bit(unit, ai.reg);
            break;
        }
    }
    *value = v;
    // Hex mode prints only the digits. Otherwise the space name and the address come first. Here
    // space is 0-10, so kTypeNames is always in range.
    if (flags & REG_PRINT_DO) {
        if (flags & REG_PRINT_HEX) {
            if (wide) {
                sal_printf("%08x%08x\n", static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
            } else {
                sal_printf("%08x\n", static_cast<uint32_t>(v));
            }
        } else {
            char buf[32];
            format_uint64(buf, v);
            sal_printf("%s[0x%x] = %s\n", kTypeNames[space], addr, buf);
        }
    }
    return 0;
}

// The write counterpart of reg_get_raw, with the same space rules and -1 on failure. The value is
// cut to the access width, so callers check its width first through raw_width.
int reg_set_raw(int unit, uint32_t addr, int space, uint64_t value) {
    switch (space) {
        case kSpacePciMem: {
            soc_cm_dev_t *d = unit_dev(unit);
            if (d == nullptr || d->vectors.write == nullptr) {
                sal_printf("ERROR: unit %d has no PCI memory window\n", unit);
                return -1;
            }
            d->vectors.write(d, addr & ~3u, static_cast<uint32_t>(value));
            return 0;
        }
        case kSpacePciCfg:
            // A failed config write returns -1 without a message.
            return bde_pci_conf_write(unit, addr, static_cast<uint32_t>(value)) < 0 ? -1 : 0;
        case kSpacePhy: {
            int rv = soc_miim_write(unit, (addr >> 8) & 0xff, addr & 0xff,
                                    static_cast<uint16_t>(value & 0xffff));
            if (rv < 0) {
                sal_printf("ERROR: write miim failed: %s\n", dxp_errmsg(rv));
                return -1;
            }
            return 0;
        }
        case kSpaceMemWord:
        case kSpaceMemHalf:
        case kSpaceMemByte:
            if (!mem_checked(addr, mem_width(space))) return -1;
            if (space == kSpaceMemWord) {
                sal_mem_write32(addr, static_cast<uint32_t>(value));
            } else if (space == kSpaceMemHalf) {
                sal_mem_write16(addr, static_cast<uint16_t>(value));
            } else {
                sal_mem_write8(addr, static_cast<uint8_t>(value));
            }
            return 0;
        default: {
            // The same range rule as the read: a space outside 0-10 fails silently.
            if (space < 0 || space > kSpaceMemByte) return -1;
            soc_regaddrinfo_t ai;
            soc_reg_addr_decode(unit, &ai, addr);
            int rv = soc_reg_info_write(unit, &ai, value);
            if (rv < 0) {
                sal_printf("ERROR: write reg failed: %s\n", dxp_errmsg(rv));
                return -1;
            }
            return 0;
        }
    }
}

// Takes every remaining word and joins them with commas into buf, so "EN=1 MODE=2" becomes
// "EN=1,MODE=2" for reg_fields_assign. size must be at least 1.
void reg_args_join(args_t *a, char *buf, size_t size) {
    buf[0] = '\0';
    size_t len = 0;
    for (const char *w = ARG_GET(a); w != nullptr; w = ARG_GET(a)) {
        int n = std::snprintf(buf + len, size - len, "%s%s", len > 0 ? "," : "", w);
        // A word that does not fit ends the loop, and the words after it are left unread.
        if (n < 0 || static_cast<size_t>(n) >= size - len) break;
        len += static_cast<size_t>(n);
    }
}

// A raw address: PAGE and ADDRESS of 8 bits each (PHY id and register; a
// PHY has registers 0-31), host memory pages up to 24 bits. A word that is
// no number or does not fit is refused by name.
bool raw_address(const char *cmd, int space, const char *page_word, const char *addr_word,
                 uint32_t *addr) {
    const bool phy = space == kSpacePhy;
    // SOC and PHY pages are 8 bits. A host-memory or PCI page of up to 24 bits, with the 8-bit
    // address, fills a full 32-bit address.
    const int page_bits = space == kSpaceSoc || phy ? 8 : 24;
    const auto page =
        diag_number<uint32_t>(cmd, phy ? "PHY id" : "page", page_word, 0, (1u << page_bits) - 1);
    if (!page) return false;
    const auto offset = diag_number<uint32_t>(cmd, phy ? "register offset" : "address", addr_word,
                                              0, phy ? 31 : 255);
    if (!offset) return false;
    *addr = *page << 8 | *offset;
    return true;
}

// The width in bits of what a raw address holds; 64 where no register
// answers (the write then fails as it would).
int raw_width(int unit, int space, uint32_t addr) {
    switch (space) {
        case kSpacePhy:
            return 16;
        case kSpaceMemHalf:
            return 16;
        case kSpaceMemByte:
            return 8;
        case kSpaceMemWord:
        case kSpacePciCfg:
        case kSpacePciMem:
            return 32;
        // SOC and the unnamed spaces decode the address into a register and use its field-based
        // width.
        default: {
            soc_regaddrinfo_t ai;
            soc_reg_addr_decode(unit, &ai, addr);
            return reg_bits(unit, ai.reg);
        }
    }
}

// A value text that is a number no wider than the destination (what: "a
// 3-bit field", "the 8-bit register G_PCTL"); refuses it on one line as
// field (with its name) or as the register's value otherwise.
bool value_fits(const char *cmd, const char *field, const char *text, int bits, const char *what) {
    const char *why = nullptr;
    if (parse_bits(text, bits, &why)) return true;
    // parse_bits reports why a text failed. Any reason other than the first two is worded as
    // "negative". For example, "0x1ff" against 8 bits says "too large for the 8-bit register X".
    const char *said = std::strcmp(why, "not a number") == 0 ? "not a number"
                       : std::strcmp(why, "too large") == 0  ? "too large"
                                                             : "negative";
    char reason[128];
    std::snprintf(reason, sizeof reason, "%s for %s", said, what);
    if (field == nullptr) {
        diag_refuse(cmd, "value", text, reason);
    } else {
        char word[160];
        std::snprintf(word, sizeof word, "%s=%s", field, text);
        diag_refuse(cmd, "field", word, reason);
    }
    return false;
}

// Words that name a register type choose the space; the default is "soc".
bool take_space(args_t *a, int *space) {
    *space = kSpaceSoc;
    // A type word is taken off the list of words. If nothing follows it, this returns false, which
    // callers report as a missing register.
    if (const RegType *t = reg_type_find(ARG_CUR(a))) {
        *space = t->space;
        ARG_GET(a);
        return ARG_CUR(a) != nullptr;
    }
    return true;
}

// modify 0 is Setreg, which takes a value or field assignments and may name a space and a raw
// address. modify 1 is Modreg, which takes only field assignments on named registers.
int reg_set_common(int unit, args_t *a, int modify) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    int space = kSpaceSoc;
    // Modreg never reads a type word, so its first word is always the register.
    if (ARG_CUR(a) == nullptr || (!modify && !take_space(a, &space))) {
        diag_refuse(ARG_CMD(a), "register", nullptr, "missing");
        return CMD_FAIL;
    }
    const char *ref = ARG_GET(a);

    // Under Setreg, a number as the first word is a raw page, followed by an address and then the
    // value.
    if (!modify && parse_is_integer(ref)) {
        const char *addr_word = ARG_GET(a);
        uint32_t addr;
        if (!raw_address(ARG_CMD(a), space, ref, addr_word, &addr)) return CMD_FAIL;
        // One value word: more would be joined into no number.
        const char *value_word = ARG_GET(a);
        if (value_word == nullptr) {
            diag_refuse(ARG_CMD(a), "value", nullptr, "missing");
            return CMD_FAIL;
        }
        // Any word left after the value fails the command.
        if (!ARG_DONE(a)) return CMD_FAIL;
        char text[256];
        std::snprintf(text, sizeof text, "%s", value_word);
        // A value the register cannot hold would be written cut.
        int bits = raw_width(unit, space, addr);
        char what[64];
        std::snprintf(what, sizeof what, "the %d-bit %s", bits,
                      space == kSpacePhy ? "PHY register" : "register");
        if (!value_fits(ARG_CMD(a), nullptr, text, bits, what)) return CMD_FAIL;
        // The value is parsed with the same text and width that value_fits just accepted.
        uint64_t value = parse_bits(text, bits).value_or(0);
        PortReserveFreeze tests;
        // The raw-write check comes only after the value is known to fit, so a refused command has
        // written nothing.
        if (feature_cmds::refuse_raw_write(ARG_CMD(a), unit)) return CMD_FAIL;
        return reg_set_raw(unit, addr, space, value) < 0 ? CMD_FAIL : CMD_OK;
    }

    const char *cmd = ARG_CMD(a);
    const char *first = ARG_CUR(a);
    if (first == nullptr) {
        diag_refuse(cmd, modify ? "field" : "value", nullptr, "missing");
        return CMD_FAIL;
    }
    // A number of any width is a value, the rest field assignments.
    const char *why = nullptr;
    // A word counts as a value if it parses, or if it fails for any reason other than "not a
    // number". So "-1" or an overlong number is refused as a value rather than looked up as a
    // field, while "EN=1" becomes a field assignment.
    bool literal = parse_bits(first, 64, &why) || std::strcmp(why, "not a number") != 0;
    if (modify && literal) {
        diag_refuse(cmd, "field", first, "not a FIELD=VALUE assignment (Setreg takes a value)");
        return CMD_FAIL;
    }
    // A value is one word: a word after it is none of the register's fields.
    char text[256];
    if (literal) {
        std::snprintf(text, sizeof text, "%s", ARG_GET(a));
        if (!ARG_DONE(a)) return CMD_FAIL;
    } else {
        reg_args_join(a, text, sizeof text);
    }

    soc_regaddrlist_t list;
    // This also drops a leading '$' from ref, so "$X" and "X" name the same register.
    if (!reg_list_alloc(&list, &ref)) return CMD_FAIL;
    int rv = CMD_OK;
    // The list gets every register the name covers, one address each. why receives the reason for
    // a refusal.
    if (symtab_reg_parse_why(unit, &list, ref, &why) < 0) {
        diag_refuse(cmd, "register", ref, why);
        rv = CMD_FAIL;
    }
    // Every register of the list must hold the value, or take the field
    // assignments, before any is written.
    for (int i = 0; rv == CMD_OK && i < list.count; i++) {
        const int reg = list.ainfo[i].reg;
        char what[96];
        std::snprintf(what, sizeof what, "the %d-bit register %s", reg_bits(unit, reg),
                      chipdata_reg_name(reg) != nullptr ? chipdata_reg_name(reg) : "?");
        uint64_t scratch = 0;
        // A value is checked against each register's own width, since the registers of one list
        // may differ. Field assignments are tried on a zero scratch word, which only checks names,
        // duplicates and value widths.
        if (literal ? !value_fits(cmd, nullptr, text, reg_bits(unit, reg), what)
                    : reg_fields_assign(unit, reg, &scratch, nullptr, text, cmd) < 0)
            rv = CMD_FAIL;
    }
    PortReserveFreeze tests;
    if (rv == CMD_OK && feature_cmds::refuse_raw_write(cmd, unit)) rv = CMD_FAIL;
    // Setreg with fields builds from zero, so fields not named are written as 0. Modreg first
    // reads the register, so those fields keep their bits. For example, "EN=1" on 0xF0 gives 0x1
    // under Setreg and 0xF1 under Modreg, taking EN as bit 0.
    for (int i = 0; rv == CMD_OK && i < list.count; i++) {
        const soc_regaddrinfo_t &ai = list.ainfo[i];
        uint64_t value = 0;
        if (literal) {
            value = parse_bits(text, reg_bits(unit, ai.reg)).value_or(0);
        } else {
            if (modify && soc_reg_info_read(unit, &ai, &value) < 0) {
                sal_printf("ERROR: soc_reg_read failed\n");
                rv = CMD_FAIL;
                break;
            }
            // The assignment has said on one line what it refused.
            if (reg_fields_assign(unit, ai.reg, &value, nullptr, text, cmd) < 0) {
                rv = CMD_FAIL;
                break;
            }
        }
        // A failed write ends the loop. Registers earlier in the list stay written, and later ones
        // are not written.
        int wr = soc_reg_info_write(unit, &ai, value);
        if (wr < 0) {
            sal_printf("ERROR: write reg failed: %s\n", dxp_errmsg(wr));
            rv = CMD_FAIL;
        }
    }
    // Every path after a successful alloc reaches this free.
    soc_regaddrlist_free(&list);
    return rv;
}

}  // namespace

// Maps an address space number to its printed name; any number outside 0-10 gives "invalid".
const char *reg_type_name(int type) {
    return type >= 0 && type <= 10 ? kTypeNames[type] : kTypeNames[11];
}

// Applies comma-separated NAME=VALUE assignments to *value and, when mask is given, ORs the
// changed bits into *mask. It stops at the first bad token, refuses it on one line and returns -1;
// *value may by then hold the earlier assignments. An unknown register returns -1 without a
// message.
int reg_fields_assign(int unit, int reg, uint64_t *value, uint64_t *mask, const char *text,
                      const char *cmd) {
    const chipdata_reg *row = SOC_REG_INFO(unit, static_cast<uint32_t>(reg));
    if (row == nullptr) return -1;
    const char *reg_name = chipdata_reg_name(reg);
    char copy[256];
    // strtok_r writes into its string, so it works on a copy. Text past 255 characters is cut
    // here.
    std::snprintf(copy, sizeof copy, "%s", text);
    char *save = nullptr;
    std::vector<const chipdata_field *> given;  // a field given twice is refused
    for (char *tok = strtok_r(copy, ",", &save); tok != nullptr;
         tok = strtok_r(nullptr, ",", &save)) {
        char why[128];
        auto refuse = [&](const char *reason) {
            diag_refuse(cmd, "field", tok, reason);
            return -1;
        };
        char *eq = std::strchr(tok, '=');
        if (eq == tok) return refuse("no field name");
        const std::string name(tok, eq != nullptr ? eq : tok + std::strlen(tok));
        // "clear" zeroes the value and marks every bit changed, so order matters: "clear,EN=1"
        // leaves only EN, while "EN=1,clear" leaves 0. Only the part before '=' is compared, so
        // "clear=5" also clears.
        if (strcasecmp(name.c_str(), "clear") == 0) {
            *value = 0;
            if (mask != nullptr) *mask = ~0ull;
            continue;
        }
        const chipdata_field *f = nullptr;
        // Names compare case-insensitively, and if two fields share a name the later one wins.
        for (uint32_t i = 0; i < row->num_fields; i++) {
            const char *fname = chipdata_field_name(static_cast<int>(row->fields[i].field));
            if (fname != nullptr && strcasecmp(fname, name.c_str()) == 0) f = &row->fields[i];
        }
        if (f == nullptr) {
            std::snprintf(why, sizeof why, "no such field in register %s",
                          reg_name != nullptr ? reg_name : "?");
            return refuse(why);
        }
        const char *fname = chipdata_field_name(static_cast<int>(f->field));
        // The same field given twice is refused even when both values agree.
        if (std::find(given.begin(), given.end(), f) != given.end()) {
            std::snprintf(why, sizeof why, "%s given twice", fname);
            return refuse(why);
        }
        given.push_back(f);
        // Both "EN" and "EN=" are refused.
        if (eq == nullptr || eq[1] == '\0') {
            std::snprintf(why, sizeof why, "missing its %d-bit value", f->len);
            return refuse(why);
        }
        char what[32];
        std::snprintf(what, sizeof what, "a field of %d bits", f->len);
        if (!value_fits(cmd, fname, eq + 1, f->len, what)) return -1;
        uint64_t v = parse_bits(eq + 1, f->len).value_or(0);
        uint64_t fmask = f->len >= 64 ? ~0ull : (1ull << f->len) - 1;
        *value = (*value & ~(fmask << f->bp)) | v << f->bp;
        // A register not flagged 64-bit keeps only its low 32 bits.
        if (!(row->flags & CHIPDATA_RF_64BIT)) *value &= 0xffffffffull;
        if (mask != nullptr) *mask |= fmask << f->bp;
    }
    return 0;
}

// Hex mode prints only the digits. Otherwise it prints the register's name, address and value,
// then, unless raw or the register is unknown, each field's value from the last field of the row
// to the first.
void reg_print(int unit, const soc_regaddrinfo_t *ai, uint64_t value, int flags) {
    const chipdata_reg *row = SOC_REG_INFO(unit, static_cast<uint32_t>(ai->reg));
    bool wide = row != nullptr && (row->flags & CHIPDATA_RF_64BIT);
    if (!wide) value &= 0xffffffffull;
    if (flags & REG_PRINT_HEX) {
        if (wide) {
            sal_printf("%08x%08x\n", static_cast<uint32_t>(value >> 32),
                       static_cast<uint32_t>(value));
        } else {
            sal_printf("%08x\n", static_cast<uint32_t>(value));
        }
        return;
    }
    char name[128];
    soc_reg_info_sprint(unit, name, sizeof name, ai);
    char buf[32];
    format_uint64(buf, value);
    sal_printf("%s[0x%x]=%s", name, ai->addr, buf);
    if ((flags & REG_PRINT_RAW) || row == nullptr) {
        sal_printf("\n");
        return;
    }
    sal_printf(": <");
    int col = 3;
    for (int i = static_cast<int>(row->num_fields) - 1; i >= 0; i--) {
        const chipdata_field &f = row->fields[i];
        char item[96];
        format_uint64(buf, field_get(value, f));
        std::snprintf(item, sizeof item, "%s=%s%s", chipdata_field_name(static_cast<int>(f.field)),
                      buf, i > 0 ? "," : "");
        int len = static_cast<int>(std::strlen(item));
        // An item that would pass column 62 starts a new indented line. An item longer than the
        // line still prints whole.
        if (col + len > kLineWidth) {
            sal_printf("\n%s", "   ");
            col = 3;
        }
        sal_printf("%s", item);
        col += len;
    }
    sal_printf(">\n");
}

// ref must point at a non-null word; callers take it only after ARG_CUR was checked.
bool reg_list_alloc(soc_regaddrlist_t *list, const char **ref) {
    if (soc_regaddrlist_alloc(list) < 0) {
        sal_printf("Could not allocate address list.  Memory error.\n");
        return false;
    }
    if (**ref == '$') (*ref)++;
    return true;
}

// A failed read is reported and skipped, and the other registers still print. Any failure makes
// the result -1.
int reg_list_print(int unit, soc_regaddrlist_t *list, int flags) {
    int rv = 0;
    for (int i = 0; i < list->count; i++) {
        uint64_t value = 0;
        int r = soc_reg_info_read(unit, &list->ainfo[i], &value);
        if (r < 0) {
            char name[128];
            soc_reg_info_sprint(unit, name, sizeof name, &list->ainfo[i]);
            sal_printf("ERROR: read from register %s failed: %s\n", name, dxp_errmsg(r));
            rv = -1;
            continue;
        }
        reg_print(unit, &list->ainfo[i], value, flags);
    }
    return rv;
}

// Syntax: optional raw and hex flags in either order, each at most once, then an optional type
// word, then a register name or a page and address.
int cmd_reg_get(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const char *cmd = ARG_CMD(a);
    int flags = REG_PRINT_DO;
    const char *w;
    while ((w = ARG_CUR(a)) != nullptr) {
        const int flag = strcasecmp(w, "raw") == 0   ? REG_PRINT_RAW
                         : strcasecmp(w, "hex") == 0 ? REG_PRINT_HEX
                                                     : 0;
        if (flag == 0) break;
        if (flags & flag) {
            diag_refuse(cmd, nullptr, w, "given twice");
            return CMD_FAIL;
        }
        flags |= flag;
        ARG_GET(a);
    }
    int space = kSpaceSoc;
    if (ARG_CUR(a) == nullptr || !take_space(a, &space)) {
        diag_refuse(cmd, "register", nullptr, "missing");
        return CMD_FAIL;
    }
    const char *ref = ARG_GET(a);

    // On the raw path only hex changes the output; reg_get_raw does not look at the raw flag.
    if (parse_is_integer(ref)) {
        const char *addr_word = ARG_GET(a);
        uint32_t addr;
        if (!raw_address(ARG_CMD(a), space, ref, addr_word, &addr)) return CMD_FAIL;
        if (!ARG_DONE(a)) return CMD_FAIL;
        uint64_t value;
        return reg_get_raw(unit, addr, space, flags, &value) < 0 ? CMD_FAIL : CMD_OK;
    }
    soc_regaddrlist_t list;
    if (!reg_list_alloc(&list, &ref)) return CMD_FAIL;
    int rv = CMD_OK;
    const char *why = nullptr;
    if (symtab_reg_parse_why(unit, &list, ref, &why) < 0) {
        diag_refuse(cmd, "register", ref, why);
        rv = CMD_FAIL;
    } else if (!ARG_DONE(a)) {
        rv = CMD_FAIL;
    } else if (reg_list_print(unit, &list, flags) < 0) {
        rv = CMD_FAIL;
    }
    soc_regaddrlist_free(&list);
    return rv;
}

// Setreg: a value or field assignments, built from zero.
int cmd_reg_set(int unit, args_t *a) {
    return reg_set_common(unit, a, 0);
}

// Modreg: field assignments applied to the register's current value.
int cmd_reg_mod(int unit, args_t *a) {
    return reg_set_common(unit, a, 1);
}
