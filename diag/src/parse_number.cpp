// Text helpers, integers of 32, 64 and more bits and the address forms.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "diag_parse.h"
#include "sal.h"
#include "shr.h"

// Tries each starting position of text in turn and compares strlen(word) characters
// case-insensitively, so the leftmost match is returned. A null argument or an empty text gives
// null before any comparison is made.
const char *strcaseindex(const char *text, const char *word) {
    if (text == nullptr || word == nullptr || *text == '\0') return nullptr;
    size_t n = std::strlen(word);
    for (const char *p = text; *p != '\0'; p++) {
        if (sal_strncasecmp(p, word, n) == 0) return p;
    }
    return nullptr;
}

// Replaces len characters at pos with insert, in place. The memmove runs first and carries the
// terminator (+1); it is used because source and destination overlap. For example, "abcdef" with
// pos 2, len 2 and insert "XYZ" first becomes "abcdeef" and then "abXYZef". The caller must leave
// room for the growth when insert is longer than len.
char *strrepl(char *text, int pos, int len, const char *insert) {
    size_t ins = std::strlen(insert);
    char *at = text + pos;
    std::memmove(at + ins, at + len, std::strlen(at + len) + 1);
    std::memcpy(at, insert, ins);
    return text;
}

// Only the low four bits are used, so any int maps to a lowercase digit: 27 becomes 11, which is
// 'b'.
char i2xdigit(int v) {
    return "0123456789abcdef"[v & 0xf];
}

// A negative result from shr_hex_digit, meaning not a hex digit, is returned as 0. The caller
// therefore cannot tell a bad character from '0'.
int parse_xdigit(char c) {
    int v = shr_hex_digit(c);
    return v < 0 ? 0 : v;
}

// Writes src to dst with runs of spaces turned into tabs wherever a run reaches a tab stop,
// tracking the output column as it goes. The output is never longer than the input, so dst needs
// strlen(src)+1 bytes. With a width of 1 or less, every gap is 1, so no tab is ever written.
void format_entab(char *dst, const char *src, int tabwidth) {
    if (tabwidth < 2) tabwidth = 1;
    int col = 0;
    while (*src != '\0') {
        if (*src != ' ') {
            char c = *src++;
            *dst++ = c;
            // Line ends restart the column, and a copied tab moves it to the next multiple of
            // tabwidth.
            if (c == '\n' || c == '\r') {
                col = 0;
            } else if (c == '\t') {
                col = (col / tabwidth + 1) * tabwidth;
            } else {
                col++;
            }
            continue;
        }
        // The whole run of spaces is counted and consumed before any of it is written, so the tab
        // stops it crosses can be known.
        int run = 0;
        while (src[run] == ' ')
            run++;
        src += run;
        // Example with tabwidth 8, col 5 and a run of 6: stop 8, gap 3, so a tab is written; run
        // is then 3 and col 8. The next gap is 8, which is more than the run, so the loop stops
        // and 3 spaces follow.
        while (run > 0) {
            int stop = (col / tabwidth + 1) * tabwidth;
            int gap = stop - col;
            if (run < gap) break;
            // A single space before a tab stop gains nothing as a tab.
            *dst++ = gap >= 2 ? '\t' : ' ';
            run -= gap;
            col = stop;
        }
        for (; run > 0; run--, col++)
            *dst++ = ' ';
    }
    *dst = '\0';
}

// ---------------------------------------------------------------- integers

int parse_rand(const char *text, uint32_t *value) {
    // Accepts "rand(N)" for 0..N-1 or "rand(A,B)" for A..B inclusive, and nothing may follow the
    // closing parenthesis. "rand(10)" gives a in 0 and b in 9, then r % 10. "rand(3,5)" gives span
    // 2 and values 3..5. The result is 1 when a value was stored, else 0.
    if (text == nullptr || sal_strncasecmp(text, "rand(", 5) != 0) return 0;
    const char *end = nullptr;
    const char *p = text + 5;
    int a = 0;
    int b = sal_ctoi(p, &end);
    if (end == p) return 0;
    if (*end == ',') {
        a = b;
        p = end + 1;
        b = sal_ctoi(p, &end);
        if (end == p || b < a) return 0;  // an empty range is malformed
    } else {
        b -= 1;  // N values: 0..N-1 (N = 0 wraps to the full range)
    }
    if (end[0] != ')' || end[1] != '\0') return 0;
    // The span is taken in unsigned arithmetic so that negative bounds work: a = -2 and b = 1 give
    // a span of 3. Four draws are shifted and XORed into one 32-bit pattern before the modulo
    // folds it into the span.
    uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
    uint32_t r = (sal_rand() << 17) ^ (sal_rand() << 13) ^ (sal_rand() << 5) ^ (sal_rand() >> 3);
    *value = span == 0xffffffffu ? 0 : static_cast<uint32_t>(a) + r % (span + 1);
    return 1;
}

