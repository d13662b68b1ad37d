// The command monitor: the command tables, the console loop, line
// processing, dispatch with unit prefixes, help and the monitor settings.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "diag_parse.h"
#include "diag_shell.h"
#include "diag_symtab.h"
#include "port_reserve.h"
#include "sal.h"
#include "sal_fs.h"
#include "shell_cmds.h"
#include "soc_cm.h"
#include "soc_control.h"

// Names as stored: capitals and digits are the shortest abbreviation. Rows
// whose handlers are not part of this build answer "not implemented".
// clang-format off
const cmd_t diag_common_cmds[] = {
    {"?", sh_help_short, "none\n", "Display list of commands"},
    {"??", sh_help, "[command] ...\n", "@help"},
    {"BackGround", sh_background, "quoted command\n", "Execute a command in the background."},
    {"CASE", sh_case, "what value command [value command]...\n", "Execute command based on string match"},
    {"CD", sh_cd, "[[-sethome] directory]\n", "Change current working directory"},
    {"CONFig", sh_config, "show | refresh | save | [add] [var=value] | delete var\n", "Configure Management interface"},
    {"CONSole", sh_console, "on|off\n", "Control console options"},
    {"CoPy", sh_copy, "source [destination]\n", "Copy a file"},
    {"DATE", sh_date, "[\"YYYY/MM/DD hh:mm:ss\"]\n", "Set or display current date"},
    {"DeBug", sh_debug, "[[+/-]option ...]\n", "Enable/Disable debug output"},
    {"DeBugMod", sh_debugmod, "module [[-]option ...]\n", "Enable/Disable debug output per module"},
    {"DELAY", sh_delay, "usec\n", "Put CLI task in a busy-wait loop for some amount of time"},
    {"DIR", sh_ls, "file ...\n", "@ls"},
    {"DISPatch", cmd_dispatch, "show | attach | detach | find | vcreate | vdestroy | vtime | linkreg | linkunreg | l2reg | l2unreg | attreg | attunreg | cparse\n", "DXP Dispatch control."},
    {"Echo", sh_echo, "[-n] Any text\n", "Echo command line"},
    {"EDline", sh_edline, "file\n", "Edit file using ancient line editor"},
    {"EXIT", sh_exit, "[clean]\n", "Exit the current shell (and possibly reset)"},
    {"EXPR", sh_expr, "c-style arithmetic expression\n", "Evaluate infix expression"},
    {"FLASHINIT", sh_flashinit, "[format=yes|no] [loader=os-loader] [OS=os_file]\n", "Initialize on board flash as a file system"},
    {"FLASHSYNC", sh_flashsync, "none\n", "Sync up on board flash with file system"},
    {"FOR", sh_for, "var=start,stop[,step[,fmt]] 'command' ...\n", "Execute a series of commands in a loop"},
    {"Help", sh_help, "[command] ...\n", "Print this list OR usage for a specific command"},
    {"HISTory", sh_history, "[count]\n", "List command history"},
    {"IF", sh_if, "condition [command ... [else command ...]]\n", "Conditionally execute commands"},
    {"JOBS", sh_jobs, "none\n", "List current background jobs"},
    {"KILL", sh_kill, "n\n", "Terminate a background job"},
    {"LOCal", sh_local, "variable [value]\n", "Create/Delete a variable in the local scope"},
    {"LOG", sh_log, "[file=filename] [append=yes|no]\n", "Enable/Disable logging and set log file"},
    {"LOOP", sh_loop, "loop-count \"command\" ...\n", "Execute a series of commands in a loop"},
    {"LS", sh_ls, "file ...\n", "List current directory"},
    {"MKDIR", sh_mkdir, "path\n", "Make a directory"},
    {"MORe", sh_more, "file ...\n", "Copy a file to the console"},
    {"MoVe", sh_move, "file_old file_new\n", "Rename a file on a file system"},
    {"NOEcho", sh_noecho, "Any text\n", "Ignore command line"},
    {"Pause", sh_pause, "[-x] Any text\n", "Pause command processing and wait for input"},
    {"PRINTENV", sh_printenv, "[local|global|all]\n", "Display current variable list"},
    {"PWD", sh_pwd, "none\n", "Print platform dependent working directory"},
    {"QUIT", sh_exit, "[clean]\n", "@exit"},
    {"RCCache", sh_rccache, "show [name] | add name | addq name | update name | delete name | clear\n", "Save contents of an rc file in memory"},
    {"RCLoad", sh_rcload, "file [parameters]\n", "Load commands from a file"},
    {"REBOOT", sh_reboot, "none\n", "Reboot the processor"},
    {"REName", sh_move, "file_old file_new\n", "@move"},
    {"RESET", sh_reboot, "none\n", "@reboot"},
    {"RM", sh_rm, "file\n", "Remove a file from a file system"},
    {"RMDIR", sh_rmdir, "path\n", "Remove a directory"},
    {"SAVE", sh_save, "file [word ...]\n", "Write data to a file"},
    {"SET", sh_set, "[option=value ...]\n", "Set various configuration options"},
    {"SETENV", sh_setenv, "variable [value]\n", "Create/Delete a variable in the global scope"},
    {"SHell", sh_shell, "none\n", "Invoke a system dependent shell"},
    {"SLeep", sh_sleep, "[quiet] [seconds [usec]]\n", "Suspend the CLI task for specified amount of time"},
    {"TIME", sh_time, "[command ...]\n", "Time the execution of one or more commands"},
    {"Version", sh_version, "none\n", "Print version and build information"},
};
// Device-family commands. They are searched only after the common table, and only once
// sh_set_mode(2) installs this table. Rows whose help starts with "@" are aliases naming their
// target, and rows starting with "." are hidden from the name list.
const cmd_t diag_family_cmds[] = {
    {"AGE", cmd_age, AGE_USAGE, "Set TARN hardware age timer"},
    {"Attach", cmd_attach, "[Unit #] ...\n", "Attach SOC device(s)"},
    {"Auth", cmd_auth, AUTH_USAGE, "Port-based network access control"},
    {"BPDU", cmd_bpdu, BPDU_USAGE, "Manage BPDU addresses"},
    {"CABLEdiag", cmd_cable_diag, CABLE_DIAG_USAGE, "Run Cable Diagnotics"},
    {"CACHE", cmd_mem_cache, MEM_CACHE_USAGE, "Turn on/off software caching of tables"},
    {"CLEAR", cmd_clear, CLEAR_USAGE, "Clear a memory table or counters"},
    {"COMBO", cmd_combo, COMBO_USAGE, "Control combination copper/fiber ports"},
    {"COS", cmd_cos, COS_USAGE, "Manage classes of service"},
    {"CounTeR", cmd_counter, COUNTER_USAGE, "Enable/disable counter collection"},
    {"DETach", cmd_detach, "[unit #] ...\n", "Detach SOC device(s)"},
    {"DOS", cmd_dos, DOS_USAGE, "DoS Attack"},
    {"DSCP", cmd_dscp, DSCP_USAGE, "Map Diffserv Code Points"},
    {"DTAG", cmd_dtag, DTAG_USAGE, "Double Tagging"},
    {"Dump", cmd_dump, DUMP_USAGE, "Dump an address space or registers"},
    {"EditReg", cmd_reg_edit, REG_EDIT_USAGE, "Edit each field of SOC internal register"},
    {"EthernetAV", cmd_eav, EAV_USAGE, "Set/Display the Ethernet AV characteristics"},
    {"FieldProcessor", cmd_fp, FP_USAGE, "Manage Field Processor"},
    {"Getreg", cmd_reg_get, REG_GET_USAGE, "Get register"},
    {"IGMP", cmd_igmp, IGMP_USAGE, "IGMP snoop"},
    {"INIT", cmd_init, "[soc|noreset|mmu|dxp|misc|all]\n", "Initialize SOC and S/W"},
    {"IPG", cmd_ipg, IPG_USAGE, "Set default IPG values for ports"},
    {"L2", cmd_l2, L2_USAGE, "Manage L2 (MAC) addresses"},
    {"LINKscan", cmd_linkscan, LINKSCAN_USAGE, "Configure/Display link scanning"},
    {"LISTmem", cmd_mem_list, MEM_LIST_USAGE, "List the entry format for a given table"},
    {"Listreg", cmd_reg_list, REG_LIST_USAGE, "List register fields"},
    {"MCAST", cmd_mcast, MCAST_USAGE, "Manage multicast table"},
    {"MIRror", cmd_mirror, MIRROR_USAGE, "Manage port mirroring"},
    {"MODify", cmd_mem_modify, MEM_MODIFY_USAGE, "Modify table entry by field names"},
    {"Modreg", cmd_reg_mod, REG_MOD_USAGE, "Read/modify/write register"},
    {"PacketWatcher", cmd_packet_watcher, "[start|stop|count|log N|dump [N]|dump options M|report M|quiet|channel M|rate [n]|interval n|mode [soc|rx]] ...\n", "Monitor ports for packets"},
    {"PBMP", cmd_pbmp, PBMP_USAGE, "Convert port bitmap string to hex"},
    {"PHY", cmd_phy, PHY_USAGE, "Set/Display phy characteristics"},
    {"PORT", cmd_port, PORT_USAGE, "Set/Display port characteristics"},
    {"PortRate", cmd_port_rate, PORT_RATE_USAGE, "Set/Display port rate metering characteristics"},
    {"PortStat", cmd_port_stat, PORT_STAT_USAGE, "Display port status in table"},
    {"PROBE", cmd_probe, "none\n", "Probe for available SOC units"},
    {"PUTREG", cmd_reg_set, REG_SET_USAGE, "@setreg"},
    {"PVlan", cmd_pvlan, PVLAN_USAGE, "Port VLAN settings"},
    {"RATE", cmd_rate, RATE_USAGE, "Manage packet rate controls"},
    {"RXCfg", cmd_rx_cfg, "[chan] [options]\n", "Configure RX settings"},
    {"RXInit", cmd_rx_init, "override-unit\n", "Call dxp_rx_init"},
    {"RXMon", cmd_rx_mon, "[init|start|stop|show]\n", "Register an RX handler to dump received packets"},
    {"Setreg", cmd_reg_set, REG_SET_USAGE, "Set register"},
    {"SHOW", cmd_show, SHOW_USAGE, "Show information on a subsystem"},
    {"SOC", cmd_soc, SOC_USAGE, "Print internal Driver control information"},
    {"STG", cmd_stg, STG_USAGE, "Manage spanning tree groups"},
    {"TestClear", cmd_test_clear, "[Test ID] ...\n\t\"*\" clears the counts of every test.\n", "Clear run statisistics for a test"},
    {"TestList", cmd_test_list, "[Test ID] ...\n\tTest ID is a test number, a name prefix, \"*\" or \"all\";\n\t\"fail\" lists the failed tests.\n", "List loaded tests and status"},
    {"TestMode", cmd_test_mode, "[+/-]option ...\n\tOptions: StopOnError, Abortonerror, Random, Progress, SIlent,\n\tRun and Override. Without options, shows the current ones.\n", "Set global test run modes"},
    {"TestParameters", cmd_test_parameters, "[Test ID] [parameter string] ...\n\tAn empty string clears the test's parameters.\n", "Set test Parameters"},
    {"TestRun", cmd_test_run, "[Test ID [loops] [arguments ...]]\n\tWithout a test, runs the selected tests.\n\tSet \"RCTest\" (see \"SET\") so that the loopback tests are initialised\n\tby a script.\n", "Run a specific or selected tests"},
    {"TestSelect", cmd_test_select, "[+|-][Test ID] ...\n\t+ selects, - deselects, neither toggles; \"*\" covers every test.\n", "Select tests for running"},
    {"TRUNK", cmd_trunk, TRUNK_USAGE, "Manage port aggregation"},
    {"TX", cmd_tx, TX_USAGE, "Transmit one or more packets"},
    {"TXCount", cmd_tx_count, "none\n", "Print current TX statistics"},
    {"TXSTArt", cmd_tx_start, TX_USAGE, "Transmit one or more packets in background"},
    {"TXSTOp", cmd_tx_stop, "none\n", "Terminate a previous \"txstart\" command"},
    {"VLAN", cmd_vlan, VLAN_USAGE, "Manage virtual LANs"},
    {"Write", cmd_mem_write, MEM_WRITE_USAGE, "Write entry(s) into a table"},
};
// clang-format on
const int diag_common_cmd_cnt = sizeof diag_common_cmds / sizeof diag_common_cmds[0];
// Both counts come from the array sizes, so a row added to either table is picked up by lookup,
// help and the order check with no other change.
const int diag_family_cmd_cnt = sizeof diag_family_cmds / sizeof diag_family_cmds[0];

