// 32-bit infix evaluator: one left-to-right pass over an operand stack and
// an operator stack, with parentheses grouping. Each value is held exactly
// (a negation or a difference may make it negative): a sum, difference,
// product, negation or left shift whose exact result no 32-bit pattern
// holds, signed or unsigned, is refused rather than wrapped. The other
// operators work on the 32-bit patterns, unsigned.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "diag_expr.h"
#include "diag_parse.h"
#include "sal.h"

namespace {

struct Operator {
    const char *text;
    char code;
};

// Two-character forms come before the one-character forms they start with.
constexpr Operator kOperators[] = {
    {"<<", 'l'}, {">>", 'r'}, {"<=", '['}, {">=", ']'}, {"!=", '!'}, {"==", '='},
    {"&&", 'A'}, {"||", 'O'}, {"(", '('},  {")", ')'},  {"~", '~'},  {"!", 'N'},
    {"*", '*'},  {"/", '/'},  {"%", '%'},  {"+", '+'},  {"-", '-'},  {"&", '&'},
    {"|", '|'},  {"^", '^'},  {"<", '<'},  {">", '>'},
};
static_assert(std::size(kOperators) == 22);

struct Context {
    int64_t operands[EXPR_OPERAND_STACK];
    int operand_top = 0;
    char operators[EXPR_OPERATOR_STACK];
    int operator_top = 0;
    int error = 0;
    expr_fault fault;  // the first error's
    bool noted = false;
};

// Records the first error's reason; where (len bytes at at) when it has one.
void note(Context *c, const char *why, const char *field = "", int at = 0, int len = 0) {
    if (c->noted) return;
    c->noted = true;
    c->fault = {at, len, field, why};
}

int expr_prec(Context *c, char code) {
    switch (code) {
        case '(':
            return 0;
        case '~':
        case 'N':
        case 'P':
        case 'U':
            return 1;
        case '*':
        case '/':
        case '%':
            return 2;
        case '+':
        case '-':
            return 3;
        case 'l':
        case 'r':
            return 4;
        case '[':
        case ']':
        case '<':
        case '>':
            return 5;
        case '!':
        case '=':
            return 6;
        case '&':
            return 7;
        case '^':
            return 8;
        case '|':
            return 9;
        case 'A':
            return 10;
        case 'O':
            return 11;
        case ')':
            return 12;
        default:
            c->error = 1;
            return 0;
    }
}

bool expr_push(Context *c, int64_t v) {
    if (c->operand_top >= EXPR_OPERAND_STACK) {
        c->error = -1;
        note(c, "more operands pending than the evaluator holds");
        return false;
    }
    c->operands[c->operand_top++] = v;
    return true;
}

int64_t expr_pop(Context *c) {
    if (c->operand_top == 0) {
        c->error = -1;
        note(c, "an operand missing");
        return 0;
    }
    return c->operands[--c->operand_top];
}

bool is_unary(char code) {
    return code == 'U' || code == 'P' || code == '~' || code == 'N';
}

uint32_t pattern(int64_t v) {
    return static_cast<uint32_t>(v);
}

void expr_apply(Context *c, char code) {
    if (code == '(' || code == ')') return;
    // A result no 32-bit pattern holds (below INT32_MIN or above UINT32_MAX)
    // would wrap to another number.
    const auto exact = [c](int64_t v, bool overflowed = false) -> int64_t {
        if (!overflowed && v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX)) return v;
        c->error = 1;
        note(c, "a result past 32 bits");
        return pattern(v);
    };
    const int64_t r = expr_pop(c);
    const uint32_t ur = pattern(r);
    if (is_unary(code)) {
        expr_push(c, code == 'U' ? exact(-r) : code == '~' ? ~ur : code == 'N' ? (ur == 0) : r);
        return;
    }
    const int64_t l = expr_pop(c);
    const uint32_t ul = pattern(l);
    int64_t v = 0;
    switch (code) {
        case 'l':
        case 'r':
            if (ur >= 32) {
                c->error = 1;
                note(c, "a shift of 32 bits or more");
                break;
            }
            v = code == 'l' ? exact(l * (int64_t{1} << ur)) : ul >> ur;
            break;
        case '[':
            v = ul <= ur;
            break;
        case ']':
            v = ul >= ur;
            break;
        case '!':
            v = ul != ur;
            break;
        case '=':
            v = ul == ur;
            break;
        case 'A':
            v = ul != 0 && ur != 0;
            break;
        case 'O':
            v = ul != 0 || ur != 0;
            break;
        case '*': {
            int64_t product = 0;
            const bool overflowed = __builtin_mul_overflow(l, r, &product);
            v = exact(product, overflowed);
            break;
        }
        case '/':
        case '%':
            if (ur == 0) {
                c->error = 1;
                note(c, "division by zero");
                v = 0;  // the divisor
            } else if (l < 0 || r < 0) {
                // Division is unsigned: -6/2 would give 2147483645.
                c->error = 1;
                note(c, "a negative operand of an unsigned division");
                v = 0;
            } else {
                v = code == '/' ? ul / ur : ul % ur;
            }
            break;
        case '+':
            v = exact(l + r);
            break;
        case '-':
            v = exact(l - r);
            break;
        case '&':
            v = ul & ur;
            break;
        case '|':
            v = ul | ur;
            break;
        case '^':
            v = ul ^ ur;
            break;
        case '<':
            v = ul < ur;
            break;
        case '>':
            v = ul > ur;
            break;
        default:
            c->error = 1;
            note(c, "no such operator");
            break;
    }
    expr_push(c, v);
}