// The digits of a number in sal_ctoi's forms, past any "0x"/"0b" prefix.
static const char *digits_start(const char *s) {
    // The s[1] test is needed because strchr also finds the terminator, so without it "0" alone
    // would be treated as having a prefix and its digits would start past its end.
    return s[0] == '0' && s[1] != '\0' && std::strchr("xXbB", s[1]) != nullptr ? s + 2 : s;
}

// An integer's shape in sal_ctoi's forms (sign, base prefix, digits), its
// size aside.
static bool integer_form(const char *text) {
    // One leading minus is allowed and a second is refused. sal_ctoi must consume the whole text,
    // and at least one digit must lie past any prefix, so "0x", "0b" and "" are refused.
    if (text == nullptr) return false;
    const char *s = *text == '-' ? text + 1 : text;
    if (*s == '-') return false;
    const char *end = s;
    sal_ctoi(s, &end);
    return *end == '\0' && end > digits_start(s);
}

// The size of a number of integer_form past its sign; false when it needs
// more than 64 bits.
static bool magnitude(const char *text, uint64_t *value) {
    // The base is picked the way the prefix reads it: "0x" is 16, "0b" is 2, any other leading 0
    // is 8, and everything else is 10. "0" alone is octal zero. The precondition is that text
    // already passed integer_form.
    const char *s = *text == '-' ? text + 1 : text;
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
    } else if (s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    for (s = digits_start(s); *s != '\0'; s++) {
        auto digit = static_cast<uint64_t>(shr_hex_digit(*s));
        // Checks that v*base+digit stays within 64 bits without computing it. In base 10, v =
        // 1844674407370955161 with digit 5 gives exactly 2^64-1 and is kept, while digit 6 would
        // give 2^64 and is refused.
        if (v > (~0ull - digit) / base) return false;
        v = v * base + digit;
    }
    *value = v;
    return true;
}

// ---------------------------------------------------------------- number words

namespace {

// The reasons are compared by pointer elsewhere (why == kTooLarge, why != kNotNumber), so a reason
// must be set from these constants, not from equal text.
constexpr const char *kNotNumber = "not a number";
constexpr const char *kMissing = "missing";
constexpr const char *kTooLarge = "too large";
constexpr const char *kNegative = "negative, and the field holds no sign";

// A number word's sign and size; nothing (with why) when it is not one.
struct Word {
    // True only for a minus with a nonzero size, so "-0" reads as zero, not as negative.
    bool negative;
    uint64_t magnitude;
    // The text had no base prefix and no octal leading zero. "0" itself counts as decimal, while
    // rand() and hex, octal and binary forms do not.
    bool decimal;
};

// why may be null; failures then write to a local instead. The checks run in this order: rand
// form, then shape, then 64-bit size.
std::optional<Word> read_word(const char *word, const char **why) {
    const char *unused;
    const char **reason = why != nullptr ? why : &unused;
    if (word == nullptr) {
        *reason = kMissing;
        return std::nullopt;
    }
    // rand() draws a 32-bit pattern as the non-decimal forms are.
    if (uint32_t v; parse_rand(word, &v)) return Word{false, v, false};
    if (!integer_form(word)) {
        *reason = kNotNumber;
        return std::nullopt;
    }
    uint64_t m;
    if (!magnitude(word, &m)) {
        *reason = kTooLarge;
        return std::nullopt;
    }
    const char *s = *word == '-' ? word + 1 : word;
    return Word{*word == '-' && m != 0, m, s[0] != '0' || s[1] == '\0'};
}

}  // namespace

