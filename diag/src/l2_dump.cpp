// One-line dumps of an L2 address record and of an L2 cache entry.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag_parse.h"
#include "dxp.h"
#include "sal.h"
#include "shr.h"

namespace {

// Returns "?" when the unit has no control record or the port is outside the name table, so a
// stray port number in an entry never indexes past port_name.
const char *port_name(int unit, int port) {
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr || port < 0 || port >= SOC_MAX_NUM_PORTS) return "?";
    return s->port_name[port];
}

// True only for the unit's CMIC port; a negative port never matches, even if cmic_port were
// negative.
bool cpu_port(int unit, int port) {
    const soc_control_t *s = SOC_CONTROL(unit);
    return s != nullptr && port >= 0 && port == s->cmic_port;
}

void add(std::string *line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends printf-style text to line; vsnprintf cuts anything past 255 characters and always
// terminates buf.
void add(std::string *line, const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *line += buf;
}

}  // namespace

// If the local module id cannot be read, -1 is used, so only an entry whose modid is -1 counts as
// local.
void dump_l2_addr(int unit, const char *prefix, const dxp_l2_addr *l2) {
    int my_modid = -1;
    if (dxp_stk_my_modid_get(unit, &my_modid) != 0) my_modid = -1;
    dump_l2_addr(unit, prefix, l2, my_modid);
}

// Builds the whole record as one string and prints it with a single call, so output from other
// threads cannot land in the middle of the line.
void dump_l2_addr(int unit, const char *prefix, const dxp_l2_addr *l2, int my_modid) {
    std::string line;
    const uint8_t *m = l2->mac;
    // A local entry gets "/" and the port's name after its port number; any other entry gets two
    // spaces there instead.
    bool local = l2->modid == my_modid;
    add(&line, "%smac=%02x:%02x:%02x:%02x:%02x:%02x vlan=%d modid=%d port=%d%s%s", prefix, m[0],
        m[1], m[2], m[3], m[4], m[5], l2->vid, l2->modid, l2->port, local ? "/" : " ",
        local ? port_name(unit, l2->port) : " ");
    if (l2->flags & DXP_L2_TRUNK_MEMBER) add(&line, " Trunk=%d Rtag=%d", l2->tgid, l2->rtag);
    if (l2->flags & DXP_L2_STATIC) line += " Static";
    if (l2->flags & DXP_L2_HIT) line += " Hit";
    if (l2->cos_src != 0 || l2->cos_dst != 0)
        add(&line, " COS(src=%d,dst=%d)", l2->cos_src, l2->cos_dst);
    if (l2->flags & 0x1) line += " SCP";
    // CPU is shown either for the copy-to-CPU flag or when the entry's own port is the CPU port.
    if ((l2->flags & DXP_L2_COPY_TO_CPU) || cpu_port(unit, l2->port)) line += " CPU";
    if (l2->flags & DXP_L2_L3LOOKUP) line += " L3";
    if (l2->flags & 0x2) line += " DiscardSrc";
    if (l2->flags & DXP_L2_DISCARD_DST) line += " DiscardDest";
    if (l2->flags & DXP_L2_MCAST) add(&line, " MCast=%d", l2->l2mc_index);
    // A non-empty blocked bitmap is printed twice: as port names and as one 64-bit hex value built
    // from its two words.
    if (!dxp_pbmp_is_null(l2->block_bitmap)) {
        char names[256];
        char hex[19];
        soc_pbmp_t b{{l2->block_bitmap.w[0], l2->block_bitmap.w[1]}};
        format_pbmp(unit, names, sizeof names, b);
        shr_format_uint64_hex(b.w[0], b.w[1], hex);
        add(&line, " MAC blocked port bitmap=%s: %s", names, hex);
    }
    if (l2->group != 0) add(&line, " Group=%d", l2->group);
    sal_printf("%s\n", line.c_str());
}

void dump_l2_cache_addr(int unit, const char *prefix, const dxp_l2_cache_addr *e) {
    std::string line;
    const uint8_t *m = e->mac;
    const uint8_t *k = e->mac_mask;
    add(&line, "%smac=%02x:%02x:%02x:%02x:%02x:%02x", prefix, m[0], m[1], m[2], m[3], m[4], m[5]);
    // An all-ones mask means an exact match and is omitted; any other mask follows the address
    // after "/".
    static const uint8_t kAllOnes[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    if (std::memcmp(k, kAllOnes, 6) != 0)
        add(&line, "/%02x:%02x:%02x:%02x:%02x:%02x", k[0], k[1], k[2], k[3], k[4], k[5]);
    add(&line, " vlan=%d", e->vlan);
    // A VLAN mask other than 0xfff and a source-port mask other than 0x3f are shown the same way;
    // a zero source-port mask leaves the source port out entirely.
    if (e->vlan_mask != 0xfff) add(&line, "/0x%03x", e->vlan_mask);
    if (e->src_port_mask != 0) {
        add(&line, " srcport=%d", e->src_port);
        if (e->src_port_mask != 0x3f) add(&line, "/0x%02x", e->src_port_mask);
    }
    // Bit 0x40 selects a trunk destination; otherwise the module, port and port name are shown.
    if (e->flags & 0x40) {
        add(&line, " trunk=%d", e->dest_trunk);
    } else {
        add(&line, " modid=%d port=%d/%s", e->dest_modid, e->dest_port,
            port_name(unit, e->dest_port));
    }
    if (e->flags & 0x20) add(&line, " prio=%d", e->prio);
    if (e->flags & 0x10) line += " BPDU";
    if ((e->flags & 0x1) || cpu_port(unit, e->dest_port)) line += " CPU";
    if (e->flags & 0x8) line += " L3";
    if (e->flags & 0x2) line += " Discard";
    if (e->flags & 0x4) line += " Mirror";
    sal_printf("%s\n", line.c_str());
}
