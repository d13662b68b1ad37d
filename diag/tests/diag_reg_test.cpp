// The register commands on a unit over the chip model: values are checked in
// the model's registers, not read back through the firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../../soc/tests/unit_fixture.h"
#include "diag_console.h"
#include "diag_shell.h"
#include "diag_symtab.h"
#include "../../platform/tests/script_console.h"
#include "soc_sysconf.h"

namespace {

// Runs register commands against unit 0 of a DXP7101 chip model and reads the results straight
// from the model with poke and peek.
class diag_reg : public soc_test::UnitTest {
  protected:
    // The symbol table is initialised before the unit starts; shell mode 2 is then set for every
    // command.
    void SetUp() override {
        symtab_init();
        start(sim::ChipKind::DXP7101);
        sh_set_mode(2);
    }
    // Runs one line on unit 0 and returns only what it printed. expect is the command's return
    // code: 0 by default, -1 for the refusals below.
    std::string run(const std::string &line, int expect = 0) {
        diag_test::ConsoleCapture cap;
        EXPECT_EQ(sh_process_command(0, line.c_str()), expect) << line;
        return cap.take();
    }
    static bool has(const std::string &out, const std::string &text) {
        return out.find(text) != std::string::npos;
    }
};

TEST_F(diag_reg, ReferencesByNameCaseIndexAndPort) {
    // Only element 2 holds a value, so the range 1-3 prints zero, the value, and zero.
    board->chip().poke("CFP_DATA", 2, 0x12345678);
    EXPECT_EQ(run("Getreg hex cfp_data[1-3]"), "00000000\n12345678\n00000000\n");
    EXPECT_EQ(run("Getreg hex CfP_DaTa(2)"), "12345678\n");
    // Six elements, 0 to 5 as Listreg shows, at eight hex digits plus a newline each: 6 * 9 = 54
    // characters.
    EXPECT_EQ(run("Getreg hex CFP_DATA[all]").size(), 6 * 9u);
    // Index 9 lies past the last element, 5.
    std::string out = run("Getreg CFP_DATA[9]", -1);
    EXPECT_TRUE(has(out,
                    "Getreg: Error: register CFP_DATA[9] refused: index out of range or malformed; "
                    "nothing changed\n"))
        << out;
    EXPECT_EQ(run("Getreg NO_SUCH_REG", -1),
              "Getreg: Error: register NO_SUCH_REG refused: no such register; nothing changed\n");

    board->chip().poke("DEFAULT_1Q_TAG", 2, 0x2005);
    // A port range gives one line per port. The fe2 value 0x2005 decodes as PRI_R=1 and DEF_TAG=5,
    // with CFI_R clear.
    out = run("Getreg DEFAULT_1Q_TAG.fe1-fe3");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_TRUE(has(out, "DEFAULT_1Q_TAG.fe2[0x3444]=0x2005: <PRI_R=1,CFI_R=0,DEF_TAG=5>\n"))
        << out;
    // The raw format leaves out field decoding, and zero prints as plain 0.
    EXPECT_EQ(run("Getreg raw GLOBAL_TRUNK_CTL"), "GLOBAL_TRUNK_CTL[0x3100]=0\n");

    // A per-port array register: the index picks elements of each port's
    // instance, with or without a port part.
    board->chip().poke("G_PCTL", 1, 0x21);
    // Two indices across the per-port instances give eight lines, four ports per index.
    out = run("Getreg G_PCTL[1-2]");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8) << out;
    EXPECT_TRUE(has(out, "G_PCTL(1).ge0[0x131]=")) << out;
    EXPECT_TRUE(has(out, "G_PCTL(2).ge3[0x134]=")) << out;
    // Round brackets and square brackets select the same element.
    EXPECT_EQ(run("Getreg G_PCTL(1)"), run("Getreg G_PCTL[1]"));
    // The value poked at model instance 1 is read back through ge1's element 3.
    EXPECT_EQ(run("Getreg raw G_PCTL.ge1[3]"), "G_PCTL(3).ge1[0x132]=0x21\n");
    // Setreg writes 0x3 to the model's instance 2; Modreg then clears MITX_DIS alone, leaving 0x1.
    run("Setreg G_PCTL.ge2[0] 0x3");
    EXPECT_EQ(board->chip().peek("G_PCTL", 2), 0x3u);
    run("Modreg G_PCTL.ge2[1] MITX_DIS=0");
    EXPECT_EQ(board->chip().peek("G_PCTL", 2), 0x1u);
    EXPECT_EQ(run("Getreg G_PCTL[4]", -1),
              "Getreg: Error: register G_PCTL[4] refused: index out of range or malformed; "
              "nothing changed\n");
    // A missing "]" and a word glued after it are both refused.
    for (const char *ref : {"G_PCTL[1", "G_PCTL[1]zz"})
        EXPECT_TRUE(has(run(std::string("Getreg ") + ref, -1),
                        "refused: index not closed, or a word after it"))
            << ref;
}

