// Scripting and control flow: loops, conditions, expressions, pacing, timing
// and the rc-script runner with its in-memory cache.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag_expr.h"
#include "diag_parse.h"
#include "diag_shell.h"
#include "sal.h"
#include "sal_fs.h"
#include "shell_cmds.h"

namespace {

// rcload refuses a script once this many would be nested, so the deepest level that runs is 31.
constexpr int RC_DEPTH_MAX = 32;
// The longest joined text Expr accepts, in characters.
constexpr int EXPR_TEXT_MAX = 127;
// Room for one formatted For value, NUL included.
constexpr size_t LOOP_VALUE_SIZE = 72;

// Counts rcload calls now running; rcload raises it on entry and lowers it on every exit path.
std::atomic<int> rc_depth{0};

// ---------------------------------------------------------------- rc cache

struct RcEntry {
    // The key rcload and rccache match exactly, case included.
    char *name;
    // The whole file as read, NUL-terminated.
    char *text;
    // The next older entry, since new entries are pushed at the head.
    RcEntry *next;
};
// Head of the cache list; every read or change of it here happens under CacheGuard.
RcEntry *rc_cache = nullptr;

// The mutex is made on the first call; C++ runs that static initialization only once.
sal_mutex_t cache_lock() {
    static sal_mutex_t m = sal_mutex_create("rccache");
    return m;
}

// Holds the cache mutex for one scope; copying is deleted so that the mutex cannot be given twice.
struct CacheGuard {
    CacheGuard() { sal_mutex_take(cache_lock(), sal_mutex_FOREVER); }
    ~CacheGuard() { sal_mutex_give(cache_lock()); }
    CacheGuard(const CacheGuard &) = delete;
    CacheGuard &operator=(const CacheGuard &) = delete;
};

// The caller must hold CacheGuard; returns the first entry whose name matches exactly, or null.
RcEntry *cache_find_locked(const char *name) {
    for (RcEntry *e = rc_cache; e != nullptr; e = e->next)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// Frees the entry and both strings it owns; the entry must already be unlinked.
void cache_free(RcEntry *e) {
    sal_free(e->name);
    sal_free(e->text);
    sal_free(e);
}

// Opens a script: as named when it holds '/' or ':', else along "path".
FILE *open_script(const char *name) {
    if (std::strpbrk(name, "/:") != nullptr) return sal_fopen(name, "r");
    char path[ARGS_BUFFER];
    // "path" holds space-separated directories and defaults to "."; with path "a b" and name
    // x.soc, a/x.soc is tried and then b/x.soc, and the first that opens is returned.
    if (!var_get_copy("path", path, sizeof path)) std::snprintf(path, sizeof path, ".");
    char *save = nullptr;
    for (char *dir = strtok_r(path, " ", &save); dir != nullptr;
         dir = strtok_r(nullptr, " ", &save)) {
        std::string full = std::string(dir) + "/" + name;
        FILE *f = sal_fopen(full.c_str(), "r");
        if (f != nullptr) return f;
    }
    return nullptr;
}

// Lines of a script, from a file or from a cached text.
class ScriptSource {
  public:
    // One of f and text is given; the source owns it and closes or frees it when destroyed.
    ScriptSource(FILE *f, char *text) : file_(f), text_(text), pos_(text) {}
    ~ScriptSource() {
        if (file_ != nullptr) sal_fclose(file_);
        sal_free(text_);
    }
    ScriptSource(const ScriptSource &) = delete;
    ScriptSource &operator=(const ScriptSource &) = delete;
    // One line; a line that does not fit is read to its end and refused
    // whole (too_long set), as the console's reader drops what does not fit,
    // so that its tail never runs as a command of its own.
    bool read(char *buf, int size, bool *too_long) {
        *too_long = false;
        if (file_ != nullptr) {
            if (std::fgets(buf, size, file_) == nullptr) return false;
            // A buffer with no newline is either an over-long line or a last line with no newline;
            // the drain marks too_long only if characters remain before the next newline or the
            // end of the file.
            if (std::strchr(buf, '\n') != nullptr) return true;
            int c;
            while ((c = std::fgetc(file_)) != EOF && c != '\n')
                *too_long = true;
            return true;
        }
        // Text mode: pos_ walks text, and the end of the text is the end of the script.
        if (pos_ == nullptr || *pos_ == '\0') return false;
        const char *nl = std::strchr(pos_, '\n');
        size_t text = nl != nullptr ? static_cast<size_t>(nl - pos_) : std::strlen(pos_);
        size_t room = static_cast<size_t>(size - 1);
        *too_long = text > room;
        // The newline is copied only when it fits: size 8 and "abcdef\n" copy all 7 bytes, while
        // "abcdefgh" copies 7 and sets too_long.
        size_t copied = std::min(text + (nl != nullptr ? 1 : 0), room);
        std::memcpy(buf, pos_, copied);
        buf[copied] = '\0';
        // pos_ skips the whole line even when only part of it was copied, so its tail is dropped.
        pos_ += text + (nl != nullptr ? 1 : 0);
        return true;
    }

  private:
    FILE *file_;
    char *text_;
    // The next unread byte of text_; unused when reading a file.
    const char *pos_;
};

// Cuts the carriage return, the comment and the newline; true when the rest
// ends in a backslash (which is removed).
bool clean_line(char *line) {
    // Only the first carriage return is removed, and a '#' anywhere starts a comment, so a script
    // command cannot hold a '#'.
    char *cr = std::strchr(line, '\r');
    if (cr != nullptr) std::memmove(cr, cr + 1, std::strlen(cr + 1) + 1);
    line[std::strcspn(line, "#\n")] = '\0';
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\\') {
        line[len - 1] = '\0';
        return true;
    }
    return false;
}

// Runs each logical line through the shell and sets "?" after each one. The result follows the
// last line run: CMD_FAIL when a failure stopped the script under rc_error, CMD_OK on an exit
// command, and CMD_INTR passed up on interrupt.
int run_script(int unit, const char *file, ScriptSource &src) {
    char line[ARGS_BUFFER];
    int lineno = 0;
    int rv = CMD_OK;
    bool first = true;
    for (;;) {
        bool too_long = false;
        if (!src.read(line, sizeof line, &too_long)) {
            // A source that yields no line at all is an error, reported before anything runs.
            if (first) {
                sal_printf("Error: file %s: empty script\n", file);
                return CMD_FAIL;
            }
            break;
        }
        first = false;
        lineno++;
        // A trailing backslash pulls the next line into the rest of the buffer. lineno counts each
        // physical line, so errors name the last of the joined lines. clean_line runs again on the
        // joined text, so the added part loses its comment and newline too.
        while (!too_long && clean_line(line)) {
            size_t len = std::strlen(line);
            // The end of the script during a continuation leaves the text joined so far to run as
            // it is.
            if (!src.read(line + len, static_cast<int>(sizeof line - len), &too_long)) break;
            lineno++;
        }
        if (too_long) {
            sal_printf("Error: file %s: line %d longer than %d characters: script %s\n", file,
                       lineno, ARGS_BUFFER - 1,
                       diag_settings.rc_error ? "terminated" : "continuing");
            rv = CMD_FAIL;
            if (diag_settings.rc_error) break;
            // "?" carries a line's result to the next line: 0 after success, CMD_FAIL after
            // failure.
            var_set_integer("?", CMD_FAIL, 1, 0);
            continue;
        }
        int r = sh_process_command(unit, line);
        if (r == CMD_OK) {
            var_set_integer("?", 0, 1, 0);
            rv = CMD_OK;
            continue;
        }
        // An exit command ends only this script, and ends it successfully.
        if (r == CMD_EXIT) return CMD_OK;
        if (r == CMD_INTR) return r;
        sal_printf("Error: file %s: line %d (error code %d): script %s\n", file, lineno, r,
                   diag_settings.rc_error ? "terminated" : "continuing");
        rv = CMD_FAIL;
        if (diag_settings.rc_error) break;
        var_set_integer("?", CMD_FAIL, 1, 0);
    }
    return rv;
}

// Runs the words from the next one as command lines while LoopError allows;
// the last result, starting from last.
int run_commands(int unit, args_t *a, int first, int last) {
    // Each word is a whole command line. The check runs before every word, so with loop_error set
    // a failing last runs nothing at all.
    int rv = last;
    for (int i = first; i < a->a_argc; i++) {
        if (rv == CMD_INTR || (rv != CMD_OK && diag_settings.loop_error)) return rv;
        rv = sh_process_command(unit, a->a_argv[i]);
    }
    return rv;
}

// A loop format: literal text, "%%" and exactly one integer conversion with
// flags, width and precision.
bool loop_format_ok(const char *fmt) {
    // e.g. "port%02d" and "%+5.3x" pass. "%d-%d" has two conversions and fails, "%s" and "%ld" are
    // refused, and so is a format holding only "%%".
    int conversions = 0;
    for (const char *p = fmt; *p != '\0'; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        p += std::strspn(p, "-+ #0");
        p += std::strspn(p, "0123456789");
        if (*p == '.') {
            p++;
            p += std::strspn(p, "0123456789");
        }
        if (*p == '\0' || std::strchr("diouxX", *p) == nullptr) return false;
        conversions++;
    }
    return conversions == 1;
}

// Runs word as a command and is true on CMD_OK. Each leading '!' flips the result, so "!!cmd"
// equals "cmd", and a word made only of '!'s is false without running anything.
bool condition(int unit, const char *word) {
    bool negate = false;
    while (*word == '!') {
        negate = !negate;
        word++;
    }
    if (*word == '\0') return false;
    bool ok = sh_process_command(unit, word) == CMD_OK;
    return negate ? !ok : ok;
}

}  // namespace

