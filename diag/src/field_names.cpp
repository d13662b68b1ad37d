// The field processor's vocabulary (qualifiers, group modes, actions, decap
// types) and the switch control names: compile-time tables by value.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "diag_parse.h"
#include "sal.h"

namespace {

// The index of each name is the value it stands for. Format and parse both index this table
// directly, so a name must not be inserted or moved without the matching change to the qualifier
// numbering.
constexpr const char *kQualifiers[] = {
    "UserDefined0",
    "UserDefined1",
    "UserDefined2",
    "UserDefined3",
    "UserDefined4",
    "UserDefined5",
    "UserDefined6",
    "UserDefined7",
    "UserDefined8",
    "UserDefined9",
    "SrcIp6",
    "DstIp6",
    "SrcIp6High",
    "DstIp6High",
    "SrcMac",
    "DstMac",
    "Snap",
    "SrcIp",
    "DstIp",
    "Llc",
    "InPort",
    "InPorts",
    "OutPorts",
    "Drop",
    "Ip6FlowLabel",
    "OuterVlan",
    "InnerVlan",
    "LookupStatus",
    "RangeCheck",
    "L4SrcPort",
    "L4DstPort",
    "EtherType",
    "IpProtocol",
    "DSCP",
    "Ttl",
    "Ip6NextHeader",
    "Ip6TrafficClass",
    "Ip6HopLimit",
    "SrcModid",
    "SrcPortTgid",
    "SrcPort",
    "SrcTrunk",
    "DstModid",
    "DstPortTgid",
    "DstPort",
    "DstTrunk",
    "TcpControl",
    "PacketRes",
    "PacketFormat",
    "PortClass",
    "SrcMacGroup",
    "IpInfo",
    "IpProtocolCommon",
    "MHOpcode",
    "IpFlags",
    "InnerTpid",
    "OuterTpid",
    "IpType",
    "Chain",
    "Decap",
    "Tivra",
    "TivraProxy",
    "Stage",
    "StageIngress",
    "StageLookup",
    "StageEgress",
    "SrcIpEqualDstIp",
    "EqualL4Port",
    "TcpSequenceZero",
    "TcpHeaderSize",
    "L3IntfGroup",
    "UdpSrcPortRange",
    "UdpDstPortRange",
    "TcpSrcPortRange",
    "TcpDstPortRange",
    "L3Routable",
    "IpFrag",
    "LookupClass0",
    "Vrf",
    "OutPort",
    "Ip4",
    "Ip6",
    "L2Format",
    "VlanFormat",
};
// This keeps the table length equal to the qualifier count, so every in-range value has a name and
// the format lookup cannot read past the table.
static_assert(std::size(kQualifiers) == DIAG_FIELD_QUALIFY_COUNT);

// The group modes, indexed by mode value just as the qualifiers are.
constexpr const char *kGroupModes[] = {
    "Single",
    "Double",
    "Triple",
    "Auto",
};
// This holds the mode table to DIAG_FIELD_GROUP_MODE_COUNT, so format_name's range check matches
// the table.
static_assert(std::size(kGroupModes) == DIAG_FIELD_GROUP_MODE_COUNT);

// The action names, indexed by action value. parse_name returns the first index whose name
// matches.
constexpr const char *kActions[] = {
    "CosQNew",
    "CosQCpuNew",
    "PrioPktAndIntCopy",
    "PrioPktAndIntNew",
    "PrioPktAndIntTos",
    "PrioPktAndIntCancel",
    "PrioPktCopy",
    "PrioPktNew",
    "PrioPktTos",
    "PrioPktCancel",
    "PrioIntCopy",
    "PrioIntNew",
    "PrioIntTos",
    "PrioIntCancel",
    "TosNew",
    "TosCopy",
    "TosCancel",
    "DscpNew",
    "DscpCancel",
    "CopyToCpu",
    "CopyToCpuCancel",
    "SwitchToCpuCancel",
    "RedirectPort",
    "RedirectTrunk",
    "RedirectPortCancel",
    "RedirectPbmp",
    "EgressMask",
    "Chain",
    "Drop",
    "DropCancel",
    "MirrorOverride",
    "MirrorIngress",
    "MirrorEgress",
    "L3ChangeVlan",
    "L3ChangeVlanCancel",
    "L3ChangeMacDa",
    "L3ChangeMacDaCancel",
    "L3Switch",
    "L3SwitchCancel",
    "AddClassTag",
    "DropPrecedence",
    "RpDrop",
    "RpDropCancel",
    "RpDropPrecedence",
    "RpCopyToCpu",
    "RpCopyToCpuCancel",
    "RpDscpNew",
    "GpOuterVlanPrioNew",
    "YpDrop",
    "YpDropCancel",
    "YpDropPrecedence",
    "YpCopyToCpu",
    "YpCopyToCpuCancel",
    "YpDscpNew",
    "GpOuterVlanPrioNew",
    "UpdateCounter",
    "MeterConfig",
    "ColorIndependent",
    "ClassSet",
    "VrfSet",
    "InnerVlanNew",
    "InnerVlanPrioNew",
    "OuterVlanNew",
    "VlanAdd",
    "OuterVlanPrioNew",
    "OuterTpidNew",
    "GpDrop",
    "GpDropCancel",
    "GpDscpNew",
    "GpOuterVlanPrioNew",
};
// This ties the action table's length to DIAG_FIELD_ACTION_COUNT, the bound that format_name and
// the parsers use.
static_assert(std::size(kActions) == DIAG_FIELD_ACTION_COUNT);

// The decap type names, indexed by decap value; "None" is value 0.
constexpr const char *kDecaps[] = {
    "None",     "L2Mpls",      "L3Mpls",      "OtherMPLS",
    "IPTunnel", "IPGreTunnel", "IPUdpTunnel", "IPPimTunnel",
};
// This keeps the decap table sized to DIAG_FIELD_DECAP_COUNT.
static_assert(std::size(kDecaps) == DIAG_FIELD_DECAP_COUNT);

// The switch control names, indexed by control value and shared by format_switch_control and
// parse_switch_control.
constexpr const char *kSwitchControls[] = {
    "IgmpReportLeave",
    "IgmpQuery",
    "IgmpUnknown",
    "MldReportDone",
    "MldQuery",
    "IpmcV4Reserved",
    "IpmcV6Reserved",
    "IpmcV4RouterDiscovery",
    "IpmcV6RouterDiscovery",
    "TlHdrErrToCpu",
    "ClassTagPacketsToCpu",
    "IpmcTunnelToCpu",
    "StationMoveOverLearnLimitToCpu",
    "McastUnknownErrToCpu",
    "LearnLimitPriority",
    "ControlOpcodePriority",
    "CpuProtoBpduPriority",
    "CpuProtoArpPriority",
    "CpuProtoIgmpPriority",
    "CpuProtoDhcpPriority",
    "CpuProtoIpmcReservedPriority",
    "CpuProtoIpOptionsPriority",
    "CpuProtoExceptionsPriority",
    "CpuProtocolPrio",
    "CpuUnknownPrio",
    "CpuSamplePrio",
    "CpuDefaultPrio",
    "L2StaticMoveToCpu",
    "UnknownIpmcToCpu",
    "UnknownMcastToCpu",
    "UnknownUcastToCpu",
    "NonIpL3ErrToCpu",
    "L3HeaderErrToCpu",
    "UnknownVlanToCpu",
    "UnknownL3SrcToCpu",
    "UnknownL3DestToCpu",
    "IpmcPortMissToCpu",
    "IpmcErrorToCpu",
    "VCLabelMissToCpu",
    "SourceRouteToCpu",
    "LLCSAP1",
    "LLCSAP2",
    "SampleIngressRandomSeed",
    "SampleEgressRandomSeed",
    "CpuFpCopyPrio",
    "CpuIcmpRedirectPrio",
    "CpuMtuFailPrio",
    "CpuMirrorPrio",
    "CpuLookupFpCopyPrio",
    "L2NonStaticMoveToCpu",
    "V6L3ErrToCpu",
    "V6L3DstMissToCpu",
    "V4L3ErrToCpu",
    "V4L3DstMissToCpu",
    "TunnelErrToCpu",
    "MartianAddrToCpu",
    "L3UcTtlErrToCpu",
    "L3SlowpathToCpu",
    "IpmcTtlErrToCpu",
    "DosAttackToCpu",
    "DosAttackSipEqualDip",
    "DosAttackMinTcpHdrSize",
    "DosAttackV4FirstFrag",
    "DosAttackTcpFlags",
    "DosAttackL4Port",
    "DosAttackTcpFrag",
    "DosAttackIcmp",
    "DosAttackIcmpPktOversize",
    "DosAttackMACSAEqualMACDA",
    "DosAttackIcmpV6PingSize",
    "DosAttackIcmpFragments",
    "DosAttackTcpOffset",
    "DosAttackUdpPortsEqual",
    "DosAttackTcpPortsEqual",
    "DosAttackTcpFlagsSF",
    "DosAttackTcpFlagsFUP",
    "DosAttackTcpHdrPartial",
    "DosAttackPingFlood",
    "DosAttackSynFlood",
    "DosAttackTcpSmurf",
    "IcmpRedirectToCpu",
    "MplsErrToCpu",
    "L3SrcUrpfErrToCpu",
    "GreSourceRoutingToCpu",
    "EnifilterDropToCpu",
    "ArpReplyToCpu",
    "ArpReplyDrop",
    "ArpRequestToCpu",
    "ArpRequestDrop",
    "NdPktToCpu",
    "NdPktDrop",
    "McastFloodBlocking",
    "IgmpPktToCpu",
    "IgmpPktDrop",
    "DhcpPktToCpu",
    "DhcpPktDrop",
    "MldPktToCpu",
    "MldPktDrop",
    "V4ResvdMcPktToCpu",
    "V4ResvdMcPktDrop",
    "V6ResvdMcPktToCpu",
    "V6ResvdMcPktDrop",
    "DirectedMirroring",
    "PktAge",
    "RemoteL2Lookup",
    "McastFloodDefault",
    "ParityErrorToCpu",
    "L3MtuFailToCpu",
    "MeterAdjust",
    "HashL2",
    "HashL3",
    "HashMultipath",
    "HashControl",
    "MirrorStackMode",
    "MirrorSrcModCheck",
    "MirrorUnmarked",
    "DestPortTLTrunk",
    "ColorSelect",
    "ModuleLoopback",
    "SrcModBlockMirrorCopy",
    "SrcModBlockMirrorOnly",
    "HashSeed0",
    "HashSeed1",
    "HashField0Config",
    "HashField1Config",
    "HashSelectControl",
    "HashIP4Field0",
    "HashIP4Field1",
    "HashIP6Field0",
    "HashIP6Field1",
    "HashL2Field0",
    "HashL2Field1",
    "HashMPLSField0",
    "HashMPLSField1",
    "HashTL2UnknownField0",
    "HashTL2UnknownField1",
    "TrunkHashSet0UnicastOffset",
    "TrunkHashSet1UnicastOffset",
    "TrunkHashSet0NonUnicastOffset",
    "TrunkHashSet1NonUnicastOffset",
    "FabricTrunkHashSet0UnicastOffset",
    "FabricTrunkHashSet1UnicastOffset",
    "FabricTrunkHashSet0NonUnicastOffset",
    "FabricTrunkHashSet1NonUnicastOffset",
    "LoadBalanceHashSet0UnicastOffset",
    "LoadBalanceHashSet1UnicastOffset",
    "LoadBalanceHashSet0NonUnicastOffset",
    "LoadBalanceHashSet1NonUnicastOffset",
    "UniformUcastTrunkDistribution",
    "UniformFabricTrunkDistribution",
    "ECMPHashSet0Offset",
    "ECMPHashSet1Offset",
    "CpuToCpuEnable",
    "IgmpUcastEnable",
    "MldUcastEnable",
    "IgmpReservedMcastEnable",
    "MldReservedMcastEnable",
    "MldDirectAttachedOnly",
    "PortEgressBlockL2",
    "PortEgressBlockL3",
    "BpduInvalidVlanDrop",
    "MirrorInvalidVlanDrop",
    "RemoteLearnTrust",
    "SourceMacZeroDrop",
    "IpmcGroupMtu",
    "SwitchModuleType",
    "IgmpToCPU",
    "BpduToCPU",
    "8021xToCPU",
    "BcstToCPU",
    "ExternalL3",
    "L3EgressMode",
    "MplsIngressPortCheck",
    "SourceModBlockUcast",
    "SourceModBlockControlOpcode",
    "EgressBlockUcast",
    "AlternateStoreForward",
    "WarmBoot",
    "UnknownIpmcAsMcast",
    "TunnelUnknownIpmcDrop",
    "DhcpLearn",
    "IpmcTtl1ToCpu",
    "L3UcastTtl1ToCpu",
    "DosAttackFlagZeroSeqZero",
    "TlHdrExtLengthEnable",
    "DosAttackSynFrag",
    "Ip4McastL2DestCheck",
    "Ip6McastL2DestCheck",
    "L3TunnelUrpfMode",
    "L3TunnelUrpfDefaultRoute",
    "L3UrpfFailToCpu",
    "L3UrpfRouteEnable",
    "L3UrpfMode",
    "L3UrpfDefaultRoute",
    "IngressRateLimitIncludeIFG",
    "RateLimitLinear",
    "HashL2Dual",
    "HashL3Dual",
    "HashDualMoveDepth",
    "IpmcReplicationSharing",
    "VrfMax",
    "FailoverStackTrunk",
    "FailoverEtherTrunk",
};
// This holds the control table to DIAG_SWITCH_CONTROL_COUNT, so the index check in format_name
// covers every entry.
static_assert(std::size(kSwitchControls) == DIAG_SWITCH_CONTROL_COUNT);

// Bundles one name table with its length, its prefix and its out-of-range text, so one pair of
// format and parse routines serves all five vocabularies.
struct Vocabulary {
    // This points at one of the tables above, whose index is the value.
    const char *const *names;
    // The bound for both directions: format refuses values at or past it, and parse returns it for
    // no match.
    int count;
    // The prefix is added by format unless brief is set, and parse strips it when present.
    const char *prefix;
    const char *invalid;  // format of an out-of-range value
};

// Qualifiers use the "dxpFieldQualify" prefix; the other vocabularies below follow the same
// pattern.
constexpr Vocabulary kQualifierVocab{kQualifiers, DIAG_FIELD_QUALIFY_COUNT, "dxpFieldQualify",
                                     "invalid qualifier value=%#x"};
constexpr Vocabulary kGroupModeVocab{kGroupModes, DIAG_FIELD_GROUP_MODE_COUNT, "dxpFieldGroupMode",
                                     "invalid group mode value=%#x"};
constexpr Vocabulary kActionVocab{kActions, DIAG_FIELD_ACTION_COUNT, "dxpFieldAction",
                                  "invalid action value=%#x"};
constexpr Vocabulary kDecapVocab{kDecaps, DIAG_FIELD_DECAP_COUNT, "dxpFieldDecap",
                                 "invalid decap value=%#x"};
constexpr Vocabulary kControlVocab{kSwitchControls, DIAG_SWITCH_CONTROL_COUNT, "dxpSwitch",
                                   "invalid control value=%#x"};

// Names are short; longer texts cannot be one.
constexpr size_t kMaxLookup = 63;

// Writes at most DIAG_FIELD_NAME_BUF bytes into buf. A value in range gives the table name, with
// the vocabulary prefix unless brief is set: qualifier 14 gives "dxpFieldQualifySrcMac", or just
// "SrcMac" when brief. Any other value is printed through the vocabulary's invalid format instead.
void format_name(char *buf, const Vocabulary &v, int value, bool brief) {
    SAL_ASSERT(buf != nullptr);
    if (buf == nullptr) return;
    // Both negative values and values at or past count take this path. The unsigned cast prints -1
    // as 0xffffffff.
    if (value < 0 || value >= v.count) {
        std::snprintf(buf, DIAG_FIELD_NAME_BUF, v.invalid, static_cast<unsigned>(value));
    } else {
        std::snprintf(buf, DIAG_FIELD_NAME_BUF, "%s%s", brief ? "" : v.prefix, v.names[value]);
    }
}

// Returns the index of the first name matching text without regard to case, or v.count when
// nothing matches, so callers test against the count rather than a negative value. Both the bare
// name ("srcmac") and the prefixed form ("dxpFieldQualifySrcMac") are accepted.
int parse_name(const Vocabulary &v, const char *text) {
    SAL_ASSERT(text != nullptr);
    // A null text or one of kMaxLookup characters or more cannot be a name, so it returns the
    // not-found count without scanning.
    if (text == nullptr || std::strlen(text) >= kMaxLookup) return v.count;
    size_t plen = std::strlen(v.prefix);
    // bare points past the prefix only when text starts with it. Otherwise only the whole text is
    // compared, so a name that merely contains the prefix text elsewhere is not stripped.
    const char *bare = sal_strncasecmp(text, v.prefix, plen) == 0 ? text + plen : nullptr;
    for (int i = 0; i < v.count; i++) {
        if (sal_strcasecmp(text, v.names[i]) == 0) return i;
        if (bare != nullptr && sal_strcasecmp(bare, v.names[i]) == 0) return i;
    }
    return v.count;
}

}  // namespace