char expr_token(const char **cursor) {
    for (const Operator &op : kOperators) {
        size_t n = std::strlen(op.text);
        if (std::strncmp(*cursor, op.text, n) == 0) {
            *cursor += n;
            return op.code;
        }
    }
    (*cursor)++;
    return 'x';
}

bool push_operator(Context *c, char code) {
    if (c->operator_top >= EXPR_OPERATOR_STACK) {
        c->error = -1;  // too many pending operators
        note(c, "more operators pending than the evaluator holds");
        return false;
    }
    c->operators[c->operator_top++] = code;
    return true;
}

}  // namespace

int expr_eval(const char *text, uint32_t *result) {
    return expr_eval(text, result, nullptr);
}

int expr_eval(const char *text, uint32_t *result, expr_fault *fault) {
    Context c;
    bool operand = true;
    const char *const start = text != nullptr ? text : "";
    const char *p = start;
    bool stop = false;
    while (!stop) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
            p++;
        if (*p == '\0') break;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            // The whole word is the operand: "0x", "08" or "0b2" is no number,
            // not a number followed by a letter.
            const char *end = p;
            while (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_')
                end++;
            const char *why = nullptr;
            const auto v = parse_bits(std::string(p, end).c_str(), 32, &why);
            if (!v || !operand) {
                // A number wider than the 32-bit values would wrap to another;
                // two numbers side by side ("1 2") are no one number.
                note(&c,
                     !operand                             ? "an operator missing before it"
                     : std::strcmp(why, "too large") == 0 ? "too large for 32 bits"
                                                          : why,
                     "operand", static_cast<int>(p - start), static_cast<int>(end - p));
                if (operand) expr_push(&c, 0);  // it stands as 0
                c.error = 1;
                break;
            }
            p = end;
            if (!expr_push(&c, static_cast<int64_t>(*v))) break;
            operand = false;
            continue;
        }
        const char *token = p;
        char code = expr_token(&p);
        const int at = static_cast<int>(token - start);
        int len = static_cast<int>(p - token);
        if (code == 'x') {
            // The whole word, not its first letter.
            while (std::isalnum(static_cast<unsigned char>(token[len])) || token[len] == '_')
                len++;
            note(&c, "neither a number nor an operator", "", at, len);
            c.error = 1;
            break;
        }
        if (operand) {
            if (code == '-') code = 'U';
            if (code == '+') code = 'P';
        }
        if (is_unary(code) || code == '(') {
            if (!operand) {
                c.error = 1;  // an operand stands where an operator belongs
                note(&c, "an operator missing before it", "operator", at, len);
                break;
            }
            stop = !push_operator(&c, code);
            continue;
        }
        if (code == ')') {
            // Everything back to the matching "(" belongs to the group.
            while (c.operator_top > 0 && c.operators[c.operator_top - 1] != '(')
                expr_apply(&c, c.operators[--c.operator_top]);
            if (c.operator_top == 0) {
                c.error = 1;  // no "(" to close
                note(&c, "no ( to close", "operator", at, len);
                break;
            }
            c.operator_top--;
            operand = false;
            continue;
        }
        int prec = expr_prec(&c, code);
        while (c.operator_top > 0 && c.operators[c.operator_top - 1] != '(' &&
               expr_prec(&c, c.operators[c.operator_top - 1]) <= prec)
            expr_apply(&c, c.operators[--c.operator_top]);
        stop = !push_operator(&c, code);
        operand = true;
    }
    if (c.error >= 0) {
        while (c.operator_top > 0) {
            char code = c.operators[--c.operator_top];
            if (code == '(') {
                c.error = 1;  // never closed
                note(&c, "a ( never closed");
            }
            expr_apply(&c, code);
        }
    }
    const uint32_t value = pattern(expr_pop(&c));
    if (c.operand_top != 0) {
        c.error = -1;
        note(&c, "an operator missing between operands");
    }
    if (c.error != 0 && !c.noted) note(&c, "not an expression");
    if (fault != nullptr) *fault = c.error != 0 ? c.fault : expr_fault{};
    if (result != nullptr) *result = value;
    return c.error;
}