// Returns a signed value within min..max, or nothing with a reason.
std::optional<int64_t> parse_number(const char *word, int64_t min, int64_t max, const char **why) {
    const char *unused;
    const char **reason = why != nullptr ? why : &unused;
    auto w = read_word(word, reason);
    if (!w) return std::nullopt;
    // Beyond int64 either way is out of every range a caller gives.
    const bool fits = w->negative ? w->magnitude <= 1ull << 63 : w->magnitude < 1ull << 63;
    const int64_t v = !fits         ? 0
                      : w->negative ? static_cast<int64_t>(0 - w->magnitude)
                                    : static_cast<int64_t>(w->magnitude);
    if (!fits || v < min || v > max) {
        *reason = "out of range";
        return std::nullopt;
    }
    return v;
}

// Limits depend on the form. A negative value may go down to INT_MIN and a decimal value up to
// INT_MAX. Hex, octal, binary and rand() values may go up to 0xffffffff and keep their 32-bit
// pattern, so "0xffffffff" returns -1 while "4294967295" is too large.
std::optional<int> parse_int(const char *word, const char **why) {
    const char *unused;
    const char **reason = why != nullptr ? why : &unused;
    auto w = read_word(word, reason);
    if (!w) return std::nullopt;
    const uint64_t limit = w->negative ? 0x80000000ull : w->decimal ? 0x7fffffffull : 0xffffffffull;
    if (w->magnitude > limit) {
        *reason = kTooLarge;
        return std::nullopt;
    }
    const auto bits = static_cast<uint32_t>(w->negative ? 0 - w->magnitude : w->magnitude);
    return static_cast<int>(bits);
}

namespace {

// A pattern of bits bits; a negative number only when signed says it may be
// one, as its two's complement.
std::optional<uint64_t> read_bits(const char *word, int bits, bool can_be_negative,
                                  const char **why) {
    // Reads a value as a pattern of bits bits. A negative value is accepted only when
    // can_be_negative is set, and it must have size at most 2^(bits-1); its two's complement is
    // then masked to the width. With 8 bits, "-128" gives 0x80 and "255" gives 0xff, while "-129"
    // and "256" are too large.
    const char *unused;
    const char **reason = why != nullptr ? why : &unused;
    auto w = read_word(word, reason);
    if (!w) return std::nullopt;
    if (w->negative && !can_be_negative) {
        *reason = kNegative;
        return std::nullopt;
    }
    // Any width outside 1..64 is taken as 64.
    if (bits <= 0 || bits > 64) bits = 64;
    // The 64-bit case is split out because shifting 1ull by 64 is undefined.
    const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    const bool fits =
        w->negative ? w->magnitude <= 1ull << (bits - 1) : (w->magnitude & ~mask) == 0;
    if (!fits) {
        *reason = kTooLarge;
        return std::nullopt;
    }
    return (w->negative ? 0 - w->magnitude : w->magnitude) & mask;
}

}  // namespace

// This unsigned reading refuses any negative number with kNegative.
std::optional<uint64_t> parse_bits(const char *word, int bits, const char **why) {
    return read_bits(word, bits, false, why);
}

// Anything parse_int accepts counts, rand(...) included.
int parse_is_integer(const char *text) {
    return parse_int(text).has_value() ? 1 : 0;
}

// Gives 1 only when the text has an integer's shape but exceeds parse_int's limits or 64 bits. A
// null text gives 0.
int parse_integer_too_wide(const char *text) {
    const char *why = "";
    return text != nullptr && !parse_int(text, &why) && why == kTooLarge ? 1 : 0;
}

// Unlike read_bits, a width outside 1..64 is refused here instead of widened, and negative values
// are allowed.
int parse_integer_fits(const char *text, int bits) {
    return bits > 0 && bits <= 64 && read_bits(text, bits, true, nullptr).has_value() ? 1 : 0;
}

// Every failure returns 0, which cannot be told apart from the text "0".
int parse_integer(const char *text) {
    return parse_int(text).value_or(0);
}

namespace {
// Counts, per thread, the refusals reported. diag_refuse adds one for each message it prints.
thread_local unsigned refusals_said = 0;
}  // namespace

// Two readings taken around a call differ when that call reported a refusal.
unsigned diag_refusals() {
    return refusals_said;
}

// Adds to the count without printing anything.
void diag_refusal_said() {
    refusals_said++;
}