// brief arrives as an int and any nonzero value drops the prefix.
void format_field_qualifier(char *buf, int q, int brief) {
    format_name(buf, kQualifierVocab, q, brief != 0);
}

int parse_field_qualifier(const char *text) {
    return parse_name(kQualifierVocab, text);
}

// Adds each word of text to qset; the set is not cleared first. Words are split on spaces, tabs,
// commas and newlines, and each is a number or a qualifier name. The result is 0 once the text is
// used up, which includes empty text, and -1 on the first bad word. Words before that bad word
// stay added.
int parse_field_qset(const char *text, dxp_field_qset_t *qset) {
    SAL_ASSERT(text != nullptr);
    if (text == nullptr) return -1;
    const char *seps = " \t,\n";
    const char *p = text;
    for (;;) {
        p += std::strspn(p, seps);
        if (*p == '\0') return 0;
        size_t len = std::strcspn(p, seps);
        // A word must fit the fixed buffer below, kMaxLookup characters plus the terminator, so a
        // longer word is refused rather than cut.
        if (len >= kMaxLookup) return -1;
        char word[kMaxLookup + 1];
        std::memcpy(word, p, len);
        word[len] = '\0';
        p += len;
        // A numeric word wins over a name. The name lookup is still evaluated, and its not-found
        // count then falls to the range check below, which refuses it. For example, "3" adds
        // qualifier 3, and "bogus" gives DIAG_FIELD_QUALIFY_COUNT and returns -1.
        int q = parse_int(word).value_or(parse_field_qualifier(word));
        if (q < 0 || q >= DIAG_FIELD_QUALIFY_COUNT) return -1;
        dxp_field_qset_add(qset, q);
    }
}

