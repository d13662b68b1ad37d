// The monitor's Listreg (describe a register, or list the names that contain
// a word) and EditReg (field-by-field edit on the console) commands.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "chipdata/chipdata.h"
#include "diag_parse.h"
#include "diag_symtab.h"
#include "drv_if.h"
#include "dxp_error.h"
#include "feature_cmds.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc_regdesc.h"

namespace {

// Pairs a register flag bit with the word Listreg prints for it; each text starts with a space
// because the words follow "Flags: N-bits" back to back.
struct FlagWord {
    uint32_t bit;
    const char *text;
};
// The order here is the order the flag words print; the array range is printed just before the
// no-diagonals slot, whether or not that flag is set.
constexpr FlagWord kRegFlags[] = {
    {CHIPDATA_RF_COUNTER, " counter"},
    {CHIPDATA_RF_INDEX_NOT_PORT, " no-diagonals"},
    {CHIPDATA_RF_RO, " read-only"},
    {CHIPDATA_RF_WO, " write-only"},
    {CHIPDATA_RF_ERR_COUNTER, " error/discard-counter"},
};

// The bits of a field as a right-aligned mask, e.g. len 3 gives 0x7; a 64-bit field takes ~0
// because shifting 1 by 64 is undefined.
uint64_t field_mask(const chipdata_field &f) {
    return f.len >= 64 ? ~0ull : (1ull << f.len) - 1;
}

// Falls back to "?" when the unit has no control structure.
const char *chip_name(int unit) {
    const soc_control_t *s = SOC_CONTROL(unit);
    return s != nullptr ? soc_chip_type_name(s->chip_type) : "?";
}

// Prints name, type, address and flags, then every field from the last entry of fields down to the
// first. With defaults set, the reset value is shown instead of value. Returns -1, having printed
// why, when the register has no row for this unit, else 0.
int reg_describe(int unit, const soc_regaddrinfo_t *ai, uint64_t value, bool defaults) {
    const chipdata_reg *row =
        ai->reg < 0 ? nullptr : SOC_REG_INFO(unit, static_cast<uint32_t>(ai->reg));
    if (row == nullptr) {
        sal_printf("Register %s is not valid for chip %s\n",
                   ai->reg < 0 ? "?" : chipdata_reg_name(ai->reg), chip_name(unit));
        return -1;
    }
    char name[128];
    soc_reg_info_sprint(unit, name, sizeof name, ai);
    sal_printf("Register: %s %s register address 0x%04x\n", name,
               reg_type_name(static_cast<int>(row->type)), ai->addr);
    // The width comes from the driver's byte length, so a 4-byte register shows as 32-bits.
    sal_printf("Flags: %d-bits", DRV_SERVICES(unit)->reg_length_get(unit, ai->reg) * 8);
    for (const FlagWord &f : kRegFlags) {
        if (f.bit == CHIPDATA_RF_INDEX_NOT_PORT && (row->flags & CHIPDATA_RF_ARRAY))
            sal_printf(" array[%d-%d]", 0, static_cast<int>(row->count) - 1);
        if (row->flags & f.bit) sal_printf("%s", f.text);
    }
    sal_printf("\n");
    // The 64-bit reset and mask are rebuilt from their 32-bit halves, with the low half in bits
    // 31..0.
    uint64_t reset = row->reset_lo | static_cast<uint64_t>(row->reset_hi) << 32;
    uint64_t mask = row->mask_lo | static_cast<uint64_t>(row->mask_hi) << 32;
    char buf[32], buf2[32];
    if (defaults) {
        sal_printf("Displaying: reset defaults");
        value = reset;
    } else {
        format_uint64(buf, value);
        sal_printf("Displaying: value %s", buf);
    }
    format_uint64(buf, reset);
    format_uint64(buf2, mask);
    sal_printf(", reset value %s mask %s\n", buf, buf2);
    // The field label is msb:lsb, e.g. bp 4 and len 3 print "<6:4", while a one-bit field prints
    // only its bit, "<4".
    for (int i = static_cast<int>(row->num_fields) - 1; i >= 0; i--) {
        const chipdata_field &f = row->fields[i];
        sal_printf("  %s<%d", chipdata_field_name(static_cast<int>(f.field)), f.bp + f.len - 1);
        if (f.len >= 2) sal_printf(":%d", f.bp);
        // In defaults mode a field with no bit in the mask has no defined reset value, so "x" is
        // printed instead of a number.
        if (defaults && ((mask >> f.bp) & field_mask(f)) == 0) {
            sal_printf("> = x");
        } else {
            format_uint64(buf, (value >> f.bp) & field_mask(f));
            sal_printf("> = %s", buf);
        }
        // Prints "[RO]", "[WO]" or "[RO,WO]"; a field with neither flag gets no bracket.
        if (f.flags & (CHIPDATA_FF_RO | CHIPDATA_FF_WO)) {
            sal_printf(" [%s%s%s]", (f.flags & CHIPDATA_FF_RO) ? "RO" : "",
                       (f.flags & CHIPDATA_FF_RO) && (f.flags & CHIPDATA_FF_WO) ? "," : "",
                       (f.flags & CHIPDATA_FF_WO) ? "WO" : "");
        }
        sal_printf("\n");
    }
    return 0;
}

// Prints one name, with "[]" for an array register, and a trailing space. It wraps to a new line
// indented by two when the name would reach column 73; col carries the running column between
// calls and starts at 2.
void reg_name_list_item(int unit, int reg, int *col) {
    const char *name = chipdata_reg_name(reg);
    const chipdata_reg *row = SOC_REG_INFO(unit, static_cast<uint32_t>(reg));
    bool array = row != nullptr && (row->flags & CHIPDATA_RF_ARRAY);
    // The "[]" of an array counts too, so that no line passes column 73.
    int len = static_cast<int>(std::strlen(name)) + 1 + (array ? 2 : 0);
    // e.g. col 70 and a 4-letter name give len 5 and 75, so the name starts a fresh line and col
    // ends at 2 + 5 = 7.
    if (*col + len >= 73) {
        sal_printf("\n  ");
        *col = 2;
    }
    sal_printf("%s%s ", name, array ? "[]" : "");
    *col += len;
}

// Lists every register valid for the unit whose name strcaseindex finds word in, or all of them
// when word starts with '*'. The "possible matches" header prints only before the first hit and
// only for a word search.
void list_matches(int unit, const char *word) {
    bool all = word[0] == '*';
    int col = 2, found = 0;
    for (int reg = 0; reg < CHIPDATA_NUM_REGS; reg++) {
        if (SOC_REG_INFO(unit, static_cast<uint32_t>(reg)) == nullptr) continue;
        const char *name = chipdata_reg_name(reg);
        if (name == nullptr || (!all && strcaseindex(name, word) == nullptr)) continue;
        if (found++ == 0)
            sal_printf("%s  ", all ? "" : "Unknown register; possible matches are:\n");
        reg_name_list_item(unit, reg, &col);
    }
    if (found == 0) sal_printf("No matching register found");
    sal_printf("\n");
}

}  // namespace