// Returns a fresh copy that the caller must free, or null when the name is not cached; the copy
// outlives the lock and a later delete of the entry.
char *rccache_copy(const char *name) {
    CacheGuard g;
    RcEntry *e = cache_find_locked(name);
    return e != nullptr ? sal_strdup(e->text) : nullptr;
}

// Runs a script in a new variable scope with "?" set to 0 and the remaining words of a as
// variables 1, 2 and so on. Returns CMD_NFND when neither the cache nor the path has the file.
int rcload(int unit, args_t *a, const char *file, int quiet_ext) {
    diag_scope_t *scope = var_push_scope();
    var_set_integer("?", 0, 1, 0);
    int rv;
    // fetch_add returns the count before this call, so with 31 already running the 32nd is
    // refused; the count is lowered again on every path.
    if (rc_depth.fetch_add(1) + 1 >= RC_DEPTH_MAX) {
        sal_printf("rcload: recursion too deep\n");
        rv = CMD_FAIL;
    } else {
        for (int n = 1; a != nullptr && ARG_CNT(a) > 0; n++) {
            char name[16];
            std::snprintf(name, sizeof name, "%d", n);
            var_set(name, ARG_GET(a), 1, 0);
        }
        std::string name = file;
        size_t len = name.size();
        // With quiet_ext, ".soc" is added unless the name already ends in it, e.g. "init" becomes
        // "init.soc".
        if (quiet_ext && (len < 4 || name.compare(len - 4, 4, ".soc") != 0)) name += ".soc";
        // Only bare names are looked up in the cache; a name with '/' or ':' is always opened from
        // the file system.
        char *cached = std::strpbrk(name.c_str(), "/:") ? nullptr : rccache_copy(name.c_str());
        FILE *f = cached != nullptr ? nullptr : open_script(name.c_str());
        if (cached == nullptr && f == nullptr) {
            rv = CMD_NFND;
        } else {
            // The source takes the cached copy or the file and releases it when it leaves scope.
            ScriptSource src(f, cached);
            rv = run_script(unit, name.c_str(), src);
        }
    }
    rc_depth.fetch_sub(1);
    var_pop_scope(scope);
    return rv;
}