TEST_F(diag_reg, SetregZeroesOtherFieldsModregKeepsThem) {
    // 0x18 sets TRUNK_SEED, bits 4:3, to 3.
    board->chip().poke("GLOBAL_TRUNK_CTL", 0, 0x18);  // TRUNK_SEED=3
    // Modreg keeps TRUNK_SEED and adds EN_TRUNK_LOCAL at bit 1: 0x18 | 0x2 = 0x1a.
    run("Modreg GLOBAL_TRUNK_CTL EN_TRUNK_LOCAL=1");
    EXPECT_EQ(board->chip().peek("GLOBAL_TRUNK_CTL"), 0x1au);
    // Setreg starts from zero, so only bit 1 remains: 0x2.
    run("Setreg GLOBAL_TRUNK_CTL EN_TRUNK_LOCAL=1");
    EXPECT_EQ(board->chip().peek("GLOBAL_TRUNK_CTL"), 0x2u);
    // "clear" zeroes the value first, then 2 << 3 gives 0x10.
    run("Modreg GLOBAL_TRUNK_CTL clear,trunk_seed=2");
    EXPECT_EQ(board->chip().peek("GLOBAL_TRUNK_CTL"), 0x10u);
    run("PUTREG GLOBAL_TRUNK_CTL 0x8");
    EXPECT_EQ(board->chip().peek("GLOBAL_TRUNK_CTL"), 0x8u);
    // A comma list of ports writes each one named.
    run("Setreg DEFAULT_1Q_TAG.fe0,fe4 DEF_TAG=7");
    EXPECT_EQ(board->chip().peek("DEFAULT_1Q_TAG", 4), 7u);
    EXPECT_EQ(board->chip().peek("DEFAULT_1Q_TAG", 0), 7u);
    run("Modreg QOS_TCI_TH PRITAG_111=3,pritag_001=1");  // the queue maps name each key
    // 3 lands in bits 15:14 (0xc000) and 1 at bit 2 (0x4).
    EXPECT_EQ(board->chip().peek("QOS_TCI_TH"), 0xc004u);
    EXPECT_TRUE(has(run("Getreg QOS_TCI_TH"), "PRITAG_111=3")) << run("Getreg QOS_TCI_TH");

    // Refusals leave the register alone.
    std::string out = run("Setreg GLOBAL_TRUNK_CTL TRUNK_SEED=4", -1);
    EXPECT_EQ(out,
              "Setreg: Error: field TRUNK_SEED=4 refused: too large for a field of 2 bits; "
              "nothing changed\n");
    EXPECT_EQ(run("Modreg GLOBAL_TRUNK_CTL BOGUS=1", -1),
              "Modreg: Error: field BOGUS=1 refused: no such field in register GLOBAL_TRUNK_CTL; "
              "nothing changed\n");
    EXPECT_TRUE(has(run("Modreg GLOBAL_TRUNK_CTL TRUNK_SEED=", -1),
                    "field TRUNK_SEED= refused: missing its 2-bit value; nothing changed\n"));
    EXPECT_TRUE(
        has(run("Modreg GLOBAL_TRUNK_CTL TRUNK_SEED=abc", -1),
            "Modreg: Error: field TRUNK_SEED=abc refused: not a number for a field of 2 bits"));
    EXPECT_TRUE(has(run("Setreg GLOBAL_TRUNK_CTL TRUNK_SEED=0x1x", -1),
                    "field TRUNK_SEED=0x1x refused: not a number for a field of 2 bits"));
    EXPECT_EQ(run("Modreg GLOBAL_TRUNK_CTL 5", -1),
              "Modreg: Error: field 5 refused: not a FIELD=VALUE assignment (Setreg takes a "
              "value); nothing changed\n");
    EXPECT_EQ(run("Setreg GLOBAL_TRUNK_CTL", -1),
              "Setreg: Error: value (none) refused: missing; nothing changed\n");
    // A bit above the register's top field would be stored cut.
    EXPECT_EQ(run("Setreg GLOBAL_TRUNK_CTL 0x20", -1),
              "Setreg: Error: value 0x20 refused: too large for the 5-bit register "
              "GLOBAL_TRUNK_CTL; nothing changed\n");
    EXPECT_TRUE(has(run("Setreg GLOBAL_TRUNK_CTL 5 6", -1),
                    "Setreg: Error: 6 refused: more words than Setreg takes"));
    // Each line must print the refusal shown, whole or in part.
    for (const auto &[line, says] : std::vector<std::pair<std::string, std::string>>{
             {"Getreg hex hex GLOBAL_TRUNK_CTL",
              "Getreg: Error: hex refused: given twice; nothing changed\n"},
             {"Getreg GLOBAL_TRUNK_CTL extra", "extra refused: more words than Getreg takes"},
             {"Listreg GLOBAL_TRUNK_CTL 5 extra", "extra refused: more words than Listreg"},
             {"Getreg", "Getreg: Error: register (none) refused: missing; nothing changed\n"},
             {"EditReg BOGUS", "EditReg: Error: register BOGUS refused: no such register"}})
        EXPECT_TRUE(has(run(line, -1), says)) << line;
    // The value 0x8 from PUTREG outlasts every refusal above.
    EXPECT_EQ(board->chip().peek("GLOBAL_TRUNK_CTL"), 0x8u);
}

