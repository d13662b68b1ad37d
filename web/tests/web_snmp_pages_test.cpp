// The SNMP pages through the server: engine ID, groups, users, communities,
// trap stations and notifications change the configuration tables and the
// saved item "snmp", and refuse bad input with the error page.
#include <unistd.h>

#include <cstring>
#include <string>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include "../../host/tests/shell_out.h"
#include "../../host/tests/test_ports.h"
#include "nvram.h"
#include "sal_host.h"
#include "settings.h"
#include "snmp_agent.h"
#include "snmpcfg.h"
#include "web_page_client.h"

namespace {

// Each test talks to the web server with a running SNMP agent. The agent starts once per process:
// the static lambda registers the "snmp" item, sets the MAC that the default engine ID uses, moves
// the host ports to a free range and starts the agent. Every later SetUp only asserts the cached
// result, so a failed start fails every test. snmpcfg_init then runs before each test.
class web_snmp_pages : public web_server_fixture {
  protected:
    void SetUp() override {
        web_server_fixture::SetUp();
        page_env_once();
        static bool agent = [] {
            settings_item_handler_set("snmp", snmpcfg_item);
            nvram_set("et1macaddr", "00:10:18:aa:bb:cc");
            sal_host_port_offset_set(switchfw_child::free_port_offset());
            return snmp_agent_start() == 0;
        }();
        ASSERT_TRUE(agent);
        snmpcfg_init();
    }
    // Empty when nothing is stored under "snmp" yet, so a first save still shows as a change.
    static std::string saved() {
        const char *v = nvram_get("snmp");
        return v != nullptr ? v : "";
    }
    // The message of the error page that a post produced; the assertions take an empty message as
    // an accepted post.
    static std::string error_post(const std::string &path, const std::string &form) {
        return test_error_message(page_post(path, form));
    }
    // Posts a new group with reading enabled and writing disabled. ver is the form's snmp_ver: 1
    // gives an SNMPv2c group (model 2) and 2 an SNMPv3 one. auth asks for authentication, which a
    // version 0 group does not get.
    static void group(const std::string &name, int ver, bool auth = false) {
        std::string form = "snmp_group_name=" + name + "&snmp_ver=" + std::to_string(ver) +
                           "&read_state=en&write_state=dis" +
                           (auth ? "&auth_state=en" : "&auth_state=dis");
        ASSERT_EQ(error_post("/snmp_group_new.cgi", form), "") << name;
    }
    // A group that does not authenticate takes the protocol, None unless
    // the extra fields say otherwise.
    static void user(const std::string &name, int group_slot,
                     const std::string &extra = "&auth_type=0") {
        ASSERT_EQ(error_post("/snmp_user_new.cgi", "snmp_user_name=" + name + "&snmp_group_name=" +
                                                       std::to_string(group_slot) + extra),
                  "")
            << name;
    }
};

// How many access, view, group and USM user entries the agent holds.
struct AgentEntries {
    int access = 0, views = 0, groups = 0, users = 0;
    // The defaulted == compares all four counts, so one comparison shows whether repeated forms
    // added or dropped any entry.
    bool operator==(const AgentEntries &) const = default;
};

AgentEntries agent_entries() {
    AgentEntries n;
    // Holds the agent lock while walking Net-SNMP's VACM access, view and group tables and its USM
    // user list, so the agent cannot change them during the count.
    snmp_agent_lock();
    vacm_scanAccessInit();
    while (vacm_scanAccessNext() != nullptr)
        n.access++;
    vacm_scanViewInit();
    while (vacm_scanViewNext() != nullptr)
        n.views++;
    vacm_scanGroupInit();
    while (vacm_scanGroupNext() != nullptr)
        n.groups++;
    for (struct usmUser *u = usm_get_userList(); u != nullptr; u = u->next)
        n.users++;
    snmp_agent_unlock();
    return n;
}

// Lets GoogleTest print an AgentEntries in a failed comparison as its four counts.
void PrintTo(const AgentEntries &n, std::ostream *os) {
    *os << n.access << " access, " << n.views << " views, " << n.groups << " groups, " << n.users
        << " users";
}

// Runs a client of Debian's SNMP tools against the agent; its output.
std::string snmp_tool(const std::string &args) {
    // Appends the agent's address on the port that 161 maps to and asks for sysName.0; stderr is
    // merged, so a timeout or authentication error shows up in the returned text.
    return system_fixture::sh_out(args + " 127.0.0.1:" + std::to_string(sal_host_port(161)) +
                                  " .1.3.6.1.2.1.1.5.0 2>&1");
}

TEST_F(web_snmp_pages, EngineIdIsUserTextOrTheMacAndBadTextIsRefused) {
    const snmpcfg_tables &t = snmpcfg();
    std::string before = saved();
    // G is not a hex digit; abc, below, has an odd count of digits.
    EXPECT_EQ(error_post("/snmp_id.cgi", "select_type=1&engine_id=ABCDEFG"),
              "engine_id &quot;ABCDEFG&quot;: Non hex character in the input string; nothing "
              "changed");
    EXPECT_EQ(error_post("/snmp_id.cgi", "select_type=1&engine_id=abc"),
              "engine_id &quot;abc&quot;: Odd number of hex digits in the input string; nothing "
              "changed");
    // 56 hex digits are too long in user mode, and 57 are refused even in default mode, where the
    // text is otherwise ignored.
    EXPECT_EQ(error_post("/snmp_id.cgi", "select_type=1&engine_id=" + std::string(56, 'a')),
              "engine_id &quot;" + std::string(56, 'a') +
                  "&quot;: Exceed max engineID length; nothing changed");
    EXPECT_EQ(error_post("/snmp_id.cgi", "select_type=0&engine_id=" + std::string(57, 'a')),
              "engine_id &quot;" + std::string(57, 'a') +
                  "&quot;: Exceed max engineID length; nothing changed");
    // Both fields, as the page posts them.
    EXPECT_EQ(error_post("/snmp_id.cgi", "select_type=2&engine_id="),
              "select_type &quot;2&quot;: Neither 0 (Default) nor 1 (User Specified); nothing "
              "changed");
    EXPECT_EQ(error_post("/snmp_id.cgi", "select_type=0"),
              "engine_id (not posted): Engine ID not entered; nothing changed");
    // None of these refusals reached the stored item.
    EXPECT_EQ(saved(), before);

    // Hex is taken in either case; the engine ID is a five-byte prefix plus the three bytes 0a 0b
    // 0c, eight in all, and the page echoes the text in lower case.
    test_response r = page_post("/snmp_id.cgi", "select_type=1&engine_id=0a0B0c");
    EXPECT_EQ(test_error_message(r), "");
    ASSERT_EQ(t.engine_id_len, 8);
    EXPECT_EQ(std::memcmp(t.engine_id, "\x80\x00\x07\xe5\x04\x0a\x0b\x0c", 8), 0);
    EXPECT_TRUE(has(r, "value=\"0a0b0c\"")) << r.body;
    EXPECT_TRUE(has(r, "value=\"1\" checked>")) << r.body;
    EXPECT_NE(saved(), before);

    // Default mode ignores the posted text: the suffix is the MAC address.
    r = page_post("/snmp_id.cgi", "select_type=0&engine_id=ABCDEFG");
    EXPECT_EQ(test_error_message(r), "");
    ASSERT_EQ(t.engine_id_len, 11);
    EXPECT_EQ(std::memcmp(t.engine_id + 5, "\x00\x10\x18\xaa\xbb\xcc", 6), 0);
    EXPECT_TRUE(has(r, "value=\"0\" checked>"));
    EXPECT_TRUE(has(r, "<span id=\"mac\">001018aabbcc</span>"));
}

TEST_F(web_snmp_pages, RepeatedFormsReplaceTheAgentsEntries) {
    // Two groups, a user for each and one community form the baseline whose agent entries the loop
    // must leave unchanged; there is one access entry per group.
    group("ro", 1);
    group("rw", 2, true);
    user("ro_user", 0);
    user("rw_user", 1, "&auth_key=12345678");
    ASSERT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=c&snmp_community_ip=0.0.0.0&snmp_group_name=0"),
              "");
    const AgentEntries first = agent_entries();
    EXPECT_EQ(first.access, 2);
    // A hundred rounds switch the engine ID between user text and the MAC and re-post the same
    // group and user; each edit follows the show post that selects entry 1. Equal counts
    // afterwards mean every re-apply replaced the agent's entries rather than adding to them.
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(error_post("/snmp_id.cgi",
                             i % 2 ? "select_type=1&engine_id=0a0b" : "select_type=0&engine_id="),
                  "");
        page_post("/showgroup.cgi", "port=1");
        ASSERT_EQ(error_post("/editgroup.cgi",
                             "id=1&snmp_group_name=ro&snmp_ver=1&auth_state=dis&read_state=en&"
                             "write_state=dis"),
                  "");
        page_post("/showuser.cgi", "user_page=1");
        ASSERT_EQ(error_post("/edituser.cgi",
                             "id=1&snmp_user_name=ro_user&snmp_group_name=0&auth_type=0"),
                  "");
    }
    EXPECT_EQ(agent_entries(), first);
    // The community is still accepted through its group's user.
    std::string get =
        "snmpget -v2c -On -r 1 -t 2 -c c 127.0.0.1:" + std::to_string(sal_host_port(161)) +
        " .1.3.6.1.2.1.1.5.0 2>&1";
    FILE *p = popen(get.c_str(), "r");
    char out[256] = "";
    ASSERT_NE(p, nullptr);
    // At most 255 bytes are read, which leaves the terminating zero of out for the failure
    // message.
    size_t n = fread(out, 1, sizeof out - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(out, n).find(".1.3.6.1.2.1.1.5.0 = "), 0u) << out;
}

