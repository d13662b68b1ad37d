// Unsigned 32-bit infix expressions of the monitor's EXPR command.
#pragma once

#include <cstdint>

constexpr int EXPR_OPERAND_STACK = 16;
constexpr int EXPR_OPERATOR_STACK = 6;

// 0 with the value in *result; 1 after a syntax or arithmetic error (such as
// division by zero or unbalanced parentheses); -1 after a stack error (a
// missing or left-over operand, too many pending operands or operators).
int expr_eval(const char *text, uint32_t *result);

// What an evaluation refused: the operand or operator len bytes at at into
// the text (len 0 for the expression as a whole), what it is, and why.
struct expr_fault {
    int at = 0;
    int len = 0;
    const char *field = "";
    const char *why = "";
};
// expr_eval, saying in *fault (when given) why it refused.
int expr_eval(const char *text, uint32_t *result, expr_fault *fault);