TEST_F(diag_reg, RawAddressSpaces) {
    board->chip().poke("DEFAULT_1Q_TAG", 3, 0x0042);
    // Two numbers form one address: 0x34 and 0x46 give 0x3446, the instance of DEFAULT_1Q_TAG
    // poked at 3.
    EXPECT_EQ(run("Getreg 0x34 0x46"), "schan[0x3446] = 0x42\n");
    // The SOC space writes the same register, so the model reads back 0x43.
    run("Setreg SOC 0x34 0x46 0x43");
    EXPECT_EQ(board->chip().peek("DEFAULT_1Q_TAG", 3), 0x43u);
    EXPECT_EQ(run("Getreg PCIC 0 6", -1), "ERROR: PCI config addr must be multiple of 4\n");
    // Maps PHY address 1 to port 1 so the PHY space accepts that address.
    unit0()->phyaddr_to_port[1] = 1;
    run("Setreg PHY 0x1 0x0 0x1140");
    // The PHY address goes to the high byte: address 0x1, register 0x0 print as 0x100.
    EXPECT_EQ(run("Getreg PHY 0x1 0x0"), "phy[0x100] = 0x1140\n");
    // 0x10 and 0 combine to host address 0x1000, which nothing maps; both the read and the write
    // are refused.
    EXPECT_EQ(run("Getreg hex MW 0x10 0", -1), "ERROR: host address 0x1000 is not mapped\n");
    EXPECT_EQ(run("Setreg MB 0x10 0 1", -1), "ERROR: host address 0x1000 is not mapped\n");
    EXPECT_EQ(run("Getreg PCIC 0", -1),
              "Getreg: Error: address (none) refused: missing; nothing changed\n");
}

TEST_F(diag_reg, ListregDescribesAndSearches) {
    std::string out = run("Listreg GLOBAL_TRUNK_CTL 0x1a");
    // From 0x1a: TRUNK_SEED = (0x1a >> 3) & 3 = 3, and bit 1 gives EN_TRUNK_LOCAL = 1.
    EXPECT_EQ(out,
              "Register: GLOBAL_TRUNK_CTL general register address 0x3100\n"
              "Flags: 8-bits\n"
              "Displaying: value 0x1a, reset value 0 mask 0x1a\n"
              "  TRUNK_SEED<4:3> = 3\n"
              "  EN_TRUNK_LOCAL<1> = 1\n");
    EXPECT_TRUE(has(run("Listreg CFP_DATA"), "Flags: 32-bits array[0-5]\n"));
    // Two numbers combine to 0x3100 and are looked up by address.
    EXPECT_TRUE(has(run("Listreg 0x31 0x00"), "Address GLOBAL_TRUNK_CTL\n"));
    // A partial name lists only the registers that contain it.
    out = run("Listreg trunk_c");
    EXPECT_EQ(out.rfind("Unknown register; possible matches are:\n  ", 0), 0u) << out;
    EXPECT_TRUE(has(out, "GLOBAL_TRUNK_CTL ")) << out;
    EXPECT_FALSE(has(out, "CFP_DATA")) << out;
    EXPECT_EQ(run("Listreg zzzz"), "No matching register found\n");
    out = run("Listreg *");
    EXPECT_TRUE(has(out, "CFP_DATA[] ")) << out;
    // Every line of the full listing ending in a newline must stay under 73 characters.
    for (size_t pos = 0, next; (next = out.find('\n', pos)) != std::string::npos; pos = next + 1)
        EXPECT_LT(next - pos, 73u);
}