TEST_F(web_snmp_pages, NamesAndKeysThatWouldSplitTheAgentsLinesAreRefused) {
    const snmpcfg_tables &t = snmpcfg();
    // %20 decodes to a space, which a group name may not contain.
    EXPECT_EQ(error_post("/snmp_group_new.cgi", "snmp_group_name=a%20b&snmp_ver=2"),
              "snmp_group_name &quot;a b&quot;: Invalid character in group name; nothing changed");
    group("plain", 2);
    group("ro", 1);
    std::string before = saved();
    // Each form carries a character that could break a line of the agent's configuration: a space,
    // a quote, a newline, an apostrophe or a tab. Split at its spaces, the first name would read
    // as user eve with MD5 and key evesecretpw. The auth key's message names the field only.
    struct Bad {
        const char *path, *form, *message;
    } bad[] = {
        {"/snmp_user_new.cgi", "snmp_user_name=eve%20MD5%20evesecretpw&snmp_group_name=0",
         "snmp_user_name &quot;eve MD5 evesecretpw&quot;: Invalid character in user name; nothing "
         "changed"},
        {"/snmp_user_new.cgi", "snmp_user_name=eve%22&snmp_group_name=0",
         "snmp_user_name &quot;eve&quot;&quot;: Invalid character in user name; nothing changed"},
        {"/snmp_user_new.cgi", "snmp_user_name=eve%0a&snmp_group_name=0",
         "snmp_user_name &quot;eve\n&quot;: Invalid character in user name; nothing changed"},
        {"/snmp_user_new.cgi",
         "snmp_user_name=eve&snmp_group_name=0&auth_type=1&auth_key=abc%20defgh",
         "auth_key: Invalid character in auth key; nothing changed"},
        {"/snmp_community_new.cgi",
         "snmp_community_name=pu'b&snmp_community_ip=0.0.0.0&snmp_group_name=0",
         "snmp_community_name &quot;pu&#39;b&quot;: Invalid character in community string; nothing "
         "changed"},
        {"/snmp_community_new.cgi",
         "snmp_community_name=pub&snmp_community_ip=0.0.0.0%09x&snmp_group_name=0",
         "snmp_community_ip &quot;0.0.0.0\tx&quot;: Invalid IP format; nothing changed"},
        {"/snmp_trap_new.cgi", "snmp_trap_ip=10.0.0.9&snmp_trap_cstring=a%20b",
         "snmp_trap_cstring &quot;a b&quot;: Invalid character in community string; nothing "
         "changed"},
    };
    for (const Bad &b : bad)
        EXPECT_EQ(error_post(b.path, b.form), b.message) << b.form;
    // No user was added, and nothing was saved.
    EXPECT_EQ(t.user_count, 0);
    EXPECT_EQ(saved(), before);

    // A stored user with such a name (not from the pages) is not applied:
    // it does not become an MD5 user "eve".
    snmpcfg_user eve{.index = 0,
                     .name = "eve MD5 evesecretpw",
                     .group = 0,
                     .model = 3,
                     .auth = 0,
                     .password = "",
                     .engine_id = {},
                     .engine_id_len = 0};
    int slot = -1;
    ASSERT_EQ(snmpcfg_user_add(&eve, &slot), 0);
    EXPECT_EQ(snmpcfg_user_apply(slot), -1);
    const std::string v3 = "snmpget -v3 -On -r 1 -t 2 -l authNoPriv -u eve -a MD5 -A evesecretpw";
    EXPECT_EQ(snmp_tool(v3).find(".1.3.6.1.2.1.1.5.0 = "), std::string::npos);
    // A sound user of the same group is applied and answers.
    user("eve", 0, "&auth_type=1&auth_key=evesecretpw");
    EXPECT_EQ(snmp_tool(v3).find(".1.3.6.1.2.1.1.5.0 = "), 0u);
    // A stored community containing a quote is refused in the same way when applied.
    snmpcfg_community quoted{
        .index = 0, .community = "pub\"", .group = 1, .word2 = 0, .source = "default"};
    ASSERT_EQ(snmpcfg_community_add(&quoted, &slot), 0);
    EXPECT_EQ(snmpcfg_community_apply(slot), -1);
}

