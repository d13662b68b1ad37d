// The monitor's Dump command: every chip register, the port PHYs' MII
// registers, host memory, the entries of a chip table, the CPU-port MAC
// driver's state and a register read-back loop, optionally into a file.
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "chipdata/chipdata.h"
#include "diag_mem.h"
#include "diag_parse.h"
#include "drv_if.h"
#include "dxp.h"
#include "dxp_error.h"
#include "et_soc.h"
#include "sal.h"
#include "sal_mem.h"
#include "shell_cmds.h"
#include "soc_control.h"
#include "soc_miim.h"
#include "soc_phy_info.h"
#include "soc_regdesc.h"

namespace {

// Chooses what each register line shows: the current value, the address only, the reset value, or
// only values that differ from reset.
enum DumpMode { kModeValue, kModeAddr, kModeRval, kModeDiff };

// Handed to soc_reg_iterate as its opaque pointer so that dump_reg_cb sees the mode and port
// filter for every register.
struct RegDumpCtx {
    DumpMode mode;
    int port;  // -1: every port
};

// Bits that dump_target collects from leading "raw" and "hex" words. dump_table tests hex first,
// so with both set the hex layout is used.
constexpr int kDumpRaw = 0x1, kDumpHex = 0x2;
// Upper bound for "dump soc port N": the ports accepted are 0 to 52.
constexpr int kMaxPorts = 53;
// Debug class under which dump_reg_loop prints every read it makes.
constexpr uint32_t kDebugLoop = 0x1;

// The register types of Getreg/Setreg, as far as Dump knows them.
enum TypeKind { kTypePci, kTypeSoc, kTypePhy, kTypeWord, kTypeHalf, kTypeByte };
struct DumpType {
    const char *name;
    TypeKind kind;
};
// Both PCI spellings map to kTypePci, which dump_by_type turns away. SOC and SCHAN give the same
// dump, and so do MW and MEM.
constexpr DumpType kDumpTypes[] = {
    {"PCIC", kTypePci},  {"PCIM", kTypePci}, {"SOC", kTypeSoc},
    {"SCHAN", kTypeSoc}, {"PHY", kTypePhy},  {"MW", kTypeWord},
    {"MH", kTypeHalf},   {"MB", kTypeByte},  {"MEM", kTypeWord},
};

// Case-insensitive lookup; the first matching row wins. nullptr tells dump_target that the word
// names no type.
const DumpType *dump_type_find(const char *word) {
    for (const DumpType &t : kDumpTypes) {
        if (strcasecmp(t.name, word) == 0) return &t;
    }
    return nullptr;
}

// Called by soc_reg_iterate once per register instance, with the RegDumpCtx as data. It returns 0
// on every path, including a failed read. Checks run in order: the port filter, then the name and
// chip row, then the mode, then the write-only and special flags, then the read.
int dump_reg_cb(int unit, soc_regaddrinfo_t *ai, void *data) {
    const auto *ctx = static_cast<const RegDumpCtx *>(data);
    // The port filter runs before anything is printed, so with a port given, registers of other
    // ports produce no line at all.
    if (ctx->port >= 0 && ai->port != ctx->port) return 0;
    char name[128];
    soc_reg_info_sprint(unit, name, sizeof name, ai);
    const chipdata_reg *row = SOC_REG_INFO(unit, static_cast<uint32_t>(ai->reg));
    // A register with no chipdata row is skipped silently, even in address mode.
    if (row == nullptr) return 0;
    // The reset value is built from two 32-bit halves: for example, reset_hi 0x1 and reset_lo 0x2
    // give 0x100000002.
    uint64_t reset = static_cast<uint64_t>(row->reset_hi) << 32 | row->reset_lo;
    // Address and reset-value modes never touch the hardware, so they also list write-only and
    // special registers.
    if (ctx->mode == kModeAddr) {
        sal_printf("0x%08x %s\n", ai->addr, name);
        return 0;
    }
    if (ctx->mode == kModeRval) {
        sal_printf("0x%08x %s = 0x%llx\n", ai->addr, name, static_cast<unsigned long long>(reset));
        return 0;
    }
    // Write-only and special registers are reported before any read. The diff comparison comes
    // later, so diff mode prints them too.
    if (row->flags & CHIPDATA_RF_WO) {
        sal_printf("0x%08x %s = Write Only\n", ai->addr, name);
        return 0;
    }
    if (row->flags & CHIPDATA_RF_SPECIAL) {
        sal_printf("0x%08x %s = Requires special processing\n", ai->addr, name);
        return 0;
    }
    uint64_t value = 0;
    // A failed read prints an ERROR line and moves on to the next register, in every mode
    // including diff.
    if (soc_reg_info_read(unit, ai, &value) < 0) {
        sal_printf("0x%08x %s = ERROR\n", ai->addr, name);
        return 0;
    }
    // In diff mode, only registers whose read value differs from the 64-bit reset value get a
    // line.
    if (ctx->mode == kModeDiff && value == reset) return 0;
    // A 64-bit value is printed as two zero-padded halves because %08x takes 32 bits; other
    // registers show only the low 32 bits.
    if (row->flags & CHIPDATA_RF_64BIT) {
        sal_printf("0x%08x %s = 0x%08x%08x\n", ai->addr, name, static_cast<uint32_t>(value >> 32),
                   static_cast<uint32_t>(value));
    } else {
        sal_printf("0x%08x %s = 0x%08x\n", ai->addr, name, static_cast<uint32_t>(value));
    }
    return 0;
}

// Reports success whatever happens, since errors for single registers appear only in the output.
int dump_soc_regs(int unit, DumpMode mode, int port) {
    RegDumpCtx ctx{.mode = mode, .port = port};
    soc_reg_iterate(unit, dump_reg_cb, &ctx);
    return 0;
}

// Takes at most one option: addr, rval, diff, or "port N". With no word the dump shows values for
// every port. Only one option fits before ARG_DONE, so "diff port 3" is turned away there.
int dump_soc(int unit, args_t *a) {
    const char *w = ARG_GET(a);
    int port = -1;
    DumpMode mode = kModeValue;
    if (w == nullptr) {
    } else if (strcasecmp(w, "addr") == 0) {
        mode = kModeAddr;
    } else if (strcasecmp(w, "rval") == 0) {
        mode = kModeRval;
    } else if (strcasecmp(w, "diff") == 0) {
        mode = kModeDiff;
    } else if (strcasecmp(w, "port") == 0) {
        // The range check turns away, for example, "port 60", because the highest port accepted is
        // 52.
        const auto read = diag_number<int>(ARG_CMD(a), "port", ARG_GET(a), 0, kMaxPorts - 1);
        if (!read) return CMD_FAIL;
        port = *read;
    } else {
        diag_refuse(ARG_CMD(a), nullptr, w, "not one of addr, rval, diff, port");
        return CMD_FAIL;
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    return dump_soc_regs(unit, mode, port);
}

int dump_phy(int unit, args_t *a) {
    // The default set is every port in the all bitmap; an optional bitmap word narrows it.
    soc_pbmp_t pbmp = SOC_CONTROL(unit)->all.bitmap;
    if (const char *w = ARG_GET(a);
        w != nullptr && !diag_pbmp(ARG_CMD(a), "port bitmap", unit, w, &pbmp))
        return CMD_FAIL;
    if (!ARG_DONE(a)) return CMD_FAIL;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        const soc_phy_info_t *pi = soc_phy_info(unit, port);
        // A port is skipped if it is outside the bitmap, invalid for the unit, or has no PHY info.
        if (!soc_pbmp_member(pbmp, port) || !SOC_PORT_VALID(unit, port) || pi == nullptr) continue;
        sal_printf("\nPort %d (Phy ID %d)", port, pi->phy_addr);
        // Prints MII registers 0 to 31, four to a row: registers 0, 4, 8 and so on start a new
        // line.
        for (uint32_t r = 0; r < 32; r++) {
            uint16_t data = 0;
            int rv = soc_miim_read(unit, pi->phy_addr, r, &data);
            // The first MIIM read failure ends the whole command, so the remaining ports are not
            // shown.
            if (rv < 0) {
                sal_printf("Error: Port %d: cmic_read_miim failed: %s\n", port, dxp_errmsg(rv));
                return CMD_FAIL;
            }
            sal_printf("%s\t0x%02x: 0x%04x", r % 4 == 0 ? "\n" : "", r, data);
        }
    }
    sal_printf("\n");
    return CMD_OK;
}

// width is 1, 2 or 4 bytes. The words are an address and an optional item count, which defaults to
// 1.
int dump_host_memory(args_t *a, int width) {
    const char *addr_word = ARG_GET(a);
    const auto address = diag_bits(ARG_CMD(a), "address", addr_word, 32);
    if (!address) return CMD_FAIL;
    // Rounds the address down to a multiple of width: 0x1003 at width 4 becomes 0x1000. The mask
    // works because every width is a power of two.
    uint32_t addr = static_cast<uint32_t>(*address) & ~static_cast<uint32_t>(width - 1);
    const char *count_word = ARG_GET(a);
    std::optional<int> counted = 1;
    if (count_word != nullptr &&
        !(counted = diag_number<int>(ARG_CMD(a), "count", count_word, 1, INT32_MAX)))
        return CMD_FAIL;
    if (!ARG_DONE(a)) return CMD_FAIL;
    int count = *counted;
    // A count whose length in bytes overflows is as unmapped as any other
    // range beyond the mapped memory.
    if (count > INT_MAX / width || !sal_mem_mapped(addr, count * width)) {
        sal_printf("ERROR: host address 0x%x is not mapped\n", addr);
        return CMD_FAIL;
    }
    // Each row holds 16 bytes: 4 words, 8 halfwords or 16 bytes.
    const int per_line = 16 / width;
    for (int i = 0; i < count; i++) {
        uint32_t at = addr + static_cast<uint32_t>(i * width);
        if (i % per_line == 0) sal_printf("%08x: ", at);
        // The last item of a row ends with a newline, and every other item with a space.
        char sep = i % per_line == per_line - 1 ? '\n' : ' ';
        if (width == 4)
            sal_printf("%08x%c", sal_mem_read32(at), sep);
        else if (width == 2)
            sal_printf("%04x%c", sal_mem_read16(at), sep);
        else
            sal_printf("%02x%c", sal_mem_read8(at), sep);
    }
    // Ends a partial last row: count 5 at width 4 leaves one item alone on the second row.
    if (count % per_line != 0) sal_printf("\n");
    return CMD_OK;
}

// Each handler takes the remaining words itself, so the checks on leftover words differ by kind.
int dump_by_type(int unit, const DumpType &type, args_t *a) {
    switch (type.kind) {
        case kTypeSoc:
            return dump_soc(unit, a);
        case kTypePhy:
            return dump_phy(unit, a);
        case kTypeWord:
            return dump_host_memory(a, 4);
        case kTypeHalf:
            return dump_host_memory(a, 2);
        case kTypeByte:
            return dump_host_memory(a, 1);
        case kTypePci:
            break;
    }
    sal_printf("Dumping register type %s is not yet implemented.\n", type.name);
    return CMD_FAIL;
}

// True as soon as one port in the Ethernet bitmap reports a nonzero double-tag mode. A port whose
// query fails counts as not double-tagged.
bool any_port_double_tagged(int unit) {
    const soc_pbmp_t &e = SOC_CONTROL(unit)->e.bitmap;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        int mode = 0;
        if (soc_pbmp_member(e, port) && dxp_port_dtag_mode_get(unit, port, &mode) == 0 && mode)
            return true;
    }
    return false;
}