// Monitor options changed by "SET"; any field not named here starts at zero. rc_load lets an
// unknown command word be tried through rcload before "Unknown command" is printed.
diag_settings_t diag_settings = {
    .if_error = 1,
    .rc_load = 1,
    .rc_error = 1,
    .rc_test = 1,
    .loop_error = 1,
    .more_lines = 20,
    .report_status = 1,
    .report_time = 5,
};

namespace {

// Name of the variable that is set to "1" while the current unit's device type carries
// SOC_CM_TARN, and removed when the unit changes.
constexpr const char *FAMILY_NAME = "tarn";

// Current unit, or -1 when there is none. It is written by sh_set_unit and directly by "N::"
// lines, and read by prompts and commands.
std::atomic<int> cur_unit{-1};
// Nonzero after an "N::" line. choose_unit then leaves the unit alone and sh_check_attached
// accepts a detached unit; an "N:" line clears it.
std::atomic<int> override_unit{0};
// 0 until the first sh_set_mode. sh_set_unit sets 2 for a device of the family and 1 otherwise,
// and the console loop reads "N:" lines only once it is at least 1.
std::atomic<int> mode{0};
// Null until mode 2 is selected; lookup treats null as an empty table, so until then only common
// commands resolve.
std::atomic<const cmd_t *> family_table{nullptr};
std::atomic<int> family_count{0};
// The first thread to enter diag_shell; an assertion failure on any other thread ends that thread.
std::atomic<sal_thread_t> console_thread{nullptr};

// A negative count from the driver is taken as zero, so unit loops and range checks see no units.
int unit_count() {
    int n = soc_cm_get_num_units();
    return n < 0 ? 0 : n;
}

// Bounds are checked before soc_unit_attached, so it is never asked about a negative or
// out-of-range unit.
bool attached(int unit) {
    return unit >= 0 && unit < unit_count() && soc_unit_attached(unit);
}

// parse_lookup walks rows of sizeof(cmd_t) bytes. A null table, as before a family is installed,
// matches nothing.
const cmd_t *lookup(const char *word, const cmd_t *table, int count) {
    if (table == nullptr) return nullptr;
    return static_cast<const cmd_t *>(parse_lookup(word, table, sizeof(cmd_t), count));
}

// Common commands are tried first, so a word matching in both tables runs the common command.
const cmd_t *lookup_command(const char *word) {
    const cmd_t *c = lookup(word, diag_common_cmds, diag_common_cmd_cnt);
    return c != nullptr ? c : lookup(word, family_table.load(), family_count.load());
}

// Usage strings carry their own trailing newline. The help text used when usage is null does not,
// hence the added "\n".
void print_usage(const cmd_t *c) {
    if (c->c_usage != nullptr)
        sal_printf("Usage (%s): %s", c->c_cmd, c->c_usage);
    else
        sal_printf("Usage (%s): %s\n", c->c_cmd, c->c_help);
}

// Returns null when allocation fails; every caller here checks for that and frees the block with
// sal_free.
args_t *args_alloc() {
    return static_cast<args_t *>(sal_alloc(sizeof(args_t), "args_t"));
}

// One unit number of a prefix: a single digit. Every digit is read so that
// "12" or "200" is refused whole rather than taken for its first digit.
bool unit_digit(const char **p, int *unit) {
    // Example: "2-3" stops at '-' after one digit, giving unit 2 with *p left at '-'. "12:" runs
    // two digits and is refused with *p unchanged.
    const char *q = *p;
    while (*q >= '0' && *q <= '9')
        q++;
    if (q - *p != 1) return false;
    *unit = **p - '0';
    *p = q;
    return true;
}

// One comma-separated item of a prefix, covering units first..last inclusive. range marks "*" and
// "a-b", whose detached units are skipped; a single unit that is detached is an error.
struct UnitItem {
    int first;
    int last;
    bool range;
};

// The items of a prefix, its syntax checked as a whole before any unit is.
int parse_unit_items(const char *text, const char *colon, UnitItem *items, int room) {
    // Each pass reads one item and then requires either the colon or a comma. "0,,1" fails at the
    // second comma because it is neither '*' nor a digit.
    int n = 0;
    for (const char *p = text; p < colon;) {
        UnitItem item{};
        if (*p == '*') {
            // "*" covers every unit the driver counts. With no units, last is -1 and the item
            // selects nothing.
            item = {0, unit_count() - 1, true};
            p++;
        } else if (unit_digit(&p, &item.first)) {
            item.last = item.first;
            if (*p == '-') {
                p++;
                if (!unit_digit(&p, &item.last)) return -1;
                item.range = true;
            }
        } else {
            return -1;
        }
        // The separator is consumed here, so a comma right before the colon ends the loop with the
        // items read so far.
        if (p < colon && *p++ != ',') return -1;
        // More items than there is room for is a syntax error, not a truncation.
        if (n == room) return -1;
        items[n++] = item;
    }
    return n;
}

// "0,2-3,*": the units of a prefix in ascending order; -1 after the message.
int parse_unit_list(const char *text, const char *colon, bool *units) {
    // Items are collected first so the whole prefix is syntax-checked before any unit is examined;
    // a bad item after a good one prints only the syntax error.
    UnitItem items[32];
    int n = parse_unit_items(text, colon, items, 32);
    if (n < 0) {
        sal_printf("Error: Bad unit number\n");
        return -1;
    }
    int count = unit_count();
    for (int i = 0; i < n; i++) {
        // The message names the digit typed, also the end of a range.
        for (int typed : {items[i].first, items[i].last}) {
            // Example: with 4 units, "1-7" reports "Unit 7 out of range" and nothing runs.
            if (typed >= count) {
                sal_printf("Error: Unit %d out of range\n", typed);
                return -1;
            }
        }
        // A reversed range such as "3-1" selects no unit and is not an error.
        for (int u = items[i].first; u <= items[i].last; u++) {
            if (attached(u)) {
                units[u] = true;
            } else if (!items[i].range) {
                sal_printf("Error: Unit %d is not attached\n", u);
                return -1;
            }
        }
    }
    return 0;
}

// Runs the command once per selected unit in ascending order. Each run gets its own copy of the
// arguments, so every run starts from the same word. It stops at the first result other than
// CMD_OK.
int dispatch_per_unit(args_t *a, const char *word, const char *colon) {
    // Ten flags match what unit_digit can name, the digits 0 to 9.
    bool units[10] = {};
    if (parse_unit_list(word, colon, units) < 0) return CMD_FAIL;
    // The unit in force before the prefix is put back after the runs, so "1:getreg ..." does not
    // change the default unit.
    int before = cur_unit.load();
    int rv = CMD_OK;
    for (int u = 0; u < 10 && rv == CMD_OK; u++) {
        if (!units[u]) continue;
        args_t *copy = args_alloc();
        if (copy == nullptr) {
            sal_printf("Error: out of memory\n");
            rv = CMD_FAIL;
            break;
        }
        args_copy(copy, a);
        sh_set_unit(u);
        // The word the prefix came from: what follows its colon, or the
        // next word when nothing does.
        copy->a_arg--;
        copy->a_argv[copy->a_arg] += colon - word + 1;
        if (copy->a_argv[copy->a_arg][0] == '\0') copy->a_arg++;
        // sh_set_unit has already updated cur_unit and the unit variables, so the command sees the
        // same unit it is passed.
        rv = sh_dispatch(u, copy);
        sal_free(copy);
    }
    sh_set_unit(before);
    return rv;
}

// Prints five names to a row, each padded to 15 columns, and ends with a newline only when the
// last row is partly filled.
void print_names(const cmd_t *table, int count) {
    int n = 0;
    for (int i = 0; table != nullptr && i < count; i++) {
        // Rows whose help begins with "." are hidden from the name list.
        if (table[i].c_help[0] == '.') continue;
        sal_printf("%-15s", table[i].c_cmd);
        if (++n % 5 == 0) sal_printf("\n");
    }
    if (n % 5 != 0) sal_printf("\n");
}

// Aliases ("@") and hidden rows (".") are left out of the summary; manual_table lists every row.
void list_table(const cmd_t *table, int count) {
    for (int i = 0; table != nullptr && i < count; i++) {
        if (table[i].c_help[0] == '@' || table[i].c_help[0] == '.') continue;
        sal_printf("\t%-20s%s\n", table[i].c_cmd, table[i].c_help);
    }
}

void manual_table(const cmd_t *table, int count) {
    for (int i = 0; table != nullptr && i < count; i++) {
        // The "." marker is stripped so a hidden row's description prints as written.
        const char *help = table[i].c_help[0] == '.' ? table[i].c_help + 1 : table[i].c_help;
        sal_printf("\n\nCOMMAND: %s\tDescription:%s\n\n%s", table[i].c_cmd, help,
                   table[i].c_usage != nullptr ? table[i].c_usage : "");
    }
}

// History substitution of "!!" and "!$"; true when anything was replaced.
bool history_substitute(char *line, size_t size, const char *history, const char *last_word) {
    // out holds the rebuilt line. It is copied back only when something changed, so an untouched
    // line is never rewritten or cut.
    char out[ARGS_BUFFER];
    size_t o = 0;
    bool changed = false;
    for (const char *p = line; *p != '\0';) {
        const char *insert = nullptr;
        // "!!" inserts the whole previous line and "!$" its last word. Example: after "getreg
        // cmic_config", the line "echo !$" becomes "echo cmic_config".
        if (p[0] == '!' && p[1] == '!') insert = history;
        if (p[0] == '!' && p[1] == '$') insert = last_word;
        // When an insertion would not fit, the "!" is copied as an ordinary character and the next
        // character is handled on the following pass.
        if (insert != nullptr && o + std::strlen(insert) < sizeof out - 1) {
            std::memcpy(out + o, insert, std::strlen(insert));
            o += std::strlen(insert);
            p += 2;
            changed = true;
            continue;
        }
        // Characters past the buffer are dropped, and snprintf then limits the copy back to size.
        if (o < sizeof out - 1) out[o++] = *p;
        p++;
    }
    out[o] = '\0';
    if (changed) std::snprintf(line, size, "%s", out);
    return changed;
}

bool only_blanks(const char *s) {
    for (; *s != '\0'; s++)
        if (*s != ' ' && *s != '\t') return false;
    return true;
}

// "N::" and "N:" lines: 1 when the line was one of them, with *rv set.
bool unit_line(const char *line, int *rv) {
    // Only a single digit followed by one or two colons, with nothing after, is handled.
    // "0:getreg" returns false and goes on to sh_dispatch as a unit prefix.
    if (line[0] < '0' || line[0] > '9' || line[1] != ':') return false;
    int unit = line[0] - '0';
    // "N::" stores the unit without sh_set_unit and without an attach check, so the unit variables
    // stay as they were and a detached unit can be selected.
    if (line[2] == ':' && line[3] == '\0') {
        cur_unit = unit;
        override_unit = 1;
        sal_printf("Override default SOC device set to %d\n", unit);
        *rv = CMD_OK;
        return true;
    }
    if (line[2] != '\0') return false;
    // "N:" needs an attached unit and switches fully through sh_set_unit, which also ends any
    // override.
    if (!attached(unit)) {
        sal_printf("Error: Unit %d is not attached\n", unit);
        *rv = CMD_FAIL;
        return true;
    }
    override_unit = 0;
    sh_set_unit(unit);
    sal_printf("Default SOC device set to %d\n", unit);
    *rv = CMD_OK;
    return true;
}

// Keeps the current unit while it is attached, otherwise falls back to the lowest attached one.
// Example: with units 1 and 2 attached, a *unit of 2 stays 2 and a *unit of 0 or -1 becomes 1;
// with none attached it becomes -1.
void choose_unit(int *unit) {
    // An "N::" override pins the unit even when it is not attached.
    if (override_unit) return;
    int lowest = -1;
    for (int u = 0; u < unit_count(); u++) {
        if (attached(u)) {
            lowest = u;
            break;
        }
    }
    if (lowest < 0)
        *unit = -1;
    else if (*unit < 0 || !attached(*unit))
        *unit = lowest;
    sh_set_unit(*unit);
}

// Batch mode or a disabled console gives an empty prompt.
void build_prompt(char *prompt, size_t size, const char *prefix, int unit, int batch) {
    prompt[0] = '\0';
    if (batch || !sal_console_enable_get()) return;
    char custom[256];
    // A "prompt" variable overrides the default prompt. Each two-character "\n" sequence in it
    // becomes a newline, and the result is cut to fit size.
    if (var_get_copy("prompt", custom, sizeof custom)) {
        size_t o = 0;
        for (const char *p = custom; *p != '\0' && o + 1 < size; p++) {
            if (p[0] == '\\' && p[1] == 'n') {
                prompt[o++] = '\n';
                p++;
            } else {
                prompt[o++] = *p;
            }
        }
        prompt[o] = '\0';
    } else if (unit >= 0) {
        // Example: prefix "DXP" and unit 0 give "DXP.0> ".
        std::snprintf(prompt, size, "%s.%d> ", prefix, unit);
    } else {
        std::snprintf(prompt, size, "%s> ", prefix);
    }
}

// Set when the console loop leaves because input ended; nothing here resets it.
std::atomic<int> input_ended{0};

}  // namespace

