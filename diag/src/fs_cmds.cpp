// File commands of the monitor over the platform's file layer: the RAM file
// system kept in flash, "flash:" names and remote "host:" files.
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "diag_parse.h"
#include "diag_shell.h"
#include "sal.h"
#include "sal_fs.h"
#include "shell_cmds.h"

// Copies src to dst in 1024-byte blocks and returns CMD_OK or CMD_FAIL. Every open file is closed
// on every path. On any failure after dst is opened for writing, dst is removed, so no partial
// copy is left behind. sh_copy and sh_flashinit both copy through this function.
int sh_copy_file(const char *cmd, const char *src, const char *dst) {
    FILE *in = sal_fopen(src, "rb");
    if (in == nullptr) {
        sal_printf("%s: Error: unable to open input file: %s\n", cmd, src);
        return CMD_FAIL;
    }
    // Writing a file onto itself (under another name) would empty it first.
    if (FILE *same = sal_fopen(dst, "rb"); same != nullptr) {
        // The source and destination are compared by device and inode before dst is opened with
        // "wb", because that open truncates the file. If either fstat fails, alias stays false and
        // the copy goes ahead.
        struct stat si {
        }, so{};
        bool alias = fstat(fileno(in), &si) == 0 && fstat(fileno(same), &so) == 0 &&
                     si.st_dev == so.st_dev && si.st_ino == so.st_ino;
        sal_fclose(same);
        if (alias) {
            sal_printf("%s: Error: source and destination are the same file: %s\n", cmd, dst);
            sal_fclose(in);
            return CMD_FAIL;
        }
    }
    FILE *out = sal_fopen(dst, "wb");
    if (out == nullptr) {
        sal_printf("%s: Error: unable to open output file: %s\n", cmd, dst);
        sal_fclose(in);
        return CMD_FAIL;
    }
    int rv = CMD_OK;
    char buf[1024];
    size_t n;
    // The loop ends at end of file or on a read error. A short write stops it at once.
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n) {
            sal_printf("%s: Error writing %s\n", cmd, dst);
            rv = CMD_FAIL;
            break;
        }
    }
    // A read error is reported only when no write error came first, so a failed copy prints one
    // message.
    if (rv == CMD_OK && std::ferror(in)) {
        sal_printf("%s: Error reading %s\n", cmd, src);
        rv = CMD_FAIL;
    }
    sal_fclose(in);
    // The close result of out matters because buffered data is flushed at close and can still fail
    // there. A close failure after a good copy fails the command.
    if (sal_fclose(out) != 0 && rv == CMD_OK) {
        sal_printf("%s: Error closing %s\n", cmd, dst);
        rv = CMD_FAIL;
    }
    // Any failure removes dst. If the removal also fails, only a message is added and rv stays
    // CMD_FAIL.
    if (rv != CMD_OK && sal_remove(dst) != 0)
        sal_printf("%s: Error removing partial output file %s\n", cmd, dst);
    return rv;
}

// From min to max words are left (max -1: any number): else false after
// refusing the line, naming what is missing or the first word too many.
static bool fs_words(args_t *a, int min, int max, const char *what) {
    // With fewer than min words left, the refusal names what as missing. For example, fs_words(a,
    // 1, 2, "file") with three words left refuses a_argv[a_arg + 2], the third word.
    if (ARG_CNT(a) < min) {
        diag_refuse(ARG_CMD(a), what, nullptr, "missing");
        return false;
    }
    if (max < 0 || ARG_CNT(a) <= max) return true;
    char why[96];
    std::snprintf(why, sizeof why, "more words than %s takes", ARG_CMD(a));
    diag_refuse(ARG_CMD(a), nullptr, a->a_argv[a->a_arg + max], why);
    return false;
}

int sh_ls(int, args_t *a) {
    // A single leading word starting with '-' is taken and ignored. With no names left, the
    // current directory "." is listed.
    if (ARG_CUR(a) != nullptr && ARG_CUR(a)[0] == '-') ARG_GET(a);
    if (ARG_CNT(a) == 0) {
        sal_ls(".", 0);
        return CMD_OK;
    }
    const char *name;
    while ((name = ARG_GET(a)) != nullptr)
        sal_ls(name, 0);
    return CMD_OK;
}

int sh_pwd(int, args_t *a) {
    // Any word left after the command makes it fail.
    if (!ARG_DONE(a)) return CMD_FAIL;
    char buf[129];
    if (sal_getcwd(buf, sizeof buf) == nullptr) {
        sal_printf("%s: Error: Unable to determine current directory\n", ARG_CMD(a));
        return CMD_FAIL;
    }
    sal_printf("Working Directory: %s\n", buf);
    return CMD_OK;
}