// Differs from rcload only in turning CMD_NFND into a refused, failed command.
int sh_rcload(int unit, args_t *a) {
    const char *file = ARG_GET(a);
    if (file == nullptr) {
        diag_refuse(ARG_CMD(a), "file", nullptr, "missing");
        return CMD_FAIL;
    }
    int rv = rcload(unit, a, file, 0);
    if (rv == CMD_NFND) {
        diag_refuse(ARG_CMD(a), "file", file, "not found");
        rv = CMD_FAIL;
    }
    return rv;
}

// With no subcommand or "show", lists every cached name and its size, or prints one entry's text.
// add, addq and update read a file through open_script; delete and clear drop entries.
int sh_rccache(int, args_t *a) {
    const char *cmd = ARG_CMD(a);
    const char *sub = ARG_GET(a);
    if (sub == nullptr || sal_strcasecmp(sub, "show") == 0) {
        const char *name = sub != nullptr ? ARG_GET(a) : nullptr;
        if (!ARG_DONE(a)) return CMD_FAIL;
        CacheGuard g;
        if (name == nullptr) {
            for (RcEntry *e = rc_cache; e != nullptr; e = e->next)
                sal_printf("cached %s (%d bytes)\n", e->name,
                           static_cast<int>(std::strlen(e->text)));
            return CMD_OK;
        }
        RcEntry *e = cache_find_locked(name);
        if (e == nullptr) {
            diag_refuse(cmd, "file", name, "not cached");
            return CMD_FAIL;
        }
        sal_printf("%s: cached %s (%d bytes)\n%s\n", cmd, e->name,
                   static_cast<int>(std::strlen(e->text)), e->text);
        return CMD_OK;
    }
    bool add = sal_strcasecmp(sub, "add") == 0, addq = sal_strcasecmp(sub, "addq") == 0;
    bool update = sal_strcasecmp(sub, "update") == 0 || sal_strcasecmp(sub, "upd") == 0;
    if (add || addq || update) {
        const char *name = ARG_GET(a);
        if (name == nullptr) {
            diag_refuse(cmd, "file", nullptr, "missing");
            return CMD_FAIL;
        }
        if (!ARG_DONE(a)) return CMD_FAIL;
        {
            CacheGuard g;
            // add refuses a name already cached, addq succeeds without reading the file again, and
            // update goes on to replace the entry.
            if (cache_find_locked(name) != nullptr && !update) {
                if (addq) return CMD_OK;
                diag_refuse(cmd, "file", name, "already cached (update replaces it)");
                return CMD_FAIL;
            }
        }
        // The file is read with the lock released, so the cache is searched again below before
        // anything is linked.
        FILE *f = open_script(name);
        if (f == nullptr) {
            diag_refuse(cmd, "file", name, "not found");
            return CMD_FAIL;
        }
        std::string text;
        char piece[1024];
        size_t n;
        while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
            text.append(piece, n);
        sal_fclose(f);
        if (text.empty()) {
            diag_refuse(cmd, "file", name, "empty");
            return CMD_FAIL;
        }
        // All three allocations are made before the lock is taken; if any fails, all three are
        // released and the cache is left as it was.
        auto *copy = static_cast<char *>(sal_alloc(text.size() + 1, "rccache-read"));
        char *name_copy = sal_strdup(name);
        auto *e = static_cast<RcEntry *>(sal_alloc(sizeof(RcEntry), "rccache"));
        if (copy == nullptr || name_copy == nullptr || e == nullptr) {
            sal_free(copy);
            sal_free(name_copy);
            sal_free(e);
            sal_printf("%s: ERROR: out of memory\n", cmd);
            return CMD_FAIL;
        }
        std::memcpy(copy, text.c_str(), text.size() + 1);
        CacheGuard g;
        // An entry that appeared meanwhile, or the one update replaces, keeps its name and takes
        // the new text, and the unused name copy and entry are freed.
        RcEntry *old = cache_find_locked(name);
        if (old != nullptr) {
            sal_free(old->text);
            old->text = copy;
            sal_free(name_copy);
            sal_free(e);
            return CMD_OK;
        }
        *e = {name_copy, copy, rc_cache};
        // New entries go to the head, so show lists the newest first.
        rc_cache = e;
        return CMD_OK;
    }
    if (sal_strcasecmp(sub, "delete") == 0 || sal_strcasecmp(sub, "del") == 0) {
        const char *name = ARG_GET(a);
        if (name == nullptr) {
            diag_refuse(cmd, "file", nullptr, "missing");
            return CMD_FAIL;
        }
        if (!ARG_DONE(a)) return CMD_FAIL;
        CacheGuard g;
        // p points at the link to the current entry, so unlinking the head and unlinking a later
        // entry take the same step.
        for (RcEntry **p = &rc_cache; *p != nullptr; p = &(*p)->next) {
            if (std::strcmp((*p)->name, name) != 0) continue;
            RcEntry *e = *p;
            *p = e->next;
            cache_free(e);
            return CMD_OK;
        }
        diag_refuse(cmd, "file", name, "not cached");
        return CMD_FAIL;
    }
    if (sal_strcasecmp(sub, "clear") == 0) {
        if (!ARG_DONE(a)) return CMD_FAIL;
        CacheGuard g;
        while (rc_cache != nullptr) {
            RcEntry *e = rc_cache;
            rc_cache = e->next;
            cache_free(e);
        }
        return CMD_OK;
    }
    diag_refuse(cmd, nullptr, sub, "not one of show, add, addq, update, delete, clear");
    return CMD_FAIL;
}