// Lets other code tell whether the console stopped because input ended rather than through an exit
// command.
int diag_console_ended(void) {
    return input_ended.load();
}

// Only mode 2 installs the family table; any other value leaves whichever table was installed
// before.
void sh_set_mode(int m) {
    mode = m;
    if (m == 2) {
        family_table = diag_family_cmds;
        family_count = diag_family_cmd_cnt;
    }
}

int sh_get_mode(void) {
    return mode.load();
}

int sh_get_unit(void) {
    return cur_unit.load();
}

// Returns 1 when the command may use the unit, otherwise prints why and returns 0. Under an "N::"
// override a detached unit passes.
int sh_check_attached(const char *cmd, int unit) {
    if (unit < 0) {
        sal_printf("%s: Error: No default unit\n", cmd);
        return 0;
    }
    if (!attached(unit) && !override_unit) {
        sal_printf("%s: Error: Unit %d not attached\n", cmd, unit);
        return 0;
    }
    return 1;
}

// Keeps shell variables that describe the current unit so scripts can test them. These are the "1"
// flags for the family, the device name and "unitN", plus devname, pcidev, pcirev and unit.
void sh_set_unit(int unit) {
    int old = cur_unit.load();
    // Selecting the unit that is already current does nothing, and the variables are not refreshed
    // either.
    if (old == unit) return;
    char name[32];
    // The old unit's variables are removed first, so a flag such as "unit0" does not survive a
    // switch to unit 1.
    if (old >= 0) {
        var_unset(FAMILY_NAME, 0, 1, 0);
        var_unset(soc_cm_device_name(old), 0, 1, 0);
        std::snprintf(name, sizeof name, "unit%d", old);
        var_unset(name, 0, 1, 0);
        var_unset("devname", 0, 1, 0);
        var_unset("pcidev", 0, 1, 0);
        var_unset("pcirev", 0, 1, 0);
    }
    cur_unit = unit;
    // A negative unit means none. Only "unit" is removed here, because the others went with the
    // old unit.
    if (unit < 0) {
        var_unset("unit", 0, 1, 0);
        return;
    }
    bool family = (soc_cm_get_dev_type(unit) & SOC_CM_TARN) != 0;
    if (family) var_set(FAMILY_NAME, "1", 0, 0);
    const char *dev = soc_cm_device_name(unit);
    var_set(dev, "1", 0, 0);
    std::snprintf(name, sizeof name, "unit%d", unit);
    var_set(name, "1", 0, 0);
    var_set("devname", dev, 0, 0);
    uint16_t dev_id;
    uint8_t rev_id;
    // pcidev and pcirev are set only when the id read succeeds. Example: device id 0x56 and
    // revision 1 give "0x0056" and "0x01".
    if (soc_cm_device_id_get(unit, &dev_id, &rev_id) == 0) {
        std::snprintf(name, sizeof name, "0x%04x", dev_id);
        var_set("pcidev", name, 0, 0);
        std::snprintf(name, sizeof name, "0x%02x", rev_id);
        var_set("pcirev", name, 0, 0);
    }
    var_set_integer("unit", unit, 0, 0);
    // The mode follows the device type, so the family commands become reachable once such a unit
    // is current.
    sh_set_mode(family ? 2 : 1);
}