// Listreg: a first word that is an integer starts the page/address form, and anything else is
// looked up by name. An optional last word is a value to decode; without it the reset defaults are
// shown.
int cmd_reg_list(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const char *cmd = ARG_CMD(a);
    const char *word = ARG_GET(a);
    if (word == nullptr) {
        diag_refuse(cmd, "register", nullptr, "missing");
        return CMD_FAIL;
    }
    if (parse_is_integer(word)) {
        // Page and address each must fit 0..255; when the page fails, offset stays empty, so the
        // one check on offset below catches both failures.
        const auto page = diag_number<uint32_t>(cmd, "page", word, 0, 255);
        const auto offset =
            page ? diag_number<uint32_t>(cmd, "address", ARG_GET(a), 0, 255) : std::nullopt;
        if (!offset) return CMD_FAIL;
        const char *v = ARG_GET(a);
        // Without a value word this is a present 0, so only a bad value word fails the check
        // below.
        auto value = v != nullptr ? diag_bits(cmd, "value", v, 64) : 0;
        if (!value || !ARG_DONE(a)) return CMD_FAIL;
        // The page is the high byte, e.g. page 0x12 and address 0x34 give 0x1234.
        uint32_t addr = *page << 8 | *offset;
        soc_regaddrinfo_t ai;
        soc_reg_addr_decode(unit, &ai, addr);
        if (ai.reg < 0) {
            sal_printf("Unknown register address: 0x%x\n", addr);
            return CMD_FAIL;
        }
        char name[128];
        soc_reg_info_sprint(unit, name, sizeof name, &ai);
        sal_printf("Address %s\n", name);
        return reg_describe(unit, &ai, *value, v == nullptr) < 0 ? CMD_FAIL : CMD_OK;
    }
    soc_regaddrlist_t list;
    if (!reg_list_alloc(&list, &word)) return CMD_FAIL;
    int rv = CMD_OK;
    // A name that parses is described from its first decoded address. A name that does not parse
    // is taken as a search word, but only when it is the last word on the line.
    if (symtab_reg_parse(unit, &list, word) == 0) {
        const char *v = ARG_GET(a);
        auto value = v != nullptr ? diag_bits(cmd, "value", v, 64) : 0;
        if (!value || !ARG_DONE(a) || reg_describe(unit, &list.ainfo[0], *value, v == nullptr) < 0)
            rv = CMD_FAIL;
    } else if (!ARG_DONE(a)) {
        rv = CMD_FAIL;
    } else {
        list_matches(unit, word);
    }
    // The list is freed on every path once it was allocated.
    soc_regaddrlist_free(&list);
    return rv;
}