TEST_F(web_snmp_pages, GroupsAreCreatedListedPagedAndRefused) {
    const snmpcfg_tables &t = snmpcfg();
    std::string before = saved();
    group("readers", 1);
    // snmp_ver 1 is stored as model 2, with read enabled and write disabled as group() posts them.
    ASSERT_EQ(t.group_count, 1);
    EXPECT_STREQ(t.groups[0].name, "readers");
    EXPECT_EQ(t.groups[0].model, 2);
    EXPECT_EQ(t.groups[0].read, 1);
    EXPECT_EQ(t.groups[0].write, 0);
    EXPECT_NE(saved(), before);

    // 33 characters is the longest name, matching maxlength 33 on the edit page; an SNMPv3 group
    // with auth gets level 2, and one more character is refused.
    const std::string g33(33, 'g');
    group(g33, 2, true);
    EXPECT_EQ(t.groups[1].level, 2);
    EXPECT_EQ(error_post("/snmp_group_new.cgi", "snmp_group_name=" + g33 + "x&snmp_ver=0"),
              "snmp_group_name &quot;" + std::string(33, 'g') +
                  "x&quot;: Exceed max group name length; nothing changed");
    // The duplicate is found whatever order the fields come in.
    EXPECT_EQ(error_post("/snmp_group_new.cgi", "snmp_ver=0&snmp_group_name=readers"),
              "snmp_group_name &quot;readers&quot;: Group name already exist in the list; nothing "
              "changed");
    EXPECT_EQ(error_post("/snmp_group_new.cgi", "snmp_group_name=&snmp_ver=0"),
              "snmp_group_name &quot;&quot;: Group Name not entered; nothing changed");
    EXPECT_EQ(error_post("/snmp_group_new.cgi", "snmp_group_name=x"),
              "snmp_ver (not posted): SNMP Version not selected; nothing changed");
    // The version and the three radio pairs are always posted, each one of
    // the page's choices.
    const std::string x = "snmp_group_name=x&snmp_ver=0&auth_state=dis";
    EXPECT_EQ(error_post("/snmp_group_new.cgi", x + "&write_state=dis"),
              "read_state (not posted): Not selected; nothing changed");
    EXPECT_EQ(
        error_post("/snmp_group_new.cgi", x + "&read_state=on&write_state=dis"),
        "read_state &quot;on&quot;: Neither en (Enabled) nor dis (Disabled); nothing changed");
    EXPECT_EQ(t.group_count, 2);
    // SNMPv1 and SNMPv2c groups never authenticate.
    group("v1auth", 0, true);
    EXPECT_EQ(t.groups[2].level, 1);
    // Fills every slot; after that, even an empty post is refused by the count before any field is
    // read, and so is the selector's create entry.
    for (int i = 3; i < SNMPCFG_SLOTS; i++)
        group("g" + std::to_string(i), 2);
    EXPECT_EQ(error_post("/snmp_group_new.cgi", ""),
              "Created Group Exceed Max. Number; nothing changed");
    EXPECT_EQ(t.group_count, SNMPCFG_SLOTS);
    EXPECT_EQ(error_post("/showgroup.cgi", "port=0"), "Number of Group exceeds MAXIMUM");

    // The first page holds five rows, readers through g4, so g5, the sixth, is on the next page;
    // Previous is greyed on page 0.
    test_response list = page_get("/snmp_group_list.htm");
    EXPECT_TRUE(has(list, "<td>readers</td><td>SNMPv2c</td><td>Disabled</td><td>R </td>"));
    EXPECT_TRUE(has(list, "<td>" + g33 + "</td><td>SNMPv3</td><td>Enabled</td>"));
    EXPECT_FALSE(has(list, "<td>g5</td>"));
    EXPECT_TRUE(has(list,
                    "id=\"prev\" value=\"Previous Page\" "
                    "onclick=\"this.form.pagemode.value=0\" disabled>"));
    // port 11, pagemode 2 and curpage 0x1 are each refused; here curpage only runs to 1, two pages
    // in all.
    EXPECT_EQ(error_post("/showgroup.cgi", "port=11"),
              "port &quot;11&quot; is no entry of the list; nothing changed");
    EXPECT_EQ(error_post("/pagegroup.cgi", "curpage=0&pagemode=2"),
              "pagemode &quot;2&quot; is neither 0 (previous) nor 1 (next); nothing changed");
    EXPECT_EQ(error_post("/pagegroup.cgi", "curpage=0x1&pagemode=1"),
              "curpage &quot;0x1&quot; is not a page from 0 to 1; nothing changed");
    // The next page shows g5 without readers and greys Next, since it is the last page.
    test_response next = page_post("/pagegroup.cgi", "curpage=0&pagemode=1");
    EXPECT_TRUE(has(next, "<td>g5</td>"));
    EXPECT_FALSE(has(next, "<td>readers</td>"));
    EXPECT_TRUE(has(next, "value=\"Next Page\" onclick=\"this.form.pagemode.value=1\" disabled>"));
}