TEST_F(diag_reg, EditRegAsksEachField) {
    // Binds a scripted console for EditReg's questions; the one before it is bound again at the
    // end.
    console_test::ScriptConsole con;
    const sal_console_ops *prev = sal_console_bind(&con.ops);
    board->chip().poke("DEFAULT_1Q_TAG", 1, 0x0005);
    board->chip().poke("DEFAULT_1Q_TAG", 2, 0x0005);
    // Enter keeps a field; a value one bit too wide asks again.
    con.lines = {"", "2", "1", "8", "1"};
    // One set of answers is written to both ports: each ends at 0x3005.
    EXPECT_EQ(sh_process_command(0, "EditReg DEFAULT_1Q_TAG.fe1-fe2"), 0);
    EXPECT_TRUE(has(con.out, "Value too big for 1-bit field, try again.\n")) << con.out;
    EXPECT_TRUE(has(con.out, "Writing new value: 0x3005\n")) << con.out;
    EXPECT_EQ(board->chip().peek("DEFAULT_1Q_TAG", 1), 0x3005u);
    EXPECT_EQ(board->chip().peek("DEFAULT_1Q_TAG", 2), 0x3005u);
    con.lines = {};  // end of input aborts without writing
    con.out.clear();
    EXPECT_EQ(sh_process_command(0, "EditReg DEFAULT_1Q_TAG.fe1"), 0);
    EXPECT_TRUE(has(con.out, "Aborted\n")) << con.out;
    EXPECT_EQ(board->chip().peek("DEFAULT_1Q_TAG", 1), 0x3005u);
    // Later code prints to the console that was bound before.
    sal_console_bind(prev);
}

TEST_F(diag_reg, UnitCommands) {
    // The unit is already probed and attached by the fixture, so both commands refuse.
    EXPECT_EQ(run("PROBE", -1),
              "sysconf_probe: cannot probe more than once\nPROBE: Probe failed\n");
    EXPECT_EQ(run("Attach 0", -1), "Attach: Error: Unit already attached: 0\n");
    // Only unit 0 is in range.
    EXPECT_EQ(run("Attach 7", -1),
              "Attach: Error: unit 7 refused: out of range (0 to 0); nothing changed\n");
    std::string out = run("INIT bogus", -1);
    EXPECT_TRUE(has(out, "INIT: Error: flag bogus refused: not a module flag (port, l2, ")) << out;
    EXPECT_TRUE(has(out, ", rcpu); nothing changed\n")) << out;
    // A word left over refuses the command before the chip is reset.
    board->chip().poke("GLOBAL_TRUNK_CTL", 0, 0x18);
    EXPECT_EQ(run("INIT soc extra", -1), "INIT: Error: Unknown option: extra; nothing changed\n");
    EXPECT_EQ(board->chip().peek("GLOBAL_TRUNK_CTL"), 0x18u);
    EXPECT_EQ(run("DETach x", -1),
              "DETach: Error: unit x refused: not a number; nothing changed\n");
    // After detaching, Attach with no unit reports unit 0 as not attached.
    run("DETach 0");
    EXPECT_EQ(soc_unit_attached(0), 0);
    EXPECT_TRUE(has(run("Attach"), "Attach: Unit 0 (")) << run("Attach");
    EXPECT_TRUE(has(run("Attach"), "): not attached")) << run("Attach");
    run("Attach 0");
    // Poked after reattaching, so the read shows the unit reaching the model again.
    board->chip().poke("GLOBAL_TRUNK_CTL", 0, 0x18);
    EXPECT_EQ(run("Getreg raw GLOBAL_TRUNK_CTL"), "GLOBAL_TRUNK_CTL[0x3100]=0x18\n");
}

TEST_F(diag_reg, ProbeLineNamesTheOverridingDriver) {
    // Clears the state the fixture set up, so no probe has run yet and Attach refuses.
    soc_test::forget_everything();
    sim::bindHost(*board);
    ASSERT_EQ(sysconf_init(), 0);
    EXPECT_EQ(run("Attach", -1), "Attach: Probe command not yet performed\n");
    // With this override, the probe reports the chip as Rev 0x00, DXP7101_A0, but names DXP7101_A1
    // as the driver.
    sal_config_set("pci_override_rev.0", "1");
    EXPECT_EQ(run("PROBE"),
              "SPI unit 0: Dev 0xa701, Rev 0x00, Chip DXP7101_A0, Driver DXP7101_A1\n"
              "PROBE: found 1 unit\n");
    EXPECT_EQ(run("PROBE", -1),
              "sysconf_probe: cannot probe more than once\nPROBE: Probe failed\n");
    EXPECT_EQ(run("Attach 0"), "SPI device DXP7101_A1 attached as unit 0.\n");
}