// Warns for each row whose name does not sort strictly after the previous one, ignoring case, so a
// duplicate name is reported too.
void sh_check_command_order(void) {
    for (int i = 1; i < diag_common_cmd_cnt; i++)
        if (sal_strcasecmp(diag_common_cmds[i].c_cmd, diag_common_cmds[i - 1].c_cmd) <= 0)
            sal_printf("WARNING: dxp common command %s not alphabetized\n",
                       diag_common_cmds[i].c_cmd);
    for (int i = 1; i < diag_family_cmd_cnt; i++)
        if (sal_strcasecmp(diag_family_cmds[i].c_cmd, diag_family_cmds[i - 1].c_cmd) <= 0)
            sal_printf("WARNING: dxp tarn command %s not alphabetized\n",
                       diag_family_cmds[i].c_cmd);
    // Mode 1 does not install the family table; that happens through sh_set_unit when a family
    // unit becomes current.
    sh_set_mode(1);
}

// On any thread but the console, the failing thread exits with -1. On the console, the user can
// press Enter and carry on.
void diag_assert_handler(const char *expr, const char *file, int line) {
    sal_printf("ERROR: Assertion failed: (%s) at %s:%d\n", expr, file, line);
    if (sal_thread_self() != console_thread.load()) sal_thread_exit(-1);
    char answer[81];
    diag_readline("Press Enter if you wish to continue anyway ", answer, sizeof answer, nullptr);
    sal_printf("WARNING: Correct behavior no longer guaranteed\n");
}

