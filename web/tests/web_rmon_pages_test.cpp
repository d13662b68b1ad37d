// The RMON-lite pages through HTTP over the probe on a 26-port board: the
// forms create, change and delete rows (read back through the probe) and
// save "rmon"; the views show the probe's values; bad input changes nothing.
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../snmp/tests/rmon_probe_fixture.h"
#include "sim/board.h"
#include "switch_pages_fixture.h"

namespace {

// The outcome of one probe read. error starts at -1 and is handed to the probe by address, and the
// tests take 0 as a read that found the row; bytes is the 256-byte buffer the value lands in, and
// type and length are copied back from the probe's oid_val.
struct Read {
    int error = -1;
    uint8_t type = 0;
    uint16_t length = 0;
    uint8_t bytes[256] = {};
    // Reads the first four value bytes in host byte order; memcpy keeps the read legal whatever
    // the alignment of the byte array.
    uint32_t u32() const {
        uint32_t v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
    // Built from length rather than from a terminator, so an owner of "ops" compares as exactly
    // three characters.
    std::string text() const { return {reinterpret_cast<const char *>(bytes), length}; }
};

// Reads one column of one row straight from the probe, not through the pages, so a test can check
// what a form really stored. The OID is the RMON prefix 1.3.6.1.2.1.16, then group, table, entry
// 1, column and the index: probe(3, 1, 12, {1}) reads 1.3.6.1.2.1.16.3.1.1.12.1, twelve
// subidentifiers.
Read probe(uint32_t group, uint32_t table, uint32_t column, std::vector<uint32_t> index) {
    Read r;
    std::vector<rmon_oid_t> oid = {1, 3, 6, 1, 2, 1, 16, group, table, 1, column};
    oid.insert(oid.end(), index.begin(), index.end());
    // Pads the OID with zeros to 16 subidentifiers; len still gives the real count, 11 plus the
    // index length, which is 12 for a one-part index.
    oid.resize(16);
    uint16_t len = static_cast<uint16_t>(11 + index.size());
    oid_val v{.type = 0, .length = sizeof r.bytes, .value = r.bytes};
    // The OID carries the column as given while the call is passed column - 1; one value is asked
    // for, and the results come back through v and r.error.
    rmonp_var_get(group, table, column - 1, oid.data(), &len, &v, 1, &r.error);
    r.type = v.type;
    r.length = v.length;
    return r;
}

// Each test gets a switch-page server over the simulated board with the RMON probe running; SetUp
// finishes the base fixture first, then prepares the board, registers the "rmon" item and starts
// the probe, and TearDown undoes this in reverse order.
class web_rmon_pages : public switch_pages_test::SwitchPages {
  protected:
    void SetUp() override {
        SwitchPages::SetUp();
        board->chip().poke("SWMODE", 0, 0x03);
        // Routes the saved item "rmon" through rmon_settings_item, so saved("rmon") can be
        // compared before and after a post to see whether a change was stored.
        settings_item_handler_set("rmon", rmon_settings_item);
        rmon_test::probe_start();
    }
    void TearDown() override {
        rmon_test::probe_stop();
        SwitchPages::TearDown();
    }
    // The page's own message of a refusal, before what it names.
    static std::string head_of(const test_response &r) {
        // Keeps the text through the first '!': "Set the RMON_Alarm.RisingThreshold failed!
        // input_..." gives "Set the RMON_Alarm.RisingThreshold failed!". With no '!', npos + 1
        // wraps to 0 and the result is empty.
        const std::string error = error_of(r);
        return error.substr(0, error.find('!') + 1);
    }
    // Creates a row through the form; the index from its hidden field.
    int create(const char *path) {
        test_response r = post(path, "");
        EXPECT_EQ(error_of(r), "");
        // The offset 22 is the length of name="ctrl_id" value=", so atoi starts at the digits and
        // stops at the closing quote. A page without the field yields 0, which no caller expects.
        size_t at = r.body.find("name=\"ctrl_id\" value=\"");
        if (at == std::string::npos) return 0;
        return std::atoi(r.body.c_str() + at + 22);
    }
};

// Appended after "ctrl_id=N", hence the leading '&'. It picks port 5, alarm variable 3 and sample
// type 2, with thresholds 100 and -5 and owner ops; the assertions below read these back column by
// column.
constexpr char kAlarmForm[] =
    "&input_interval=30&sel_var_interface=5&sel_alarm_var=3&sel_alarm_sample_type=2"
    "&sel_alarm_startup=3&input_alarm_rising_threshold=100&input_alarm_falling_threshold=-5"
    "&sel_rising_event=0&sel_falling_event=0&input_owner=ops";

TEST_F(web_rmon_pages, AlarmsAreCreatedChangedListedAndDeleted) {
    // The first create both shows the form and leaves row 1 under creation, as column 12, the
    // status, shows.
    test_response first = post("/rmonlite_alarm_create.cgi", "");
    EXPECT_TRUE(has(first, "Create New Alarm")) << first.body;
    EXPECT_EQ(probe(3, 1, 12, {1}).u32(), RMON_UNDER_CREATION);
    EXPECT_EQ(create("/rmonlite_alarm_create.cgi"), 2);
    EXPECT_EQ(create("/rmonlite_alarm_create.cgi"), 3);
    EXPECT_EQ(create("/rmonlite_alarm_create.cgi"), 4);
    // Deleting row 3 removes it from the probe entirely, so the next create reuses 3 rather than
    // taking 5.
    EXPECT_EQ(error_of(post("/rmonlite_alarm_delete.cgi", "id=3")), "");
    EXPECT_EQ(probe(3, 1, 12, {3}).error, RMON_NO_SUCH_NAME);
    EXPECT_EQ(create("/rmonlite_alarm_create.cgi"), 3);  // the lowest free index

    std::string before = saved("rmon");
    test_response r = post("/rmonlite_alarm_modify.cgi", std::string("ctrl_id=3") + kAlarmForm);
    EXPECT_EQ(error_of(r), "");
    EXPECT_TRUE(has(r, "Modify, Index 03")) << r.body;
    EXPECT_TRUE(has(r, "name=\"input_alarm_falling_threshold\" value=\"-5\""));
    EXPECT_EQ(probe(3, 1, 12, {3}).u32(), RMON_VALID);
    EXPECT_EQ(probe(3, 1, 2, {3}).u32(), 30u);
    Read var = probe(3, 1, 3, {3});
    // Here length counts subidentifiers, not bytes: twelve four-byte entries fill 48 bytes of the
    // buffer, which memcpy copies into subs.
    ASSERT_EQ(var.length, 12);
    uint32_t subs[12];
    std::memcpy(subs, var.bytes, sizeof subs);
    EXPECT_EQ(subs[10], 5u);  // variable 3 + 2: etherStatsPkts
    // The last subidentifier is the row of the statistics table, port 5 from sel_var_interface.
    EXPECT_EQ(subs[11], 5u);
    // Column 4 holds sample type 2, which the overview lists as Delta.
    EXPECT_EQ(probe(3, 1, 4, {3}).u32(), 2u);
    // The falling threshold comes back as four raw bytes; read as signed, it is the posted -5.
    EXPECT_EQ(static_cast<int32_t>(probe(3, 1, 8, {3}).u32()), -5);
    EXPECT_EQ(probe(3, 1, 11, {3}).text(), "ops");
    EXPECT_TRUE(logged("Alarm index=3, entry modified!"));
    EXPECT_NE(saved("rmon"), before);
    // The same form again leaves the running alarm alone: no restart.
    log_clear();
    EXPECT_EQ(error_of(post("/rmonlite_alarm_modify.cgi", std::string("ctrl_id=3") + kAlarmForm)),
              "");
    EXPECT_FALSE(logged("Alarm index=3, entry modified!"));
    EXPECT_EQ(probe(3, 1, 12, {3}).u32(), RMON_VALID);

    // Port 0 leaves the variable as it was; the other columns change.
    EXPECT_EQ(error_of(post("/rmonlite_alarm_modify.cgi",
                            "ctrl_id=3&input_interval=60&sel_var_interface=0&sel_alarm_var=1")),
              "");
    // Interval 60 is taken while the variable's OID still matches the one read before.
    EXPECT_EQ(probe(3, 1, 2, {3}).u32(), 60u);
    EXPECT_EQ(probe(3, 1, 3, {3}).text(), var.text());

    test_response list = get("/rmonlite_alarm_overview.htm");
    EXPECT_TRUE(has(list, "<td>etherStatsPkts.5</td><td>Delta</td>")) << list.body;
    EXPECT_TRUE(has(list, "<td>Rising/Falling</td><td>ops</td>"));
}

TEST_F(web_rmon_pages, BadAlarmAndDeleteInputIsRefused) {
    ASSERT_EQ(create("/rmonlite_alarm_create.cgi"), 1);
    ASSERT_EQ(error_of(post("/rmonlite_alarm_modify.cgi", std::string("ctrl_id=1") + kAlarmForm)),
              "");
    std::string before = saved("rmon");
    // A number that is none changes nothing.
    EXPECT_EQ(head_of(post("/rmonlite_alarm_modify.cgi",
                           "ctrl_id=1&input_interval=5&input_alarm_rising_threshold=3000000000")),
              "Set the RMON_Alarm.RisingThreshold failed!");
    EXPECT_TRUE(
        logged("RMON Alarm Table Set : Set the RMON_Alarm.RisingThreshold failed! "
               "input_alarm_rising_threshold \"3000000000\" is not a number from "
               "-2147483648 to 2147483647; nothing changed"));
    EXPECT_EQ(probe(3, 1, 12, {1}).u32(), RMON_VALID);
    EXPECT_EQ(probe(3, 1, 2, {1}).u32(), 30u);
    // A value the probe refuses, after one it takes, changes neither: the
    // alarm keeps running as it was.
    log_clear();
    // The log names var_id 8 as the failing set, yet the interval posted before it still reads 30
    // and the row stays valid.
    EXPECT_EQ(head_of(post("/rmonlite_alarm_modify.cgi",
                           "ctrl_id=1&input_interval=7&sel_rising_event=-1")),
              "Set the RMON_Alarm.RisingEventIndex failed!");
    EXPECT_TRUE(logged("ssphandler_rmonlite_alarm_modify_cgi, var_id=8, rmonp set failed!"));
    EXPECT_EQ(probe(3, 1, 12, {1}).u32(), RMON_VALID);
    EXPECT_EQ(probe(3, 1, 2, {1}).u32(), 30u);

    // An alarm whose variable (named over SNMP) is gone cannot start again:
    // refused before the interval changes.
    int32_t create = RMON_CREATE_REQUEST, remove = RMON_INVALID;
    oid_val status{.type = RMON_ASN_INTEGER, .length = 4, .value = &create};
    int error = -1;
    ASSERT_EQ(rmonp_row_status_set(9, 1, 4, &status, &error), 0);
    rmon_oid_t type_of_event4[] = {1, 3, 6, 1, 2, 1, 16, 9, 1, 1, 3, 4};
    oid_val variable{.type = RMON_ASN_OBJECT_ID, .length = 12, .value = type_of_event4};
    rmonp_var_set(3, 1, 2, 1, &variable, RMON_ACT_SET, &error);
    status.value = &remove;
    ASSERT_EQ(rmonp_row_status_set(9, 1, 4, &status, &error), 0);
    EXPECT_EQ(head_of(post("/rmonlite_alarm_modify.cgi", "ctrl_id=1&input_interval=9")),
              "Set the RMON_Alarm.Variable failed!");
    EXPECT_EQ(probe(3, 1, 12, {1}).u32(), RMON_VALID);
    EXPECT_EQ(probe(3, 1, 2, {1}).u32(), 30u);

    // Index 0 is outside the entry range and gets the page's own message.
    EXPECT_EQ(head_of(post("/rmonlite_alarm_delete.cgi", "id=0")), "Invalid entry index!");
    // A malformed index, variable, state or action is refused by name, not
    // taken as none; a refusal says so and is logged.
    const char *const refusals[][3] = {
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=1&input_alarm_rising_threshold=3000000000",
         "input_alarm_rising_threshold \"3000000000\" is not a number from -2147483648 to "
         "2147483647"},
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=1x&input_interval=5",
         "ctrl_id \"1x\" is not an entry index from 1 to 65534"},
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=1&sel_var_interface=abc&sel_alarm_var=1",
         "sel_var_interface \"abc\" is not a number from 0 to 2147483647"},
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=1&sel_var_interface=3&sel_alarm_var=2147483647",
         "sel_alarm_var \"2147483647\" is not a number from 0 to 17"},
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=1&sel_var_interface=5&sel_alarm_var=0",
         "sel_var_interface \"5\" with sel_alarm_var \"0\" chooses a port without a variable: "
         "choose a variable, or port 0 to keep the one set"},
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=9&input_interval=5",
         "ctrl_id \"9\" names no entry"},
        {"/rmonlite_event_delete.cgi", "id=x", "id \"x\" is not an entry index from 1 to 65534"},
        {"/rmonlite_event_delete.cgi", "id=7", "id \"7\" names no entry"},
        {"/rmonlite_stat_port.cgi", "port_id=3&set_row_sts=2x",
         "set_row_sts \"2x\" is not a number from 0 to 3"},
        {"/rmonlite_histctrl_modify.cgi", "ctrl_id=2&histctrl_enable=on",
         "histctrl_enable \"on\" is not 1 (enabled) or 2 (disabled)"},
        {"/rmonlite_histstat_index.cgi", "ctrl_id=-2",
         "ctrl_id \"-2\" is not an entry index from 1 to 65534"},
        {"/rmonlite_eventlog_index.cgi", "id=500", "id \"500\" names no entry"},
        {"/rmonlite_event_create.cgi", "x=1",
         "x \"1\" is not a field of the form, which posts none"},
        {"/rmonlite_event_delete.cgi", "id=1&id=abc",
         "field \"id\" given twice (\"1\", then \"abc\")"},
        {"/rmonlite_alarm_modify.cgi", "ctrl_id=1&input_interval=33&input_interval=x",
         "field \"input_interval\" given twice (\"33\", then \"x\")"},
    };
    // Each expected reason gets "; nothing changed" and has its quotes HTML-escaped, then is
    // matched against the end of the error, whose start varies by page.
    for (const auto &[path, body, why] : refusals) {
        const std::string error = error_of(post(path, body));
        std::string shown = std::string(why) + "; nothing changed";
        // at += 6 steps past the six-character &quot; just written: id "x" becomes id
        // &quot;x&quot;.
        for (size_t at = 0; (at = shown.find('"', at)) != std::string::npos; at += 6)
            shown.replace(at, 1, "&quot;");
        EXPECT_TRUE(error.ends_with(shown)) << body << ": " << error;
    }
    // A long value, stray ones too, is named by its head and size, so the
    // reason fits a log line.
    EXPECT_TRUE(error_of(post("/rmonlite_event_delete.cgi", "id=1&zz=" + std::string(300, 'z')))
                    .ends_with(std::string(96, 'z') +
                               "...&quot; (300 bytes)) is not one of the form&#39;s (id); nothing "
                               "changed"));
    const std::string long_owner = error_of(post(
        "/rmonlite_alarm_modify.cgi",
        "ctrl_id=1&sel_var_interface=3&sel_alarm_var=1&input_owner=" + std::string(3000, 'o')));
    EXPECT_TRUE(long_owner.ends_with(std::string(96, 'o') +
                                     "...&quot; (3000 bytes) is too long; nothing changed"))
        << long_owner;
    // Row 1 still exists after all these refusals, and the stored item is as it was before the
    // first of them.
    EXPECT_EQ(probe(3, 1, 12, {1}).error, 0);
    EXPECT_EQ(saved("rmon"), before);
}

