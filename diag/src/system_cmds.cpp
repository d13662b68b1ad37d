// Monitor commands that reach the platform: log file, console output, debug
// flags, reboot, version, date and history.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "diag_parse.h"
#include "diag_shell.h"
#include "sal.h"
#include "shell_cmds.h"

namespace {

// Bit i of the debug-flag word is named by row i.
const char *const debug_names[32] = {
    "PCi",     "SChan",   "SOCMEM", "SYMTAB", "VERInet", "L3",    "INTr",    "ARL",
    "ARLMon",  "L2table", "DMA",    "POrt",   "PAcket",  "TX",    "RCLOAD",  "TEsts",
    "VERbose", "MIIm",    "PHY",    "END",    "LInk",    "ERRor", "CounTeR", "IP",
    "STP",     "VLAN",    "RX",     "WARN",   "I2C",     "REG",   "MEM",     "STK",
};

// Builds the table once, on the first call, and returns the same rows after that. Rows 0 to 31
// each give one name its single bit. "@ALL" and "@*" both cover all 32 bits. The null-named last
// row marks the end of the table for parse_mask and parse_mask_format.
const parse_mask_t *debug_table() {
    static const parse_mask_t *table = [] {
        static parse_mask_t rows[35];
        for (int i = 0; i < 32; i++)
            rows[i] = {.name = debug_names[i], .mask = 1u << i};
        rows[32] = {.name = "@ALL", .mask = 0xffffffffu};
        rows[33] = {.name = "@*", .mask = 0xffffffffu};
        rows[34] = {.name = nullptr, .mask = 0};
        return rows;
    }();
    return table;
}

// Holds the file that logging was last started to. It stays empty until the first successful "on",
// so "off" can tell whether any file was ever set up.
char log_name[256];

}  // namespace

int sh_log(int unit, args_t *a) {
    // This name is what the report shows and what File= falls back to. So "log on" without File=
    // reuses the current file.
    const char *current = log_name[0] != '\0' ? log_name : "dxp.log";
    // With no words, the command only reports the state; no parse table is built.
    if (ARG_CNT(a) == 0) {
        sal_printf("Logging to file %s: %s\n", current, sal_log_enabled() ? "enabled" : "disabled");
        return CMD_OK;
    }
    char *file = nullptr;
    int append = 1;
    int quiet = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "File", PQ_STRING, const_cast<char *>(current), &file, nullptr);
    parse_table_add(&pt, "Append", PQ_BOOL, reinterpret_cast<void *>(1), &append, nullptr);
    parse_table_add(&pt, "Quiet", PQ_BOOL, nullptr, &quiet, nullptr);
    if (parse_table_args(a, &pt) < 0) {
        parse_table_done(&pt);
        return CMD_USAGE;
    }
    // Whatever word is left after the options is the action, and none means "on". So "log
    // File=x.log" alone starts logging to x.log.
    const char *action = ARG_CNT(a) > 0 ? ARG_GET(a) : "on";
    int rv = CMD_OK;
    if (file == nullptr || file[0] == '\0') {
        diag_refuse(ARG_CMD(a), "File=", "", "no file name");
        rv = CMD_FAIL;
    } else if (std::strchr(action, '=') != nullptr) {
        diag_refuse(ARG_CMD(a), nullptr, action, "not an option (File, Append, Quiet)");
        rv = CMD_FAIL;
    } else if (sal_strcasecmp(action, "on") != 0 && sal_strcasecmp(action, "off") != 0) {
        diag_refuse(ARG_CMD(a), nullptr, action, "not one of on, off");
        rv = CMD_FAIL;
    } else if (!ARG_DONE(a)) {
        rv = CMD_FAIL;
    } else if (sal_strcasecmp(action, "off") == 0) {
        // The command disables logging only when a file was set and logging is on; otherwise it
        // just reports that nothing is active.
        if (log_name[0] != '\0' && sal_log_enabled()) {
            if (sal_log_enable(0) < 0) {
                sal_printf("%s: Error: Could not stop logging to %s\n", ARG_CMD(a), log_name);
                rv = CMD_FAIL;
            } else if (!quiet) {
                sal_printf("File logging to %s stopped.\n", log_name);
            }
        } else {
            sal_printf("File logging is not active.\n");
        }
    } else {
        bool opened = false;
        // The file is reopened only when its name differs from the current one. For example, with
        // log_name "a.log", "log File=a.log on" skips sal_log_file_set, only re-enables, and
        // prints "continued".
        if (log_name[0] == '\0' || std::strcmp(file, log_name) != 0) {
            if (sal_log_file_set(file, append) < 0) {
                sal_printf("%s: Error: Could not start logging\n", ARG_CMD(a));
                // This early return must release the parse table, as the shared exit at the end
                // does for every other path.
                parse_table_done(&pt);
                return CMD_FAIL;
            }
            // A name longer than 255 characters is cut short in log_name, though sal_log_file_set
            // received it whole.
            std::snprintf(log_name, sizeof log_name, "%s", file);
            opened = true;
        }
        if (sal_log_enable(1) < 0) {
            sal_printf("%s: Error: Could not start logging\n", ARG_CMD(a));
            rv = CMD_FAIL;
        } else if (!quiet) {
            sal_printf("File logging %s to %s\n", opened ? "started" : "continued", log_name);
        }
    }
    parse_table_done(&pt);
    return rv;
}