// ---------------------------------------------------------------- control flow

// The command words a loop runs: false after refusing a line without them.
bool loop_commands_given(const args_t *a, const char *before) {
    // True when any word remains to run; the refusal names before, or "command" when before is
    // null.
    if (ARG_CNT(a) > 0) return true;
    diag_refuse(ARG_CMD(a), before != nullptr ? before : "command", nullptr, "missing");
    return false;
}

// Loop: runs the remaining words as command lines count times, or without end for "*"; a count of
// 0 runs nothing and returns CMD_OK.
int sh_loop(int unit, args_t *a) {
    const char *count_word = ARG_GET(a);
    if (!loop_commands_given(a, count_word == nullptr ? "loop count" : nullptr)) return CMD_FAIL;
    bool forever = std::strcmp(count_word, "*") == 0;
    int count = 0;
    if (!forever) {
        const auto read = diag_number<int>(ARG_CMD(a), "loop count", count_word, 0, INT32_MAX);
        if (!read) return CMD_FAIL;
        count = *read;
    }
    int first = a->a_arg;
    // Marks every word used; run_commands reads them through a_argv from first on each pass.
    a->a_arg = a->a_argc;
    int rv = CMD_OK;
    for (int pass = 0; forever || pass < count; pass++) {
        // An interrupted (or killed) command ends the loop whatever LoopError says.
        if (rv == CMD_INTR || (rv != CMD_OK && diag_settings.loop_error)) break;
        // Passing rv in lets run_commands stop within a pass by the same rule.
        rv = run_commands(unit, a, first, rv);
    }
    return rv;
}