namespace {

// Asks for each field in turn; false when the operator aborted.
bool edit_fields(const chipdata_reg *row, uint64_t *value) {
    // i advances only after a field is accepted, so a bad entry asks for the same field again.
    for (uint32_t i = 0; i < row->num_fields;) {
        const chipdata_field &f = row->fields[i];
        // The prompt reads like Listreg's field label, e.g. "  MODE<6:4>? ", and the field's
        // current value in hex is offered as the default answer.
        char prompt[96], dflt[40], line[65];
        int n = std::snprintf(prompt, sizeof prompt, "  %s<%d",
                              chipdata_field_name(static_cast<int>(f.field)), f.bp + f.len - 1);
        if (f.len >= 2) n += std::snprintf(prompt + n, sizeof prompt - n, ":%d", f.bp);
        std::snprintf(prompt + n, sizeof prompt - n, ">? ");
        uint64_t cur = (*value >> f.bp) & field_mask(f);
        // Fields wider than 32 bits print the high word, then the low word padded to 8 hex digits,
        // so 0x1_00000002 reads 0x100000002.
        if (f.len > 32) {
            std::snprintf(dflt, sizeof dflt, "0x%x%08x", static_cast<uint32_t>(cur >> 32),
                          static_cast<uint32_t>(cur));
        } else {
            std::snprintf(dflt, sizeof dflt, "0x%x", static_cast<uint32_t>(cur));
        }
        // An empty answer or the end of input abandons the whole edit; nothing has been written at
        // that point.
        if (diag_readline(prompt, line, sizeof line, dflt) == nullptr || line[0] == '\0') {
            sal_printf("Aborted\n");
            return false;
        }
        const char *why = nullptr;
        // parse_bits refuses values that do not fit f.len bits; a leading '-' is refused before
        // any parsing.
        auto v = line[0] != '-' ? parse_bits(line, f.len, &why) : std::nullopt;
        if (!v) {
            sal_printf("Value %s for %d-bit field, try again.\n",
                       line[0] == '-'                          ? "is negative"
                       : std::strcmp(why, "not a number") == 0 ? "is not a number"
                                                               : "too big",
                       f.len);
            continue;
        }
        *value = (*value & ~(field_mask(f) << f.bp)) | *v << f.bp;
        // The field was merged in just above by clearing its bits and or-ing in the shifted
        // answer: value 0xff, bp 4, len 3 and answer 2 give (0xff & ~0x70) | 0x20 = 0xaf.
        i++;
    }
    return true;
}

}  // namespace