// A field ending in '=' is an option and is joined to the word without a space: "speed=" with "x"
// gives "speed=x", while "port" with "99" gives "port 99". A null word prints as "(none)". The
// line reads, for example, "cmd: Error: port 99 refused: no such port; nothing changed".
void diag_refuse(const char *cmd, const char *field, const char *word, const char *why) {
    diag_refusal_said();
    const size_t n = field != nullptr ? std::strlen(field) : 0;
    const bool option = n > 0 && field[n - 1] == '=';
    sal_printf("%s: Error: %s%s%s refused: %s; nothing changed\n", cmd, n > 0 ? field : "",
               n > 0 && !option ? " " : "", word != nullptr ? word : "(none)", why);
}

void diag_refuse_value(const char *cmd, const char *field, long long value, const char *why) {
    // 24 bytes hold any long long in decimal: up to 19 digits, a sign and the terminator.
    char word[24];
    std::snprintf(word, sizeof word, "%lld", value);
    diag_refuse(cmd, field, word, why);
}

std::optional<int> diag_int(const char *cmd, const char *field, const char *word) {
    const char *why = nullptr;
    auto v = parse_int(word, &why);
    if (!v) diag_refuse(cmd, field, word, why);
    return v;
}

// Failures other than not-a-number gain the bounds, as in "out of range (0 to 7)" or "too large (0
// to 7)". A null word keeps its plain "missing".
std::optional<int64_t> diag_number(const char *cmd, const char *field, const char *word,
                                   int64_t min, int64_t max) {
    const char *why = nullptr;
    auto v = parse_number(word, min, max, &why);
    if (!v) {
        char range[80];
        std::snprintf(range, sizeof range, "%s (%lld to %lld)", why, static_cast<long long>(min),
                      static_cast<long long>(max));
        diag_refuse(cmd, field, word, word != nullptr && why != kNotNumber ? range : why);
    }
    return v;
}

// Only the too-large case names the width, as in "too large for 8 bits".
std::optional<uint64_t> diag_bits(const char *cmd, const char *field, const char *word, int bits) {
    const char *why = nullptr;
    auto v = parse_bits(word, bits, &why);
    if (!v) {
        char range[80];
        std::snprintf(range, sizeof range, "%s for %d bits", why, bits);
        diag_refuse(cmd, field, word, why == kTooLarge ? range : why);
    }
    return v;
}

// Fills nwords 32-bit words, with word 0 least significant, and returns 0, or -1 when the text is
// refused. The words are cleared first. A leading '-' is stripped, and the stored value is later
// negated in two's complement across all words.
int parse_long_integer(uint32_t *words, int nwords, const char *text) {
    for (int i = 0; i < nwords; i++)
        words[i] = 0;
    if (nwords <= 0 || text == nullptr) return -1;
    bool negative = *text == '-';
    if (negative) text++;
    uint32_t value;
    if (parse_rand(text, &value)) {
        words[0] = value;
    } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::strlen(text + 2) > 8) {
        const char *digits = text + 2;
        int len = static_cast<int>(std::strlen(digits));
        // Groups of 8 digits from the right, word 0 taking the last.
        for (int w = 0; w < nwords && len > 0; w++) {
            int take = len < 8 ? len : 8;
            uint32_t v = 0;
            for (int i = len - take; i < len; i++) {
                int d = shr_hex_digit(digits[i]);
                if (d < 0) return -1;
                v = (v << 4) | static_cast<uint32_t>(d);
            }
            words[w] = v;
            len -= take;
        }
        // Digits past the words would be dropped: a number too wide is none.
        for (int i = 0; i < len; i++)
            if (shr_hex_digit(digits[i]) != 0) return -1;
    } else if (uint64_t m; *text != '-' && integer_form(text) && magnitude(text, &m) &&
                           (nwords >= 2 || m >> 32 == 0)) {
        // Decimal, octal and binary numbers fill two words when there are.
        words[0] = static_cast<uint32_t>(m);
        // With one word, the condition above already refused values of 32 bits or more.
        if (nwords >= 2) words[1] = static_cast<uint32_t>(m >> 32);
    } else if (auto v = parse_int(text)) {
        words[0] = static_cast<uint32_t>(*v);
    } else {
        return -1;
    }
    // Negates by inverting each word and adding one. The carry moves up only while a word wraps to
    // zero, so {1,0} becomes {0xffffffff,0xffffffff}.
    if (negative) {
        uint32_t carry = 1;
        for (int i = 0; i < nwords; i++) {
            uint32_t v = ~words[i] + carry;
            carry = carry != 0 && v == 0 ? 1 : 0;
            words[i] = v;
        }
    }
    return 0;
}