int dump_table(int unit, int m, int first, int count, int flags) {
    // Tables with driver id 0 are turned away before any entry is read.
    if (mem_table_drv_id(m) == 0) {
        sal_printf("Unsupport memory table.\n");
        return CMD_FAIL;
    }
    int index_max = 0;
    int words = mem_table_words(unit, m, &index_max);
    // The warning is printed once, ahead of the entries, and only for the VLAN_1Q table.
    if (std::strcmp(mem_table_name(m), "VLAN_1Q") == 0 && any_port_double_tagged(unit)) {
        sal_printf("\n Double tagging mode! ");
        sal_printf("Check 'VLAN show' for the real untagbitmap.\n\n");
    }
    // Entries are read one at a time. A read error ends the dump with CMD_FAIL, and the entries
    // already printed stay on screen.
    for (int index = first; index < first + count; index++) {
        uint32_t entry[8] = {};
        int rv = mem_entry_read(unit, m, index, entry);
        if (rv < 0) {
            sal_printf("Read ERROR: table %s[%d]: %s\n", mem_table_name(m), index, dxp_errmsg(rv));
            return CMD_FAIL;
        }
        // The hex layout prints one bare word per line, with no table name or index.
        if (flags & kDumpHex) {
            for (int i = 0; i < words; i++)
                sal_printf("%08x\n", entry[i]);
            continue;
        }
        sal_printf("%s[%d]: ", mem_table_user_name(m), index);
        if (flags & kDumpRaw) {
            for (int i = 0; i < words; i++)
                sal_printf("0x%08x ", entry[i]);
        } else {
            sal_printf("ERROR: all not support yet.\n");
        }
        sal_printf("\n");
    }
    return CMD_OK;
}