// EditReg: reads the register at its first decoded address and asks for each field. It then writes
// the result to every address the name decoded to, stopping at the first write error.
int cmd_reg_edit(int unit, args_t *a) {
    if (!sh_check_attached(ARG_CMD(a), unit)) return CMD_FAIL;
    const char *word = ARG_GET(a);
    if (word == nullptr) {
        diag_refuse(ARG_CMD(a), "register", nullptr, "missing");
        return CMD_FAIL;
    }
    soc_regaddrlist_t list;
    if (!reg_list_alloc(&list, &word)) return CMD_FAIL;
    int rv = CMD_OK;
    uint64_t value = 0;
    const char *why = nullptr;
    // Unlike Listreg, a name that does not parse is refused with the parser's reason rather than
    // searched for.
    if (symtab_reg_parse_why(unit, &list, word, &why) < 0) {
        diag_refuse(ARG_CMD(a), "register", word, why);
        rv = CMD_FAIL;
    } else if (!ARG_DONE(a)) {
        rv = CMD_FAIL;
    }
    // Checked once, not held: the edit waits on the console between its writes.
    if (rv == CMD_OK && feature_cmds::refuse_raw_write(ARG_CMD(a), unit)) {
        rv = CMD_FAIL;
    } else if (rv == CMD_OK && soc_reg_info_read(unit, &list.ainfo[0], &value) < 0) {
        sal_printf("ERROR: read reg failed\n");
        rv = CMD_FAIL;
    }
    // row stays null after any failure so far, which skips the edit and leads straight to the
    // free.
    const chipdata_reg *row =
        rv == CMD_OK ? SOC_REG_INFO(unit, static_cast<uint32_t>(list.ainfo[0].reg)) : nullptr;
    if (row != nullptr) {
        // Registers flagged 64-bit show and write both halves; others show only the low 32 bits.
        bool wide = row->flags & CHIPDATA_RF_64BIT;
        if (wide) {
            sal_printf("Current value (bit31~0): 0x%x\n", static_cast<uint32_t>(value));
            sal_printf("Current value (bit63~32): 0x%x\n", static_cast<uint32_t>(value >> 32));
        } else {
            sal_printf("Current value: 0x%x\n", static_cast<uint32_t>(value));
        }
        if (edit_fields(row, &value)) {
            // Checked again after the edit, and held across the writes: a
            // self-test may have started while the console was being read.
            PortReserveFreeze tests;
            // This early return frees the list itself; the freeze ends as tests leaves scope.
            if (feature_cmds::refuse_raw_write(ARG_CMD(a), unit)) {
                soc_regaddrlist_free(&list);
                return CMD_FAIL;
            }
            if (wide) {
                sal_printf("Writing new value: 0x%x 0x%x\n", static_cast<uint32_t>(value >> 32),
                           static_cast<uint32_t>(value));
            } else {
                sal_printf("Writing new value: 0x%x\n", static_cast<uint32_t>(value));
            }
            // Each address gets the same value; addresses written before a failure keep the new
            // value.
            for (int i = 0; i < list.count; i++) {
                int r = soc_reg_info_write(unit, &list.ainfo[i], value);
                if (r < 0) {
                    sal_printf("ERROR: write reg 0x%x failed: %s\n", list.ainfo[i].addr,
                               dxp_errmsg(r));
                    rv = CMD_FAIL;
                    break;
                }
            }
        }
    }
    soc_regaddrlist_free(&list);
    return rv;
}