TEST_F(web_rmon_pages, EventsAndTheirLogAreShown) {
    test_response r = post("/rmonlite_event_create.cgi", "");
    EXPECT_TRUE(has(r, "Create New Event")) << r.body;
    // The '+' in input_Desc decodes to a space, and the page escapes the angle brackets when it
    // echoes the value.
    r = post("/rmonlite_event_modify.cgi",
             "ctrl_id=1&input_type=2&input_Desc=port+<errors>&input_community=public"
             "&input_owner=ops");
    EXPECT_EQ(error_of(r), "");
    EXPECT_TRUE(has(r, "value=\"2\" Checked>Log")) << r.body;
    EXPECT_TRUE(has(r, "value=\"port &lt;errors&gt;\""));
    // Columns 7, 3 and 4 of the event table: status, type 2 (shown as Log) and the community.
    EXPECT_EQ(probe(9, 1, 7, {1}).u32(), RMON_VALID);
    EXPECT_EQ(probe(9, 1, 3, {1}).u32(), 2u);
    EXPECT_EQ(probe(9, 1, 4, {1}).text(), "public");
    EXPECT_TRUE(logged("Event index=1, entry modified!"));

    ASSERT_EQ(create("/rmonlite_alarm_create.cgi"), 1);
    ASSERT_EQ(error_of(post("/rmonlite_alarm_modify.cgi", std::string("ctrl_id=1") + kAlarmForm)),
              "");
    // Fires event 1 for the alarm row that rmon_row_search finds, so the log page has an entry to
    // show; the entry names alarm 1's variable, port 5's counter.
    rmon_mib_event_trigger(1, rmon_row_search(1, 3, 1, 1, 0), 1);
    test_response log = post("/rmonlite_eventlog_index.cgi", "id=1");
    EXPECT_TRUE(has(log, "<tr><td>1</td><td>")) << log.body;
    EXPECT_TRUE(has(log, "<td>Alarm(#id=1) rising event!  [Variable=1.3.6.1.2.1.16.1.1.1.5.5;"))
        << log.body;
    test_response list = get("/rmonlite_event_overview.htm");
    EXPECT_TRUE(has(list, "<td>Log</td><td>public</td>")) << list.body;

    EXPECT_EQ(error_of(post("/rmonlite_event_delete.cgi", "id=1")), "");
    EXPECT_EQ(probe(9, 1, 7, {1}).error, RMON_NO_SUCH_NAME);
}