int sh_cd(int, args_t *a) {
    bool sethome = false;
    if (ARG_CUR(a) != nullptr && sal_strcasecmp(ARG_CUR(a), "-sethome") == 0) {
        ARG_GET(a);
        sethome = true;
    }
    // dir is null when no directory is given. The error message then names it "<home>".
    const char *dir = ARG_GET(a);
    if (!ARG_DONE(a)) return CMD_FAIL;
    // -sethome needs a directory, because the home is set from the directory just entered.
    if (sethome && dir == nullptr) {
        sal_printf("%s: Invalid home directory\n", ARG_CMD(a));
        return CMD_FAIL;
    }
    if (sal_cd(dir) != 0) {
        sal_printf("%s: Invalid directory: %s\n", ARG_CMD(a), dir != nullptr ? dir : "<home>");
        return CMD_FAIL;
    }
    if (!sethome) return CMD_OK;
    // The home directory is set from the resolved working directory after the cd succeeds, not
    // from the text as typed.
    char cwd[256];
    if (sal_getcwd(cwd, sizeof cwd) == nullptr) {
        sal_printf("%s: Invalid home directory\n", ARG_CMD(a));
        return CMD_FAIL;
    }
    if (sal_homedir_set(cwd) != 0) {
        sal_printf("%s: Unable to set home directory: %s\n", ARG_CMD(a), cwd);
        return CMD_FAIL;
    }
    return CMD_OK;
}

// The source's last name component: after its last '/', else its last ':'.
static const char *copy_target(const char *src) {
    // The '/' is searched first, so a ':' is used only when there is no '/'. For example,
    // "host:/tmp/a.bin" gives "a.bin" and "flash:dxp" gives "dxp". A name ending in '/' gives
    // nullptr.
    const char *p = std::strrchr(src, '/');
    if (p == nullptr) p = std::strrchr(src, ':');
    return p != nullptr && p[1] != '\0' ? p + 1 : nullptr;
}

int sh_copy(int, args_t *a) {
    if (!fs_words(a, 1, 2, "file")) return CMD_FAIL;
    const char *src = ARG_GET(a);
    const char *dst = ARG_GET(a);
    // With only a source, the copy goes to the source's last name component in the current
    // directory.
    if (dst == nullptr && (dst = copy_target(src)) == nullptr) {
        diag_refuse(ARG_CMD(a), "destination", nullptr, "missing, and the source names no file");
        return CMD_FAIL;
    }
    return sh_copy_file(ARG_CMD(a), src, dst);
}

int sh_rm(int, args_t *a) {
    // Every name is tried even after a failure. The command fails if any removal failed.
    if (!fs_words(a, 1, -1, "file")) return CMD_FAIL;
    int rv = CMD_OK;
    const char *name;
    while ((name = ARG_GET(a)) != nullptr) {
        if (sal_remove(name) != 0) {
            sal_printf("%s: Warning: failed to remove file: %s\n", ARG_CMD(a), name);
            rv = CMD_FAIL;
        }
    }
    return rv;
}

int sh_move(int, args_t *a) {
    // With no words, the missing word is reported as the file. With one word, it is the new name.
    // Exactly two words are accepted.
    if (!fs_words(a, ARG_CNT(a) == 0 ? 1 : 2, 2, ARG_CNT(a) == 0 ? "file" : "new name"))
        return CMD_FAIL;
    const char *from = ARG_GET(a);
    const char *to = ARG_GET(a);
    if (sal_rename(from, to) != 0) {
        sal_printf("%s: Warning: failed to rename file: %s\n", ARG_CMD(a), from);
        return CMD_FAIL;
    }
    return CMD_OK;
}

// A command naming one directory for op; what says what failed.
static int dir_command(args_t *a, int (*op)(const char *), const char *what) {
    // Exactly one directory name is accepted.
    if (!fs_words(a, 1, 1, "directory")) return CMD_FAIL;
    const char *path = ARG_GET(a);
    if (op(path) != 0) {
        sal_printf("%s: Warning: failed to %s directory: %s\n", ARG_CMD(a), what, path);
        return CMD_FAIL;
    }
    return CMD_OK;
}

int sh_mkdir(int, args_t *a) {
    return dir_command(a, sal_mkdir, "create");
}

int sh_rmdir(int, args_t *a) {
    return dir_command(a, sal_rmdir, "remove");
}

// Pages one open file until its end or until the reader quits.
static void more_file(FILE *f) {
    char line[1024];
    int shown = 0;
    // A more_lines setting of zero or less means a page of 20 lines.
    int next_stop = diag_settings.more_lines > 0 ? diag_settings.more_lines : 20;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        sal_printf("%s", line);
        // A line longer than the 1023-character buffer arrives in pieces. Only the piece holding
        // the newline, or the last piece at end of file, counts as a shown line.
        if (std::strchr(line, '\n') == nullptr && !std::feof(f)) continue;  // rest of a long line
        if (++shown < next_stop) continue;
        char prompt[96];
        std::snprintf(prompt, sizeof prompt,
                      "\x1b[7mLine: %d ----- 'q' to quit, any key to continue -----\x1b[m", shown);
        int c = sal_readchar(prompt);
        sal_printf("\r\x1b[K");
        // A failed read (negative c) quits, just as 'q' does.
        if (c < 0 || c == 'q' || c == 'Q') return;
        // Enter, or a 0 character, advances one line; any other key advances a full page. For
        // example, with 20-line pages and shown at 20, Enter stops next at 21 and a space at 40.
        if (c == '\r' || c == '\n' || c == 0)
            next_stop = shown + 1;
        else
            next_stop = shown + (diag_settings.more_lines > 0 ? diag_settings.more_lines : 20);
    }
}

