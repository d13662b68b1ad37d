// libFuzzer target: the port-bitmap parser (with a format/parse round trip)
// over a unit record of 24 fast-Ethernet ports, the CPU port and 4 gigabit
// ports, the expression evaluator, and the address, long-integer, ability and
// tab parsers and formatters. The first byte picks the parser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag_expr.h"
#include "diag_parse.h"
#include "sal.h"

namespace {

// The first port added becomes min and each later one becomes max, so ports must be added in
// ascending order for these to be the list's bounds.
void add(soc_port_list_t *set, int port) {
    if (set->num == 0) set->min = port;
    set->port[set->num++] = port;
    set->max = port;
    soc_pbmp_port_add(&set->bitmap, port);
}

// The record is static and add only appends, so a second call would list every port twice. Ports
// 0-23 are fe0-fe23, 24 is the CPU port and 25-28 are ge0-ge3. Every port is in port, e and all.
soc_control_t *make_unit() {
    static soc_control_t s{};
    s.port_num = 29;
    s.cmic_port = 24;
    soc_pbmp_port_add(&s.cmic_bitmap, 24);
    for (int p = 0; p < 29; p++) {
        if (p < 24) {
            add(&s.fe, p);
            std::snprintf(s.port_name[p], SOC_PORT_NAME_LEN, "fe%d", p);
        } else if (p > 24) {
            add(&s.ge, p);
            std::snprintf(s.port_name[p], SOC_PORT_NAME_LEN, "ge%d", p - 25);
        } else {
            std::snprintf(s.port_name[p], SOC_PORT_NAME_LEN, "cpu0");
        }
        add(&s.port, p);
        add(&s.e, p);
        add(&s.all, p);
    }
    return &s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Built once on the first input; later inputs reuse the same record.
    static soc_control_t *unit = make_unit();
    sal_console_enable_set(0);  // the integer parsers' warnings
    // The parsers are given unit 0, so it is pointed at this record on every input.
    soc_control[0] = unit;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *in = text.c_str();
    // The first byte picks the parser and the rest is the text. For example, byte 9 gives 9 % 8 =
    // 1, the expression evaluator.
    switch (data[0] % 8) {
        case 0:
            break;
        case 1: {
            uint32_t value = 0;
            int rv = expr_eval(in, &value);
            // expr_eval only answers 0, 1 or -1, so any other value aborts and is reported as a
            // crash.
            if (rv < -1 || rv > 1) std::abort();
            return 0;
        }
        case 2: {
            dxp_mac_t mac;
            char buf[18];
            if (parse_macaddr(in, mac) == 0) format_macaddr(buf, mac);
            return 0;
        }
        case 3: {
            dxp_ip_t ip = 0;
            dxp_ip6_t ip6;
            char buf[40];
            if (parse_ipaddr(in, &ip) == 0) format_ipaddr_mask(buf, ip, ip);
            if (parse_ip6addr(in, ip6) == 0) format_ip6addr(buf, ip6);
            return 0;
        }
        case 4: {
            uint32_t words[3];
            char buf[32];
            if (parse_long_integer(words, 3, in) == 0) format_long_integer(buf, words, 3);
            if (auto v = parse_uint64(in)) format_uint64_decimal(buf, *v, ',');
            if (auto v = parse_number(in, INT64_MIN, INT64_MAX))
                format_uint64(buf, static_cast<uint64_t>(*v));
            // The width comes from the same first byte. For example, byte 4 gives case 4 and 1 + 4
            // = 5 bits.
            if (auto v = parse_bits(in, 1 + data[0] % 64)) format_uint64(buf, *v);
            return 0;
        }
        case 5: {
            uint32_t mask = 0;
            char buf[128];
            // In case 5 the byte is 5 mod 8, so bit 3 alone varies the combined flag: 5 gives 0
            // and 13 gives 8.
            if (parse_ability(in, &mask) == 0) format_ability(buf, sizeof buf, mask, data[0] & 8);
            return 0;
        }
        case 6: {
            // Tabs only replace spaces, so the output needs at most the input's length plus its
            // terminator.
            std::string out(text.size() + 1, '\0');
            format_entab(out.data(), in, data[0] >> 4);
            return 0;
        }
        default: {
            int port = 0;
            diag_mod_port mp;
            parse_port(0, in, &port);
            parse_mod_port(0, in, &mp);
            return 0;
        }
    }
    // Case 0 reaches here: a bitmap that parsed must parse again from its own formatted text to
    // the identical bytes, or the run aborts.
    soc_pbmp_t pbmp;
    if (parse_pbmp(0, text.c_str(), &pbmp) != 0) return 0;
    char buf[512];
    format_pbmp(0, buf, sizeof buf, pbmp);
    soc_pbmp_t again;
    if (parse_pbmp(0, buf, &again) != 0 || std::memcmp(&again, &pbmp, sizeof pbmp) != 0)
        std::abort();
    return 0;
}