TEST_F(web_rmon_pages, StatisticsRowsAreSwitchedAndShowTheCounters) {
    // set_row_sts=1 enables port 3's statistics row, which the probe then reads as valid.
    EXPECT_EQ(error_of(post("/rmonlite_stat_port.cgi", "port_id=3&set_row_sts=1")), "");
    EXPECT_EQ(probe(1, 1, 21, {3}).u32(), RMON_VALID);
    rmon_counter_pass();  // takes the bases
    // The second pass counts what was injected on port 3 against the bases, so cell c8 shows 4.
    inject(3, 4);
    rmon_counter_pass();
    test_response page = post("/rmonlite_stat_port.cgi", "port_id=3");
    EXPECT_TRUE(has(page, "RMON Statistics : Port 03")) << page.body;
    EXPECT_TRUE(has(page, "value='Set Disable'"));
    EXPECT_TRUE(has(page, "<td id=\"c8\">4</td>")) << page.body;
    EXPECT_TRUE(has(get("/rmonlite_stat_overview.htm"), "<FONT color=green>Enabled"));

    // Clear restarts the row from zero.
    EXPECT_EQ(error_of(post("/rmonlite_stat_port.cgi", "port_id=3&set_row_sts=3")), "");
    EXPECT_EQ(probe(1, 1, 21, {3}).u32(), RMON_VALID);
    EXPECT_EQ(probe(1, 1, 5, {3}).u32(), 0u);

    std::string before = saved("rmon");
    // Port 0 is refused as an index, and nothing is stored.
    EXPECT_EQ(head_of(post("/rmonlite_stat_port.cgi", "port_id=0&set_row_sts=2")),
              "Invalid entry index!");
    EXPECT_EQ(saved("rmon"), before);
    // set_row_sts=2 disables the row: it goes back to under creation, the button offers Enable,
    // Clear is greyed, and the change is saved.
    page = post("/rmonlite_stat_port.cgi", "port_id=3&set_row_sts=2");
    EXPECT_EQ(probe(1, 1, 21, {3}).u32(), RMON_UNDER_CREATION);
    EXPECT_TRUE(has(page, "value='Set Enable'"));
    EXPECT_TRUE(has(page, "id=\"clear\" value=\"Clear\" disabled"));
    EXPECT_NE(saved("rmon"), before);
    // Clear would start the disabled row again: refused, as the page greys it.
    EXPECT_TRUE(error_of(post("/rmonlite_stat_port.cgi", "port_id=3&set_row_sts=3"))
                    .ends_with("clears a running row only: enable the row first; nothing changed"));
    EXPECT_EQ(probe(1, 1, 21, {3}).u32(), RMON_UNDER_CREATION);
}