// High zero words are dropped. A value below 10 prints in decimal, and any larger one prints in
// hex, with lower words padded to 8 digits: {5,1} prints "0x100000005" and {10,0} prints "0xa".
// nwords of 0 or less prints "0". buf needs 8*nwords+3 bytes.
void format_long_integer(char *buf, const uint32_t *words, int nwords) {
    int top = nwords - 1;
    while (top > 0 && words[top] == 0)
        top--;
    if (top <= 0 && (nwords <= 0 || words[0] < 10)) {
        std::sprintf(buf, "%d", nwords <= 0 ? 0 : static_cast<int>(words[0]));
        return;
    }
    buf += std::sprintf(buf, "0x%x", words[top]);
    for (int i = top - 1; i >= 0; i--)
        buf += std::sprintf(buf, "%08x", words[i]);
}

// Word 1 is the high half, so "-1" gives 0xffffffffffffffff.
std::optional<uint64_t> parse_uint64(const char *text) {
    uint32_t w[2];
    if (parse_long_integer(w, 2, text) < 0) return std::nullopt;
    return static_cast<uint64_t>(w[1]) << 32 | w[0];
}

void format_uint64(char *buf, uint64_t value) {
    const uint32_t w[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    format_long_integer(buf, w, 2);
}

// Each digit is found by subtracting its power of ten repeatedly, with no division. Leading zeros
// are skipped except for the units digit, so 0 prints "0". A nonzero sep goes after every third
// digit from the right: 1234567 with ',' gives "1,234,567". buf needs 27 bytes: 20 digits, 6
// separators and the terminator.
void format_uint64_decimal(char *buf, uint64_t value, int sep) {
    static constexpr uint64_t powers[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};
    bool started = false;
    for (int i = 19; i >= 0; i--) {
        int digit = 0;
        while (value >= powers[i]) {
            value -= powers[i];
            digit++;
        }
        if (digit == 0 && !started && i > 0) continue;
        started = true;
        *buf++ = static_cast<char>('0' + digit);
        if (sep != 0 && i > 0 && i % 3 == 0) *buf++ = static_cast<char>(sep);
    }
    *buf = '\0';
}

// ---------------------------------------------------------------- addresses

int parse_macaddr(const char *text, dxp_mac_t mac) {
    // Reads either "0x" followed by 1 to 12 hex digits, right-aligned into the 6 bytes, or six
    // colon-separated groups of 1 or 2 hex digits each. "0x1234" gives 00:00:00:00:12:34.
    if (text == nullptr) return -1;
    if (std::strchr(text, ':') == nullptr) {
        if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
        const char *digits = text + 2;
        int len = static_cast<int>(std::strlen(digits));
        if (len == 0 || len > 12) return -1;
        std::memset(mac, 0, 6);
        // i counts digits from the right, so each pair fills one byte from byte 5 down, with the
        // low nibble first.
        for (int i = 0; i < len; i++) {
            int d = shr_hex_digit(digits[len - 1 - i]);
            if (d < 0) return -1;
            mac[5 - i / 2] |= static_cast<uint8_t>(d << (4 * (i % 2)));
        }
        return 0;
    }
    const char *s = text;
    for (int i = 0; i < 6; i++) {
        int v = 0, n = 0;
        // A third digit in a group leaves s on a non-colon character, so "123:..." is refused.
        for (; n < 2 && shr_hex_digit(*s) >= 0; n++, s++)
            v = v * 16 + shr_hex_digit(*s);
        if (n == 0) return -1;
        mac[i] = static_cast<uint8_t>(v);
        if (i < 5 && *s++ != ':') return -1;
    }
    return *s == '\0' ? 0 : -1;
}

// buf needs 18 bytes.
void format_macaddr(char *buf, const dxp_mac_t mac) {
    std::sprintf(buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                 mac[5]);
}

// Adds n to the 48-bit address with byte 5 least significant: ..:00:ff plus 1 gives ..:01:00. A
// carry out of byte 0 is dropped.
void macaddr_increment(dxp_mac_t mac, int n) {
    uint32_t carry = static_cast<uint32_t>(n);
    for (int i = 5; i >= 0 && carry != 0; i--) {
        uint32_t sum = mac[i] + carry;
        mac[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

// One dotted-address part in sal_ctoi's forms, without a sign: 0..255.
static int ip_part(const char *s, const char **end) {
    // The sign is refused here, because sal_ctoi would otherwise accept it.
    if (*s == '-') return -1;
    uint32_t value = static_cast<uint32_t>(sal_ctoi(s, end));
    const char *digits = digits_start(s);
    if (*end <= digits) return -1;  // no digits, or a base prefix alone
    while (digits < *end && *digits == '0')
        digits++;
    // Eight significant digits at most cannot wrap sal_ctoi's 32 bits.
    if (*end - digits > 8 || value > 255) return -1;
    return static_cast<int>(value);
}

// Text without a dot is one 32-bit number in any form, but must not be negative. Dotted text needs
// exactly four parts, first part most significant, each in ip_part's forms: "0x0a.0.0.1" gives
// 10.0.0.1.
int parse_ipaddr(const char *text, dxp_ip_t *ip) {
    if (text == nullptr) return -1;
    if (std::strchr(text, '.') == nullptr) {
        // An address is unsigned: every 32-bit number, decimal too.
        const auto v = parse_bits(text, 32);
        if (!v) return -1;
        *ip = static_cast<dxp_ip_t>(*v);
        return 0;
    }
    uint32_t value = 0;
    const char *s = text;
    for (int i = 0; i < 4; i++) {
        const char *end = nullptr;
        int part = ip_part(s, &end);
        if (part < 0) return -1;
        value = value << 8 | static_cast<uint32_t>(part);
        s = end;
        if (i < 3 && *s++ != '.') return -1;
    }
    if (*s != '\0') return -1;
    *ip = value;
    return 0;
}

// All eight groups must be written, each with 1 or more hex digits and a value of at most 0xffff,
// stored high byte first. The 49-character cap bounds how many leading zeros a group may carry.
int parse_ip6addr(const char *text, dxp_ip6_t ip6) {
    std::memset(ip6, 0, 16);
    if (text == nullptr || std::strchr(text, ':') == nullptr) return -1;
    if (std::strlen(text) > 49) return -1;
    const char *s = text;
    for (int i = 0; i < 8; i++) {
        uint32_t v = 0;
        int n = 0;
        for (; shr_hex_digit(*s) >= 0; s++, n++) {
            v = v * 16 + static_cast<uint32_t>(shr_hex_digit(*s));
            if (v > 0xffff) return -1;
        }
        if (n == 0) return -1;  // also refuses the "::" shorthand
        ip6[2 * i] = static_cast<uint8_t>(v >> 8);
        ip6[2 * i + 1] = static_cast<uint8_t>(v);
        if (i < 7 && *s++ != ':') return -1;
    }
    return *s == '\0' ? 0 : -1;
}

// buf needs 16 bytes.
void format_ipaddr(char *buf, dxp_ip_t ip) {
    std::sprintf(buf, "%d.%d.%d.%d", (ip >> 24) & 0xff, (ip >> 16) & 0xff, (ip >> 8) & 0xff,
                 ip & 0xff);
}

// Only the leading one bits of the mask are counted: 0xffffff00 gives /24, and a mask whose ones
// are not contiguous is cut at its first zero.
void format_ipaddr_mask(char *buf, dxp_ip_t ip, dxp_ip_t mask) {
    int len = 0;
    while (len < 32 && (mask & (0x80000000u >> len)) != 0)
        len++;
    std::sprintf(buf, "%d.%d.%d.%d/%d", (ip >> 24) & 0xff, (ip >> 16) & 0xff, (ip >> 8) & 0xff,
                 ip & 0xff, len);
}

// Writes the fixed eight groups of four digits, with no "::" shorthand, which is the full form
// parse_ip6addr reads back. buf needs 40 bytes.
void format_ip6addr(char *buf, const dxp_ip6_t ip6) {
    int g[8];
    for (int i = 0; i < 8; i++)
        g[i] = ip6[2 * i] << 8 | ip6[2 * i + 1];
    std::sprintf(buf, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", g[0], g[1], g[2], g[3], g[4], g[5],
                 g[6], g[7]);
}