TEST_F(web_snmp_pages, EditingAndDeletingGroupsKeepTheCommunityGroupsRight) {
    const snmpcfg_tables &t = snmpcfg();
    // Slots 0 to 2 are old (version 0), mid and last (version 1); umid and ulast join slots 1 and
    // 2, and communities cmid and clast get those groups, so clast is stored with group 2.
    group("old", 0);
    group("mid", 1);
    group("last", 1);
    user("umid", 1);
    user("ulast", 2);
    ASSERT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=cmid&snmp_community_ip=0.0.0.0&snmp_group_name=1"),
              "");
    ASSERT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=clast&snmp_community_ip=10.1.1.1&snmp_group_name=2"),
              "");
    EXPECT_EQ(t.communities[1].group, 2);

    // The creation page answers the blank selector entry; the edit page
    // shows group 1 and acts on it.
    EXPECT_TRUE(has(page_post("/showgroup.cgi", "port=0"), "<h2>Create SNMP Group</h2>"));
    test_response shown = page_post("/showgroup.cgi", "port=1");
    EXPECT_TRUE(has(shown, "name=\"snmp_group_name\" size=\"34\" maxlength=\"33\" value=\"old\""));
    // Turning old into an SNMPv3 group with auth leaves two groups able to serve communities;
    // v1v2groups keeps their full-table slots 1 and 2, while the community form numbers them from
    // 0, so last is option 1.
    test_response edited = page_post("/editgroup.cgi",
                                     "id=1&snmp_group_name=old3&snmp_ver=2&auth_state=en&"
                                     "read_state=dis&write_state=dis");
    EXPECT_EQ(test_error_message(edited), "");
    EXPECT_EQ(t.groups[0].model, 3);
    EXPECT_EQ(t.groups[0].level, 2);
    // Only SNMPv1/SNMPv2c groups serve communities, each still by its slot.
    ASSERT_EQ(t.v1v2group_count, 2);
    EXPECT_EQ(t.v1v2groups[0].group, 1);
    EXPECT_EQ(t.v1v2groups[1].group, 2);
    test_response form = page_get("/snmp_community_new.htm");
    EXPECT_FALSE(has(form, ">old3<"));
    EXPECT_TRUE(has(form, "<option value=\"1\">last</option>"));

    // Deleting "mid" takes its user and community; the later ones move down.
    // An id that is no entry, or given twice, deletes none (not the one shown).
    page_post("/showgroup.cgi", "port=2");
    const std::string none = " is no entry of the list; nothing changed";
    // 2x is not a number, 99999999999 overflows, and 4 is past the three groups.
    for (const std::string id : {"2x", "99999999999", "4"})
        EXPECT_EQ(error_post("/delgroup.cgi", "id=" + id), "id &quot;" + id + "&quot;" + none);
    EXPECT_EQ(error_post("/delgroup.cgi", "id=2&id=2"),
              "field &quot;id&quot; given twice (&quot;2&quot;, then &quot;2&quot;); nothing "
              "changed");
    ASSERT_EQ(t.group_count, 3);
    // The page always posts its id: a post without one deletes none.
    EXPECT_EQ(error_post("/delgroup.cgi", ""), "id (not posted): missing; nothing changed");
    // Deleting mid removes umid and cmid; ulast and clast now point at slot 1, where last moved,
    // and so does the remaining v1v2groups entry.
    EXPECT_EQ(error_post("/delgroup.cgi", "id=2"), "");
    ASSERT_EQ(t.group_count, 2);
    ASSERT_EQ(t.user_count, 1);
    EXPECT_STREQ(t.users[0].name, "ulast");
    EXPECT_EQ(t.users[0].group, 1);
    ASSERT_EQ(t.community_count, 1);
    EXPECT_STREQ(t.communities[0].community, "clast");
    EXPECT_EQ(t.communities[0].group, 1);
    ASSERT_EQ(t.v1v2group_count, 1);
    EXPECT_EQ(t.v1v2groups[0].group, 1);
}