// Takes an optional index in any form parse_memory_index accepts and an optional count. Without an
// index the whole table is dumped.
int dump_memory(int unit, int m, args_t *a, int flags) {
    int index_max = 0;
    // A negative word count means the table does not exist on this chip. On success, index_max
    // holds the highest valid index.
    if (mem_table_words(unit, m, &index_max) < 0) {
        sal_printf("Error: Memory %s not valid for chip %s.\n", mem_table_name(m),
                   mem_chip_name(unit));
        return CMD_FAIL;
    }
    // A table alone is dumped whole; an index alone is one entry.
    int first = 0, count = index_max + 1;
    // Entries are dumped as raw words: there are no fields to filter on.
    for (int i = a->a_arg; i < a->a_argc; i++) {
        if (strcasecmp(a->a_argv[i], "-filter") == 0) {
            diag_refuse(ARG_CMD(a), nullptr, a->a_argv[i],
                        "not taken: Dump shows raw entry words, with no fields to filter on");
            return CMD_FAIL;
        }
    }
    if (const char *w = ARG_GET(a); w != nullptr) {
        const char *why = nullptr;
        auto index = parse_memory_index(unit, m, w, &why);
        if (!index) {
            diag_refuse(ARG_CMD(a), "index", w, why);
            return CMD_FAIL;
        }
        first = *index;
        count = 1;
        if (const char *c = ARG_GET(a); c != nullptr) {
            auto n = diag_number<int>(ARG_CMD(a), "count", c, 1, INT32_MAX);
            if (!n) return CMD_FAIL;
            count = *n;
        }
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    // The index is checked against index_max here, whatever form it was written in.
    if (first < 0 || first > index_max) {
        sal_printf("Error: index %d out of range for table %s\n", first, mem_table_name(m));
        return CMD_FAIL;
    }
    // Clips the count to the end of the table: with index_max 1023, first 1020 and count 10, four
    // entries are dumped.
    if (count > index_max + 1 - first) count = index_max + 1 - first;
    return dump_table(unit, m, first, count, flags);
}

// Reads one register over and over: a bus-debugging aid.
int dump_reg_loop(int unit, args_t *a) {
    // Page and offset are the first two words, in that order.
    const char *page_word = ARG_GET(a);
    const char *addr_word = ARG_GET(a);
    // Page and offset are a byte each: a wider one would reach another register.
    const auto page_read = diag_number<uint8_t>(ARG_CMD(a), "page", page_word);
    // The offset is parsed only if the page parsed, so a bad line prints a single refusal.
    const auto offset_read =
        page_read ? diag_number<uint8_t>(ARG_CMD(a), "address", addr_word) : std::nullopt;
    if (!offset_read) return CMD_FAIL;
    uint32_t page = *page_read;
    uint32_t offset = *offset_read;
    soc_regaddrinfo_t ai;
    // The page is the high byte and the offset the low byte: page 0x12 with offset 0x34 decodes
    // address 0x1234.
    soc_reg_addr_decode(unit, &ai, page << 8 | offset);
    int count = 1;  // 0: until stopped
    if (const char *w = ARG_GET(a); w != nullptr) {
        const auto read = diag_number<int>(ARG_CMD(a), "count", w, 0, INT32_MAX);
        if (!read) return CMD_FAIL;
        count = *read;
    }
    // The expected value comes either from an optional fourth word of up to 32 bits or from a
    // first read of the register.
    uint64_t expect = 0;
    if (const char *w = ARG_GET(a); w != nullptr) {
        const auto read = diag_bits(ARG_CMD(a), "expected value", w, 32);
        if (!read || !ARG_DONE(a)) return CMD_FAIL;
        expect = *read;
    } else if (int rv = soc_reg_info_read(unit, &ai, &expect); rv < 0) {
        sal_printf("ERROR: soc_reg_read failed: %s\n", dxp_errmsg(rv));
        return CMD_FAIL;
    }
    sal_printf("Expect %x for register reg [0x%x 0x%x]\n", static_cast<uint32_t>(expect), page,
               offset);
    int done = 0;
    // Runs until count reads are done, or indefinitely with count 0. A stop request ends the loop
    // early, and that still reports success with the number of reads done.
    while ((count == 0 || done < count) && !sh_stop_requested()) {
        uint64_t value = 0;
        int rv = soc_reg_info_read(unit, &ai, &value);
        // done includes the failing read, so the error message gives the number of the attempt
        // that failed.
        done++;
        sal_debug_printf(kDebugLoop, "dump reg loops [0x%x 0x%x] got 0x%x for %d times\n", page,
                         offset, static_cast<uint32_t>(value), done);
        // A read error is reported the same way as a value mismatch.
        if (rv < 0 || value != expect) {
            sal_printf("Found wrong register access: expect 0x%x,got 0x%x after %d times\n",
                       static_cast<uint32_t>(expect), static_cast<uint32_t>(value), done);
            return CMD_FAIL;
        }
    }
    sal_printf("phydbg is successful for %d times\n", done);
    return CMD_OK;
}

// Leading raw/hex words set the flags. The next word picks the target, tried in this order: emac,
// reg, a memory table, then a register type, so a table name hides a type of the same name.
int dump_target(int unit, args_t *a) {
    int flags = 0;
    const char *w;
    // ARG_CUR only peeks. A word is consumed only once it is known to be a flag, so the first
    // other word is left for the ARG_GET below.
    while ((w = ARG_CUR(a)) != nullptr) {
        const int flag = strcasecmp(w, "raw") == 0   ? kDumpRaw
                         : strcasecmp(w, "hex") == 0 ? kDumpHex
                                                     : 0;
        if (flag == 0) break;
        // A repeated flag, such as "raw raw", is turned away.
        if (flags & flag) {
            diag_refuse(ARG_CMD(a), nullptr, w, "given twice");
            return CMD_FAIL;
        }
        flags |= flag;
        ARG_GET(a);
    }
    w = ARG_GET(a);
    if (w == nullptr) {
        diag_refuse(ARG_CMD(a), "memory or option", nullptr, "missing");
        return CMD_FAIL;
    }
    if (strcasecmp(w, "emac") == 0) {
        if (!ARG_DONE(a)) return CMD_FAIL;
        et_emac_dump();
        sal_printf("CP0 Status %x\n", cp0_status_get());
        return CMD_OK;
    }
    // Only the memory-table path uses the flags; reg, emac and register types ignore them.
    if (strcasecmp(w, "reg") == 0) return dump_reg_loop(unit, a);
    if (int m = mem_table_find(w); m >= 0)
        return mem_table_copy_ok(ARG_CMD(a), unit, m, w) ? dump_memory(unit, m, a, flags)
                                                         : CMD_FAIL;
    if (const DumpType *t = dump_type_find(w)) return dump_by_type(unit, *t, a);
    diag_refuse(ARG_CMD(a), "memory or option", w, "none of that name (help dump lists them)");
    return CMD_FAIL;
}

}  // namespace

