// Text helpers, integers and addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag_console.h"
#include "diag_parse.h"

namespace {

TEST(diag_text, IndexReplaceHexAndEntab) {
    const char *text = "Port GE1 up";
    // The match is case-insensitive and returns a pointer into the searched text, here at offset
    // 5. A miss, or an empty text, gives null.
    EXPECT_EQ(strcaseindex(text, "ge1"), text + 5);
    EXPECT_EQ(strcaseindex(text, "xe"), nullptr);
    EXPECT_EQ(strcaseindex("", "a"), nullptr);
    char buf[32] = "abcdef";
    // strrepl replaces the given number of characters at a position, in place: "bcd" at 1 becomes
    // "XY". With length 0 it inserts. The buffer must have room for growth.
    EXPECT_STREQ(strrepl(buf, 1, 3, "XY"), "aXYef");
    EXPECT_STREQ(strrepl(buf, 0, 0, ">>>"), ">>>aXYef");
    // Only the low nibble is used: 0x3c gives 'c'. A non-hex character parses as 0.
    EXPECT_EQ(i2xdigit(0x3c), 'c');
    EXPECT_EQ(parse_xdigit('F'), 15);
    EXPECT_EQ(parse_xdigit('g'), 0);

    char out[64];
    format_entab(out, "ab      cd", 4);  // col 2 -> 4 (tab), 4 -> 8 (tab)
    EXPECT_STREQ(out, "ab\t\tcd");
    format_entab(out, "abc d", 4);  // one space just before a stop stays
    EXPECT_STREQ(out, "abc d");
    // "abc" ends at column 3. The single space up to stop 4 stays a space, and the four spaces
    // from 4 to 8 become one tab.
    format_entab(out, "abc     d", 4);
    EXPECT_STREQ(out, "abc \td");
    format_entab(out, "a  b", 8);  // no stop reached
    EXPECT_STREQ(out, "a  b");
    // A newline resets the column, so the eight spaces after it reach stop 8.
    format_entab(out, "a\n        b", 8);
    EXPECT_STREQ(out, "a\n\tb");
}

TEST(diag_integers, WellFormedAndRandomForms) {
    // A leading 0 means octal, so "010" is accepted and "08" below is not. rand(n) counts as an
    // integer.
    for (const char *good : {"0", "010", "-12", "0x1F", "0b101", "rand(3)"})
        EXPECT_EQ(parse_is_integer(good), 1) << good;
    for (const char *bad : {"0x", "0b", "12a", "", "-", "08", "0b2", "rand(3"})
        EXPECT_EQ(parse_is_integer(bad), 0) << bad;

    // Fifty draws check the bounds: rand(10) gives 0 to 9 and rand(-2,2) gives -2 to 2 inclusive.
    // The value comes back as a uint32_t, so it is cast to int for the signed checks.
    uint32_t v = 99;
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(parse_rand("rand(10)", &v), 1);
        EXPECT_LT(v, 10u);
        ASSERT_EQ(parse_rand("rand(-2,2)", &v), 1);
        EXPECT_LE(static_cast<int>(v) + 2, 4);
        EXPECT_GE(static_cast<int>(v), -2);
    }
    // Equal bounds give that bound and rand(0) gives 0. Reversed bounds, a missing ')' or trailing
    // text give no value.
    EXPECT_EQ(parse_rand("rand(5,5)", &v), 1);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(parse_rand("rand(0)", &v), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(parse_rand("rand(5,1)", &v), 0);
    EXPECT_EQ(parse_rand("rand(5", &v), 0);
    EXPECT_EQ(parse_rand("rand(5)x", &v), 0);

    // A word that is no number gives no value, and says why.
    EXPECT_EQ(parse_int("0x10"), 16);
    // "-010" is octal 10, which is 8, negated.
    EXPECT_EQ(parse_int("-010"), -8);
    // When a reason pointer is passed, it is set to a short reason on failure; these are the same
    // words the commands print.
    const char *why = nullptr;
    EXPECT_EQ(parse_int("12a", &why), std::nullopt);
    EXPECT_STREQ(why, "not a number");
    // A rand form whose bounds are reversed yields no value from parse_int either.
    EXPECT_EQ(parse_int("rand(5,1)"), std::nullopt);
    EXPECT_EQ(parse_int(nullptr, &why), std::nullopt);
    EXPECT_STREQ(why, "missing");
    EXPECT_EQ(parse_bits("0xfffffff0", 32), 0xfffffff0u);
    EXPECT_EQ(parse_bits("7z", 32, &why), std::nullopt);
    EXPECT_STREQ(why, "not a number");

    // The refusing forms say it on one line naming the command, field and word.
    diag_test::ConsoleCapture console;
    // The diag_ helpers print one error line naming the command, the field label and the word, and
    // return no value.
    EXPECT_EQ(diag_int("CMD", "unit", "abc"), std::nullopt);
    EXPECT_EQ(console.take(), "CMD: Error: unit abc refused: not a number; nothing changed\n");
    EXPECT_EQ(diag_number("CMD", "Count=", "-1", 1, 9), std::nullopt);
    EXPECT_EQ(console.take(),
              "CMD: Error: Count=-1 refused: out of range (1 to 9); nothing changed\n");
    EXPECT_EQ(diag_bits("CMD", "value", "0x1ff", 8), std::nullopt);
    EXPECT_EQ(console.take(),
              "CMD: Error: value 0x1ff refused: too large for 8 bits; nothing changed\n");
    // A word in range is returned and nothing is printed.
    EXPECT_EQ(diag_number("CMD", "count", "5", 1, 9), 5);
    EXPECT_EQ(console.take(), "");
}

// A number that would wrap in its destination is not taken as one: an int
// holds signed decimals and any 32-bit pattern in the other forms.
TEST(diag_integers, NumbersThatDoNotFitTheirDestination) {
    // Signed decimals must fit an int. Hex, octal and binary may give any 32-bit pattern:
    // 037777777777 is 0xffffffff in octal, and so are the 32 binary ones.
    for (const char *fits : {"2147483647", "-2147483648", "0xffffffff", "037777777777",
                             "0b11111111111111111111111111111111", "-0x80000000"})
        EXPECT_EQ(parse_is_integer(fits), 1) << fits;
    // 2147483648 is INT_MAX + 1, and 0x100000000 and octal 040000000000 are both 2^32. Each is a
    // well-formed number that is too wide, which parse_integer_too_wide reports and a malformed
    // word does not.
    for (const char *wide : {"2147483648", "-2147483649", "99999999999", "0x100000000",
                             "040000000000", "99999999999999999999999"}) {
        EXPECT_EQ(parse_is_integer(wide), 0) << wide;
        EXPECT_EQ(parse_integer_too_wide(wide), 1) << wide;
    }
    EXPECT_EQ(parse_integer_too_wide("12a"), 0);
    EXPECT_EQ(parse_integer_too_wide("7"), 0);

    // A width takes either reading: 16 bits hold unsigned values up to 0xffff and signed values
    // down to -32768. 64 bits hold up to 2^64 - 1.
    EXPECT_EQ(parse_integer_fits("0xffff", 16), 1);
    EXPECT_EQ(parse_integer_fits("0x10000", 16), 0);
    EXPECT_EQ(parse_integer_fits("-32768", 16), 1);
    EXPECT_EQ(parse_integer_fits("-32769", 16), 0);
    EXPECT_EQ(parse_integer_fits("4294967295", 32), 1);
    EXPECT_EQ(parse_integer_fits("18446744073709551615", 64), 1);
    EXPECT_EQ(parse_integer_fits("18446744073709551616", 64), 0);
    EXPECT_EQ(parse_integer_fits("0x1ffffffffffffffff", 64), 0);
    EXPECT_EQ(parse_integer_fits("12a", 64), 0);

    EXPECT_EQ(parse_number("4294967296", 0, UINT32_MAX), std::nullopt);
    // The most negative 64-bit value is parsed exactly, with no overflow on negation.
    EXPECT_EQ(parse_number("-9223372036854775808", INT64_MIN, 0), INT64_MIN);
    EXPECT_EQ(parse_number("9223372036854775808", INT64_MIN, INT64_MAX), std::nullopt);
    // parse_bits refuses negative decimals, even -1 at 16 bits.
    EXPECT_EQ(parse_bits("-1", 16), std::nullopt);
    EXPECT_EQ(parse_bits("-32769", 16), std::nullopt);

    // Wider destinations take decimals whole.
    EXPECT_EQ(parse_uint64("5000000000"), 5000000000ull);
    // A negative decimal wraps to its 64-bit two's complement.
    EXPECT_EQ(parse_uint64("-5000000000"), 0ull - 5000000000ull);
    dxp_ip_t ip = 0;
    // A whole address in decimal: 3232235777 is 0xc0a80101. 2^32 is refused.
    EXPECT_EQ(parse_ipaddr("3232235777", &ip), 0);
    EXPECT_EQ(ip, 0xc0a80101u);
    EXPECT_EQ(parse_ipaddr("4294967296", &ip), -1);

    EXPECT_EQ(parse_bits("4294967295", 32), 0xffffffffu);
    const char *why = nullptr;
    // 99999999999 is well formed but too wide for an int, so the reason is "too large" rather than
    // "not a number".
    EXPECT_EQ(parse_int("99999999999", &why), std::nullopt);
    EXPECT_STREQ(why, "too large");
}

TEST(diag_integers, LongIntegersAnd64BitForms) {
    uint32_t w[3];
    // Returns -1 on trailing text or more than 64 bits for two words. Leading zeros do not count:
    // 17 hex digits whose value is 1 are accepted.
    EXPECT_EQ(parse_long_integer(w, 2, "0x12345678x"), -1);
    EXPECT_EQ(parse_long_integer(w, 2, "0x10000000000000000"), -1);  // 65 bits
    EXPECT_EQ(parse_long_integer(w, 2, "0x00000000000000001"), 0);
    EXPECT_EQ(parse_uint64("abc"), std::nullopt);
    // Words are stored least significant first, and -1 fills every word with ones.
    ASSERT_EQ(parse_long_integer(w, 2, "-1"), 0);
    EXPECT_EQ(w[0], 0xffffffffu);
    EXPECT_EQ(w[1], 0xffffffffu);
    // 0x1_23456789_abcdef01 splits into low word 0xabcdef01, middle word 0x23456789 and top word
    // 0x1.
    ASSERT_EQ(parse_long_integer(w, 3, "0x123456789abcdef01"), 0);
    EXPECT_EQ(w[0], 0xabcdef01u);
    EXPECT_EQ(w[1], 0x23456789u);
    EXPECT_EQ(w[2], 0x1u);
    // -0x100000000 is two's complement over the two words: 0xffffffff00000000.
    ASSERT_EQ(parse_long_integer(w, 2, "-0x100000000"), 0);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0xffffffffu);