TEST_F(web_snmp_pages, UsersNeedAGroupAndAnEightCharacterKey) {
    const snmpcfg_tables &t = snmpcfg();
    // With no group yet, Create is greyed.
    EXPECT_TRUE(has(page_get("/snmp_user_new.htm"), "id=\"create\" value=\" Create \" disabled>"));
    group("plain", 1);
    group("secure", 2, true);
    // Slot 1 is secure, which authenticates: the key must be posted and at least 8 characters
    // long, so 7 is refused; slot 7 is no group.
    EXPECT_EQ(error_post("/snmp_user_new.cgi", "snmp_user_name=a&snmp_group_name=1"),
              "auth_key (not posted): Missing Auth Key; nothing changed");
    EXPECT_EQ(
        error_post("/snmp_user_new.cgi", "snmp_user_name=a&snmp_group_name=1&auth_key=1234567"),
        "auth_key: Auth Key length is below required.(Min. 8 characters); nothing changed");
    EXPECT_EQ(error_post("/snmp_user_new.cgi", "snmp_user_name=a&snmp_group_name=7"),
              "snmp_group_name &quot;7&quot;: Group not selected; nothing changed");
    // The user takes MD5 (auth 1), SNMPv3 (model 3), the key as given and the engine ID length
    // current at creation.
    user("a", 1, "&auth_key=12345678");
    EXPECT_EQ(t.users[0].auth, 1);
    EXPECT_EQ(t.users[0].model, 3);
    EXPECT_STREQ(t.users[0].password, "12345678");
    EXPECT_EQ(t.users[0].engine_id_len, t.engine_id_len);
    // Names are unique across groups, and 34 characters is one too many.
    EXPECT_EQ(error_post("/snmp_user_new.cgi", "snmp_user_name=a&snmp_group_name=0"),
              "snmp_user_name &quot;a&quot;: User name already exist in the list; nothing changed");
    EXPECT_EQ(error_post("/snmp_user_new.cgi",
                         "snmp_user_name=" + std::string(34, 'u') + "&snmp_group_name=0"),
              "snmp_user_name &quot;" + std::string(34, 'u') +
                  "&quot;: Exceed max user name length; nothing changed");

    // Choosing a group brings the form back with the typed name; an
    // authenticating group fixes MD5 and asks for the key.
    EXPECT_EQ(error_post("/user_param.cgi", "snmp_group_name=2&snmp_user_name=bob"),
              "snmp_group_name &quot;2&quot;: Group not selected; nothing changed");
    test_response back = page_post("/user_param.cgi", "snmp_group_name=1&snmp_user_name=bob");
    EXPECT_TRUE(has(back, "value=\"bob\""));
    EXPECT_TRUE(has(back, "<option value=\"1\" selected>secure</option>"));
    EXPECT_TRUE(has(back, "<select name=\"auth_type\" disabled>"));
    EXPECT_TRUE(has(back, "<option value=\"1\" selected>MD5</option>"));

    // The version is the group's, a group that authenticates needs a
    // protocol, and the edit page's key fields are not the creation form's.
    const std::string bob = "/snmp_user_new.cgi",
                      bob_fields = "snmp_group_name=1&snmp_user_name=bob";
    // For secure, auth_type 0 is refused, snmp_ver may not be posted because the group sets it,
    // and new_key belongs to the edit form only.
    EXPECT_EQ(error_post(bob, bob_fields + "&auth_type=0"),
              "auth_type &quot;0&quot;: The group needs an Auth Protocol; nothing changed");
    EXPECT_EQ(error_post(bob, bob_fields + "&auth_key=12345678&snmp_ver=0"),
              "snmp_ver &quot;0&quot;: SNMP Version is the group&#39;s; nothing changed");
    EXPECT_EQ(error_post(bob, bob_fields + "&auth_key=12345678&new_key=12345678"),
              "new_key is not a field of this form; nothing changed");

    // Editing with a protocol needs the old key.
    page_post("/showuser.cgi", "user_page=1");
    // The page posts the protocol, or the keys of a group that fixes it.
    EXPECT_EQ(error_post("/edituser.cgi", "id=1&snmp_user_name=a&snmp_group_name=0"),
              "auth_type (not posted): Auth Protocol not selected; nothing changed");
    EXPECT_EQ(error_post("/edituser.cgi", "id=1&snmp_user_name=a&snmp_group_name=1"),
              "new_key (not posted): Missing Auth Key; nothing changed");
    EXPECT_EQ(
        error_post("/edituser.cgi", "id=1&snmp_user_name=a&snmp_group_name=1&new_key=abcdefgh"),
        "old_key (not posted): Missing Old Auth Key; nothing changed");
    EXPECT_EQ(error_post("/edituser.cgi",
                         "id=1&snmp_user_name=a&snmp_group_name=1&old_key=wrong&new_key=abcdefgh"),
              "old_key: Old Auth Key is Incorrect; nothing changed");
    // Keys are secrets: a refusal names their field, never what was typed.
    EXPECT_EQ(error_post("/edituser.cgi",
                         "id=1&snmp_user_name=a&snmp_group_name=1&old_key=12345678"
                         "&old_key=wrong&new_key=abcdefgh"),
              "field &quot;old_key&quot; given twice; nothing changed");
    // With the right old key, the name and the key change together.
    EXPECT_EQ(
        error_post("/edituser.cgi",
                   "id=1&snmp_user_name=a2&snmp_group_name=1&old_key=12345678&new_key=abcdefgh"),
        "");
    EXPECT_STREQ(t.users[0].name, "a2");
    EXPECT_STREQ(t.users[0].password, "abcdefgh");
    EXPECT_TRUE(has(page_get("/snmp_user_list.htm"),
                    "<td>a2</td><td>secure</td><td>SNMPv3</td><td>MD5</td>"));
    // An SHA user (a restored file's) is shown as SHA and an edit keeps it.
    const_cast<snmpcfg_user &>(t.users[0]).auth = 2;
    EXPECT_TRUE(has(page_post("/showuser.cgi", "user_page=1"),
                    "<option value=\"2\" selected>SHA (running)</option>"));
    EXPECT_EQ(
        error_post("/edituser.cgi",
                   "id=1&snmp_user_name=a2&snmp_group_name=1&old_key=abcdefgh&new_key=abcdefgh"),
        "");
    EXPECT_EQ(t.users[0].auth, 2);
    EXPECT_TRUE(has(page_get("/snmp_user_list.htm"), "<td>SNMPv3</td><td>SHA</td>"));
    // Only one user exists, so id 2 is refused and id 1 deletes it.
    EXPECT_EQ(error_post("/deluser.cgi", "id=2"),
              "id &quot;2&quot; is no entry of the list; nothing changed");
    EXPECT_EQ(error_post("/deluser.cgi", "id=1"), "");
    EXPECT_EQ(t.user_count, 0);
}