int sh_more(int, args_t *a) {
    if (!fs_words(a, 1, -1, "file")) return CMD_FAIL;
    int rv = CMD_OK;
    const char *name;
    while ((name = ARG_GET(a)) != nullptr) {
        // A file that fails to open makes the command fail, but the remaining files are still
        // shown.
        FILE *f = sal_fopen(name, "r");
        if (f == nullptr) {
            sal_printf("%s: Error: Unable to open file: %s\n", ARG_CMD(a), name);
            rv = CMD_FAIL;
            continue;
        }
        more_file(f);
        sal_fclose(f);
    }
    return rv;
}

int sh_save(int, args_t *a) {
    // The first word names the file, which "w" truncates. The remaining words are written joined
    // by single spaces and ended by one newline. With no further words, lines are read at the "< "
    // prompt until diag_readline returns null.
    if (!fs_words(a, 1, -1, "file")) return CMD_FAIL;
    const char *name = ARG_GET(a);
    FILE *f = sal_fopen(name, "w");
    if (f == nullptr) {
        sal_printf("%s: Error: Unable to open file: %s\n", ARG_CMD(a), name);
        return CMD_FAIL;
    }
    if (ARG_CNT(a) > 0) {
        const char *w;
        const char *sep = "";
        while ((w = ARG_GET(a)) != nullptr) {
            std::fprintf(f, "%s%s", sep, w);
            sep = " ";
        }
        std::fputc('\n', f);
    } else {
        char line[512];
        while (diag_readline("< ", line, sizeof line, nullptr) != nullptr)
            std::fprintf(f, "%s\n", line);
    }
    if (sal_fclose(f) != 0) {
        sal_printf("%s: Error closing %s\n", ARG_CMD(a), name);
        return CMD_FAIL;
    }
    return CMD_OK;
}

int sh_flashinit(int unit, args_t *a) {
    // The steps run in this order: confirm a format, write the loader, format, then copy the OS
    // image to "flash:dxp" so that it lands on the newly formatted file system. A failed step
    // skips all the later ones.
    if (!fs_words(a, 1, -1, "option")) return CMD_FAIL;
    int format = 0;
    char *loader = nullptr;
    char *os = nullptr;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Format", PQ_BOOL, nullptr, &format, nullptr);
    parse_table_add(&pt, "Loader", PQ_STRING, const_cast<char *>(""), &loader, nullptr);
    parse_table_add(&pt, "OS", PQ_STRING, const_cast<char *>(""), &os, nullptr);
    int rv = CMD_OK;
    if (parse_table_args(a, &pt) < 0) {
        rv = CMD_FAIL;
    } else if (!ARG_DONE(a)) {
        rv = CMD_FAIL;
    }
    if (rv == CMD_OK && format) {
        sal_printf("%s: Warning: Formatting flash will destroy all files\n", ARG_CMD(a));
        char answer[16];
        // Only a non-empty, case-insensitive prefix of "yes" of at most three characters goes
        // ahead, such as "y", "Ye" or "yes"; the default is "no". Declining returns CMD_OK with
        // nothing changed.
        if (diag_readline("OK to continue (yes/no)? ", answer, sizeof answer, "no") == nullptr ||
            answer[0] == '\0' || sal_strncasecmp(answer, "yes", std::strlen(answer)) != 0 ||
            std::strlen(answer) > 3) {
            parse_table_done(&pt);
            return CMD_OK;
        }
    }
    // The loader is written before a format. An empty Loader value skips this step.
    if (rv == CMD_OK && loader != nullptr && loader[0] != '\0' && sal_flash_boot(loader) != 0) {
        sal_printf("%s: Error: Unable to flash loader image: %s\n", ARG_CMD(a), loader);
        rv = CMD_FAIL;
    }
    if (rv == CMD_OK && format && sal_flash_init(1) != 0) {
        sal_printf("%s: Error: Unable to Initialize flash file system\n", ARG_CMD(a));
        rv = CMD_FAIL;
    }
    if (rv == CMD_OK && os != nullptr && os[0] != '\0')
        rv = sh_copy_file(ARG_CMD(a), os, "flash:dxp");
    parse_table_done(&pt);
    return rv;
}

int sh_flashsync(int, args_t *a) {
    if (!ARG_DONE(a)) return CMD_FAIL;
    // Only a negative result from sal_flash_sync counts as a failure.
    return sal_flash_sync() < 0 ? CMD_FAIL : CMD_OK;
}