int sh_console(int, args_t *a) {
    const char *w = ARG_GET(a);
    // "on" and "off" match without regard to case. Any other word, or none, is refused before the
    // console changes.
    const bool on = w != nullptr && sal_strcasecmp(w, "on") == 0;
    if (!on && (w == nullptr || sal_strcasecmp(w, "off") != 0)) {
        diag_refuse(ARG_CMD(a), nullptr, w,
                    w == nullptr ? "missing (on or off)" : "not one of on, off");
        return CMD_FAIL;
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    sal_console_enable_set(on ? 1 : 0);
    return CMD_OK;
}

int sh_debug(int, args_t *a) {
    const parse_mask_t *table = debug_table();
    // This value serves as the current flag word. Every argument edits this copy, and it is stored
    // only after all of them parse, so one bad word changes nothing.
    uint32_t flags = sal_debug_flags_add(0);
    if (ARG_CNT(a) == 0) {
        sal_printf("Debugging is enabled for the following subsystems:\n\n");
        parse_mask_format(50, table, flags);
        sal_printf("\nDebugging is disabled for the following subsystems:\n\n");
        // ~flags lists the subsystems whose bits are clear.
        parse_mask_format(50, table, ~flags);
        sal_printf("\n");
        return CMD_OK;
    }
    const char *w;
    while ((w = ARG_GET(a)) != nullptr) {
        if (parse_mask(w, table, &flags) != 0) {
            diag_refuse(ARG_CMD(a), nullptr, w, "no such subsystem (see DeBug)");
            return CMD_FAIL;
        }
    }
    sal_debug_flags_set(flags);
    return CMD_OK;
}

int sh_debugmod(int, args_t *a) {
    // With no module to set, a word would seem taken and do nothing.
    if (const char *w = ARG_CUR(a); w != nullptr) {
        diag_refuse(ARG_CMD(a), "module", w, "debug modules not compiled into this build");
        return CMD_FAIL;
    }
    sal_printf("Debug modules not compiled into this build.\n");
    return CMD_OK;
}

int sh_reboot(int, args_t *a) {
    // Extra words refuse the reboot before it is requested.
    if (!ARG_DONE(a)) return CMD_FAIL;
    sal_reboot_after_pending();
}

int sh_version(int, args_t *a) {
    if (!ARG_DONE(a)) return CMD_FAIL;
    sal_printf("DXP diagnostic monitor (switchfw)\n");
    sal_printf("Release: switchfw, built with %s\n", __VERSION__);
    return CMD_OK;
}

int sh_date(int, args_t *a) {
    // With no word, the command skips setting the date and only prints it.
    if (const char *first = ARG_GET(a); first != nullptr) {
        // The date and the time may come as one quoted word or as two.
        std::string both = first;
        // A second word is joined to the first with a space, so "YYYY/MM/DD" and "hh:mm:ss" given
        // apart parse the same as one quoted word.
        if (const char *time = ARG_GET(a); time != nullptr) both = both + " " + time;
        const char *w = both.c_str();
        if (!ARG_DONE(a)) return CMD_FAIL;
        // Six numbers with one separator between each, nothing else: a word
        // read loosely would set some other date.
        int v[6] = {};
        int n = 0;
        const char *p = w;
        // n counts the complete fields. A missing digit or a missing separator (one of / - : or
        // space) stops the loop early. For example, "12:30" ends with n=2, so form is false.
        for (; n < 6; n++) {
            if (n > 0) {
                if (*p == '\0' || std::strchr("/-: ", *p) == nullptr) break;
                p++;
            }
            int digits = 0;
            // Each field is capped at 5 digits, so v stays small. A sixth digit stops the field,
            // then fails the separator test on the next pass.
            for (; *p >= '0' && *p <= '9' && digits < 5; p++, digits++)
                v[n] = v[n] * 10 + (*p - '0');
            if (digits == 0) break;
        }
        const bool form = n == 6 && *p == '\0';
        std::tm tm{};
        // The fields are filled even when form is false, but mktime runs only when form holds.
        tm.tm_year = v[0] - 1900;
        tm.tm_mon = v[1] - 1;
        tm.tm_mday = v[2];
        tm.tm_hour = v[3];
        tm.tm_min = v[4];
        tm.tm_sec = v[5];
        // A value of -1 lets mktime decide whether daylight saving applies.
        tm.tm_isdst = -1;
        // The typed fields are kept because mktime normalises tm in place.
        const std::tm typed = tm;
        const std::time_t t = form ? std::mktime(&tm) : -1;
        // mktime carries a day or hour past its field into the next one.
        const bool real = t >= 0 && t <= 0xffffffffLL && tm.tm_mday == typed.tm_mday &&
                          tm.tm_mon == typed.tm_mon && tm.tm_min == typed.tm_min &&
                          tm.tm_sec == typed.tm_sec;
        if (!real) {
            diag_refuse(
                ARG_CMD(a), "date", w,
                form ? "no such date and time from 1970 to 2106" : "not \"YYYY/MM/DD hh:mm:ss\"");
            return CMD_FAIL;
        }
        // A nonzero return means the platform refused the new date.
        if (sal_date_set(static_cast<uint32_t>(t)) != 0) {
            sal_printf("%s: Error: this platform keeps its own date; nothing changed\n",
                       ARG_CMD(a));
            return CMD_FAIL;
        }
    }
    uint32_t secs;
    // The date is read back from the platform both after a set and on a plain query.
    if (sal_date_get(&secs) != 0) return CMD_FAIL;
    std::time_t t = secs;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // %Z appends the local zone name that localtime_r chose.
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S %Z", &tm);
    sal_printf("%s\n", buf);
    return CMD_OK;
}

int sh_history(int, args_t *a) {
    if (!ARG_DONE(a)) return CMD_FAIL;
    sal_printf("History not available\n");
    return CMD_FAIL;
}