int sh_for(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    const char *range_word = ARG_GET(a);
    if (!loop_commands_given(a, range_word == nullptr ? "loop" : nullptr)) return CMD_FAIL;
    // e.g. "i=1,10,2,p%02d" gives var i, start 1, stop 10, step 2 and format p%02d, while "i=1,5"
    // keeps step 1 and "%d".
    std::string loop_range = range_word;
    size_t eq = loop_range.find('=');
    std::string var, parts[3], fmt = "%d";
    bool ok = eq != std::string::npos && eq > 0;
    if (ok) {
        var = loop_range.substr(0, eq);
        std::string rest = loop_range.substr(eq + 1);
        for (int i = 0; i < 3; i++) {
            size_t comma = rest.find(',');
            parts[i] = rest.substr(0, comma);
            if (comma == std::string::npos) {
                rest.clear();
                break;
            }
            rest = rest.substr(comma + 1);
            // Everything after the third comma is the format, commas included.
            if (i == 2) fmt = rest;
        }
        ok = !parts[0].empty() && !parts[1].empty() && loop_format_ok(fmt.c_str());
    }
    if (!ok) {
        diag_refuse(cmd, "loop", loop_range.c_str(), "not var=start,stop[,step[,fmt]]");
        return CMD_FAIL;
    }
    // A bound or step that does not fit an integer would wrap into another loop.
    static const char *const kNames[3] = {"start", "stop", "step"};
    // An empty part keeps its default here, so only the step can be left out, and it then stays 1.
    int bound[3] = {0, 0, 1};
    for (int i = 0; i < 3; i++) {
        if (parts[i].empty()) continue;
        const auto read = diag_int(cmd, kNames[i], parts[i].c_str());
        if (!read) return CMD_FAIL;
        bound[i] = *read;
    }
    // A step of 0, or one moving away from the stop, never reaches it: the
    // loop would run nothing, or never end.
    // (Without a step, a stop below the start runs nothing, as a count of 0.)
    if (bound[2] == 0 || (bound[1] > bound[0] && bound[2] < 0) ||
        (bound[1] < bound[0] && bound[2] > 0 && !parts[2].empty())) {
        diag_refuse(cmd, "step", parts[2].c_str(), "does not move toward the stop");
        return CMD_FAIL;
    }
    int value = bound[0];
    int stop = bound[1];
    int step = bound[2];
    int first = a->a_arg;
    a->a_arg = a->a_argc;
    int rv = CMD_OK;
    while ((step > 0 && value <= stop) || (step < 0 && value >= stop)) {
        // An interrupted (or killed) command ends the loop whatever LoopError says.
        if (rv == CMD_INTR || (rv != CMD_OK && diag_settings.loop_error)) break;
        char text[LOOP_VALUE_SIZE];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format was checked to hold one integer conversion.
        std::snprintf(text, sizeof text, fmt.c_str(), value);
#pragma GCC diagnostic pop
        // The variable is set in its formatted text before each pass and unset after the loop,
        // even when the loop stopped early.
        var_set(var.c_str(), text, 1, 0);
        rv = run_commands(unit, a, first, rv);
        // A step past the largest (or smallest) integer ends the loop.
        if (__builtin_add_overflow(value, step, &value)) break;
    }
    var_unset(var.c_str(), 1, 0, 0);
    return rv;
}