    char buf[64];
    // w still holds that value. The larger values print in hex with 0x, while 9 prints as a bare
    // decimal.
    format_long_integer(buf, w, 2);
    EXPECT_STREQ(buf, "0xffffffff00000000");
    const uint32_t small[3] = {9, 0, 0};
    format_long_integer(buf, small, 3);
    EXPECT_STREQ(buf, "9");
    const uint32_t two_words[2] = {5, 1};
    format_long_integer(buf, two_words, 2);
    EXPECT_STREQ(buf, "0x100000005");

    EXPECT_EQ(parse_uint64("0x1122334455667788"), 0x1122334455667788ull);
    format_uint64(buf, 10);
    EXPECT_STREQ(buf, "0xa");

    // Groups of three digits are split by the given separator; separator 0 prints none.
    format_uint64_decimal(buf, 0, ',');
    EXPECT_STREQ(buf, "0");
    format_uint64_decimal(buf, 1234567, ',');
    EXPECT_STREQ(buf, "1,234,567");
    format_uint64_decimal(buf, 123456, 0);
    EXPECT_STREQ(buf, "123456");
    format_uint64_decimal(buf, ~0ull, '.');
    EXPECT_STREQ(buf, "18.446.744.073.709.551.615");
}

TEST(diag_addresses, MacForms) {
    dxp_mac_t mac;
    char buf[18];
    // The 0x form is right-aligned into six bytes, so 0x1 sets only the last byte. Colon groups of
    // one digit are zero-padded.
    EXPECT_EQ(parse_macaddr("0x1", mac), 0);
    format_macaddr(buf, mac);
    EXPECT_STREQ(buf, "00:00:00:00:00:01");
    EXPECT_EQ(parse_macaddr("0X0123456789AB", mac), 0);
    format_macaddr(buf, mac);
    EXPECT_STREQ(buf, "01:23:45:67:89:ab");
    EXPECT_EQ(parse_macaddr("1:2:3:a:b:c", mac), 0);
    format_macaddr(buf, mac);
    EXPECT_STREQ(buf, "01:02:03:0a:0b:0c");
    // Refused: five or seven groups, 13 hex digits (more than 48 bits), a bare decimal, a
    // three-digit group, trailing text, an empty group and a non-hex digit.
    for (const char *bad : {"1:2:3:4:5", "1:2:3:4:5:6:7", "0x1234567890abc", "123456", "0x",
                            "1:2:3:4:5:123", "1:2:3:4:5:6x", "1::3:4:5:6", "0x12g4"})
        EXPECT_EQ(parse_macaddr(bad, mac), -1) << bad;

    uint8_t m[6] = {0, 0, 0, 0, 0xff, 0xfe};
    // The address is incremented as a big-endian number: ...00:ff:fe + 3 carries through 0xfffe +
    // 3 = 0x10001.
    macaddr_increment(m, 3);
    EXPECT_EQ(m[3], 1);
    EXPECT_EQ(m[4], 0);
    EXPECT_EQ(m[5], 1);
}

