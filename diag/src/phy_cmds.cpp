// The monitor's physical-side commands: PHY reads and writes PHY registers,
// CABLEdiag runs the cable test, LINKscan shows and sets the link scan and
// COMBO works on the two media of copper/fibre ports.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "diag_parse.h"
#include "drv_if.h"
#include "dxp.h"
#include "dxp_error.h"
#include "dxp_tarn.h"
#include "feature_cmds.h"
#include "phy.h"
#include "sal.h"
#include "shell_cmds.h"
#include "shr.h"
#include "soc_control.h"
#include "soc_miim.h"
#include "soc_property.h"

namespace {

// A PHY address of 0xff, from either the external or the intermediate address getter, means no PHY
// is assigned; cmd_phy prints a notice for that port and skips it, or fails the whole command when
// a third word was given.
constexpr uint8_t kNoPhy = 0xff;
// Clause-22 register numbers run from 0 to 31; a dump also reads registers 0 to 31 of each
// clause-45 device.
constexpr int kRegCount = 32;
// Link-scan interval in microseconds, used when the unit has no dxp_linkscan_interval property;
// "on", "enable" and "yes" select this value.
constexpr int kDefaultLinkscanUsec = 250000;
// Both is the bitwise OR of copper and fiber, so combo_show tests each bit on its own: which=3
// shows both media and which=1 shows only copper. kMediumNames is indexed by these same codes.
constexpr int kMediumCopper = 1, kMediumFiber = 2, kMediumBoth = 3;
// This is the width of combo_watch's port dimension; combo_watch_cmd visits only ports below it.
constexpr int kComboPorts = 53;

struct DevAd {
    int id;
    const char *name;
};
// These are the three devices a clause-45 dump walks, and the only DevAd numbers that phy_access
// accepts when a device is named.
constexpr DevAd kDevAds[] = {{1, "DEV_PMA_PMD"}, {3, "DEV_PCS"}, {4, "DEV_PHYXS"}};

// Indexed by the state codes of the cable-diag result through name_of, so a code outside 0-5
// prints as "?".
const char *const kCableStates[] = {"Ok", "Open", "Short", "Open/Short", "Crosstalk", "Unknown"};
const char *const kMediumNames[] = {"None", "Copper", "Fiber"};
const char *const kMasterNames[] = {"Slave", "Master", "Auto", "None"};

template <size_t N>
const char *name_of(const char *const (&names)[N], int index) {
    // The bounds test makes a stray index harmless: kCableStates has six entries, so index 6 or -1
    // yields "?" rather than reading past the array.
    return index >= 0 && index < static_cast<int>(N) ? names[index] : "?";
}

const char *port_name(int unit, int port) {
    return SOC_CONTROL(unit)->port_name[port];
}

// Only words 0 and 1 are intersected, so the result covers ports 0-63. The first argument is taken
// by value, so the caller's bitmap is left unchanged.
soc_pbmp_t pbmp_and(soc_pbmp_t a, const soc_pbmp_t &b) {
    a.w[0] &= b.w[0];
    a.w[1] &= b.w[1];
    return a;
}

// Copies the same two 32-bit words into the driver's bitmap type for the dxp_* bitmap calls.
dxp_pbmp_t to_dxp(const soc_pbmp_t &b) {
    return dxp_pbmp_t{{b.w[0], b.w[1]}};
}

// Formats the 64 port bits as hex into the caller's buffer; every caller here passes 24 bytes.
const char *hex_of(const soc_pbmp_t &b, char *buf) {
    return shr_format_uint64_hex(diag_pbmp_bits(b), buf);
}

// The port bitmap word; false after the refusal.
bool read_pbmp(int unit, const char *cmd, const char *word, soc_pbmp_t *pbmp) {
    return diag_pbmp(cmd, "port list", unit, word, pbmp);
}

// ---------------------------------------------------------------- PHY

int miim_read(int unit, uint8_t addr, uint8_t reg, uint16_t *value) {
    // Both raw accessors go through the unit's driver service table; callers treat a negative
    // result as failure and an error code.
    return DRV_SERVICES(unit)->miim_read(unit, addr, reg, value);
}

int miim_write(int unit, uint8_t addr, uint8_t reg, uint16_t value) {
    return DRV_SERVICES(unit)->miim_write(unit, addr, reg, value);
}

// Prints one row per port in the unit's all bitmap, showing both PHY ids, the external and
// intermediate addresses, the PHY name and the autoneg timeout.
int phy_info(int unit) {
    const soc_control_t *s = SOC_CONTROL(unit);
    sal_printf("Phy mapping dump:\n");
    sal_printf("%10s %5s %5s %5s %5s %16s %10s\n", "port", "id0", "id1", "addr", "iaddr", "name",
               "timeout");
    // The port >= 0 test ends the loop at once when all.min is negative, for example -1, so
    // nothing past the header is printed.
    for (int port = s->all.min; port >= 0 && port <= s->all.max; port++) {
        if (!soc_pbmp_member(s->all.bitmap, port)) continue;
        sal_printf("%5s(%3d) %5x %5x %5x %5x %16s %10d\n", port_name(unit, port), port,
                   soc_phy_id0_get(unit, port), soc_phy_id1_get(unit, port),
                   soc_phy_addr_get(unit, port), soc_phy_addr_int_get(unit, port),
                   soc_phy_name_get(unit, port),
                   static_cast<int>(soc_phy_an_timeout_get(unit, port)));
    }
    return CMD_OK;
}

// Why a raw access failed: the bus answers no address it has no PHY at.
const char *no_phy_why(int rv) {
    return rv == DXP_E_RESOURCE ? "no PHY on the bus at it" : feature_cmds::errmsg(rv);
}

// Handles "raw <addr> <reg> [value]": a clause-22 read or write to a bus address directly, with no
// port involved.
int phy_raw(int unit, args_t *a) {
    const char *addr_word = ARG_GET(a);
    const char *reg_word = ARG_GET(a);
    // Only a missing address or register counts as a usage error; bad numbers are refused by
    // diag_number and fail instead.
    if (addr_word == nullptr || reg_word == nullptr) return CMD_USAGE;
    // Cut to the bus's widths these would reach another register or PHY.
    const char *cmd = ARG_CMD(a);
    // The optional value word is taken before parsing, so ARG_DONE below refuses any fourth word.
    const char *value_word = ARG_GET(a);
    const auto addr_read = diag_number<uint8_t>(cmd, "PHY address", addr_word);
    if (!addr_read) return CMD_FAIL;
    // The register is limited to 0-31 and the address to 8 bits, matching the widths of the
    // clause-22 accessors.
    const auto reg_read = diag_number<uint8_t>(cmd, "register", reg_word, 0, 31);
    if (!reg_read) return CMD_FAIL;
    // value_read starts out holding 0, so it becomes empty only when a value word is given and
    // fails to parse. The assignment inside the condition both stores the result and tests it.
    std::optional<uint16_t> value_read = 0;
    if (value_word != nullptr && !(value_read = diag_number<uint16_t>(cmd, "value", value_word)))
        return CMD_FAIL;
    if (!ARG_DONE(a)) return CMD_FAIL;
    const uint8_t addr = *addr_read, reg = *reg_read;
    if (value_word == nullptr) {
        uint16_t value = 0;
        if (int rv = miim_read(unit, addr, reg, &value); rv < 0) {
            diag_refuse(cmd, "PHY address", addr_word, no_phy_why(rv));
            return CMD_FAIL;
        }
        // A read prints the register and its value, for example register 2 holding 0x0141 gives
        // "\t0x02: 0x0141".
        sal_printf("%s\t0x%02x: 0x%04x\n", "", reg, value);
        return CMD_OK;
    }
    // The bus address of a port under self-test reaches its PHY as its own
    // name would: the test's loopback is its own to change.
    soc_pbmp_t on_bus{};
    const soc_control_t *s = SOC_CONTROL(unit);
    // Every port whose external or intermediate PHY address equals addr is collected, so a write
    // through a shared address is refused if any such port is held by a test.
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++)
        if (soc_pbmp_member(s->all.bitmap, port) &&
            (soc_phy_addr_get(unit, port) == addr || soc_phy_addr_int_get(unit, port) == addr))
            soc_pbmp_port_add(&on_bus, port);
    // The freeze lasts to the end of the function, so the hold check and the write happen with no
    // new self-test able to start between them.
    PortReserveFreeze tests;
    if (feature_cmds::refuse_held(cmd, unit, on_bus)) return CMD_FAIL;
    if (int rv = miim_write(unit, addr, reg, *value_read); rv < 0) {
        diag_refuse(cmd, "PHY address", addr_word, no_phy_why(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// Registers 0 to 31 of one PHY (one device of a clause-45 PHY), four a line.
int phy_dump_regs(int unit, int port, uint8_t addr, const DevAd *dev) {
    for (int reg = 0; reg < kRegCount; reg++) {
        uint16_t value = 0;
        // Clause-45 reads take the device id and a 16-bit register; clause-22 reads take only the
        // 8-bit register.
        int rv = dev != nullptr ? soc_miimc45_read(unit, addr, static_cast<uint8_t>(dev->id),
                                                   static_cast<uint16_t>(reg), &value)
                                : miim_read(unit, addr, static_cast<uint8_t>(reg), &value);
        // The dump stops at the first register that fails, leaving a partial line, and the
        // negative code makes phy_dump fail the command.
        if (rv < 0) {
            sal_printf("\nERROR: Port %s: soc_miim_read failed: %s\n", port_name(unit, port),
                       feature_cmds::errmsg(rv));
            return rv;
        }
        // Registers 0, 4, 8 and so on start a new line, so 32 registers print as eight lines of
        // four. Clause-45 registers print with four hex digits and clause-22 ones with two.
        sal_printf(dev != nullptr ? "%s\t0x%04x: 0x%04x" : "%s\t0x%02x: 0x%04x",
                   reg % 4 == 0 ? "\n" : "", reg, value);
    }
    return 0;
}

// Prints a header naming the port and address, then the registers; the intermediate header leaves
// out the PHY name.
int phy_dump(int unit, int port, uint8_t addr, bool intermediate, bool c45) {
    if (intermediate)
        sal_printf("Port %s (intermediate PHY addr 0x%02x):", port_name(unit, port), addr);
    else
        sal_printf("Port %s (PHY addr 0x%02x): %s", port_name(unit, port), addr,
                   soc_phy_name_get(unit, port));
    // A clause-45 PHY is dumped device by device, 32 registers for each of the three, so 96 reads
    // in all.
    if (c45) {
        for (const DevAd &dev : kDevAds) {
            sal_printf("\nDevAd = %d(%s)", dev.id, dev.name);
            if (phy_dump_regs(unit, port, addr, &dev) < 0) return CMD_FAIL;
        }
    } else if (phy_dump_regs(unit, port, addr, nullptr) < 0) {
        return CMD_FAIL;
    }
    sal_printf("\n");
    return CMD_OK;
}

int c45_read_one(int unit, int port, uint8_t addr, const DevAd &dev, uint16_t reg) {
    uint16_t value = 0;
    // The prefix is printed before the read, so an error message starts on a fresh line after it.
    sal_printf("Port %s (PHY addr 0x%02x) DevAd %d(%s) Reg %d:", port_name(unit, port), addr,
               dev.id, dev.name, reg);
    if (int rv = soc_miimc45_read(unit, addr, static_cast<uint8_t>(dev.id), reg, &value); rv < 0) {
        sal_printf("\nERROR: Port %s: soc_miim_read failed: %s\n", port_name(unit, port),
                   feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    sal_printf("0x%04x\n", value);
    return CMD_OK;
}

int c22_read_one(int unit, int port, uint8_t addr, uint8_t reg) {
    uint16_t value = 0;
    sal_printf("Port %s (PHY addr 0x%02x) Reg %d: ", port_name(unit, port), addr, reg);
    if (int rv = miim_read(unit, addr, reg, &value); rv < 0) {
        sal_printf("\nERROR: Port %s: soc_miim_read failed: %s\n", port_name(unit, port),
                   feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    sal_printf("0x%04x\n", value);
    return CMD_OK;
}

// The register number and value of a PHY access fit the ports' PHYs: a
// clause-22 register is 0-31, a clause-45 one and every value 16 bits.
bool phy_words_fit(int unit, const char *cmd, soc_pbmp_t ports, bool intermediate, const char *reg,
                   const char *third, const char *fourth) {
    // Each port is checked on its own because clause-22 and clause-45 PHYs can be mixed in one
    // bitmap: register 100 fits a clause-45 port but fails a clause-22 port, and that fails the
    // whole command before any access.
    for (int port = 0; port < 64; port++) {
        if (!soc_pbmp_member(ports, port)) continue;
        // An intermediate PHY is always treated as clause-22.
        bool c45 = !intermediate && soc_phy_is_c45(unit, port);
        // On a clause-45 port the third word is the DevAd and the fourth is the value. On a
        // clause-22 port the third word is the value and no fourth word is allowed.
        const char *value = c45 ? fourth : third;
        // A clause-45 access names its device by number too.
        const char *devad = c45 ? third : nullptr;
        if (!c45 && fourth != nullptr) {
            diag_refuse(cmd, nullptr, fourth, "more words than a clause-22 PHY access takes");
            return false;
        }
        if (reg != nullptr && !diag_number(cmd, "register", reg, 0, c45 ? 0xffff : 31))
            return false;
        // Here the DevAd is only checked as a 16-bit number; whether it is one of kDevAds is
        // decided per port in phy_access.
        if (devad != nullptr && !diag_number(cmd, "DevAd", devad, 0, 0xffff)) return false;
        if (value != nullptr && !diag_number(cmd, "value", value, 0, 0xffff)) return false;
    }
    return true;
}

// Register number and at most two more words on one port.
int phy_access(int unit, int port, uint8_t addr, bool c45, int reg, const char *third,
               const char *fourth) {
    if (c45) {
        // With no device named, the register is read from each of the three devices in turn,
        // stopping at the first failure.
        if (third == nullptr) {
            for (const DevAd &dev : kDevAds)
                if (c45_read_one(unit, port, addr, dev, static_cast<uint16_t>(reg)) != CMD_OK)
                    return CMD_FAIL;
            return CMD_OK;
        }
        // An unparsable word falls back to -1, which matches no DevAd id. For example, "3" selects
        // DEV_PCS and "2" is refused as invalid.
        int id = static_cast<int>(parse_number(third, 0, 0xffff).value_or(-1));
        const DevAd *dev = nullptr;
        for (const DevAd &d : kDevAds)
            if (d.id == id) dev = &d;
        if (dev == nullptr) {
            sal_printf("\nERROR: Port %s: Invalid DevAd %d\n", port_name(unit, port), id);
            return CMD_FAIL;
        }
        if (fourth == nullptr)
            return c45_read_one(unit, port, addr, *dev, static_cast<uint16_t>(reg));
        // The fallback to 0 cannot be reached, because phy_words_fit has already refused a value
        // that does not parse as 16 bits.
        auto value = static_cast<uint16_t>(parse_number(fourth, 0, 0xffff).value_or(0));
        if (int rv = soc_miimc45_write(unit, addr, static_cast<uint8_t>(id),
                                       static_cast<uint16_t>(reg), value);
            rv < 0) {
            sal_printf("ERROR: Port %s: soc_miim_write failed:%s\n", port_name(unit, port),
                       feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    // phy_words_fit has held a clause-22 register to 0-31, so narrowing it to 8 bits keeps its
    // value.
    if (third == nullptr) return c22_read_one(unit, port, addr, static_cast<uint8_t>(reg));
    auto value = static_cast<uint16_t>(parse_number(third, 0, 0xffff).value_or(0));
    if (int rv = miim_write(unit, addr, static_cast<uint8_t>(reg), value); rv < 0) {
        sal_printf("ERROR: Port %s: soc_miim_write failed: %s\n", port_name(unit, port),
                   feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// ---------------------------------------------------------------- COMBO

std::atomic<int> combo_watch[SOC_MAX_NUM_DEVICES][kComboPorts];

void combo_medium_changed(int unit, int port, int medium, void *data) {
    // The medium is checked against the name table's range before indexing, so an unexpected code
    // prints as "?".
    const char *name = (medium >= 0 && medium <= kMediumFiber) ? kMediumNames[medium] : "?";
    sal_printf("Unit %d: %s: Active medium switched to %s\n", unit, port_name(unit, port), name);
    static_cast<std::atomic<int> *>(data)->fetch_add(1);
}

// One medium's part of the display; the result of the calls.
int combo_show_medium(int unit, int port, int medium) {
    int active = 0;
    dxp_phy_config_t cfg{};
    // The config is read only if reading the active medium succeeded. Either failure returns
    // before anything is printed, so combo_show can tell DXP_E_UNAVAIL apart from other errors.
    int rv = dxp_port_medium_get(unit, port, &active);
    if (rv >= 0) rv = dxp_port_medium_config_get(unit, port, medium, &cfg);
    if (rv < 0) return rv;
    char advert[160];
    format_ability(advert, sizeof advert, cfg.autoneg_advert, 0);
    // kMediumNames is indexed directly here; combo_show passes only copper or fiber.
    sal_printf("%s:\t%s medium%s\n", port_name(unit, port), kMediumNames[medium],
               active == medium ? " (active)" : "");
    sal_printf("\tenable=%d preferred=%d force_speed=%d force_duplex=%d master=%s\n", cfg.enable,
               cfg.preferred, cfg.force_speed, cfg.force_duplex, name_of(kMasterNames, cfg.master));
    sal_printf("\tautoneg_enable=%d autoneg_advert=%s(0x%x)\n", cfg.autoneg_enable, advert,
               cfg.autoneg_advert);
    return rv;
}

void combo_show(int unit, const soc_pbmp_t &pbmp, int which) {
    for (int port = 0; port < 64; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        sal_printf("Port %s:\n", port_name(unit, port));
        // Both results start as DXP_E_UNAVAIL. With which=1, fiber keeps that value, so an
        // unavailable copper medium on its own still prints the "unavailable" line; a medium that
        // is merely unavailable gets no ERROR line of its own.
        int copper = DXP_E_UNAVAIL, fiber = DXP_E_UNAVAIL;
        if (which & kMediumCopper) {
            copper = combo_show_medium(unit, port, kMediumCopper);
            if (copper < 0 && copper != DXP_E_UNAVAIL)
                sal_printf("%s:\tERROR(copper): %s\n", port_name(unit, port),
                           feature_cmds::errmsg(copper));
        }
        if (which & kMediumFiber) {
            fiber = combo_show_medium(unit, port, kMediumFiber);
            if (fiber < 0 && fiber != DXP_E_UNAVAIL)
                sal_printf("%s:\tERROR(fiber): %s\n", port_name(unit, port),
                           feature_cmds::errmsg(fiber));
        }
        if (copper == DXP_E_UNAVAIL && fiber == DXP_E_UNAVAIL)
            sal_printf("%s:\tmedium info unavailable\n", port_name(unit, port));
    }
}

int combo_watch_cmd(int unit, const soc_pbmp_t &pbmp, args_t *a) {
    const char *w = ARG_GET(a);
    // turn is -1 to show the watch state, 1 to turn it on and 0 to turn it off.
    int turn = -1;
    if (w != nullptr) {
        if (sal_strcasecmp(w, "on") == 0)
            turn = 1;
        else if (sal_strcasecmp(w, "off") == 0)
            turn = 0;
        else {
            diag_refuse(ARG_CMD(a), "watch", w, "not one of on, off");
            return CMD_FAIL;
        }
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    // Only ports below kComboPorts are visited, since the counter table is that wide; higher ports
    // in the bitmap are passed over without a message.
    for (int port = 0; port < kComboPorts; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        std::atomic<int> &counter = combo_watch[unit][port];
        const char *name = port_name(unit, port);
        if (turn < 0) {
            // The count is shown as n-1 because 1 only marks the watch as on: n=4 means three
            // medium changes.
            int n = counter.load();
            if (n != 0)
                sal_printf("Port %s: Medium status change watch is  ON. Medim changed %d times\n",
                           name, n - 1);
            else
                sal_printf("Port %s: Medium status change watch is OFF.\n", name);
        } else if (turn == 1) {
            // Registering only when the watch is off keeps a second "on" from registering twice.
            // The counter is set to 1 before registering so a callback that fires at once counts
            // from there, and it goes back to 0 if registration fails. That failure ends the
            // command, and ports already turned on stay on.
            if (counter.load() == 0) {
                counter.store(1);
                if (int rv =
                        dxp_port_medium_status_register(unit, port, combo_medium_changed, &counter);
                    rv < 0) {
                    counter.store(0);
                    sal_printf("Error registerinig medium status change callback for %s: %s\n",
                               name, feature_cmds::errmsg(rv));
                    return CMD_FAIL;
                }
            }
            sal_printf("Port %s: Medium change watch is ON\n", name);
        } else {
            // The counter is zeroed only after a successful unregister, so a failed one leaves the
            // port shown as watched.
            if (counter.load() != 0) {
                if (int rv = dxp_port_medium_status_unregister(unit, port, combo_medium_changed,
                                                               &counter);
                    rv < 0) {
                    sal_printf("Error unregisterinig medium status change callback for %s: %s\n",
                               name, feature_cmds::errmsg(rv));
                    return CMD_FAIL;
                }
                counter.store(0);
            }
            sal_printf("Port %s: Medium change watch is OFF\n", name);
        }
    }
    return CMD_OK;
}

// Options given after copper or fiber; -1 marks a value not given.
struct ComboOptions {
    int enable = -1, preferred = -1, autoneg_enable = -1, force_speed = -1, force_duplex = -1,
        master = -1;
    // Any bit pattern is a valid advert, so it cannot use -1 as a marker; this flag records
    // whether it was given.
    bool advert_given = false;
    uint32_t advert = 0;
};

// Fills o from name=value options. A leading word that starts with "=" is a usage error, and a
// word left over that matches no option is refused.
int combo_parse(int unit, args_t *a, ComboOptions *o) {
    const char *w = ARG_CUR(a);
    if (w != nullptr && w[0] == '=') return CMD_USAGE;
    // The table's default for these entries is -1 packed into a pointer, the same "not given"
    // marker ComboOptions starts with.
    auto dflt = reinterpret_cast<void *>(static_cast<intptr_t>(-1));
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Enable", PQ_BOOL, dflt, &o->enable, nullptr);
    parse_table_add(&pt, "PREFerred", PQ_BOOL, dflt, &o->preferred, nullptr);
    parse_table_add(&pt, "Autoneg_Enable", PQ_BOOL, dflt, &o->autoneg_enable, nullptr);
    parse_table_add(&pt, "Autoneg_Advert", PQ_PORTMODE, nullptr, &o->advert, nullptr);
    // A negative speed is refused below, by what a speed is.
    parse_table_add_range(&pt, "Force_Speed", PQ_INT, dflt, &o->force_speed, INT32_MIN, INT32_MAX);
    parse_table_add(&pt, "Force_Duplex", PQ_BOOL, dflt, &o->force_duplex, nullptr);
    parse_table_add(&pt, "MAster", PQ_BOOL, dflt, &o->master, nullptr);
    const int taken = parse_table_args(a, &pt);
    int rv = taken < 0 ? CMD_FAIL : CMD_OK;
    if (rv == CMD_OK && ARG_CNT(a) > 0) {
        diag_refuse_unknown(ARG_CMD(a), ARG_CUR(a));
        rv = CMD_FAIL;
    }
    // entries[3] is Autoneg_Advert and entries[4] is Force_Speed, by the order of the adds above;
    // reordering the adds breaks these indexes.
    o->advert_given = (pt.entries[3].type & PQ_PARSED) != 0;
    // -1 stands for a speed not given: a typed one is a speed.
    if (rv == CMD_OK && (pt.entries[4].type & PQ_PARSED) && o->force_speed < 0) {
        diag_refuse_value(ARG_CMD(a), "Force_Speed=", o->force_speed,
                          "negative, not a speed in Mb/s");
        rv = CMD_FAIL;
    }
    // The table is released only after its parsed flags have been read.
    parse_table_done(&pt);
    return rv;
}

// Each port's medium config is read, changed only in the options given, and written back. The
// first failing port ends the command, and ports before it keep their new config.
int combo_set(int unit, const char *cmd, const soc_pbmp_t &pbmp, int medium,
              const ComboOptions &o) {
    for (int port = 0; port < 64; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        dxp_phy_config_t cfg{};
        if (int rv = dxp_port_medium_config_get(unit, port, medium, &cfg); rv < 0) {
            sal_printf("%s: port %s: Error getting medium config: %s\n", cmd, port_name(unit, port),
                       feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        if (o.enable != -1) cfg.enable = o.enable;
        if (o.preferred != -1) cfg.preferred = o.preferred;
        if (o.autoneg_enable != -1) cfg.autoneg_enable = o.autoneg_enable;
        if (o.advert_given) cfg.autoneg_advert = o.advert;
        if (o.force_speed != -1) cfg.force_speed = o.force_speed;
        if (o.force_duplex != -1) cfg.force_duplex = o.force_duplex;
        if (o.master != -1) cfg.master = o.master;
        if (int rv = dxp_port_medium_config_set(unit, port, medium, &cfg); rv < 0) {
            sal_printf("%s: port %s: Error setting medium config: %s\n", cmd, port_name(unit, port),
                       feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

}  // namespace

// Dispatches "info", "raw", or "[int] <ports> [reg [third [fourth]]]". With no register, each
// port's PHY registers are dumped; with a register, one register is read or written.
int cmd_phy(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit) || SOC_CONTROL(unit) == nullptr) return CMD_FAIL;
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    if (sal_strcasecmp(w, "info") == 0) return ARG_DONE(a) ? phy_info(unit) : CMD_FAIL;
    if (sal_strcasecmp(w, "raw") == 0) return phy_raw(unit, a);
    bool intermediate = sal_strcasecmp(w, "int") == 0;
    // "int" selects the intermediate PHY addresses, and the port list is then the next word.
    if (intermediate && (w = ARG_GET(a)) == nullptr) return CMD_USAGE;
    soc_pbmp_t pbmp{};
    if (!read_pbmp(unit, cmd, w, &pbmp)) return CMD_FAIL;
    const soc_control_t *s = SOC_CONTROL(unit);
    // Only ports with PHY drivers are kept. For example, given ports 1-4 of which only 1 and 2
    // have drivers, a notice is printed and the command goes on with 1 and 2. If none are kept,
    // the loop below does nothing.
    soc_pbmp_t kept = pbmp_and(pbmp, s->port.bitmap);
    if (soc_pbmp_is_null(kept)) {
        sal_printf("Ports specified do not have PHY drivers.\n");
    } else if (diag_pbmp_bits(kept) != diag_pbmp_bits(pbmp)) {
        char hex[24];
        sal_printf("Not all ports given have PHY drivers.  Using %s\n", hex_of(kept, hex));
    }
    const char *reg_word = ARG_GET(a);
    const char *third = ARG_GET(a);
    const char *fourth = ARG_GET(a);
    // At most three words may follow the port list.
    if (!ARG_DONE(a)) return CMD_FAIL;
    // All words are checked against every kept port before the freeze is taken and before any
    // register is touched.
    if (!phy_words_fit(unit, cmd, kept, intermediate, reg_word, third, fourth)) return CMD_FAIL;
    // A register write changes a tested port under its test (reads stay);
    // no self-test starts half-way through the ports.
    PortReserveFreeze tests;
    // The hold check is made whenever a third word is given, which covers every write and also a
    // clause-45 read of one named device.
    if (third != nullptr && feature_cmds::refuse_held(cmd, unit, kept)) return CMD_FAIL;
    int result = CMD_OK;
    for (int port = 0; port < 64; port++) {
        if (!soc_pbmp_member(kept, port)) continue;
        uint8_t addr =
            intermediate ? soc_phy_addr_int_get(unit, port) : soc_phy_addr_get(unit, port);
        if (addr == kNoPhy) {
            sal_printf("Port %s: No %sPHY address assigned\n", port_name(unit, port),
                       intermediate ? "intermediate " : "");
            // When a third word is given, a port with no address fails the whole command; dumps
            // and plain reads just skip that port.
            if (third != nullptr) return CMD_FAIL;
            continue;
        }
        bool c45 = !intermediate && soc_phy_is_c45(unit, port);
        if (reg_word == nullptr) {
            if (phy_dump(unit, port, addr, intermediate, c45) != CMD_OK) return CMD_FAIL;
            continue;
        }
        // reg_word was checked by phy_words_fit, so the fallback 0 is not reached.
        int reg = static_cast<int>(parse_number(reg_word, 0, 0xffff).value_or(0));
        result = phy_access(unit, port, addr, c45, reg, third, fourth);
        // A failed read with no third word ends the loop. Otherwise result is replaced for each
        // port, so what is returned is the last port's outcome.
        if (result != CMD_OK && third == nullptr) return result;
    }
    return result;
}

// Runs the cable test on the given ports. It records each port's enable state and scan mode, stops
// link scanning on them, runs the test, and then puts the software and hardware scan modes back.
int cmd_cable_diag(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit) || SOC_CONTROL(unit) == nullptr) return CMD_FAIL;
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    soc_pbmp_t pbmp{};
    if (!read_pbmp(unit, cmd, w, &pbmp) || !ARG_DONE(a)) return CMD_FAIL;
    // The pulses take a tested port's link away from its test; no test
    // starts before the ports' scanning is given back.
    PortReserveFreeze tests;
    if (feature_cmds::refuse_held(cmd, unit, pbmp)) return CMD_FAIL;
    char hex[24];
    // Stopping link scanning enables a port: a disabled one is disabled
    // again, so it is pulse-tested without link and stays disabled.
    // Each port's scan mode (off, software, hardware) comes back as it was.
    soc_pbmp_t disabled{}, scanned[3]{};
    for (int port = 0; port < 64; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        // If reading the enable state fails, the port is taken as enabled. If reading the mode
        // fails or gives a value outside 0-2, the port is taken as software-scanned, so it is put
        // back under software scanning afterwards.
        int enabled = 1, mode = 1;
        if (dxp_port_enable_get(unit, port, &enabled) >= 0 && !enabled)
            soc_pbmp_port_add(&disabled, port);
        if (dxp_linkscan_mode_get(unit, port, &mode) < 0 || mode < 0 || mode > 2) mode = 1;
        soc_pbmp_port_add(&scanned[mode], port);
    }
    // If stopping the scan fails, the command ends before any port is disabled or tested, so
    // nothing has been changed.
    if (int rv = dxp_linkscan_mode_set_pbm(unit, to_dxp(pbmp), 0); rv < 0) {
        sal_printf("%s: Failed to disable link scanning: PBM=%s: %s\n", cmd, hex_of(pbmp, hex),
                   feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    for (int port = 0; port < 64; port++) {
        // Ports that were disabled before are disabled again here; the return value of this call
        // is not checked.
        if (soc_pbmp_member(disabled, port)) dxp_port_enable_set(unit, port, 0);
    }
    int result = CMD_OK;
    for (int port = 0; port < 64; port++) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        dxp_port_cable_diag_t cd{};
        // A non-negative result can still carry a status: DXP_CABLE_DIAG_ON_FIBER or
        // DXP_CABLE_DIAG_LINK_UP.
        const int rv = dxp_port_cable_diag(unit, port, &cd);
        if (rv < 0) {
            sal_printf("%s: ERROR: port %s: %s\n", cmd, port_name(unit, port),
                       feature_cmds::errmsg(rv));
            result = CMD_FAIL;
            continue;
        }
        if (rv == DXP_CABLE_DIAG_ON_FIBER) {
            sal_printf("port %s: %s\n", port_name(unit, port), DXP_CABLE_DIAG_ON_FIBER_TEXT);
            continue;
        }
        // A port with link is only measured: its pair states mean nothing.
        const bool untested = rv == DXP_CABLE_DIAG_LINK_UP;
        auto state_text = [&](int state) {
            return untested ? DXP_CABLE_DIAG_LINK_UP_TEXT : name_of(kCableStates, state);
        };
        // A fuzz length of 0 leaves the length tolerance out of the line.
        if (cd.fuzz_len == 0)
            sal_printf("port %s: cable %s (%d pairs)\n", port_name(unit, port),
                       state_text(cd.state), cd.npairs);
        else
            sal_printf("port %s: cable %s (%d pairs, length +/- %d metres)\n",
                       port_name(unit, port), state_text(cd.state), cd.npairs, cd.fuzz_len);
        // At most four pairs, labelled A to D, are printed, whatever npairs says.
        for (int i = 0; i < cd.npairs && i < 4; i++)
            sal_printf("\tpair %c %s, length %d metres\n", 'A' + i, state_text(cd.pair_state[i]),
                       cd.pair_len[i]);
    }
    // Only modes 1 and 2 are put back; ports that were off stay as the stop above left them. A
    // failed test on one port does not skip this step.
    for (int mode = 1; mode <= 2; mode++) {
        if (soc_pbmp_is_null(scanned[mode])) continue;
        if (int rv = dxp_linkscan_mode_set_pbm(unit, to_dxp(scanned[mode]), mode); rv < 0) {
            sal_printf("%s: Failed to recover link scanning: PBM=%s: %s\n", cmd,
                       hex_of(scanned[mode], hex), feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
    }
    return result;
}

// With no words, shows the link-scan state and the ports in each mode. With options or a trailing
// word, sets the ports' scan modes and the interval, or stops scanning.
int cmd_linkscan(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    const int modules = dxp_init_modules_get(unit);
    // A lone "off" when the link-scan module is not initialised, or the module list cannot be
    // read, succeeds without touching the link-scan layer. The word is consumed so that no
    // argument is left over.
    if (ARG_CNT(a) == 1 && sal_strcasecmp(ARG_CUR(a), "off") == 0 &&
        (modules < 0 || !(static_cast<uint32_t>(modules) & DXP_MODULE_LINKSCAN))) {
        ARG_GET(a);
        return CMD_OK;
    }
    int interval = 0;
    // An interval of 0 reads as link scanning disabled.
    if (int rv = dxp_linkscan_enable_get(unit, &interval); rv < 0) {
        sal_printf("%s: Error: Failed to recover enable status: %s\n", cmd,
                   feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    const soc_control_t *s = SOC_CONTROL(unit);
    if (s == nullptr) return CMD_FAIL;
    soc_pbmp_t sw{}, hw{};
    // A port whose mode cannot be read goes into neither set, so the display lists it as Disabled.
    for (int port = s->all.min; port >= 0 && port <= s->all.max; port++) {
        if (!soc_pbmp_member(s->all.bitmap, port)) continue;
        int mode = 0;
        if (dxp_linkscan_mode_get(unit, port, &mode) < 0) {
            sal_printf("%s: Error: Could not get linkscan state for port %s\n", cmd,
                       port_name(unit, port));
            continue;
        }
        if (mode == 1) soc_pbmp_port_add(&sw, port);
        if (mode == 2) soc_pbmp_port_add(&hw, port);
    }
    char hex[24], names[81];
    if (ARG_CNT(a) == 0) {
        if (interval == 0) {
            sal_printf("%s: Linkscan disabled\n", cmd);
            return CMD_OK;
        }
        // Disabled is every port in the all bitmap that is in neither the software nor the
        // hardware set.
        soc_pbmp_t off = diag_pbmp_of(diag_pbmp_bits(s->all.bitmap) &
                                      ~(diag_pbmp_bits(sw) | diag_pbmp_bits(hw)));
        sal_printf("%s: Linkscan enabled\n", cmd);
        sal_printf("%s:   Software polling interval: %d usec\n", cmd, interval);
        const struct {
            const char *label;
            soc_pbmp_t bits;
        } sets[] = {{"Software", sw}, {"Hardware", hw}, {"Disabled", off}};
        for (const auto &set : sets) {
            format_pbmp(unit, names, sizeof names, set.bits);
            sal_printf("%s:   %s Port BitMap %s: %s\n", cmd, set.label, hex_of(set.bits, hex),
                       names);
        }
        return CMD_OK;
    }
    // The sets as read are kept so the change set below can compare the new modes with the old
    // ones.
    const soc_pbmp_t was_sw = sw, was_hw = hw;
    int dflt = soc_property_get(unit, "dxp_linkscan_interval", kDefaultLinkscanUsec);
    interval = dflt;
    soc_pbmp_t force{};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    // Before parsing, sw and hw still hold the sets read above and interval holds the default, so
    // the table parses into those variables.
    parse_table_add(&pt, "SwPortBitMap", PQ_PBMP | PQ_DFL, nullptr, &sw, nullptr);
    parse_table_add(&pt, "HwPortBitMap", PQ_PBMP | PQ_DFL, nullptr, &hw, nullptr);
    parse_table_add(&pt, "Force", PQ_PBMP | PQ_DFL, nullptr, &force, nullptr);
    // A negative interval is refused below, by what an interval is.
    parse_table_add_range(&pt, "Interval", PQ_INT | PQ_DFL, nullptr, &interval, INT32_MIN,
                          INT32_MAX);
    int taken = parse_table_args(a, &pt);
    parse_table_done(&pt);
    if (taken < 0) return CMD_FAIL;
    // A trailing word can stop scanning ("off", "disable", "no"), select the default interval
    // ("on", "enable", "yes"), or give a number; for example, "100000" sets 100000 microseconds.
    if (const char *w = ARG_GET(a); w != nullptr) {
        if (sal_strcasecmp(w, "off") == 0 || sal_strcasecmp(w, "disable") == 0 ||
            sal_strcasecmp(w, "no") == 0)
            interval = 0;
        else if (sal_strcasecmp(w, "on") == 0 || sal_strcasecmp(w, "enable") == 0 ||
                 sal_strcasecmp(w, "yes") == 0)
            interval = dflt;
        else if (auto v = diag_int(cmd, "interval", w))
            interval = *v;
        else
            return CMD_FAIL;
        if (!ARG_DONE(a)) return CMD_FAIL;
    }
    // The link-scan layer would take a negative interval as its default.
    if (interval < 0) {
        diag_refuse_value(cmd, "interval", interval,
                          "negative; microseconds, or 0 to stop link scanning");
        return CMD_FAIL;
    }
    // A tested port's scanning stays as its test found it: a change of it is
    // refused whole, and no test starts half-way through the change.
    // (Starting or stopping the scan waits for its thread, whose handlers
    // may ask the hold: the hold is let go first.)
    std::optional<PortReserveFreeze> tests(std::in_place);
    // Stopping affects every port's scanning, so any held port in the all bitmap refuses the whole
    // stop.
    if (interval == 0) {
        if (feature_cmds::refuse_held(cmd, unit, s->all.bitmap)) return CMD_FAIL;
        tests.reset();
        if (int rv = dxp_linkscan_enable_set(unit, 0); rv < 0) {
            sal_printf("%s: Error: Failed to disable linkscan: %s\n", cmd,
                       feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    // The parsed sets are cut to the unit's existing ports before any comparison.
    sw = pbmp_and(sw, s->all.bitmap);
    hw = pbmp_and(hw, s->all.bitmap);
    force = pbmp_and(force, s->all.bitmap);
    // A port in both sets is refused before any mode changes.
    if (diag_pbmp_bits(sw) & diag_pbmp_bits(hw)) {
        sal_printf(
            "%s: Error: Same port can't use both software and hardware linkscan; nothing changed\n",
            cmd);
        return CMD_FAIL;
    }
    // Only front ports without a scan mode are turned off.
    soc_pbmp_t off = diag_pbmp_of((diag_pbmp_bits(s->fe.bitmap) | diag_pbmp_bits(s->ge.bitmap)) &
                                  ~(diag_pbmp_bits(sw) | diag_pbmp_bits(hw)));
    // A port counts as changed if it enters or leaves the software or hardware set, or is turned
    // off from a scanned mode. For example, a port moving from software to hardware sets a bit in
    // both XORs, while a port that was off and stays off is not counted.
    const uint64_t changed =
        ((diag_pbmp_bits(sw) ^ diag_pbmp_bits(was_sw)) |
         (diag_pbmp_bits(hw) ^ diag_pbmp_bits(was_hw)) |
         (diag_pbmp_bits(off) & (diag_pbmp_bits(was_sw) | diag_pbmp_bits(was_hw))));
    // A forced update reports the link down and up to every handler: a
    // tested port would lose its addresses and its test.
    if (feature_cmds::refuse_held(cmd, unit, diag_pbmp_of(changed | diag_pbmp_bits(force))))
        return CMD_FAIL;
    // A tested port whose mode stays is left alone.
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
        // A reserved port that passed the refusal above is not in the change set, so taking it out
        // of all three sets leaves its mode exactly as it is.
        if (!port_reserved(unit, port)) continue;
        soc_pbmp_port_remove(&sw, port);
        soc_pbmp_port_remove(&hw, port);
        soc_pbmp_port_remove(&off, port);
    }
    const struct {
        soc_pbmp_t bits;
        int mode;
        const char *text;
    } steps[] = {
        {sw, 1, "%s: Failed to set software link scanning: PBM=%s: %s\n"},
        {hw, 2, "%s: Failed to set hardware link scanning: PBM=%s: %s\n"},
        {off, 0, "%s: Failed to disable link scanning: PBM=%s: %s\n"},
    };
    // The steps run in order: software, then hardware, then off. A failure ends the command with
    // the earlier steps already applied.
    for (const auto &step : steps) {
        if (int rv = dxp_linkscan_mode_set_pbm(unit, to_dxp(step.bits), step.mode); rv < 0) {
            sal_printf(step.text, cmd, hex_of(step.bits, hex), feature_cmds::errmsg(rv));
            return CMD_FAIL;
        }
    }
    tests.reset();
    if (int rv = dxp_linkscan_enable_set(unit, interval); rv < 0) {
        sal_printf("%s: Error: Failed to enable linkscan: %s\n", cmd, feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    // A test that began since the check keeps its ports out of the update.
    PortReserveFreeze again;
    // Ports reserved by a test that began after the first check are taken out of the forced set;
    // the forced set may be empty.
    for (int port = 0; port < SOC_MAX_NUM_PORTS; port++)
        if (port_reserved(unit, port)) soc_pbmp_port_remove(&force, port);
    if (int rv = dxp_link_change(unit, to_dxp(force)); rv < 0) {
        sal_printf("%s: Failed to force link scan: PBM=%s: %s\n", cmd, hex_of(force, hex),
                   feature_cmds::errmsg(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// Handles "<ports>", "<ports> watch [on|off]" and "<ports> copper|fiber [options]". With no
// options it shows the media; with options it changes the named medium's config.
int cmd_combo(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit) || SOC_CONTROL(unit) == nullptr) return CMD_FAIL;
    const char *w = ARG_GET(a);
    if (w == nullptr) return CMD_USAGE;
    soc_pbmp_t pbmp{};
    if (!read_pbmp(unit, cmd, w, &pbmp)) return CMD_FAIL;
    // Unlike cmd_phy, ports without PHY drivers are dropped here without a notice.
    pbmp = pbmp_and(pbmp, SOC_CONTROL(unit)->port.bitmap);
    w = ARG_GET(a);
    if (w == nullptr) {
        combo_show(unit, pbmp, kMediumBoth);
        return CMD_OK;
    }
    if (sal_strcasecmp(w, "watch") == 0 || sal_strcasecmp(w, "w") == 0)
        return combo_watch_cmd(unit, pbmp, a);
    int medium = 0;
    if (sal_strcasecmp(w, "copper") == 0 || sal_strcasecmp(w, "c") == 0)
        medium = kMediumCopper;
    else if (sal_strcasecmp(w, "fiber") == 0 || sal_strcasecmp(w, "f") == 0)
        medium = kMediumFiber;
    else {
        diag_refuse(cmd, nullptr, w, "not one of copper, fiber, watch");
        return CMD_FAIL;
    }
    // A medium with no options shows only that medium's settings.
    if (ARG_CNT(a) == 0) {
        combo_show(unit, pbmp, medium);
        return CMD_OK;
    }
    ComboOptions o;
    // combo_parse's CMD_USAGE is passed through, so a leading "=" word brings up the usage text.
    if (int rv = combo_parse(unit, a, &o); rv != CMD_OK) return rv;
    // A tested port's medium settings belong to its test until it ends; no
    // self-test starts half-way through the ports.
    PortReserveFreeze tests;
    // Options are parsed before the freeze is taken, so a bad option fails without holding up
    // self-tests.
    if (feature_cmds::refuse_held(cmd, unit, pbmp)) return CMD_FAIL;
    return combo_set(unit, cmd, pbmp, medium, o);
}
