// Parsers and formatters the monitor commands share: integers, addresses,
// ports and port bitmaps, port abilities, block and memory names, the field
// processor's vocabulary and the L2 entry dump lines. Stateless; parsers
// return 0, or -1 on a malformed word, unless said otherwise.
#pragma once

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "dxp_types.h"
#include "soc_control.h"

// ---------------------------------------------------------------- text
// First position of word in text without regard to case; null when none.
const char *strcaseindex(const char *text, const char *word);
// Replaces len characters at pos with insert, in place (the caller has room).
char *strrepl(char *text, int pos, int len, const char *insert);
char i2xdigit(int v);      // low 4 bits as a lower-case hex digit
int parse_xdigit(char c);  // hex digit value, 0 for any other character
// Copies src, turning runs of spaces that reach a tab stop into tabs.
void format_entab(char *dst, const char *src, int tabwidth);

// ---------------------------------------------------------------- integers
// "rand(N)" (0..N-1) or "rand(A,B)" (A..B): 1 with the value, else 0.
int parse_rand(const char *text, uint32_t *value);
// 1 when well formed and fitting an int: a decimal number is signed, a
// hex, octal or binary one any 32-bit pattern.
int parse_is_integer(const char *text);
// 1 when the text has an integer's form but does not fit an int.
int parse_integer_too_wide(const char *text);
// 1 when the text is an integer that fits bits (1-64) bits: unsigned, or a
// negative number of at least -2^(bits-1) (an expression's operand).
int parse_integer_fits(const char *text, int bits);
// parse_int's value, 0 for a word that is none: only after parse_is_integer
// said yes. Commands read through the number readers below.
int parse_integer(const char *text);
// Words least significant first; "0x" texts of any length, "-" negates.
// 0, or -1 when the text is no number or needs more words.
[[nodiscard]] int parse_long_integer(uint32_t *words, int nwords, const char *text);
void format_long_integer(char *buf, const uint32_t *words, int nwords);
[[nodiscard]] std::optional<uint64_t> parse_uint64(const char *text);  // nothing when no number
void format_uint64(char *buf, uint64_t value);
// Decimal; sep (0 for none) after every digit whose remaining digit count is
// a non-zero multiple of three. buf holds 27 bytes.
void format_uint64_decimal(char *buf, uint64_t value, int sep);

// ---------------------------------------------------------------- number words
// The one reader of a number word a command acts on: the whole word in
// sal_ctoi's forms (decimal, "0x" hex, "0b" binary, octal after a leading 0,
// any of them after a "-") or rand(), fitting what it is read for. Nothing
// when it does not, with *why (when asked) saying why in a few words.
//
// An int as the monitor takes it: a decimal number is signed, the other
// forms any 32-bit pattern (0xffffffff is -1).
[[nodiscard]] std::optional<int> parse_int(const char *word, const char **why = nullptr);
// A number from min to max.
[[nodiscard]] std::optional<int64_t> parse_number(const char *word, int64_t min, int64_t max,
                                                  const char **why = nullptr);
// A pattern of bits (1-64) bits, for a field that holds no sign: a negative
// number is refused, never taken as its two's complement.
[[nodiscard]] std::optional<uint64_t> parse_bits(const char *word, int bits,
                                                 const char **why = nullptr);
// The same, refusing a word that does not fit in the monitor's one line:
// "CMD: Error: FIELD WORD refused: WHY; nothing changed" (FIELD=WORD when the
// field ends in '='). A missing word (null) is refused as missing.
[[nodiscard]] std::optional<int> diag_int(const char *cmd, const char *field, const char *word);
[[nodiscard]] std::optional<int64_t> diag_number(const char *cmd, const char *field,
                                                 const char *word, int64_t min, int64_t max);
[[nodiscard]] std::optional<uint64_t> diag_bits(const char *cmd, const char *field,
                                                const char *word, int bits);
// The same for a number bound for a T: only a value T holds, within
// min..max (T's whole range when not given), comes back as a T. A value read
// for a type narrower than int goes through here, so none is cut on its way.
template <std::integral T>
[[nodiscard]] std::optional<T> diag_number(
    const char *cmd, const char *field, const char *word,
    std::type_identity_t<T> min = std::numeric_limits<T>::min(),
    std::type_identity_t<T> max = std::numeric_limits<T>::max()) {
    static_assert(sizeof(T) < sizeof(int64_t) || std::is_signed_v<T>, "read as int64_t");
    const auto v =
        diag_number(cmd, field, word, static_cast<int64_t>(min), static_cast<int64_t>(max));
    return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
}
// The refusal line itself, for a word another reader refused, or for a
// number the switch refused.
void diag_refuse(const char *cmd, const char *field, const char *word, const char *why);
void diag_refuse_value(const char *cmd, const char *field, long long value, const char *why);
// A word no option of the command takes: "CMD: Error: Unknown option: WORD;
// nothing changed", the one line every command says it with.
void diag_refuse_unknown(const char *cmd, const char *word);
// Refusal lines said on this thread so far (by the lines above, the option
// tables and ARG_DONE): a command that refused a word by name is not
// followed by its usage.
unsigned diag_refusals();
void diag_refusal_said();