TEST(diag_addresses, Ipv4AndIpv6Forms) {
    dxp_ip_t ip = 0;
    char buf[48];
    // A leading-zero octet is octal: "010" is 8.
    EXPECT_EQ(parse_ipaddr("192.168.0.010", &ip), 0);
    EXPECT_EQ(ip, 0xc0a80008u);
    format_ipaddr(buf, ip);
    EXPECT_STREQ(buf, "192.168.0.8");
    EXPECT_EQ(parse_ipaddr("0x0a000001", &ip), 0);
    EXPECT_EQ(ip, 0x0a000001u);
    // Mask 0xffffff00 prints as prefix length 24.
    format_ipaddr_mask(buf, ip, 0xffffff00);
    EXPECT_STREQ(buf, "10.0.0.1/24");
    // Refused: an octet over 255, a sign, three or five parts, trailing text, an empty part, a
    // part of 2^32, a bare 0x and a word that is no address.
    for (const char *bad : {"256.1.1.1", "-1.2.3.4", "1.2.3", "1.2.3.4.5", "1.2.3.4x", "1..2.3",
                            "4294967296.1.1.1", "0x.1.1.1", "abc"})
        EXPECT_EQ(parse_ipaddr(bad, &ip), -1) << bad;

    dxp_ip6_t ip6;
    // Only the full eight-group form is taken; output pads each group to four lowercase digits.
    // "::", a group over 0xffff and groups written with more than four digits are refused.
    EXPECT_EQ(parse_ip6addr("fe80:0:0:0:1:2:3:ABCD", ip6), 0);
    format_ip6addr(buf, ip6);
    EXPECT_STREQ(buf, "fe80:0000:0000:0000:0001:0002:0003:abcd");
    for (const char *bad :
         {"fe80::1", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:10000", "1.2.3.4",
          "1:2:3:4:5:6:7:8x", "0000001:00000002:0000003:4:5:6:7:00000000000000000008"})
        EXPECT_EQ(parse_ip6addr(bad, ip6), -1) << bad;
}

}  // namespace