void diag_init(void) {
    // The assert handler is installed first so failures during the rest of the setup are reported
    // through it. The fixed seed 1 makes the random sequence the same on every start.
    sal_assert_set(diag_assert_handler);
    sal_printf("Diagnostic monitor: \"help\" lists the commands\n");
    sh_check_command_order();
    symtab_init();
    sal_srand(1);
    diag_boot_vars();
}

// Takes the command word from a, resolves and runs it, prints any usage, not-implemented or
// excess-argument message, and returns the command's result.
int sh_dispatch(int unit, args_t *a) {
    char *word = ARG_GET(a);
    // An empty command is a success.
    if (word == nullptr) return CMD_OK;

    // A unit prefix: "0:cmd", "0,2-3:cmd", "*:cmd".
    const char *colon = std::strchr(word, ':');
    // A prefix needs a colon with at least one character before it, all of them digits, commas,
    // '-' or '*'. Example: "*:ps" is a prefix, while "a:b" and ":x" are not.
    if (colon != nullptr &&
        std::strspn(word, "0123456789,-*") == static_cast<size_t>(colon - word) && colon != word)
        return dispatch_per_unit(a, word, colon);

    // A lone number as the whole command succeeds when nonzero and fails when zero, so "1" and "0"
    // act as true and false.
    if (auto v = ARG_CNT(a) == 0 ? parse_int(word) : std::nullopt)
        return *v != 0 ? CMD_OK : CMD_FAIL;

    const cmd_t *c = lookup_command(word);
    if (c == nullptr) {
        // With the RCLoad setting on, an unknown word is handed to rcload; only a CMD_NFND from it
        // falls through to the message.
        if (diag_settings.rc_load) {
            int rv = rcload(unit, a, word, 1);
            if (rv != CMD_NFND) return rv;
        }
        sal_printf("Unknown command: %s\n", word);
        return CMD_NFND;
    }
    int rv;
    const char *next = ARG_CUR(a);
    // "cmd help" or "cmd ?" with nothing after it shows the usage without running the command.
    if (ARG_CNT(a) == 1 && (parse_name_match("HELP", next, '\0') || std::strcmp(next, "?") == 0)) {
        rv = CMD_USAGE;
    } else {
        a->a_cmd = c->c_cmd;
        // A refusal an earlier command left unnamed is no part of this one.
        int held_unit = 0, held_port = 0;
        port_reserve_take_refusal(&held_unit, &held_port);
        // The refusal count is sampled before the call so a refusal printed during the call can be
        // detected afterwards.
        const unsigned refusals = diag_refusals();
        // A command whose usage is "none" takes no word: one after it is
        // refused here, before the command can act and forget to.
        const bool takes_none = std::strcmp(c->c_usage, "none\n") == 0 && c->c_f != sh_help_short;
        if (takes_none && !ARG_DONE(a))
            rv = CMD_FAIL;
        else
            rv = c->c_f(unit, a);
        // A word refused by name has said what was wrong: the usage would
        // bury that line.
        if (rv == CMD_USAGE && diag_refusals() != refusals) rv = CMD_FAIL;
    }
    // CMD_NOTIMPL is turned into CMD_FAIL for callers; CMD_OK with words left over only prints a
    // warning.
    if (rv == CMD_USAGE) {
        print_usage(c);
    } else if (rv == CMD_NOTIMPL) {
        sal_printf("%s: Command not implemented\n", c->c_cmd);
        rv = CMD_FAIL;
    } else if (rv == CMD_OK && ARG_CNT(a) > 0) {
        sal_printf("%s: WARNING: excess arguments ignored beginning with '%s'\n", c->c_cmd,
                   ARG_CUR(a));
    }
    return rv;
}