TEST_F(web_rmon_pages, HistoryControlIsEditedAndItsSamplesShown) {
    // entry_status=1 with histctrl_enable=1 makes history row 2 valid, with interval 10 in column
    // 5 and owner monitorX in column 6.
    test_response r =
        post("/rmonlite_histctrl_modify.cgi",
             "ctrl_id=2&entry_status=1&input_interval=10&histctrl_enable=1&input_owner=monitorX");
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(probe(2, 1, 7, {2}).u32(), RMON_VALID);
    EXPECT_EQ(probe(2, 1, 5, {2}).u32(), 10u);
    EXPECT_EQ(probe(2, 1, 6, {2}).text(), "monitorX");
    EXPECT_TRUE(has(r, "value=\"1\" Checked>Enabled")) << r.body;

    // A running row takes a new interval too; a refused owner leaves it so.
    EXPECT_EQ(error_of(post("/rmonlite_histctrl_modify.cgi",
                            "ctrl_id=2&input_interval=20&histctrl_enable=1")),
              "");
    EXPECT_EQ(probe(2, 1, 5, {2}).u32(), 20u);
    // Changing the owner of the running row is refused, and the whole post with it: the overview
    // below still shows interval 20 and monitorX.
    EXPECT_EQ(head_of(post("/rmonlite_histctrl_modify.cgi",
                           "ctrl_id=2&input_interval=30&histctrl_enable=1&input_owner=ops")),
              "Set the RMON_HistCtrl.Owner failed!");
    EXPECT_EQ(probe(2, 1, 7, {2}).u32(), RMON_VALID);
    // A 128-byte owner is refused with the same message.
    EXPECT_EQ(head_of(post("/rmonlite_histctrl_modify.cgi",
                           "ctrl_id=2&input_interval=30&input_owner=" + std::string(128, 'm'))),
              "Set the RMON_HistCtrl.Owner failed!");
    EXPECT_EQ(head_of(post("/rmonlite_histctrl_modify.cgi",
                           "ctrl_id=2&input_interval=0&histctrl_enable=1&input_owner=monitorY")),
              "Set the RMON_HistCtrl.Interval failed!");
    EXPECT_TRUE(has(get("/rmonlite_histctrl_overview.htm"),
                    "<td>20</td><td>monitorX</td><td><FONT color=green>Enabled"));

    // Disabled stays disabled.
    EXPECT_EQ(error_of(post("/rmonlite_histctrl_modify.cgi", "ctrl_id=2&histctrl_enable=2")), "");
    EXPECT_EQ(probe(2, 1, 7, {2}).u32(), RMON_UNDER_CREATION);
    test_response view = post("/rmonlite_histstat_index.cgi", "ctrl_id=2");
    EXPECT_TRUE(has(view, "History Statistics, Index 2")) << view.body;

    // A refused change keeps the samples the running row has taken.
    ASSERT_EQ(error_of(post("/rmonlite_stat_port.cgi", "port_id=2&set_row_sts=1")), "");
    ASSERT_EQ(error_of(post("/rmonlite_histctrl_modify.cgi",
                            "ctrl_id=2&input_interval=1&histctrl_enable=1")),
              "");
    rmon_counter_pass();
    // The simulated clock jumps 2 s; the sample may appear later, so the loop polls up to 600
    // times at 50 ms, 30 s in all, for entry {2, 1} of table 2.
    sal_clock_advance(2 * 1000 * 1000);
    for (int i = 0; i < 600 && probe(2, 2, 1, {2, 1}).error != 0; i++)
        usleep(50 * 1000);
    ASSERT_EQ(probe(2, 2, 1, {2, 1}).error, 0);
    // Two refused posts: interval 0 and a non-numeric entry_status.
    for (const char *kept : {"ctrl_id=2&input_interval=0&histctrl_enable=1",
                             "ctrl_id=2&entry_status=abc&histctrl_enable=1"})
        EXPECT_NE(error_of(post("/rmonlite_histctrl_modify.cgi", kept)), "") << kept;
    // So does a post that changes nothing.
    EXPECT_EQ(error_of(post("/rmonlite_histctrl_modify.cgi",
                            "ctrl_id=2&entry_status=1&input_interval=1&histctrl_enable=1")),
              "");
    // The first sample survives both refusals and the post that changes nothing.
    EXPECT_EQ(probe(2, 2, 1, {2, 1}).error, 0);
}

}  // namespace