// Parses the File= and Append= options before the target words. When writing to a file, console
// echo is turned off for the dump, and the log file and echo are reset afterwards whatever the
// dump returned.
int cmd_dump(int unit, args_t *a) {
    char *file = nullptr;
    int append = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    // The default is an empty string, so leaving out File= keeps the output on the console.
    parse_table_add(&pt, "File", PQ_STRING, const_cast<char *>(""), &file, nullptr);
    parse_table_add(&pt, "Append", PQ_BOOL, nullptr, &append, nullptr);
    if (!sh_check_attached(ARG_CMD(a), unit) || parse_table_args(a, &pt) < 0) {
        parse_table_done(&pt);
        return CMD_FAIL;
    }
    // "File=" with no name would dump to the console what was meant for a file.
    if ((pt.entries[0].type & PQ_PARSED) && (file == nullptr || file[0] == '\0')) {
        diag_refuse(ARG_CMD(a), "File=", "", "no file name");
        parse_table_done(&pt);
        return CMD_FAIL;
    }
    bool to_file = file != nullptr && file[0] != '\0';
    int echo = 1;
    if (to_file) {
        // While logging is on, a dump to a file is turned away and the log setting is left alone.
        if (sal_log_enabled()) {
            sal_printf("%s: Can't dump to file while logging is enabled\n", ARG_CMD(a));
            parse_table_done(&pt);
            return CMD_FAIL;
        }
        if (sal_log_file_set(file, append) < 0) {
            sal_printf("%s: Could not start log file\n", ARG_CMD(a));
            parse_table_done(&pt);
            return CMD_FAIL;
        }
        // Keeps the previous console echo state so that it can be put back after the dump.
        echo = sal_console_enable_set(0);
    }
    parse_table_done(&pt);
    int rv = dump_target(unit, a);
    if (to_file) {
        // Runs whether dump_target failed or succeeded, so the console never stays silenced.
        sal_log_file_set(nullptr, 0);
        sal_console_enable_set(echo);
    }
    return rv;
}