// Runs the commands of one line in order, reusing a single args_t. Each result is stored in the
// "?" variable. CMD_USAGE, CMD_INTR or CMD_EXIT stop the rest of the line, while CMD_FAIL does
// not.
int sh_process_command(int unit, const char *line) {
    // With that debug flag set, each line is echoed with a prompt-like prefix before it runs.
    if (sal_debug_flags_add(0) & 0x4000) {
        if (unit < 0)
            sal_printf("DXP> %s\n", line ? line : "");
        else
            sal_printf("DXP.%d> %s\n", unit, line ? line : "");
    }
    args_t *a = args_alloc();
    if (a == nullptr) {
        sal_printf("sh_process_command: Out of memory\n");
        return CMD_FAIL;
    }
    int rv = CMD_OK;
    const char *p = line;
    while (p != nullptr) {
        // A stop request is checked before each command, so a break ends the line between commands
        // with CMD_INTR.
        if (sh_stop_requested()) {
            rv = CMD_INTR;
            break;
        }
        p += std::strspn(p, " \f\n\r\t\v");
        const char *rest = nullptr;
        // sh_tokenize fills a with one command and sets rest to what follows it; a null rest ends
        // the loop after this command.
        if (sh_tokenize(p, &rest, a) < 0) {
            rv = CMD_FAIL;
            break;
        }
        rv = sh_dispatch(unit, a);
        var_set_integer("?", rv, 1, 0);
        if (rv == CMD_USAGE || rv == CMD_INTR || rv == CMD_EXIT) break;
        p = rest;
    }
    sal_free(a);
    return rv;
}

sal_thread_t diag_console_thread(void) {
    return console_thread.load();
}