TEST_F(diag_reg, DispatchTableAndTiming) {
    EXPECT_EQ(run("DISPatch vtime", -1),
              "DISPatch vtime: Error: count (none) refused: missing; nothing changed\n");
    EXPECT_EQ(run("DISPatch vtime 0 0 10", -1),
              "DISPatch vtime: Error: count 0 refused: out of range (1 to 2147483647); nothing "
              "changed\n");
    EXPECT_EQ(run("DISPatch attach 0 tarn", -1),
              "DISPatch attach: Error: dispatch unit (none) refused: missing; nothing changed\n");
    EXPECT_EQ(run("DISPatch show abc", -1),
              "DISPatch show: Error: abc refused: more words than DISPatch show takes; nothing "
              "changed\n");
    EXPECT_TRUE(has(run("DISPatch bogus", -1), "DISPatch: Error: bogus refused: not one of show,"));
    // The listing then has exactly one line, for unit 0.
    std::string out = run("DISPatch attach 0 tarn 0");
    EXPECT_EQ(out, "[unit 0 attached]\n");
    out = run("DISPatch");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind("unit 0: dispatch tarn, ", 0), 0u) << out;
    EXPECT_EQ(run("DISPatch find tarn 0"), "[unit 0 found]\n");
    // A unit, port or VLAN word that is no number is refused, not taken as 0.
    EXPECT_EQ(run("DISPatch detach abc", -1),
              "DISPatch detach: Error: unit abc refused: not a number; nothing changed\n");
    EXPECT_EQ(run("DISPatch find tarn 0"), "[unit 0 found]\n");
    EXPECT_EQ(run("DISPatch vcreate 0 12x", -1),
              "DISPatch vcreate: Error: vlanid 12x refused: not a number; nothing changed\n");
    EXPECT_EQ(run("DISPatch jam 0 1 abc", -1),
              "DISPatch jam: Error: jamming abc refused: not a number; nothing changed\n");
    EXPECT_TRUE(has(run("DISPatch vtime 3 0 10"), "3 api calls in "));
    // ftest is refused as unavailable while ftest3 succeeds, reporting 0 filters.
    EXPECT_EQ(run("DISPatch ftest 0", -1), "ERROR: filter_create(0): Feature unavailable\n");
    EXPECT_TRUE(has(run("DISPatch ftest3 0"), "0 port filters in "));
    // custom_stattime is refused until custom_reg has run on the unit.
    EXPECT_EQ(run("DISPatch custom_stattime 2 0 1", -1),
              "ERROR: DISPatch custom_stattime: Feature unavailable\n");
    run("DISPatch custom_reg 0");
    EXPECT_TRUE(has(run("DISPatch custom_stattime 2 0 1"), "2 api calls in "));
    EXPECT_EQ(run("DISPatch pause_addr 0 1 00:10:zz", -1),
              "DISPatch pause_addr: Error: mac-addr 00:10:zz refused: not a MAC address; nothing "
              "changed\n");
    // Link scan needs the switch API's init, which this unit lacks.
    EXPECT_EQ(run("DISPatch linkreg 0", -1), "ERROR: DISPatch linkreg: Feature not initialized\n");
    EXPECT_EQ(run("DISPatch l2reg 0"), "");
    EXPECT_EQ(run("DISPatch l2unreg 0"), "");
    // After detaching, show lists nothing.
    run("DISPatch detach 0");
    EXPECT_EQ(run("DISPatch show"), "");
}

TEST_F(diag_reg, AddressListRefusesToOverflow) {
    diag_test::ConsoleCapture cap;
    soc_regaddrlist_t list;
    ASSERT_EQ(soc_regaddrlist_alloc(&list), 0);
    // The count starts at zero before the adds.
    list.count = 0;
    int rv = 0;
    // Adds until the first failure, bounded at 100 tries.
    for (int i = 0; i < 100 && rv == 0; i++)
        rv = symtab_addr_add(0, &list, R_CFP_DATA, -1, -10, 0, 5);
    EXPECT_EQ(rv, -1);
    // The count stops at the list's capacity in entries, which the message reports as 424.
    EXPECT_EQ(list.count, SOC_REGADDRLIST_BYTES / static_cast<int>(sizeof(soc_regaddrinfo_t)));
    EXPECT_EQ(cap.take(), "Register CFP_DATA: reference expands beyond 424 entries\n");
    soc_regaddrlist_free(&list);
}

}  // namespace
