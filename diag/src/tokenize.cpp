// Command-line words: the tokenizer with quoting, escapes and variable
// expansion, and the abbreviation rule of command and option names.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "diag_parse.h"
#include "diag_shell.h"
#include "sal.h"

namespace {

// Splits a command line into words held in an args_t, honouring double and single quotes,
// backslash escapes and $name, ${name} or @name references, and matches typed words against
// command and option names by an abbreviation rule. An Input stack feeds sh_tokenize: the line
// sits at the bottom and each expanded value is pushed above it, so a value that holds references
// expands in turn, up to the stack's depth. A value comes from the shell variables first, then
// from the provider stored here by sh_var_provider_set. Name tables are scanned as rows whose
// first field is the name pointer.
sh_var_provider_t var_provider = nullptr;

constexpr int INPUT_DEPTH = 10;
constexpr size_t VAR_NAME_MAX = 256;

bool is_blank(int c) {
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

bool is_name_char(int c) {
    return std::isalnum(c) || c == '_' || c == '?';
}

// The line, then variable values pushed over it; a used-up value is popped
// when the next character is asked for.
class Input {
  public:
    explicit Input(const char *line) {
        src_[0].p = line;
        depth_ = 1;
    }
    int next() {
        // Used-up pushed values are popped and their text released, so 0 comes back only when the
        // line itself has ended.
        while (*src_[depth_ - 1].p == '\0' && depth_ > 1) {
            --depth_;
            src_[depth_].text.clear();
        }
        const char *&p = src_[depth_ - 1].p;
        if (*p == '\0') return 0;
        // Records where this character came from, so a ';' inside an expanded value does not set
        // the caller's rest pointer.
        last_from_line_ = depth_ == 1;
        return static_cast<unsigned char>(*p++);
    }
    // The next character of the top source only; 0 at its end. A variable
    // name ends with its source, so that a value naming its own variable
    // nests instead of expanding on the line for ever.
    int next_here() {
        const char *&p = src_[depth_ - 1].p;
        return *p == '\0' ? 0 : static_cast<unsigned char>(*p++);
    }
    // Only called after next_here returned a non-zero character, so the pointer stays inside the
    // top source's text.
    void unget() { --src_[depth_ - 1].p; }
    // False when the stack is full (the value is dropped).
    bool push(const char *value) {
        // The line counts as one level, so at most nine values are stacked at once.
        if (depth_ >= INPUT_DEPTH) return false;
        src_[depth_].text = value;
        src_[depth_].p = src_[depth_].text.c_str();
        ++depth_;
        return true;
    }
    bool last_from_line() const { return last_from_line_; }
    const char *line_pos() const { return src_[0].p; }

  private:
    struct Source {
        std::string text;
        const char *p = nullptr;
    };
    Source src_[INPUT_DEPTH];
    int depth_ = 0;
    bool last_from_line_ = true;
};

// Reads a reference's name after '$' or '@'; false when it is too long.
bool read_var_name(Input &in, char *name) {
    size_t n = 0;
    int c = in.next_here();
    if (c == '{') {
        while ((c = in.next_here()) != 0 && c != '}') {
            // Room is kept for the terminator, so at most 255 characters are stored. A braced name
            // runs to '}' or, without one, to the end of its source.
            if (n + 1 >= VAR_NAME_MAX) return false;
            name[n++] = static_cast<char>(c);
        }
    } else {
        while (c != 0 && is_name_char(c)) {
            if (n + 1 >= VAR_NAME_MAX) return false;
            name[n++] = static_cast<char>(c);
            c = in.next_here();
        }
        // The character that ended the name is handed back and read next, so in "$a;b" the ';'
        // still ends the command.
        if (c != 0) in.unget();
    }
    name[n] = '\0';
    return true;
}

std::string expand(const char *name) {
    // "?name" gives "1" or "0" for whether name is set, locally or globally; a lone "?" is looked
    // up as an ordinary name.
    if (name[0] == '?' && name[1] != '\0') return var_exists(name + 1, 1, 1) ? "1" : "0";
    char value[ARGS_BUFFER];
    // Shell variables win over the provider; a longer value is cut to ARGS_BUFFER - 1 characters.
    if (var_get_copy(name, value, sizeof value)) return value;
    if (var_provider != nullptr) {
        const char *v = var_provider(name);
        if (v != nullptr) return v;
    }
    return "";
}

}  // namespace

void sh_var_provider_set(sh_var_provider_t provider) {
    var_provider = provider;
}

char *ARG_GET(args_t *a) {
    return a->a_arg < a->a_argc ? a->a_argv[a->a_arg++] : nullptr;
}

char *ARG_CUR(args_t *a) {
    return a->a_arg < a->a_argc ? a->a_argv[a->a_arg] : nullptr;
}

bool ARG_DONE(const args_t *a, const char *cmd) {
    // Otherwise the refusal names the first unread word and the command: cmd, then the args'
    // command name, then "command".
    if (ARG_CNT(a) <= 0) return true;
    if (cmd == nullptr) cmd = ARG_CMD(a) != nullptr ? ARG_CMD(a) : "command";
    char why[96];
    std::snprintf(why, sizeof why, "more words than %s takes", cmd);
    diag_refuse(cmd, nullptr, a->a_argv[a->a_arg], why);
    return false;
}

bool ARG_FITS(const char *sub, args_t *a, const ARG_WORD_COUNT *counts) {
    // Rows match on the whole sub name, ignoring case; a row with a verb also needs the next
    // unread word to equal it. A null sub ends the table.
    for (const ARG_WORD_COUNT *c = counts; sub != nullptr && c->sub != nullptr; c++) {
        if (strcasecmp(sub, c->sub) != 0) continue;
        const char *next = ARG_CUR(a);
        if (c->verb != nullptr && (next == nullptr || strcasecmp(next, c->verb) != 0)) continue;
        const int at = a->a_arg;
        // Skips the verb and up to most words, then checks that nothing is left. With most 2 and
        // three words after the sub, ARG_DONE refuses the third. a_arg is restored afterwards, so
        // the caller still reads each word itself.
        a->a_arg += (c->verb != nullptr ? 1 : 0) + c->most;
        const bool fits = a->a_arg >= a->a_argc || ARG_DONE(a);
        a->a_arg = at;
        return fits;
    }
    return true;
}

int args_append(args_t *a, char *word) {
    if (a->a_argc >= ARGS_CNT) return -1;
    a->a_argv[a->a_argc++] = word;
    return 0;
}

void args_copy(args_t *dst, const args_t *src) {
    std::memcpy(dst, src, sizeof(args_t));
    // memcpy copied pointers into src's buffer, so each one is moved to the same offset in dst's
    // buffer.
    for (int i = 0; i < dst->a_argc; i++)
        dst->a_argv[i] = dst->a_buffer + (src->a_argv[i] - src->a_buffer);
    // A command name outside the source's buffer is a table's constant.
    if (src->a_cmd >= src->a_buffer && src->a_cmd < src->a_buffer + ARGS_BUFFER)
        dst->a_cmd = dst->a_buffer + (src->a_cmd - src->a_buffer);
}

int sh_tokenize(const char *line, const char **rest, args_t *a) {
    a->a_argc = 0;
    a->a_arg = 0;
    a->a_cmd = nullptr;
    // put never writes this last byte, so it still ends the last word when the buffer fills and
    // that word's own '\0' is dropped.
    a->a_buffer[ARGS_BUFFER - 1] = '\0';
    if (rest != nullptr) *rest = nullptr;
    if (line == nullptr) return 0;

    Input in(line);
    bool in_word = false, dq = false, sq = false;
    size_t pos = 0;
    // Characters past the buffer's end are dropped without any message.
    auto put = [&](int c) {
        if (pos < ARGS_BUFFER - 1) a->a_buffer[pos++] = static_cast<char>(c);
    };
    auto open_word = [&]() {
        if (in_word) return true;
        if (args_append(a, a->a_buffer + pos) < 0) {
            sal_printf("ERROR: Too many words on the command line (%d at most)\n", ARGS_CNT);
            return false;
        }
        in_word = true;
        return true;
    };
    auto close_word = [&]() {
        if (!in_word) return;
        if (pos < ARGS_BUFFER - 1) a->a_buffer[pos++] = '\0';
        in_word = false;
    };

    for (;;) {
        int c = in.next();
        if (c == '\\') {
            // An escaped character is stored as it is, inside quotes too, and starts a word if
            // none is open.
            c = in.next();
            if (c == 0) {
                sal_printf("ERROR: Can't escape EOL\n");
                return -1;
            }
            if (!open_word()) return -1;
            put(c);
        } else if ((c == '$' || c == '@') && !sq) {
            char name[VAR_NAME_MAX];
            if (!read_var_name(in, name)) {
                sal_printf("ERROR: Variable name too long\n");
                return -1;
            }
            // The value is scanned again, so its blanks split words unless the reference sits in
            // quotes. With x set to "a b", $x gives two words but "$x" gives one.
            in.push(expand(name).c_str());
        } else if (c == 0 || ((is_blank(c) || c == ';') && !dq && !sq)) {
            if (c == 0 && (dq || sq)) {
                sal_printf("ERROR: Command line ended while in a quoted string\n");
                return -1;
            }
            close_word();
            if (c == ';') {
                // rest points just past the ';', where the caller's next command starts.
                if (rest != nullptr && in.last_from_line()) *rest = in.line_pos();
                break;
            }
            if (c == 0) break;
        } else {
            // A quote opens a word without being stored, so "" yields one empty word.
            if (!open_word()) return -1;
            if (c == '"' && !sq) {
                dq = !dq;
            } else if (c == '\'' && !dq) {
                sq = !sq;
            } else {
                put(c);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- names

int parse_name_match(const char *name, const char *word, char end) {
    auto ended = [end](char c) { return c == '\0' || c == end; };
    const char *n = name, *w = word;
    while (*n != '\0' && !ended(*w) &&
           std::tolower(static_cast<unsigned char>(*n)) ==
               std::tolower(static_cast<unsigned char>(*w))) {
        n++;
        w++;
    }
    // A word that is a prefix of the name matches only if the rest of the name has no capitals or
    // digits. "det" matches "DETach"; "de" fails this test because "Tach" still has capitals.
    if (ended(*w)) {
        for (; *n != '\0'; n++)
            if (std::isupper(static_cast<unsigned char>(*n)) ||
                std::isdigit(static_cast<unsigned char>(*n)))
                return 0;
        return 1;
    }
    // The capitals and digits alone.
    w = word;
    // The name's capitals and digits must meet the word's characters, upper-cased and in order,
    // and the word must end with them. "rm" matches "ReadMem", while "de" fails on "DETach"
    // because the T is missing.
    for (n = name; *n != '\0'; n++) {
        if (!std::isupper(static_cast<unsigned char>(*n)) &&
            !std::isdigit(static_cast<unsigned char>(*n)))
            continue;
        if (ended(*w) || std::toupper(static_cast<unsigned char>(*w)) != *n) return 0;
        w++;
    }
    return ended(*w) ? 1 : 0;
}

const void *parse_lookup_stop(const char *word, const void *table, size_t row_size, int rows,
                              char end) {
    if (word == nullptr || word[0] == '\0' || word[0] == end) return nullptr;
    // len is the word's length up to end, used to recognise an exact name.
    size_t len = std::strcspn(word, std::string(1, end).c_str());
    const void *first = nullptr;
    for (int i = 0; i < rows; i++) {
        const void *row = static_cast<const char *>(table) + static_cast<size_t>(i) * row_size;
        const char *name = *static_cast<const char *const *>(row);
        if (name == nullptr || !parse_name_match(name, word, end)) continue;
        // A full-length exact match is returned at once. Otherwise the first abbreviation match in
        // table order is returned, or nullptr when there is none.
        if (std::strlen(name) == len && sal_strncasecmp(name, word, len) == 0) return row;
        if (first == nullptr) first = row;
    }
    return first;
}

const void *parse_lookup(const char *word, const void *table, size_t row_size, int rows) {
    return parse_lookup_stop(word, table, row_size, rows, '\0');
}