// Runs the interactive loop until EXIT, a "~" line or end of input, and returns the last result.
// Its variables live in a scope of its own that is popped on return.
int diag_shell(int unit, const char *prefix, int eof_exit) {
    if (prefix == nullptr) prefix = "";
    sal_thread_t expected = nullptr;
    // Only the first shell claims the console thread; a nested shell leaves it unchanged.
    console_thread.compare_exchange_strong(expected, sal_thread_self());

    diag_scope_t *scope = var_push_scope();
    var_set_integer("?", 0, 1, 0);
    // Scopes pushed by proxy commands; they are popped in reverse order when the loop ends.
    diag_scope_t *pushed[3] = {};
    int npushed = 0;
    int batch = 0;
    // One byte more than a line may hold: a line that fills it is too long.
    constexpr int kLineRead = ARGS_BUFFER + 1;
    auto *line = static_cast<char *>(sal_alloc(kLineRead, "diag_shell"));
    auto *history = static_cast<char *>(sal_alloc(ARGS_BUFFER, "diag_shell"));
    SAL_ASSERT(line != nullptr && history != nullptr);
    // last_word always points into history. Starting it at history makes "!$" insert nothing until
    // a line has been stored.
    const char *last_word = history;
    int rv = CMD_OK;
    int eofs = 0;
    // The end of input at the prompt: true when the shell leaves. A Ctrl-D
    // typed at a terminal is one key, not the end of the console: the
    // monitor stays for the next command; a closed pipe keeps reporting the
    // end, and the monitor leaves after a few.
    auto input_end = [&] {
        // Example: with eof_exit 0 and closed input, the first two failed reads print the hint and
        // the third leaves. A successful read resets the count.
        if (sal_console_input_closed() && (eof_exit || ++eofs >= 3)) {
            sal_printf("EOF\n");
            input_ended = 1;
            rv = CMD_OK;
            return true;
        }
        sal_printf("Type \"EXIT\" to exit shell\n");
        return false;
    };

    // Each pass settles the unit, acts on any proxy command, prompts and reads, joins continuation
    // lines, checks the length, substitutes history and then runs the line.
    for (;;) {
        choose_unit(&unit);
        if (override_unit) unit = cur_unit.load();

        char proxy[32];
        // A proxy command is acted on once and then removed, so it takes effect from the next
        // prompt onward.
        if (var_get_copy("proxy_cmd_", proxy, sizeof proxy)) {
            if (std::strcmp(proxy, "enter_batchmode") == 0) {
                batch = 1;
            } else if (std::strcmp(proxy, "exit_batchmode") == 0) {
                batch = 0;
            } else if (std::strcmp(proxy, "push_scope") == 0) {
                // A fourth nested push is refused: the third stays current.
                if (npushed < 3) pushed[npushed++] = var_push_scope();
            } else if (std::strcmp(proxy, "pop_scope") == 0) {
                if (npushed > 0) var_pop_scope(pushed[--npushed]);
            }
            var_unset("proxy_cmd_", 0, 1, 0);
        }

        char prompt[256];
        build_prompt(prompt, sizeof prompt, prefix, unit, batch);
        if (diag_readline(prompt, line, kLineRead, nullptr) == nullptr) {
            if (input_end()) break;
            continue;
        }
        eofs = 0;
        // A break typed before this line was read belonged to what ran then.
        sh_break_clear();
        // A line starting with "~" ends the shell, whatever follows it.
        if (line[0] == '~') {
            sal_printf("EOF\n");
            rv = CMD_OK;
            break;
        }
        size_t len;
        // The break count is read before continuation so that a break at the "? " prompt can be
        // detected.
        uint32_t breaks = sal_console_prompt_breaks();
        bool dropped_at_end = false;
        sal_console_line_prompt_set(prompt);
        // A trailing backslash becomes a space, and the next line is read onto the end into the
        // room left in line. Joining stops once the line has reached ARGS_BUFFER characters.
        while ((len = std::strlen(line)) > 0 && len < ARGS_BUFFER && line[len - 1] == '\\') {
            line[len - 1] = ' ';
            const bool read = diag_readline("? ", line + len, kLineRead - static_cast<int>(len),
                                            nullptr) != nullptr;
            // A break at "? " dropped the whole line: what came after it
            // starts anew, and an end of input after it is one at the prompt.
            if (const uint32_t now = sal_console_prompt_breaks(); now != breaks) {
                breaks = now;
                if (!read) {
                    dropped_at_end = true;
                    break;
                }
                // The dropped part is removed by moving the new text to the start, so only what
                // was typed after the break runs.
                std::memmove(line, line + len, std::strlen(line + len) + 1);
            } else if (!read) {
                // A failed read without a break ends joining with the text gathered so far.
                line[len] = '\0';
                break;
            }
        }
        // The continuation prompt is cleared so later reads are not tied to this line.
        sal_console_line_prompt_set(nullptr);
        if (dropped_at_end) {
            if (input_end()) break;
            continue;
        }
        // The reader drops what does not fit: a cut line could run
        // something other than what was typed.
        if (std::strlen(line) >= ARGS_BUFFER) {
            // A refused line still sets "?" to CMD_FAIL so scripts can see the failure.
            sal_printf("Error: line longer than %d characters: not run\n", ARGS_BUFFER - 1);
            rv = CMD_FAIL;
            var_set_integer("?", rv, 1, 0);
            continue;
        }
        // Substitution is skipped in batch mode and before any line has been stored. The
        // substituted line is echoed so the user sees what will run.
        if (!batch && history[0] != '\0' &&
            history_substitute(line, ARGS_BUFFER, history, last_word))
            sal_printf("%s\n", line);
        // Blank lines are not stored, so "!!" keeps referring to the last line with content.
        if (!only_blanks(line)) {
            std::snprintf(history, ARGS_BUFFER, "%s", line);
            const char *end = history + std::strlen(history);
            // Trailing blanks are skipped, then the walk back stops just after the previous blank.
            // last_word therefore starts at the final word and runs to the end of history,
            // trailing blanks included.
            while (end > history && (end[-1] == ' ' || end[-1] == '\t'))
                end--;
            while (end > history && end[-1] != ' ' && end[-1] != '\t')
                end--;
            last_word = end;
        }
        // "N:" and "N::" lines are recognised only once a mode is set; everything else goes to
        // sh_process_command.
        if (!(mode.load() >= 1 && unit_line(line, &rv))) rv = sh_process_command(unit, line);
        // An "N::" typed on this line takes effect from the next prompt.
        if (override_unit) unit = cur_unit.load();
        var_set_integer("?", rv, 1, 0);
        if (rv == CMD_EXIT) break;
    }
    // Scopes are popped in the reverse order of pushing, then the shell's own scope.
    while (npushed > 0)
        var_pop_scope(pushed[--npushed]);
    var_pop_scope(scope);
    sal_free(line);
    sal_free(history);
    return rv;
}