// Case: the words after the value are value/command pairs. The first pair whose value equals it
// exactly, or is "*", runs its command and ends the case; with no match nothing runs and CMD_OK is
// returned.
int sh_case(int unit, args_t *a) {
    const char *what = ARG_GET(a);
    if (what == nullptr) {
        diag_refuse(ARG_CMD(a), "value", nullptr, "missing");
        return CMD_FAIL;
    }
    // Every value needs its command: an odd word is refused before any runs.
    if (ARG_CNT(a) % 2 != 0) {
        diag_refuse(ARG_CMD(a), "command for", a->a_argv[a->a_argc - 1], "missing");
        return CMD_FAIL;
    }
    const char *value;
    while ((value = ARG_GET(a)) != nullptr) {
        const char *command = ARG_GET(a);
        if (std::strcmp(value, what) == 0 || std::strcmp(value, "*") == 0) {
            // The remaining pairs are marked used, so no later "*" runs.
            a->a_arg = a->a_argc;
            return sh_process_command(unit, command);
        }
    }
    return CMD_OK;
}

// If: runs the words after a true condition as commands up to "else". "&&" adds a condition that
// must also hold, and "||" right after a false condition tries the next one. After a false chain,
// the words after "else" run instead.
int sh_if(int unit, args_t *a) {
    if (ARG_CNT(a) == 0) {
        diag_refuse(ARG_CMD(a), "condition", nullptr, "missing");
        return CMD_FAIL;
    }
    bool truth = condition(unit, ARG_GET(a));
    int rv = CMD_OK;
    for (;;) {
        if (truth) {
            const char *w;
            while ((w = ARG_GET(a)) != nullptr) {
                if (std::strcmp(w, "&&") == 0) {
                    const char *c = ARG_GET(a);
                    truth = c != nullptr && condition(unit, c);
                    if (!truth) break;
                } else if (std::strcmp(w, "||") == 0) {
                    const char *c = ARG_GET(a);
                    // On a true branch the condition after "||" is still run as a command, but its
                    // result does not change the branch.
                    if (c != nullptr) condition(unit, c);
                } else if (sal_strcasecmp(w, "else") == 0) {
                    a->a_arg = a->a_argc;
                    return rv;
                } else {
                    rv = sh_process_command(unit, w);
                    // With if_error set, the first failing command ends the whole If with its
                    // result.
                    if (rv != CMD_OK && diag_settings.if_error) {
                        a->a_arg = a->a_argc;
                        return rv;
                    }
                }
            }
            // A false "&&" falls through to the false path below, placed just after that
            // condition.
            if (truth) return rv;
        }
        // False: "||" right after the condition tries another one; otherwise
        // skip to "else".
        const char *w = ARG_CUR(a);
        if (w != nullptr && std::strcmp(w, "||") == 0) {
            ARG_GET(a);
            const char *c = ARG_GET(a);
            truth = c != nullptr && condition(unit, c);
            continue;
        }
        while ((w = ARG_GET(a)) != nullptr && sal_strcasecmp(w, "else") != 0) {
        }
        if (w == nullptr) return rv;
        // The words after "else" run as a true branch, and an "else" among them ends it.
        truth = true;
    }
}