// Writes the members as "{SrcMac, DstMac}", using names without the prefix, in increasing
// qualifier order. An empty set gives "{}".
void format_field_qset(char *buf, int bufsize, const dxp_field_qset_t &qset) {
    SAL_ASSERT(buf != nullptr);
    if (buf == nullptr || bufsize <= 0) return;
    int len = std::snprintf(buf, static_cast<size_t>(bufsize), "{");
    const char *sep = "";
    // snprintf returns the length it would have written. Once the text no longer fits, len reaches
    // bufsize, the loop stops, and the closing brace is skipped, leaving a truncated but
    // terminated string.
    for (int q = 0; q < DIAG_FIELD_QUALIFY_COUNT && len < bufsize; q++) {
        if (!dxp_field_qset_test(qset, q)) continue;
        len += std::snprintf(buf + len, static_cast<size_t>(bufsize - len), "%s%s", sep,
                             kQualifiers[q]);
        sep = ", ";
    }
    if (len < bufsize) std::snprintf(buf + len, static_cast<size_t>(bufsize - len), "}");
}

void format_field_group_mode(char *buf, int mode) {
    format_name(buf, kGroupModeVocab, mode, false);
}

int parse_field_group_mode(const char *text) {
    return parse_name(kGroupModeVocab, text);
}

void format_field_action(char *buf, int action) {
    format_name(buf, kActionVocab, action, false);
}

int parse_field_action(const char *text) {
    return parse_name(kActionVocab, text);
}

void format_field_decap(char *buf, int decap) {
    format_name(buf, kDecapVocab, decap, false);
}

// A numeric word is range-checked here, and an out-of-range number gives the not-found count just
// as an unknown name does. A null text goes on to parse_name, which also returns the count.
int parse_field_decap(const char *text) {
    if (const auto number = text != nullptr ? parse_int(text) : std::nullopt) {
        int v = *number;
        return v >= 0 && v < DIAG_FIELD_DECAP_COUNT ? v : DIAG_FIELD_DECAP_COUNT;
    }
    return parse_name(kDecapVocab, text);
}

void format_switch_control(char *buf, int control) {
    format_name(buf, kControlVocab, control, false);
}

int parse_switch_control(const char *text) {
    return parse_name(kControlVocab, text);
}