// ---------------------------------------------------------------- commands

int sh_not_implemented(int, args_t *) {
    // Returned by rows whose handler is absent; sh_dispatch turns it into a message and CMD_FAIL.
    return CMD_NOTIMPL;
}

// With no words it prints the summary, with "print-manual" the full manual, and otherwise the
// usage of each named command.
int sh_help(int, args_t *a) {
    const cmd_t *ftab = family_table.load();
    int fcnt = family_count.load();
    if (ARG_CNT(a) == 0) {
        sal_printf("Help: Type help \"command\" for detailed command usage\n");
        sal_printf("Help: Upper case letters signify minimal match\n");
        sal_printf("\nCommands common to all modes:\n");
        list_table(diag_common_cmds, diag_common_cmd_cnt);
        sal_printf("\nCommands for current mode:\n");
        list_table(ftab, fcnt);
        sal_printf(
            "\nNumber Formats:\n"
            "\t[-]0x[0-9|A-F|a-f]+ -hex if number begins with \"0x\"\n"
            "\t[-][0-9]+           -decimal integer\n"
            "\t[-]0[0-7]+          -octal if number begins with \"0\"\n"
            "\t[-]0b[0-1]+         -binary if number begins with \"0b\"\n\n");
        return CMD_OK;
    }
    // "print-manual" selects the manual only as the single word. ARG_GET consumes it so no
    // excess-argument warning follows.
    if (ARG_CNT(a) == 1 && sal_strcasecmp(ARG_CUR(a), "print-manual") == 0) {
        ARG_GET(a);
        sal_printf("\nCommands common to all modes:\n");
        manual_table(diag_common_cmds, diag_common_cmd_cnt);
        sal_printf("\nCommands for current mode:\n");
        manual_table(ftab, fcnt);
        return CMD_OK;
    }
    int rv = CMD_OK;
    const char *w;
    // Each word is looked up in the family table first and then the common one, the reverse of
    // lookup_command. An unknown word marks the result failed, but later words are still shown.
    while ((w = ARG_GET(a)) != nullptr) {
        const cmd_t *table = ftab;
        int count = fcnt;
        const cmd_t *c = lookup(w, table, count);
        if (c == nullptr) {
            table = diag_common_cmds;
            count = diag_common_cmd_cnt;
            c = lookup(w, table, count);
        }
        if (c == nullptr) {
            sal_printf("Usage: Command not found: %s\n", w);
            rv = CMD_FAIL;
            continue;
        }
        if (c->c_help[0] == '@') {
            const cmd_t *target = lookup(c->c_help + 1, table, count);
            if (target == nullptr) {
                sal_printf("%s: Error: Aliased command not found\n", ARG_CMD(a));
                continue;
            }
            sal_printf("Usage (%s): is an alias for \"%s\"\n", w, target->c_cmd);
            c = target;
        }
        if (c->c_usage != nullptr)
            sal_printf("Usage (%s): %s", c->c_cmd, c->c_usage);
        else
            sal_printf("Usage: Not available for command: %s\n", c->c_cmd);
    }
    return rv;
}

int sh_help_short(int unit, args_t *a) {
    // With words it behaves exactly as "help".
    if (ARG_CNT(a) > 0) return sh_help(unit, a);
    sal_printf("help: \"??\" or \"help\" for summary\n");
    sal_printf("Commands common to all modes:\n");
    print_names(diag_common_cmds, diag_common_cmd_cnt);
    sal_printf("Commands for current mode:\n");
    print_names(family_table.load(), family_count.load());
    return CMD_OK;
}

// With no words it returns CMD_EXIT to leave the current shell. "clean" instead calls
// sal_clean_exit and returns its result.
int sh_exit(int, args_t *a) {
    if (ARG_CNT(a) == 0) return CMD_EXIT;
    const char *w = ARG_GET(a);
    if (sal_strcasecmp(w, "clean") != 0) {
        // Any other word is refused by name, which sh_dispatch counts, and the command fails.
        diag_refuse(ARG_CMD(a), nullptr, w, "not clean");
        return CMD_FAIL;
    }
    // Words after "clean" make the command fail before anything exits.
    if (!ARG_DONE(a)) return CMD_FAIL;
    return sal_clean_exit();
}

int sh_shell(int, args_t *a) {
    // Any word after "shell" fails the command without starting the system shell.
    if (!ARG_DONE(a)) return CMD_FAIL;
    sal_shell();
    return CMD_OK;
}

// Binds each named option to its field in diag_settings; MoreLines and ReportTime accept 0 to
// INT32_MAX.
int sh_set(int unit, args_t *a) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    diag_settings_t &s = diag_settings;
    parse_table_add(&pt, "IFError", PQ_BOOL | PQ_DFL, nullptr, &s.if_error, nullptr);
    parse_table_add(&pt, "RCLoad", PQ_BOOL | PQ_DFL, nullptr, &s.rc_load, nullptr);
    parse_table_add(&pt, "RCError", PQ_BOOL | PQ_DFL, nullptr, &s.rc_error, nullptr);
    parse_table_add(&pt, "RCTest", PQ_BOOL | PQ_DFL, nullptr, &s.rc_test, nullptr);
    parse_table_add(&pt, "LoopError", PQ_BOOL | PQ_DFL, nullptr, &s.loop_error, nullptr);
    parse_table_add_range(&pt, "MoreLines", PQ_INT | PQ_DFL, nullptr, &s.more_lines, 0, INT32_MAX);
    parse_table_add(&pt, "ReportStatus", PQ_BOOL | PQ_DFL, nullptr, &s.report_status, nullptr);
    parse_table_add_range(&pt, "ReportTime", PQ_INT | PQ_DFL, nullptr, &s.report_time, 0,
                          INT32_MAX);
    int rv;
    // When parse_options returns nonzero, the table is released and CMD_OK is returned; otherwise
    // rv holds the result parse_options stored.
    if (parse_options(a, &pt, &rv)) {
        parse_table_done(&pt);
        rv = CMD_OK;
    }
    return rv;
}