// ---------------------------------------------------------------- addresses
int parse_macaddr(const char *text, dxp_mac_t mac);
void format_macaddr(char *buf, const dxp_mac_t mac);  // 18 bytes
void macaddr_increment(dxp_mac_t mac, int n);
int parse_ipaddr(const char *text, dxp_ip_t *ip);
int parse_ip6addr(const char *text, dxp_ip6_t ip6);
void format_ipaddr(char *buf, dxp_ip_t ip);                      // 16 bytes
void format_ipaddr_mask(char *buf, dxp_ip_t ip, dxp_ip_t mask);  // 19 bytes
void format_ip6addr(char *buf, const dxp_ip6_t ip6);             // 40 bytes

// ---------------------------------------------------------------- ports
// Port names, 1-based ordinals into the unit's port list, or "any".
int parse_port(int unit, const char *text, int *port);
struct diag_mod_port {
    int module;  // -1 when the word named no module
    int port;
};
int parse_mod_port(int unit, const char *text, diag_mod_port *out);
// A hex bitmap takes only bits the board has ports for; a range runs upwards.
int parse_pbmp(int unit, const char *text, soc_pbmp_t *pbmp);
// The same, with *why saying in a few words why a word is refused.
int parse_pbmp(int unit, const char *text, soc_pbmp_t *pbmp, const char **why);
// The same, refusing a word that is none in the monitor's one line (no such
// port, not a port list, or missing when null); false then.
[[nodiscard]] bool diag_pbmp(const char *cmd, const char *field, int unit, const char *word,
                             soc_pbmp_t *pbmp);
void format_pbmp(int unit, char *buf, int bufsize, soc_pbmp_t pbmp);
// One port set's part of format_pbmp: ",name" for the whole set or its runs.
void format_pbmp_set(int unit, char *buf, int bufsize, const char *name, const soc_port_list_t &set,
                     soc_pbmp_t pbmp);

int parse_ability(const char *text, uint32_t *mask);
void format_ability(char *buf, int bufsize, uint32_t mask, int combined);

// ---------------------------------------------------------------- blocks and memories
int parse_index_range(const char *start, const char *end, int *first, int *last, int min, int max);
// "all", empty or null: 0..count-1; one digit or two joined by "-".
int parse_num_range(const char *text, int count, int *first, int *last);
// A port name or a block-type name with its instance at *cursor; advances it.
int parse_block_name(int unit, const char **cursor, int *block);
// "all"/"*" (every block), a port-type name (types gets the block-type mask,
// first and last -1) or one or two block names joined by "-".
int parse_block_range(int unit, const char *text, int *first, int *last, uint32_t *types);
// "NAME" or "NAME.BLOCK"; block -1 when none is given.
int parse_memory_name(int unit, int *mem, const char *text, int *block);
// "min", "max" or a number within the memory; nothing, with *why, when the
// word is no number or outside the memory.
[[nodiscard]] std::optional<int> parse_memory_index(int unit, int mem, const char *text,
                                                    const char **why = nullptr);

// ---------------------------------------------------------------- field processor
constexpr int DIAG_FIELD_QUALIFY_COUNT = 84;
constexpr int DIAG_FIELD_GROUP_MODE_COUNT = 4;
constexpr int DIAG_FIELD_ACTION_COUNT = 70;
constexpr int DIAG_FIELD_DECAP_COUNT = 8;
constexpr int DIAG_SWITCH_CONTROL_COUNT = 203;
constexpr int DIAG_FIELD_NAME_BUF = 64;  // enough for any formatted name

// The parsers answer the count when the text names nothing.
void format_field_qualifier(char *buf, int q, int brief);
int parse_field_qualifier(const char *text);
int parse_field_qset(const char *text, dxp_field_qset_t *qset);
void format_field_qset(char *buf, int bufsize, const dxp_field_qset_t &qset);
void format_field_group_mode(char *buf, int mode);
int parse_field_group_mode(const char *text);
void format_field_action(char *buf, int action);
int parse_field_action(const char *text);
void format_field_decap(char *buf, int decap);
int parse_field_decap(const char *text);
void format_switch_control(char *buf, int control);
int parse_switch_control(const char *text);

// ---------------------------------------------------------------- L2 entries
void dump_l2_addr(int unit, const char *prefix, const dxp_l2_addr *l2addr);
// The same with the unit's own module id given: for a table watcher, which
// runs under the table's lock and so must not call the API.
void dump_l2_addr(int unit, const char *prefix, const dxp_l2_addr *l2addr, int my_modid);
void dump_l2_cache_addr(int unit, const char *prefix, const dxp_l2_cache_addr *entry);