// Expr: evaluates the words as one expression and returns its value as the command result.
int sh_expr(int, args_t *a) {
    std::string text;
    const char *w;
    // Words are kept apart, so that "1 2" is refused rather than read as 12.
    while ((w = ARG_GET(a)) != nullptr) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    uint32_t value = 0;
    if (text.size() > static_cast<size_t>(EXPR_TEXT_MAX)) {
        char why[64];
        std::snprintf(why, sizeof why, "longer than %d characters", EXPR_TEXT_MAX);
        diag_refuse(ARG_CMD(a), "expression", text.c_str(), why);
        return CMD_FAIL;
    }
    expr_fault fault;
    if (expr_eval(text.c_str(), &value, &fault) != 0) {
        // The operand or operator at fault, else the whole expression.
        const std::string word = fault.len > 0 ? text.substr(fault.at, fault.len) : text;
        diag_refuse(ARG_CMD(a), fault.len > 0 ? fault.field : "expression", word.c_str(),
                    fault.why);
        return CMD_FAIL;
    }
    // The value is the command result, but one that reads as a control code
    // (usage, not found, exit, interrupted, not implemented) would end the
    // line or the shell: a sum must never leave the monitor and reboot.
    const int result = static_cast<int>(value);
    // value is unsigned, so one above 0x7fffffff comes out negative in result and is checked like
    // any other.
    if (result <= CMD_USAGE && result >= CMD_NOTIMPL) {
        diag_refuse_value(ARG_CMD(a), "value", result, "a command result code, not returned");
        return CMD_FAIL;
    }
    return result;
}

// Echo: joins the words with single spaces; a first word "-n" drops the trailing newline.
int sh_echo(int, args_t *a) {
    bool newline = true;
    if (ARG_CUR(a) != nullptr && std::strcmp(ARG_CUR(a), "-n") == 0) {
        ARG_GET(a);
        newline = false;
    }
    std::string out;
    const char *w;
    for (bool first = true; (w = ARG_GET(a)) != nullptr; first = false) {
        if (!first) out += ' ';
        out += w;
    }
    sal_printf("%s%s", out.c_str(), newline ? "\n" : "");
    return CMD_OK;
}

// Noecho: marks every word used and does nothing with them.
int sh_noecho(int, args_t *a) {
    a->a_arg = a->a_argc;
    return CMD_OK;
}