TEST_F(web_snmp_pages, CommunitiesTrapStationsAndNotificationsRefuseBadInput) {
    const snmpcfg_tables &t = snmpcfg();
    // v3only is SNMPv3, so no group can serve a community and Create is greyed; once ro is added,
    // snmp_group_name=0 on the community form names ro, the first version 1 group, although ro is
    // slot 1 for users.
    group("v3only", 2);
    EXPECT_TRUE(has(page_get("/snmp_community_new.htm"), "value=\" Create \" disabled>"));
    group("ro", 1);
    EXPECT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=c&snmp_community_ip=0.0.0.0&snmp_group_name=0"),
              "snmp_group_name &quot;0&quot;: No User defined in the Group; nothing changed");
    user("ro_user", 1);
    // 256 is out of range for an octet.
    EXPECT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=c&snmp_community_ip=10.0.0.256&snmp_group_name=0"),
              "snmp_community_ip &quot;10.0.0.256&quot;: Invalid IP format; nothing changed");
    EXPECT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=c&snmp_community_ip=10.0.0.1&snmp_group_name=0"),
              "");
    EXPECT_EQ(error_post("/snmp_community_new.cgi",
                         "snmp_community_name=c&snmp_community_ip=10.0.0.1&snmp_group_name=0"),
              "snmp_community_name &quot;c&quot;: Community string already exist in the list; "
              "nothing changed");
    EXPECT_EQ(t.community_count, 1);
    // Selects community 1, so the edit can rename it and change its source.
    page_post("/showcommunity.cgi", "user_page=1");
    EXPECT_EQ(
        error_post("/editcommunity.cgi",
                   "id=1&snmp_community_name=c2&snmp_community_ip=10.0.0.2&snmp_group_name=0"),
        "");
    EXPECT_STREQ(t.communities[0].community, "c2");
    EXPECT_STREQ(t.communities[0].source, "10.0.0.2");
    // A factory community for every station shows the form's 0.0.0.0.
    snmpcfg_community any{
        .index = 0, .community = "any", .group = 1, .word2 = 0, .source = "default"};
    ASSERT_EQ(snmpcfg_community_add(&any, nullptr), 0);
    EXPECT_TRUE(has(page_get("/snmp_community_list.htm"), "<td>any</td><td>0.0.0.0</td>"));

    // A refused trap station brings back the creation form along with the error.
    test_response r =
        page_post("/snmp_trap_new.cgi", "snmp_trap_ip=192.168.1.300&snmp_trap_cstring=x");
    EXPECT_EQ(test_error_message(r),
              "snmp_trap_ip &quot;192.168.1.300&quot;: Invalid IP format; nothing changed");
    EXPECT_TRUE(has(r, "Create SNMP Trap Station"));
    // A stray id field is refused, and the message names the form's two fields.
    EXPECT_EQ(error_post("/snmp_trap_new.cgi", "snmp_trap_ip=10.0.0.9&snmp_trap_cstring=p&id=1"),
              "field &quot;id&quot; (&quot;1&quot;) is not one of the form&#39;s (snmp_trap_ip, "
              "snmp_trap_cstring); nothing changed");
    EXPECT_EQ(error_post("/snmp_trap_new.cgi",
                         "snmp_trap_ip=10.0.0.9&snmp_trap_cstring=" + std::string(34, 'c')),
              "snmp_trap_cstring &quot;" + std::string(34, 'c') +
                  "&quot;: Exceed max community length; nothing changed");
    // <pub> is accepted and is escaped in the list.
    EXPECT_EQ(error_post("/snmp_trap_new.cgi", "snmp_trap_ip=10.0.0.9&snmp_trap_cstring=<pub>"),
              "");
    ASSERT_EQ(t.trap_count, 1);
    EXPECT_TRUE(has(page_get("/snmp_trap_list.htm"), "<td>10.0.0.9</td><td>&lt;pub&gt;</td>"));
    page_post("/showtrap.cgi", "trap_page=1");
    EXPECT_EQ(error_post("/edittrap.cgi", "id=1&snmp_trap_ip=10.0.0.8&snmp_trap_cstring=pub"), "");
    EXPECT_STREQ(t.traps[0].host, "10.0.0.8");
    EXPECT_EQ(error_post("/deltrap.cgi", "id=1"), "");
    EXPECT_EQ(t.trap_count, 0);

    // The same switches save nothing; a box left out turns its switch off.
    std::string before = saved();
    // Posting both switches on leaves the stored item as it was, so both were already on;
    // notify1=on is refused because only 1 is taken.
    page_post("/snmp_notify.cgi", "notify1=1&notify2=1");
    EXPECT_EQ(error_post("/snmp_notify.cgi", "notify1=on"),
              "notify1 &quot;on&quot; is not 1 (on); nothing changed");
    EXPECT_EQ(saved(), before);
    // With notify2 left out, authentication traps go off while traps stay on, and this is saved;
    // the list then shows notify2 unchecked.
    page_post("/snmp_notify.cgi", "notify1=1");
    EXPECT_EQ(t.traps_enabled, 1);
    EXPECT_EQ(t.authtraps_enabled, 0);
    EXPECT_NE(saved(), before);
    test_response list = page_get("/snmp_trap_list.htm");
    EXPECT_TRUE(has(list, "name=\"notify1\" value=\"1\" checked>"));
    EXPECT_TRUE(has(list, "name=\"notify2\" value=\"1\" >"));
}

}  // namespace
