// FieldProcessor qual, qset and user: what a field entry matches on, the
// qualifier set new groups are built from, and user-defined fields.
#include <cstdio>
#include <cstring>

#include "diag_parse.h"
#include "dxp.h"
#include "feature_cmds.h"
#include "fp_cmd.h"
#include "sal.h"
#include "shell_cmds.h"

namespace fp_cmd {

using feature_cmds::word_is;

namespace {

// How the words after a qualifier's name are read.
enum class Form {
    // Turns the qual, qset and user sub-commands into field-processor calls. qual reads an entry
    // id and a qualifier name, finds that qualifier's row in kQuals, and call() reads the row's
    // words by its Form, checks each number against its field's width and invokes the one function
    // pointer the row sets; report then prints the outcome under the row's message. qset edits the
    // qualifier set in state() that group create and group set later pass to the API. user edits
    // the UDF spec in state() and remembers the last id the switch picked, which a zero id stands
    // for.
    One,
    // Data and mask as 8-bit numbers, each refused above 255; Pair16 is the same at 16 bits.
    Pair8,
    Pair16,
    // Read as ints and cast to unsigned, so a typed -1 becomes 0xFFFFFFFF.
    Pair32,
    // Two ints passed as read, with no cast.
    IntPair,
    // A port word resolved by parse_port, then an int mask.
    PortPair,
    // Module, module mask, port word and port mask, four words in that order.
    ModPort,
    Ip4,
    Ip6,
    Mac,
    // A port bitmap and an optional mask bitmap; the only form that may take a word beyond its
    // count.
    Pbmp,
    // One stage, IP type or decap value, given by number or name.
    Enum
};

// One row per qualifier qual offers; exactly the pointer of its form is set.
struct QualRow {
    // The key row_of matches against parse_field_qualifier's result.
    int qualifier;
    const char *message;  // after "dxp_field_qualify_"
    // Decides how many words call() reads and which pointer it invokes; call() does not test that
    // pointer for null, so the form and the set pointer must agree.
    Form form;
    int (*one)(int, int, uint32_t) = nullptr;
    int (*pair8)(int, int, uint8_t, uint8_t) = nullptr;
    int (*pair16)(int, int, uint16_t, uint16_t) = nullptr;
    int (*pair32)(int, int, uint32_t, uint32_t) = nullptr;
    // ints serves both the IntPair and the PortPair rows.
    int (*ints)(int, int, int, int) = nullptr;
    int (*modport)(int, int, int, int, int, int) = nullptr;
    int (*ip4)(int, int, dxp_ip_t, dxp_ip_t) = nullptr;
    int (*ip6)(int, int, const dxp_ip6_t, const dxp_ip6_t) = nullptr;
    int (*mac)(int, int, const dxp_mac_t, const dxp_mac_t) = nullptr;
    int (*pbmp)(int, int, dxp_pbmp_t, dxp_pbmp_t) = nullptr;
    int (*enumerated)(int, int, int) = nullptr;
    const NameTable *names = nullptr;  // Form::Enum: null for the decap vocabulary
};

// clang-format off
const QualRow kQuals[] = {
    {.qualifier = dxpFieldQualifySrcIp6, .message = "SrcIp6", .form = Form::Ip6, .ip6 = dxp_field_qualify_SrcIp6},
    {.qualifier = dxpFieldQualifyDstIp6, .message = "DstIp6", .form = Form::Ip6, .ip6 = dxp_field_qualify_DstIp6},
    {.qualifier = dxpFieldQualifySrcIp6High, .message = "SrcIp6High", .form = Form::Ip6, .ip6 = dxp_field_qualify_SrcIp6High},
    {.qualifier = dxpFieldQualifyDstIp6High, .message = "DstIp6High", .form = Form::Ip6, .ip6 = dxp_field_qualify_DstIp6High},
    {.qualifier = dxpFieldQualifySrcMac, .message = "SrcMac", .form = Form::Mac, .mac = dxp_field_qualify_SrcMac},
    {.qualifier = dxpFieldQualifyDstMac, .message = "DstMac", .form = Form::Mac, .mac = dxp_field_qualify_DstMac},
    {.qualifier = dxpFieldQualifySrcIp, .message = "SrcIp", .form = Form::Ip4, .ip4 = dxp_field_qualify_SrcIp},
    {.qualifier = dxpFieldQualifyDstIp, .message = "DstIp", .form = Form::Ip4, .ip4 = dxp_field_qualify_DstIp},
    {.qualifier = dxpFieldQualifyInPort, .message = "InPort", .form = Form::PortPair, .ints = dxp_field_qualify_InPort},
    {.qualifier = dxpFieldQualifyInPorts, .message = "InPorts", .form = Form::Pbmp, .pbmp = dxp_field_qualify_InPorts},
    {.qualifier = dxpFieldQualifyDrop, .message = "Drop", .form = Form::Pair8, .pair8 = dxp_field_qualify_Drop},
    {.qualifier = dxpFieldQualifyIpProtocol, .message = "IpProtocol", .form = Form::Pair8, .pair8 = dxp_field_qualify_IpProtocol},
    {.qualifier = dxpFieldQualifyDSCP, .message = "DSCP", .form = Form::Pair8, .pair8 = dxp_field_qualify_DSCP},
    {.qualifier = dxpFieldQualifyIp6NextHeader, .message = "Ip6NextHeader", .form = Form::Pair8, .pair8 = dxp_field_qualify_Ip6NextHeader},
    {.qualifier = dxpFieldQualifyIp6TrafficClass, .message = "Ip6TrafficClass", .form = Form::Pair8, .pair8 = dxp_field_qualify_Ip6TrafficClass},
    {.qualifier = dxpFieldQualifyIp6HopLimit, .message = "Ip6HopLimit", .form = Form::Pair8, .pair8 = dxp_field_qualify_Ip6HopLimit},
    {.qualifier = dxpFieldQualifyTcpControl, .message = "TcpControl", .form = Form::Pair8, .pair8 = dxp_field_qualify_TcpControl},
    {.qualifier = dxpFieldQualifyMHOpcode, .message = "MHOpcode", .form = Form::Pair8, .pair8 = dxp_field_qualify_MHOpcode},
    {.qualifier = dxpFieldQualifyIpFlags, .message = "IpFlags", .form = Form::Pair8, .pair8 = dxp_field_qualify_IpFlags},
    {.qualifier = dxpFieldQualifyTivra, .message = "Tivra", .form = Form::Pair8, .pair8 = dxp_field_qualify_Tivra},
    {.qualifier = dxpFieldQualifyTcpHeaderSize, .message = "TcpHeaderSize", .form = Form::Pair8, .pair8 = dxp_field_qualify_TcpHeaderSize},
    {.qualifier = dxpFieldQualifyUdpSrcPortRange, .message = "UdpSrcPortRange", .form = Form::Pair8, .pair8 = dxp_field_qualify_UdpSrcPortRange},
    {.qualifier = dxpFieldQualifyUdpDstPortRange, .message = "UdpDstPortRange", .form = Form::Pair8, .pair8 = dxp_field_qualify_UdpDstPortRange},
    {.qualifier = dxpFieldQualifyTcpSrcPortRange, .message = "TcpSrcPortRange", .form = Form::Pair8, .pair8 = dxp_field_qualify_TcpSrcPortRange},
    {.qualifier = dxpFieldQualifyTcpDstPortRange, .message = "TcpDstPortRange", .form = Form::Pair8, .pair8 = dxp_field_qualify_TcpDstPortRange},
    {.qualifier = dxpFieldQualifyTtl, .message = "TTL", .form = Form::Pair8, .pair8 = dxp_field_qualify_Ttl},
    {.qualifier = dxpFieldQualifyIp6FlowLabel, .message = "Ip6FlowLabel", .form = Form::Pair32, .pair32 = dxp_field_qualify_Ip6FlowLabel},
    {.qualifier = dxpFieldQualifyLookupStatus, .message = "LookupStatus", .form = Form::Pair32, .pair32 = dxp_field_qualify_LookupStatus},
    {.qualifier = dxpFieldQualifyPacketRes, .message = "PacketRes", .form = Form::Pair32, .pair32 = dxp_field_qualify_PacketRes},
    {.qualifier = dxpFieldQualifyPacketFormat, .message = "PacketFormat", .form = Form::Pair32, .pair32 = dxp_field_qualify_PacketFormat},
    {.qualifier = dxpFieldQualifyIpInfo, .message = "IpInfo", .form = Form::Pair32, .pair32 = dxp_field_qualify_IpInfo},
    {.qualifier = dxpFieldQualifyOuterVlan, .message = "OuterVlan", .form = Form::Pair16, .pair16 = dxp_field_qualify_OuterVlan},
    {.qualifier = dxpFieldQualifyInnerVlan, .message = "InnerVlan", .form = Form::Pair16, .pair16 = dxp_field_qualify_InnerVlan},
    {.qualifier = dxpFieldQualifyEtherType, .message = "EtherType", .form = Form::Pair16, .pair16 = dxp_field_qualify_EtherType},
    {.qualifier = dxpFieldQualifyL4SrcPort, .message = "L4SrcPort", .form = Form::Pair32, .pair32 = dxp_field_qualify_L4SrcPort},
    {.qualifier = dxpFieldQualifyL4DstPort, .message = "L4DstPort", .form = Form::Pair32, .pair32 = dxp_field_qualify_L4DstPort},
    {.qualifier = dxpFieldQualifyRangeCheck, .message = "RangeCheck", .form = Form::IntPair, .ints = dxp_field_qualify_RangeCheck},
    {.qualifier = dxpFieldQualifySrcModid, .message = "SrcModid", .form = Form::Pair32, .pair32 = dxp_field_qualify_SrcModid},
    {.qualifier = dxpFieldQualifyDstModid, .message = "DstModid", .form = Form::Pair32, .pair32 = dxp_field_qualify_DstModid},
    {.qualifier = dxpFieldQualifySrcTrunk, .message = "SrcTrunk", .form = Form::Pair32, .pair32 = dxp_field_qualify_SrcTrunk},
    {.qualifier = dxpFieldQualifyDstTrunk, .message = "DstTrunk", .form = Form::Pair32, .pair32 = dxp_field_qualify_DstTrunk},
    {.qualifier = dxpFieldQualifySrcPortTgid, .message = "SrcPortTgid", .form = Form::PortPair, .ints = dxp_field_qualify_SrcPortTgid},
    {.qualifier = dxpFieldQualifyDstPortTgid, .message = "DstPortTgid", .form = Form::PortPair, .ints = dxp_field_qualify_DstPortTgid},
    {.qualifier = dxpFieldQualifySrcPort, .message = "SrcPort", .form = Form::ModPort, .modport = dxp_field_qualify_SrcPort},
    {.qualifier = dxpFieldQualifyDstPort, .message = "DstPort", .form = Form::ModPort, .modport = dxp_field_qualify_DstPort},
    {.qualifier = dxpFieldQualifySrcIpEqualDstIp, .message = "SrcIpEqualDstIp", .form = Form::One, .one = dxp_field_qualify_SrcIpEqualDstIp},
    {.qualifier = dxpFieldQualifyEqualL4Port, .message = "EqualL4Port", .form = Form::One, .one = dxp_field_qualify_EqualL4Port},
    {.qualifier = dxpFieldQualifyTcpSequenceZero, .message = "TcpSequenceZero", .form = Form::One, .one = dxp_field_qualify_TcpSequenceZero},
    {.qualifier = dxpFieldQualifyL3IntfGroup, .message = "L3IntfGroup", .form = Form::Pair32, .pair32 = dxp_field_qualify_L3IntfGroup},
    {.qualifier = dxpFieldQualifyDecap, .message = "Decap", .form = Form::Enum, .enumerated = dxp_field_qualify_Decap},
    {.qualifier = dxpFieldQualifyStage, .message = "Stage", .form = Form::Enum, .enumerated = dxp_field_qualify_Stage, .names = &kStages},
    {.qualifier = dxpFieldQualifyIpType, .message = "IpType", .form = Form::Enum, .enumerated = dxp_field_qualify_IpType, .names = &kIpTypes},
};
// clang-format on

constexpr int kStageUnknown = 5;  // what the stage lookup gives for a stranger

// A linear first-match scan of kQuals; a qualifier with no row gives null, which qual reports as
// unknown.
const QualRow *row_of(int q) {
    for (const QualRow &r : kQuals)
        if (r.qualifier == q) return &r;
    return nullptr;
}

// The enumeration value a word names; false after its message.
bool enum_value(const QualRow &r, const char *word, int *value) {
    // Rows with no table are the decap rows: a number passes as typed, and a name passes unless
    // the parse library returns its count.
    if (r.names == nullptr) {  // decap types
        const auto number = parse_int(word);
        *value = number ? *number : parse_field_decap(word);
        if (*value != DIAG_FIELD_DECAP_COUNT || number) return true;
        sal_printf("Unknown decap value: %s\n", word);
        return false;
    }
    *value = number_or_name(*r.names, word);
    // For stages only a result equal to kStageUnknown is refused, and a typed number meets the
    // same test: 2 passes and 5 is refused.
    if (r.names == &kStages) {
        if (*value != kStageUnknown) return true;
        sal_printf("Unknown Stage value: %s\n", word);
        return false;
    }
    // IpType accepts any number as typed; a name is refused only when lookup gives the count, 10.
    // E.g. "arp/rarp" gives 9 and passes.
    if (*value != r.names->count || parse_int(word)) return true;
    sal_printf("Unknown IpType value: %s\n", word);
    return false;
}

int ip4_word(const char *word, dxp_ip_t *ip) {
    if (parse_ipaddr(word, ip) == 0) return 0;
    sal_printf("ERROR: invalid ip4 addr string: \"%s\"\n", word);
    return -1;
}

int mac_word(const char *word, dxp_mac_t mac) {
    // The library's nonzero code is both printed and returned, so callers test only for nonzero.
    int rv = parse_macaddr(word, mac);
    if (rv != 0) sal_printf("ERROR: invalid mac string: \"%s\" (error=%d)\n", word, rv);
    return rv;
}

// A port, IPv6 or mask word refused in the monitor's one line, naming it.
int port_word(const char *cmd, int unit, const char *word, int *port) {
    if (parse_port(unit, word, port) == 0) return 0;
    diag_refuse(cmd, "port", word, "no such port");
    return -1;
}

int ip6_word(const char *cmd, const char *word, dxp_ip6_t ip) {
    if (parse_ip6addr(word, ip) == 0) return 0;
    diag_refuse(cmd, "address", word, "not an IPv6 address of eight groups (no ::)");
    return -1;
}

int mask_pbmp(const char *cmd, int unit, const char *word, soc_pbmp_t *pbmp) {
    const char *why = nullptr;
    // The four-argument parse fills why with the reason the refusal reports; call() reads the data
    // bitmap with the three-argument form and its own message.
    if (parse_pbmp(unit, word, pbmp, &why) == 0) return 0;
    diag_refuse(cmd, "mask", word, why);
    return -1;
}

// Runs the row's call on the words; CMD_USAGE when one is missing, CMD_FAIL
// on a word its parser refuses, else the API's code through *rv.
int call(int unit, int eid, const QualRow &r, args_t *a, const char *cmd, int *rv) {
    // Four slots cover ModPort, the longest form.
    const char *w[4] = {};
    // One, Enum and Pbmp read one word, ModPort four and every other form two; e.g. Mac reads data
    // and mask.
    const int need = r.form == Form::One || r.form == Form::Enum ? 1
                     : r.form == Form::ModPort                   ? 4
                     : r.form == Form::Pbmp                      ? 1
                                                                 : 2;
    // A missing word gives CMD_USAGE before any parsing or API call.
    for (int i = 0; i < need; i++)
        if ((w[i] = ARG_GET(a)) == nullptr) return CMD_USAGE;
    // A port bitmap may have its mask after it; no other takes a word more.
    if (r.form != Form::Pbmp && !ARG_DONE(a)) return CMD_FAIL;
    // The number words are read whole before the call, each at its field's
    // width: one that is none, or that the field cannot hold, is refused
    // rather than cut to fit.
    int n[4] = {};
    // n8 and n16 keep the narrow forms at their exact width; every other number goes to n.
    uint8_t n8[2] = {};
    uint16_t n16[2] = {};
    static constexpr const char *kModPortFields[4] = {"module", "module mask", "port", "port mask"};
    // Only number words are parsed here: every word for One and the pair forms, only the mask for
    // PortPair, and all but the port word (index 2) for ModPort. Addresses, bitmaps and enum words
    // are left for the switch below.
    for (int i = 0; i < need; i++) {
        const bool pair = r.form == Form::One || r.form == Form::Pair8 || r.form == Form::Pair16 ||
                          r.form == Form::Pair32 || r.form == Form::IntPair;
        if (!pair && !(r.form == Form::PortPair && i == 1) && !(r.form == Form::ModPort && i != 2))
            continue;
        // The field name goes into the refusal: ModPort uses its four names, the others "data" for
        // the first word and "mask" for the second.
        const char *field = r.form == Form::ModPort ? kModPortFields[i] : i == 0 ? "data" : "mask";
        if (r.form == Form::Pair8) {
            // E.g. "TTL 300 255" stops here with CMD_FAIL and no API call.
            const auto v = diag_number<uint8_t>(cmd, field, w[i]);
            if (!v) return CMD_FAIL;
            n8[i] = *v;
        } else if (r.form == Form::Pair16) {
            const auto v = diag_number<uint16_t>(cmd, field, w[i]);
            if (!v) return CMD_FAIL;
            n16[i] = *v;
        } else if (const auto v = diag_int(cmd, field, w[i])) {
            n[i] = *v;
        } else {
            return CMD_FAIL;
        }
    }
    auto num = [&](int i) { return n[i]; };
    // Through this cast a typed -1 reaches the One and Pair32 calls as 0xFFFFFFFF.
    auto u32 = [&](int i) { return static_cast<uint32_t>(num(i)); };
    int port = 0;
    switch (r.form) {
        case Form::One:
            *rv = r.one(unit, eid, u32(0));
            break;
        case Form::Pair8:
            *rv = r.pair8(unit, eid, n8[0], n8[1]);
            break;
        case Form::Pair16:
            *rv = r.pair16(unit, eid, n16[0], n16[1]);
            break;
        case Form::Pair32:
            *rv = r.pair32(unit, eid, u32(0), u32(1));
            break;
        case Form::IntPair:
            *rv = r.ints(unit, eid, num(0), num(1));
            break;
        case Form::PortPair:
            // The port word is resolved only now, after the mask was parsed, so a bad mask is
            // reported first.
            if (port_word(cmd, unit, w[0], &port) != 0) return CMD_FAIL;
            *rv = r.ints(unit, eid, port, num(1));
            break;
        case Form::ModPort:
            // The module numbers and port mask were already checked above; only the port word is
            // resolved here.
            if (port_word(cmd, unit, w[2], &port) != 0) return CMD_FAIL;
            *rv = r.modport(unit, eid, num(0), num(1), port, num(3));
            break;
        case Form::Ip4: {
            dxp_ip_t data = 0, mask = 0;
            // The || stops at the first bad word, so only one error line is printed.
            if (ip4_word(w[0], &data) != 0 || ip4_word(w[1], &mask) != 0) return CMD_FAIL;
            *rv = r.ip4(unit, eid, data, mask);
            break;
        }
        case Form::Ip6: {
            dxp_ip6_t data = {}, mask = {};
            if (ip6_word(cmd, w[0], data) != 0 || ip6_word(cmd, w[1], mask) != 0) return CMD_FAIL;
            *rv = r.ip6(unit, eid, data, mask);
            break;
        }
        case Form::Mac: {
            dxp_mac_t data = {}, mask = {};
            if (mac_word(w[0], data) != 0 || mac_word(w[1], mask) != 0) return CMD_FAIL;
            *rv = r.mac(unit, eid, data, mask);
            break;
        }
        case Form::Pbmp: {
            soc_pbmp_t data{}, mask{};
            // The data bitmap is parsed first with its own error line; need guaranteed it is
            // present.
            if (parse_pbmp(unit, w[0], &data) != 0) {
                sal_printf("%s: Error: unrecognized port bitmap: %s\n", cmd, w[0]);
                return CMD_FAIL;
            }
            // With no mask word the mask is every port of the unit when SOC_CONTROL gives the
            // unit, else the empty bitmap it started as.
            if (const char *m = ARG_GET(a); m != nullptr) {
                if (mask_pbmp(cmd, unit, m, &mask) != 0) return CMD_FAIL;
            } else if (SOC_CONTROL(unit) != nullptr) {
                mask = feature_cmds::all_ports(unit);
            }
            // The extra-word check comes here, after the optional mask, since the general check
            // above skipped Pbmp.
            if (!ARG_DONE(a)) return CMD_FAIL;
            *rv = r.pbmp(unit, eid, feature_cmds::to_dxp(data), feature_cmds::to_dxp(mask));
            break;
        }
        case Form::Enum: {
            int value = 0;
            if (!enum_value(r, w[0], &value)) return CMD_FAIL;
            *rv = r.enumerated(unit, eid, value);
            break;
        }
    }
    // CMD_OK means the words were read and the call made; the API's own code is left in *rv for
    // the caller to report.
    return CMD_OK;
}

// The four bytes of v, most significant first.
void be_bytes(uint32_t v, uint8_t *out) {
    // E.g. 0x0A0B0C0D gives 0A 0B 0C 0D: the shifts are 24, 16, 8 and 0, and the cast keeps the
    // low byte.
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

int qual_user_defined(int unit, int eid, args_t *a) {
    int udf = 0, data = 0, mask = 0;
    // Exactly three numbers are taken, udf id, data and mask; an extra word gives CMD_FAIL.
    if (!next_int(a, &udf) || !next_int(a, &data) || !next_int(a, &mask)) return CMD_USAGE;
    if (!ARG_DONE(a)) return CMD_FAIL;
    // 0 stands for the UDF the last user create without an id made; before any such create it is
    // the zero state() started with.
    if (udf == 0) udf = state().udf_id;
    uint8_t d[4], m[4];
    // Data and mask reach the API as four bytes, most significant first, so data 0x800 becomes 00
    // 00 08 00.
    be_bytes(static_cast<uint32_t>(data), d);
    be_bytes(static_cast<uint32_t>(mask), m);
    return report("dxp_field_qualify_UserDefined", unit,
                  dxp_field_qualify_UserDefined(unit, eid, udf, d, m));
}

int qset_add(int unit, args_t *a) {
    const char *word = ARG_GET(a);
    if (word == nullptr) return CMD_USAGE;
    // UserDefined takes a udf id instead of a qualifier and is added through the API; every other
    // qualifier is set in the monitor's qset directly.
    if (word_is(word, "UserDefined")) {
        int udf = 0;
        if (!next_int(a, &udf)) return CMD_USAGE;
        if (!ARG_DONE(a)) return CMD_FAIL;
        return report("dxp_field_qset_add_udf", unit,
                      dxp_field_qset_add_udf(unit, &state().qset, udf));
    }
    // A number is taken as typed; parse_field_qualifier still runs as value_or's argument.
    int q = parse_int(word).value_or(parse_field_qualifier(word));
    // Anything at or above DIAG_FIELD_QUALIFY_COUNT is refused, whether typed as a number or
    // returned for a name.
    if (q >= DIAG_FIELD_QUALIFY_COUNT) {
        sal_printf("Unknown qualifier: %s\n", word);
        return CMD_FAIL;
    }
    // The extra-word check follows the qualifier check, so an unknown qualifier is reported even
    // with words after it.
    if (!ARG_DONE(a)) return CMD_FAIL;
    // Negative numbers fall here too: nothing below UDF2 is the user's.
    if (q <= dxpFieldQualifyUserDefined1) {
        sal_printf("Error: UDF0 and UDF1 are for internal use only.\n");
        return CMD_FAIL;
    }
    // Only the monitor's copy changes; no API call is made, and the unit plays no part until group
    // create or group set passes the qset.
    dxp_field_qset_add(&state().qset, q);
    char name[DIAG_FIELD_NAME_BUF];
    qualifier_name(name, q);
    sal_printf("DXP_FIELD_QSET_ADD(%s) okay\n", name);
    return CMD_OK;
}

}  // namespace

int qual(int unit, args_t *a) {
    int eid = 0;
    // The entry id comes first and the qualifier name second; either missing gives the usage.
    if (!next_int(a, &eid)) return CMD_USAGE;
    const char *word = ARG_GET(a);
    if (word == nullptr) return CMD_USAGE;
    // clear must be the last word; any word after it gives CMD_FAIL with no API call.
    if (word_is(word, "clear"))
        return !ARG_DONE(a)
                   ? CMD_FAIL
                   : report("dxp_field_qualify_clear", unit, dxp_field_qualify_clear(unit, eid));
    // UserDefined has no kQuals row; its own reader takes a udf id and turns data and mask into
    // byte arrays.
    if (word_is(word, "UserDefined")) return qual_user_defined(unit, eid, a);
    // A word the table has no row for is refused like an unknown name.
    const QualRow *r = row_of(parse_field_qualifier(word));
    if (r == nullptr) {
        sal_printf("Unknown qualifier: %s\n", word);
        return CMD_FAIL;
    }
    int rv = 0;
    // CMD_USAGE or CMD_FAIL from call() is returned before report, so a refused word prints no API
    // line.
    if (int res = call(unit, eid, *r, a, ARG_CMD(a), &rv); res != CMD_OK) return res;
    char api[256];
    // The printed name comes from message, so the Ttl row prints dxp_field_qualify_TTL.
    std::snprintf(api, sizeof api, "dxp_field_qualify_%s", r->message);
    return report(api, unit, rv);
}

int qset(int unit, args_t *a) {
    const char *sub = ARG_GET(a);
    if (word_is(sub, "add")) return qset_add(unit, a);
    // clear and show refuse any word after them; add checks its own words.
    if ((word_is(sub, "clear") || word_is(sub, "show")) && !ARG_DONE(a)) return CMD_FAIL;
    if (word_is(sub, "clear")) {
        // No API call is made; only the monitor's qset is emptied, and the printed name mirrors
        // qset add's line.
        state().qset = dxp_field_qset_t{};
        sal_printf("DXP_FIELD_QSET_INIT() okay\n");
        return CMD_OK;
    }
    // A missing or unknown verb gives the usage.
    if (!word_is(sub, "show")) return CMD_USAGE;
    char buf[2048];
    format_field_qset(buf, sizeof buf, state().qset);
    sal_printf("qset=%s\n", buf);
    return CMD_OK;
}

int user(int unit, args_t *a) {
    State &s = state();
    const char *sub = ARG_GET(a);
    if (word_is(sub, "post_ethertype")) return CMD_NOTIMPL;
    // init resets only the monitor's spec; no API call is made and udf_id is kept.
    if (word_is(sub, "init")) {
        s.udf = dxp_field_udf_spec_t{};
        return CMD_OK;
    }
    int id = 0, offset = 0;
    if (word_is(sub, "set")) {
        // Both numbers go, cast to unsigned, into the monitor's spec through the API; a later
        // create or create_id passes that spec.
        if (!next_int(a, &id) || !next_int(a, &offset)) return CMD_USAGE;
        return report("dxp_field_udf_spec_set", unit,
                      dxp_field_udf_spec_set(unit, &s.udf, static_cast<uint32_t>(id),
                                             static_cast<uint32_t>(offset)));
    }
    // No id stands for 0; a word that is none is refused.
    if (ARG_CUR(a) != nullptr && !next_int(a, &id)) return CMD_FAIL;
    if (word_is(sub, "get")) {
        // With no id, or 0, the remembered udf_id is used, and the API fills the monitor's spec,
        // which a following create then passes.
        if (id == 0) id = s.udf_id;
        int rv = dxp_field_udf_get(unit, &s.udf, id);
        if (report("dxp_field_udf_get", unit, rv) != CMD_OK) return CMD_FAIL;
        sal_printf("FP user get: udf_id=%d!\n", id);
        return CMD_OK;
    }
    // Any other verb reaches here only after its optional id was read, so a non-number word gives
    // CMD_FAIL before the usage.
    if (!word_is(sub, "create")) return CMD_USAGE;
    // A chosen id is created but not stored in udf_id; only the id the switch picks below is kept,
    // and only on success.
    if (id != 0)
        return report("dxp_field_udf_create_id", unit, dxp_field_udf_create_id(unit, &s.udf, id));
    int rv = dxp_field_udf_create(unit, &s.udf, &id);
    if (rv == 0) s.udf_id = id;
    return report("dxp_field_udf_create", unit, rv);
}

}  // namespace fp_cmd