// Pause: a first word "-x" chooses the key that continues, matched case-insensitively, and any
// other words are echoed first. Q, q, Escape or a read error end with CMD_FAIL; any other key
// beeps and waits again.
int sh_pause(int, args_t *a) {
    char key = ' ';
    const char *w = ARG_CUR(a);
    if (w != nullptr && w[0] == '-' && std::isalpha(static_cast<unsigned char>(w[1])) &&
        w[2] == '\0') {
        key = static_cast<char>(std::toupper(static_cast<unsigned char>(w[1])));
        ARG_GET(a);
    }
    if (ARG_CNT(a) > 0) sh_echo(0, a);
    char prompt[64];
    if (key == ' ')
        std::snprintf(prompt, sizeof prompt, "\x1b[7mHit SPACE to continue, Q to quit\x1b[m");
    else
        std::snprintf(prompt, sizeof prompt, "\x1b[7mHit %c to continue, Q to quit\x1b[m", key);
    for (;;) {
        // A stop request is checked before and after each key, so an interrupt ends the pause with
        // CMD_INTR.
        if (sh_stop_requested()) return CMD_INTR;
        int c = sal_readchar(prompt);
        // Erases the inverse-video prompt line.
        sal_printf("\r\x1b[K");
        if (sh_stop_requested()) return CMD_INTR;
        if (c < 0 || c == 'q' || c == 'Q' || c == 0x1b) return CMD_FAIL;
        if (std::toupper(c) == key) return CMD_OK;
        sal_printf("\a");
    }
}

// Sleep: takes seconds (default 1) and extra usec; a first word "quiet" drops the message.
int sh_sleep(int, args_t *a) {
    bool quiet = ARG_CUR(a) != nullptr && sal_strcasecmp(ARG_CUR(a), "quiet") == 0;
    if (quiet) ARG_GET(a);
    int value[2] = {1, 0};
    for (int i = 0; i < 2 && ARG_CNT(a) > 0; i++) {
        const auto read =
            diag_number<int>(ARG_CMD(a), i == 0 ? "seconds" : "usec", ARG_GET(a), 0, INT32_MAX);
        if (!read) return CMD_FAIL;
        value[i] = *read;
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    int secs = value[0], usec = value[1];
    if (!quiet) {
        // usec may exceed a second, so the message folds it in: 2 seconds and 1500000 usec print
        // "3.500000 seconds".
        if (usec != 0)
            sal_printf("Sleeping for %lld.%06d seconds\n",
                       static_cast<long long>(secs) + usec / 1000000, usec % 1000000);
        else
            sal_printf("Sleeping for %d second%s\n", secs, secs >= 2 ? "s" : "");
    }
    // Computed in 64 bits so that INT32_MAX seconds does not overflow.
    return sh_wait_usec(static_cast<uint64_t>(secs) * 1000000 + static_cast<uint64_t>(usec), 0);
}

// Delay: takes a required usec count and passes it to sh_wait_usec with its second argument 1,
// where Sleep passes 0.
int sh_delay(int, args_t *a) {
    const auto usec = diag_number<int>(ARG_CMD(a), "usec", ARG_GET(a), 0, INT32_MAX);
    if (!usec || !ARG_DONE(a)) return CMD_FAIL;
    return sh_wait_usec(static_cast<uint64_t>(*usec), 1);
}

// Time: with no words, prints the current time. Otherwise runs each word as a command line and
// prints its time and then the total, stopping at the first failing command and returning its
// code.
int sh_time(int unit, args_t *a) {
    if (ARG_CNT(a) == 0) {
        sal_printf("%.6f sec\n", sal_time_double());
        return CMD_OK;
    }
    double total = 0;
    const char *w;
    while ((w = ARG_GET(a)) != nullptr) {
        double start = sal_time_double();
        int rv = sh_process_command(unit, w);
        if (rv != CMD_OK) {
            a->a_arg = a->a_argc;
            return rv;
        }
        double took = sal_time_double() - start;
        total += took;
        sal_printf("time{%s} = %.6f sec\n", w, took);
    }
    sal_printf("time{TOTAL} = %.6f sec\n", total);
    return CMD_OK;
}
