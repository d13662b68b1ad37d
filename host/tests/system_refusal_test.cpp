// Refused changes change nothing, per board: each setter of the port, rate,
// storm, VLAN, trunk, multicast, QoS, DoS and mirror families, the script
// loops, the expression evaluator and the field-processor counters is given an
// out-of-range value from the monitor or a web form, and the chip's
// registers (as the monitor dumps them), the tables and settings the monitor
// shows, and the backup file are compared with what they were before.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "system_fixture.h"
#include "web_client.h"

namespace {

namespace fs = std::filesystem;
using system_fixture::register_dump;
using system_fixture::register_names;
using system_fixture::Switch;

constexpr const char *kRefusalPrompt = "DXP.0> ";

struct Refusal {
    bool web;           // a form post, else a monitor line
    std::string what;   // the monitor line, or the path
    std::string body;   // the form's fields
    std::string says;   // part of the answer that tells of the refusal
    bool file = false;  // with web: body is a file uploaded to the path
};

class refusals : public ::testing::TestWithParam<int> {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("switchfw-refusal-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string board() const { return std::to_string(GetParam()); }
};

std::string running_state(Switch &fw, const std::vector<std::string> &registers,
                          const std::vector<std::string> &extra = {}) {
    // The extra commands first: reading a field-processor counter moves the
    // field processor's access register, which the dump then shows alike.
    std::string all;
    for (const std::string &command : extra)
        all += "== " + command + "\n" + fw.output(command);
    all += "== registers\n" + register_dump(fw, registers);
    // The switch's own addresses for the CPU are left out of the L2 dump:
    // on a busy host the table's shadow may show one of them a while after
    // start-up, and no refusal touches them.
    std::istringstream l2(fw.output("l2 dump"));
    all += "== l2 dump\n";
    for (std::string entry; std::getline(l2, entry);)
        if (entry.find("/cpu0 Static") == std::string::npos ||
            entry.find(" CPU") == std::string::npos)
            all += entry + "\n";
    for (const char *command :
         {"trunk show", "rate", "cos show", "port e", "vlan show", "pvlan show", "stg show"})
        all += std::string("== ") + command + "\n" + fw.output(command);
    return all;
}

// The first line where the two texts differ, for a short failure message.
std::string first_difference(const std::string &a, const std::string &b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        at++;
    size_t from = a.rfind('\n', at);
    from = from == std::string::npos ? 0 : from + 1;
    auto line = [from](const std::string &s) { return s.substr(from, s.find('\n', from) - from); };
    return "was: " + line(a) + "\nnow: " + line(b);
}

// Refusals every board has; the ports are those of the board's first
// gigabit port and its last front-panel ports.
std::vector<Refusal> common_refusals(int ports) {
    const std::string last = std::to_string(ports), before_last = std::to_string(ports - 1);
    return {
        // Storm control: a limit above the chip's largest, on one port
        // whose broadcast limit is set and on every port.
        {false, "rate limit=1048577 bcast=1", "",
         "Limit=1048577 refused: fe0: storm limit 1048577 kbps is above the largest it runs"},
        {false, "rate limit=2000000 dlf=1", "", "Limit=2000000 refused: fe0: storm limit 2000000"},
        {true, "/storm_per_port.cgi", "port=1&type=5&rate=2000000",
         "port 1: storm limit 2000000 kbps is above the largest it runs, 1048576 kbps"},
        {true, "/storm_per_port.cgi", "port=0&type=2&rate=2000000",
         "port 1: storm limit 2000000 kbps is above the largest it runs"},
        // Multicast groups in a VLAN the 12-bit key cannot hold, or the tag
        // reserves.
        {false, "mcast add mac=01:00:5e:0a:0b:0c vlanid=9999 pbm=fe1", "",
         "MCAST: Error: vlanid=9999 refused: out of range (1 to 4094); nothing changed"},
        {false, "mcast join mac=01:00:5e:0a:0b:0c vlanid=9999 pbm=fe1", "", "vlanid=9999 refused"},
        {false, "mcast delete mac=01:00:5e:0a:0b:0d vlanid=0x1070f", "", "vlanid=0x1070f refused"},
        {false, "mcast leave mac=01:00:5e:0a:0b:0d vlanid=9999 pbm=fe2", "", "vlanid=9999 refused"},
        {false, "mcast padd mac=01:00:5e:0a:0b:0d vlanid=9999 pbm=fe3", "", "vlanid=9999 refused"},
        {false, "mcast add mac=01:00:5e:0a:0b:0c vlanid=-1 pbm=fe1", "",
         "vlanid=-1 refused: out of range (1 to 4094)"},
        {false, "mcast join MACaddress=01:00:5e:0a:0b:0d Vlanid=4095 PortBitMap=fe1", "",
         "Vlanid=4095 refused: out of range (1 to 4094)"},
        // Port settings the port cannot run, with auto-negotiation turned
        // off in the same line.
        {false, "port fe0 an=off SPeed=1000", "", "SPeed=1000 refused: port fe0 cannot run it"},
        {false, "port fe1 an=off SPeed=10 pfm=1", "", "Feature unavailable"},
        {true, "/setrate.cgi", "port=1&ingress=5000000&egress_enable=0&egress=0&burst=0",
         "port 1: ingress limit 5000000 kbps is above the largest it runs, 1024000 kbps"},
        // A limit above every code, with a new ingress limit in the post,
        // named alike by the page and the monitor.
        {true, "/setrate.cgi", "port=1&ingress=1024&egress_enable=1&egress=99999&burst=80",
         "port 1: egress limit 6399936 kbps is above the largest it runs, 1024000 kbps"},
        {false, "PortRate fe0-fe1 ingress 2000000 528", "",
         "fe0: ingress limit 2000000 kbps is above the largest it runs, 1024000 kbps; nothing"},
        // Weights the switch refuses, with a new priority map in the post,
        // and a strict queue among weighted ones, which the chip lacks.
        {true, "/qos.cgi", "mode=3&p0=3&p1=3&p2=3&p3=3&p4=3&p5=3&p6=3&p7=3&w0=0&w1=0&w2=4&w3=4",
         "Queue 0 weight 0 cannot run on this switch: its weights run 1 to 55"},
        {true, "/qos.cgi", "mode=3&p0=1&p1=0&p2=1&p3=1&p4=2&p5=2&p6=3&p7=3&w0=7&w1=1&w2=1&w3=0",
         "Queue 3 weight 0 cannot run on this switch"},
        {true, "/qos.cgi", "mode=3&p0=1&p1=0&p2=1&p3=1&p4=2&p5=2&p6=3&p7=3&w0=7&w1=1&w2=16&w3=1",
         "w2 &quot;16&quot; is not one of the choices: 1 to 15; nothing changed"},
        {false, "cos weight W0=4 W1=1 W2=1 W3=0", "",
         "COS: Error: weights 4,1,1,0 refused: Queue 3 weight 0 cannot run on this switch"},
        {false, "cos weight W0=4 W1=1 W2=0 W3=0", "", "weights 4,1,0,0 refused: Queue 2 weight 0"},
        {true, "/queue_num.cgi", "queue_num=9", "queue_num &quot;9&quot; is not a queue count"},
        // A trunk with a port given twice and one with too many ports.
        {true, "/trunk.cgi",
         "trunk_criteria=3&tgmember1=3,4&tgmember2=4,5&tgmember3=" +
             system_fixture::trunk_lists_past_third(ports),
         "tgmember2 &quot;4,5&quot; names port 4, which tgmember1 gives trunk 1; nothing changed"},
        {true, "/trunk.cgi",
         "trunk_criteria=1&tgmember1=1,2,3,4,5,6,7,8,9&tgmember2=" + before_last + "," + last +
             "&tgmember3=" + system_fixture::trunk_lists_past_third(ports),
         "names 9 ports: a trunk holds at most"},
        {false, "trunk add Id=0 Rtag=1 Pbmp=fe0-fe9", "", "trunk 0 would hold 10 ports, at most"},
        {true, "/trunk.cgi",
         "trunk_criteria=2&tgmember1=5,5&tgmember2=&tgmember3=" +
             system_fixture::trunk_lists_past_third(ports),
         "tgmember1 &quot;5,5&quot; names port 5 twice; nothing changed"},
        // The CPU port in a trunk would cut the management interface off.
        {false, "trunk add Id=2 Rtag=1 Pbmp=fe0,cpu0", "",
         "port cpu0 refused: not a front-panel port"},
        {true, "/mirror.cgi", "ingress=1&egress=0&mtp=" + std::to_string(ports + 1) + "&mode=1",
         "Invalid monitor port"},
        {true, "/setvlan.cgi", "vid=1&values=9", "ERROR"},
        {true, "/newvlan.cgi", "newid=10&values=21x", "Invalid parameter"},
        // Port settings whose priority or PVID is refused after the link
        // values that come before them in the form.
        {true, "/portset.cgi", "port=1&admin=0&autonego=0&speed=2&flow_ctrl=1&priority=9&pvid=1",
         "Set untagged priority failed: port 1 priority &quot;9&quot; is not 0 to 7; nothing "
         "changed"},
        {true, "/portset.cgi", "port=1&admin=&autonego=0&speed=2&flow_ctrl=1&priority=5&pvid=1",
         "Port 1: admin &quot;&quot; is neither 0 (disable) nor 1 (enable); nothing changed"},
        {true, "/setrate.cgi", "port=1&ingress=1024&egress_enable=1&egress=16&burst=5000000",
         "port 1: egress burst 5000000 kbit is above the largest it runs, 1040 kbit"},
        {true, "/storm_per_port.cgi", "port=3&type=7&rate=64",
         "port 3: storm type 7 (DLF) is not one the page offers; nothing changed"},
        {true, "/portset.cgi", "port=1&admin=0&autonego=0&speed=2&flow_ctrl=1&priority=5&pvid=4095",
         "PVID is not an existent vlan id"},
        {true, "/storm_per_port.cgi", "port=" + std::to_string(ports + 1) + "&type=2&rate=100",
         "no front-panel port (0 for all ports); nothing changed"},
        // Port lists of another length and numbers past their fields: cut
        // or wrapped, they would name other ports, VLANs or groups.
        {true, "/darp.cgi", "enable=1&ports=01&rmfrom=0&rmto=0&addfrom=0&addto=0&aging=0",
         "ports &quot;01&quot; is not one 0 or 1 for each of the"},
        {true, "/mirror.cgi", "ingress=111&egress=000&mtp=2&mode=1", "Invalid port list"},
        {true, "/portset.cgi",
         "port=4294967297&admin=0&autonego=0&speed=2&flow_ctrl=1&priority=0&pvid=1",
         "Transfer user port number to logical port number failed"},
        {true, "/portset.cgi",
         "port=1&admin=0&autonego=0&speed=2&flow_ctrl=1&priority=0&pvid=65537",
         "PVID is not an existent vlan id"},
        {true, "/l2add.cgi", "mac=00-11-22-33-44-77&vid=65537&port=1",
         "VLAN ID &quot;65537&quot; is not a number from 1 to 4094"},
        {true, "/snmp_community_new.cgi",
         "snmp_community_name=c2&snmp_community_ip=0.0.0.0&snmp_group_name=private",
         "Group not selected"},
        // ARP bindings no host can use.
        {true, "/darpadd.cgi", "mac=00-00-00-00-00-00&ip=10.1.1.6&vid=1", "Invalid MAC address"},
        {true, "/darpadd.cgi", "mac=01-00-5e-00-00-06&ip=10.1.1.6&vid=1", "Invalid MAC address"},
        {true, "/darpadd.cgi", "mac=02-00-00-00-00-06&ip=0.0.0.0&vid=1",
         "ip &quot;0.0.0.0&quot; is not an IPv4 address a host can have; nothing changed"},
        // Member lists of another length than one character per port: the
        // VLAN would lose the ports left out.
        {true, "/newvlan.cgi", "newid=20&values=12", "Invalid parameter"},
        {true, "/setvlan.cgi", "vid=1&values=222", "Invalid parameter"},
        {true, "/setvlan.cgi", "vid=1&values=" + std::string(static_cast<size_t>(ports) + 1, '1'),
         "Invalid parameter"},
        // Numbers past 32 bits, which would wrap to another value.
        {false, "for i=0,99999999999,1 'echo x'", "",
         "FOR: Error: stop 99999999999 refused: too large; nothing changed"},
        {false, "for i=99999999999,0,-1 'echo x'", "", "start 99999999999 refused: too large"},
        {false, "expr 99999999999", "", "operand 99999999999 refused: too large for 32 bits"},
        {false, "expr 1+0x100000000", "", "operand 0x100000000 refused: too large"},
        // VLAN ids past the tag's 12 bits, named as typed: cut to 16 bits
        // they would be VLAN 1 or 4464. The ids the tag reserves and VLANs
        // that do not exist are refused as the web's forms refuse them.
        {false, "vlan create 70000", "", "VLAN ID 70000 refused: out of range (1 to 4094)"},
        {false, "vlan destroy 65537", "", "VLAN ID 65537 refused: out of range"},
        {false, "vlan add 65537 pbm=fe3", "", "VLAN ID 65537 refused: out of range"},
        {false, "vlan remove 4096", "",
         "VLAN: Error: VLAN ID 4096 refused: out of range (1 to 4094); nothing changed"},
        {false, "pvlan set fe0 65537", "", "VLAN ID 65537 refused: out of range"},
        {false, "pvlan set fe1 4095", "", "VLAN ID 4095 refused: out of range (1 to 4094)"},
        {false, "pvlan set fe1 5", "",
         "PVlan: Error: VLAN ID 5 refused: no such VLAN (VLAN create makes one, with the "
         "ports); nothing changed"},
        {false, "stg add 1 65537", "", "VLAN ID 65537 refused: out of range"},
        {false, "l2 add mac=00:11:22:33:44:66 vlanid=65537 pbm=fe1 static=1", "",
         "vlanid=65537 refused: out of range (1 to 4094)"},
        {false, "l2 add MACaddress=00:11:22:33:44:66 PortBitMap=fe1 Vlanid=4095", "",
         "Vlanid=4095 refused: out of range (1 to 4094)"},
        {false, "l2 add MACaddress=00:11:22:33:44:66 PortBitMap=fe1 Vlanid=77", "",
         "L2: Error: Vlanid=77 refused: no such VLAN (VLAN create makes one); nothing changed"},
        {false, "l2 del mac=00:11:22:33:44:66 vlanid=0x10001", "",
         "vlanid=0x10001 refused: out of range (0 to 4095)"},
        {false, "l2 clear Vlanid=4096", "", "Vlanid=4096 refused: out of range (0 to 4095)"},
        // A negative speed is no speed: it would leave 10 Mb/s advertised.
        {false, "port fe0 speed=-100", "", "speed=-100 refused for fe0: out of range (0 to 10000)"},
        {false, "port fe0 an=off speed=-100", "", "out of range (0 to 10000)"},
        // The fast-Ethernet MAC keeps one pause flag for both directions.
        {false, "port fe0 AutoNeg=off TxPAUse=on RxPAUse=off", "",
         "PORT: Error: TxPAUse=True refused: port fe0 cannot pause in one direction only; nothing "
         "changed"},
        {false, "port fe1 an=off TxPAUse=off RxPAUse=on", "",
         "TxPAUse=False refused: port fe1 cannot pause in one direction only"},
        // Lines that one of their ports, VLANs or words refuses change none
        // of the others: the gigabit port stays negotiating, VLAN 1 in its
        // group, the first variable unset.
        {false, "port ge0,fe0 an=off SPeed=1000", "", "SPeed=1000 refused: port fe0 cannot run"},
        {false, "stg add 2 1 99", "", "VLAN 99 refused: Entry not found"},
        {false, "stg stp 1 all block", "", "port cpu0 refused: Operation failed; nothing changed"},
        {false, "mirror Mode=L2 Port=fe3 IngressBitMap=fe1,cpu0", "",
         "port cpu0 refused: only Ethernet ports are mirrored"},
        {false, "config add refusal_a=1 refusal_b", "", "nothing set"},
        {false, "config delete refusal_kept refusal_none", "", "nothing deleted"},
        {false, "dos fe1 enabel 2", "", "enabel refused: not a subcommand (show, enable, disable)"},
        // Port lists naming a port the board lacks or running backwards,
        // words after a complete line and options a line must give: refused
        // before anything is written.
        {false, "l2 add PortBitMap=0x8000000000000000 MACaddress=00:11:22:33:44:67 Vlanid=1", "",
         "PortBitMap=0x8000000000000000 refused"},
        {false, "vlan create 40 PortBitMap=0xffffffffffffffff", "", "0xffffffffffffffff refused"},
        {false, "pvlan set 0x8000000000000000 1", "", "0x8000000000000000 refused: no such"},
        {false, "port fe1-fe0 PRIOrity=3", "", "fe1-fe0 refused: range runs backwards"},
        {false, "vlan create 50 PortBitMap=fe3-ge1", "",
         "fe3-ge1 refused: a range ends at a port of its own kind"},
        {false, "port fe0-ge PRIOrity=2", "", "fe0-ge refused: a range ends at a port"},
        {false, "TestParameters 39 \"PortBitMap=fe5,fe6 Duration=1 Count=1 Duration=2\"", "",
         "Duration=2 refused: Duration given twice"},
        {false, "expr 0b2", "", "operand 0b2 refused: not a number"},
        {false, "expr 4000000000*2", "", "refused: a result past 32 bits"},
        {false, "expr -6/2", "", "refused: a negative operand of an unsigned division"},
        {false, "port fe3 disable extra", "", "extra refused: more words than PORT takes"},
        {false, "config clear zz", "", "CONFig: Error: zz refused: more words than CONFig takes"},
        {false, "fp detach zz", "", "zz refused: more words than FieldProcessor takes"},
        {false, "probe zz", "", "zz refused: more words than PROBE takes; nothing changed"},
        {false, "l2 clear Module=1", "", "Module=1 refused: a module is cleared with its Port="},
        {false, "dscp fe1,fe2 3 4", "", "DSCP: Error: map 3=4 refused: Invalid parameter"},
        {false, "PacketWatcher rate -5", "", "rate -5 refused: out of range"},
        {false, "TestParameters 49 \"LengthStart=63\"", "",
         "parameters LengthStart=63 refused: Packet start length 63 too small; nothing changed"},
        {false, "trunk add Id=2 Pbmp=fe1,fe2", "", "TRUNK: Error: Rtag (none) refused: missing"},
        {false, "trunk add Id=2 Rtag=1 Pbmp=fe0-fe8", "", "would hold 9 ports"},
        {false, "mcast delete MACaddress=01:00:5e:00:00:01", "", "Vlanid (none) refused: missing"},
        {false, "port fe1,fe2 PRIOrity=6 SPeed=1000", "", "SPeed=1000 refused: port fe1 cannot"},
        {false, "counter Interval=-5", "", "Interval=-5 refused: out of range"},
        {false, "counter Interval=1000 off", "", "off refused: Interval given too"},
        // Numbers that are none, or negative, or of nothing: a word is never
        // taken as 0, and a field is read by its name.
        {false, "rate Limit=abc Bcast=1", "",
         "RATE: Error: Limit=abc refused: not an integer; nothing changed"},
        {false, "rate Limit=-5 Bcast=1", "", "Limit=-5 refused: a limit is 0 (none) or more kbps"},
        {false, "port fe0 PRIOrity=x", "",
         "PORT: Error: PRIOrity=x refused for fe0: not an integer; nothing changed"},
        {false, "port ge0 SPeed=abc", "", "SPeed=abc refused for ge0: not an integer"},
        {false, "cos weight W0=x", "", "COS: Error: W0=x refused: not an integer; nothing changed"},
        {true, "/setrate.cgi", "burst=80&egress=0&egress_enable=1&ingress=64&port=1",
         "port 1: egress 0 with the egress limit enabled is no limit"},
        {true, "/storm_per_port.cgi", "type=2&rate=abc&port=1",
         "port 1: storm rate &quot;abc&quot; is not a number of kbps"},
        {true, "/portset.cgi", "port=1&admin=1&autonego=abc&flow_ctrl=0&priority=0&pvid=1",
         "Port 1: autonego &quot;abc&quot; is neither 0 (off) nor 1 (on)"},
        {false, "igmp maybe", "", "IGMP: Error: maybe refused: not one of init"},
        // A number word that is none, or does not fit, in any position: the
        // line is refused by name and does nothing (unit 0 stays attached,
        // entry 0 and the port's state are not written).
        {false, "dispatch detach abc", "", "unit abc refused: not a number"},
        {false, "dispatch jam 0 1 abc", "", "jamming abc refused: not a number"},
        {false, "dispatch vcreate 0 12x", "", "vlanid 12x refused: not a number"},
        // Numbers past their field are refused, not cut: 65569 and -65500
        // cut to 16 bits are VLANs 33 and 36, 65537 VLAN 1.
        {false, "dispatch vcreate 0 65569", "", "vlanid 65569 refused: out of range"},
        {false, "dispatch vcreate 0 -65500", "", "vlanid -65500 refused: out of range"},
        {false, "dispatch vdestroy 0 65537", "", "vlanid 65537 refused: out of range"},
        {false, "dispatch vtime 3 0 65569", "", "vlanid 65569 refused: out of range"},
        {false, "dispatch maxframe 0 1 -1", "", "max frame -1 refused: out of range"},
        {false, "dump VLAN 2 -1", "", "count -1 refused: out of range"},
        {false, "tx 1 VlanPrio=9", "", "VlanPrio=9 refused: out of range (0 to 7)"},
        {false, "sleep abc", "", "seconds abc refused: not a number"},
        {false, "delay -1", "", "usec -1 refused: out of range"},
        {false, "modreg G_PCTL.ge0 G_MISTP_STATE=abc", "",
         "Modreg: Error: field G_MISTP_STATE=abc refused: not a number for a field of 3 bits; "
         "nothing changed"},
        {false, "setreg G_PCTL.ge0 G_MISTP_STATE=0x1x", "", "G_MISTP_STATE=0x1x refused: not a"},
        {false, "write VLAN abc 1 forward_map=0x3", "", "index abc refused: not a number"},
        {false, "write VLAN 4294967296 1 forward_map=0x3", "",
         "index 4294967296 refused: too large"},
        {false, "write VLAN 0 -1 forward_map=0x3", "", "count -1 refused: out of range"},
        {false, "write VLAN 2 1 0 1x", "", "1x refused: not a number"},
        // Words past what a command takes, a sign on a field that holds
        // none, and an option given twice refuse the line whole.
        {false, "write VLAN 5 1 7 7 0 0 0 0 0 0 abc", "", "refused: an entry takes only"},
        {false, "write VLAN 2 1 0 -1", "", "-1 refused: negative"},
        {false, "dispatch vcreate 0 12 13", "", "13 refused: more words than"},
        {false, "dispatch jam 0 1 -1", "", "jamming -1 refused: out of range"},
        {false, "detach 0 0", "", "unit 0 refused: given twice"},
        {false, "pvlan set fe1 1 abc", "", "abc refused: more words than"},
        {false, "phy fe1 0 0x1140 zz", "", "zz refused: more words than"},
        {false, "setreg G_PCTL.ge0 -1", "", "value -1 refused: negative"},
        {false, "mcast add MACaddress=01:00:5e:00:00:01 Vlanid=1 PortBitMap=fe1 Index=-1", "",
         "Index=-1 refused: out of range"},
        {false, "port fe1 SPeed=100 SPeed=10", "", "SPeed given twice"},
        {false, "phy ge0 abc", "", "register abc refused: not a number"},
        {false, "phy ge0 99999999999", "", "register 99999999999 refused: out of range"},
        {false, "tx 99999999999 Length=64", "", "count 99999999999 refused: out of range"},
        {false, "combo ge0 copper autoneg_advert=abc", "", "autoneg_advert=abc refused"},
        {false, "combo ge0 copper autoneg_enable=0 force_speed=-1", "",
         "Force_Speed=-1 refused: negative"},
        // A refused word takes the line's earlier words back with it.
        {false, "set MoreLines=5 ReportTime=abc", "", "ReportTime=abc refused"},
        {false, "set LoopError=off IFError=maybe", "", "IFError=maybe refused"},
        // Refusals name the field, its value and why.
        {false, "vlan create 0", "", "VLAN ID 0 refused: "},
        {false, "cos config numcos=0", "", "numcos=0 refused: out of range (1 to"},
        {false, "cos config numcos=-1", "", "numcos=-1 refused"},
        {false, "cos config numcos=9", "", "numcos=9 refused"},
        // Options quote the range the chip has, not an int's.
        {false, "cos map Queue=-1", "", "Queue=-1 refused: out of range (0 to 3)"},
        {false, "trunk remove Id=-1", "", "Id=-1 refused: out of range (0 to"},
        {false, "bpdu del Index=-1", "", "Index=-1 refused: out of range (0 to 2)"},
        {false, "age 999999999", "", "AGE: Error: age time 999999999 refused: out of range"},
        // Words no option takes, or no number the field takes, on one line.
        {false, "vlan create 10 extra", "", "VLAN: Error: Unknown option: extra; nothing changed"},
        {false, "vlan control abc 1", "", "control abc refused: not a control"},
        {false, "port fe1 SPeed=99", "", "PORT: Error: SPeed=99 refused: not a speed"},
        {false, "counter MIBGroup=9", "", "MIBGroup=9"},
        {false, "cos map Pri=8 Queue=1", "", "Pri=8 refused: out of range (0 to 7)"},
        {false, "stg create -1", "", "STG -1 refused"},
        {false, "trunk add Id=-1", "", "Id=-1 refused: out of range"},
        // A word a command cannot act on is named with why, on one line
        // without the usage.
        {false, "stg stp 1 fe1 abc", "", "state abc refused: not a state (disable, block"},
        {false, "setreg phy 1 abc 5", "", "register offset abc refused: not a number"},
        {false, "setreg phy 1 4 5 6", "", "6 refused: more words than Setreg takes"},
        {false, "getreg soc 1 0x1x", "", "address 0x1x refused: not a number"},
        {false, "age 100 200", "", "200 refused: more words than AGE takes"},
        {false, "trunk psc Id=0 Rtag=-1", "", "Rtag=-1 refused: out of range (1 to 6)"},
        {false, "dos fe1 enable 9", "", "case 9 refused: out of range (0 to 6)"},
        {false, "auth enable PortBitMap=fe1 AuthNum=9", "", "AuthNum=9 refused: out of range"},
        {false, "auth mac add PortBitMap=fe1 MACaddress=00:00:00:00:00:00", "",
         "MACaddress=00:00:00:00:00:00 refused: the zero address is no station"},
        {false, "auth mac add PortBitMap=fe1 MACaddress=01:00:5e:00:00:01", "",
         "MACaddress=01:00:5e:00:00:01 refused: a group address is no station"},
        {false, "l2 clear TrunkGroupID=99", "", "TrunkGroupID=99 refused: out of range"},
        {false, "l2 del MACaddress=00:11:22:33:44:55 Count=0", "", "Count=0 refused: out of"},
        {false, "dispatch vcreate 0 0", "", "vlanid 0 refused: out of range (1 to 4094)"},
        {false, "dscp fe1 64 5", "", "DSCP 64 refused: out of range (0 to 63)"},
        {false, "mcast add MACaddress=01:00:5e:00:00:01 PortBitMap=fe1", "",
         "Vlanid (none) refused: missing"},
        {false, "detach -1", "", "unit -1 refused: out of range"},
        {false, "portrate fe1 ingress abc", "", "rate abc refused: not a number"},
        {false, "write VLAN -1 1 0 0", "", "index -1 refused: out of range (0 to 4095)"},
        {false, "testparameters 49 Count=abc", "", "Count=abc refused: not an integer"},
        {false, "testparameters 49 Count=1 Count=2", "", "test Count=2 refused: no such test"},
        {false, "modreg G_PCTL.ge0 G_MISTP_STATE=5,G_MISTP_STATE=0", "",
         "G_MISTP_STATE given twice; nothing changed"},
        {false, "modify VLAN 1 1 MSPT_ID=1,MSPT_ID=2", "", "MSPT_ID given twice; nothing changed"},
        {false, "stg create 0", "", "STG 0 refused"},
        {false, "stg add 99 1", "", "STG 99 refused"},
        {false, "ipg SPeed=-1", "", "SPeed=-1 refused: out of range"},
        {false, "dump VLAN 1 1 zz", "", "zz refused: more words than Dump takes"},
        // A word of the monitor's own commands, of its tests and of its
        // packet and port-list words, named with why, runs nothing.
        {false, "console maybe", "", "CONSole: Error: maybe refused: not one of on, off; nothing"},
        {false, "sleep 1 2 3", "", "3 refused: more words than SLeep takes"},
        {false, "expr 99999999999 + 1", "", "EXPR: Error: operand 99999999999 refused: too"},
        {false, "dispatch find abc", "", "dispatch unit (none) refused: missing"},
        {false, "dispatch vtime -1", "", "count -1 refused: out of range (1 to"},
        {false, "dispatch show abc", "", "abc refused: more words than DISPatch show takes"},
        {false, "testparameters 99999999999", "", "test 99999999999 refused: no such test"},
        {false, "testparameters 49 Bogus=1", "", "Bogus=1 refused: no option of that name"},
        {false, "testrun 99999", "", "TestRun: Error: test 99999 refused: no such test"},
        {false, "testrun 49 -1", "", "loop count -1 refused: out of range (1 to"},
        {false, "testrun 49 abc", "", "abc refused: not an option (Name=value) of this test"},
        {false, "testmode +bogus", "", "option +bogus refused: not one of StopOnError"},
        {false, "tx 1 2", "", "TX: Error: 2 refused: more words than the count and"},
        {false, "loop -1 'echo x'", "", "loop count -1 refused: out of range"},
        {false, "for i=1,3,0 'echo x'", "", "step 0 refused: does not move toward the stop"},
        {false, "date abc", "", "date abc refused: not \"YYYY/MM/DD hh:mm:ss\"; nothing changed"},
        // Register, table, dump and shell words refused before the command
        // acts: run together, given twice, missing, or none of the ones
        // the command takes.
        {false, "expr 1 2", "", "EXPR: Error: operand 2 refused: an operator missing before it"},
        {false, "expr abc", "", "EXPR: Error: abc refused: neither a number nor an operator"},
        {false, "for i=1,3,-1 'echo x'", "", "step -1 refused: does not move toward the stop"},
        {false, "loop 2", "", "LOOP: Error: command (none) refused: missing; nothing changed"},
        {false, "dump File= VLAN 1 1", "", "Dump: Error: File= refused: no file name"},
        {false, "dump raw raw VLAN 1", "",
         "Dump: Error: raw refused: given twice; nothing changed"},
        {false, "dump VLAN 1 1 -filter VALID=abc", "", "-filter refused: not taken"},
        {false, "log file=", "", "LOG: Error: File= refused: no file name; nothing changed"},
        {false, "testmode +StopOnError +StopOnError", "", "+StopOnError refused: given twice"},
        {false, "write BOGUS 100 1 0x1 0x0", "", "Write: Error: table BOGUS refused: no such"},
        {false, "modify VLAN 100 1", "", "MODify: Error: field (none) refused: missing"},
        {false, "rccache add", "", "RCCache: Error: file (none) refused: missing"},
        {false, "tx", "", "TX: Error: count (none) refused: missing; nothing changed"},
        {false, "dispatch find 99", "", "type 99 refused: a number: the dispatch type's name"},
        {false, "packetwatcher report abc", "", "report mode abc refused: not one of Count"},
        {false, "clear counters fe99", "", "port list fe99 refused: no such port; nothing"},
        {false, "clear stats abc", "", "port list abc refused: not a port list"},
        {false, "cablediag fe99", "", "port list fe99 refused: no such port"},
        {false, "pbmp fe99", "", "port list fe99 refused: no such port"},
        {false, "combo ge0 fiber bogus", "",
         "COMBO: Error: Unknown option: bogus; nothing changed"},
        {true, "/aging.cgi", "enable=1&time=-5",
         "Aging time &quot;-5&quot; is not a number of seconds (0 for no aging)"},
        {true, "/aging.cgi", "enable=1&time=4294967295", "Aging time &quot;4294967295&quot;"},
        {true, "/mirror.cgi", "mode=9", "Invalid mirror mode &quot;9&quot;: neither 0"},
        // A field given twice, which read by place named another field.
        {true, "/newvlan.cgi",
         "newid=10&newid=20&values=" + std::string(static_cast<size_t>(ports), '1'),
         "field &quot;newid&quot; given twice (&quot;10&quot;, then &quot;20&quot;); nothing"},
        {true, "/l2add.cgi", "mac=00-11-22-33-44-77&vid=1&vid=2&port=1",
         "field &quot;vid&quot; given twice"},
    };
}

// The backup file with its end line's checksum made anew over the body
// edited by edit (at the offset of its key's value): a file the restore
// page takes whole but for that edit.
std::string with_edit(const std::string &file, const std::string &key,
                      const std::function<void(std::string &, size_t)> &edit) {
    const size_t at = file.find("\n" + key + "=");
    const size_t end = file.rfind("#end ");
    if (at == std::string::npos || end == std::string::npos) return "";
    std::string body = file.substr(0, end);
    edit(body, at + key.size() + 2);
    uint32_t crc = ~0u;
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    const unsigned count = static_cast<unsigned>(std::atoi(file.c_str() + end + 5));
    char trailer[40];
    std::snprintf(trailer, sizeof trailer, "#end %u %08x\n", count, ~crc);
    return body + trailer;
}

// The backup file with the 16-bit field at the given hex digit of the
// port's settings row set to value.
std::string with_port_value(const std::string &file, int port, size_t digit, unsigned value) {
    constexpr size_t kRowDigits = 40;
    return with_edit(file, "portconf", [&](std::string &body, size_t at) {
        char field[8];
        std::snprintf(field, sizeof field, "%04x", value);
        body.replace(at + static_cast<size_t>(port - 1) * kRowDigits + digit, 4, field);
    });
}

// The backup file with ARP inspection on, VLAN 1 inspected and port 1
// trusted (the trust bitmap of a 26-port board's 4 bytes).
std::string with_arp_inspection_on(const std::string &file) {
    return with_edit(file, "darp", [](std::string &body, size_t at) {
        const std::string on = "0001" + std::string(4, '0') + "0001" + std::string(255 * 4, '0') +
                               std::string(16 * 24, '0') + "01000000";
        body.replace(at, body.find('\n', at) - at, on);
    });
}

TEST_P(refusals, RefusedSettersLeaveRegistersTablesAndBackupAsTheyWere) {
    Switch fw(dir, {"--board", board()});
    ASSERT_TRUE(fw.run("", kRefusalPrompt, nullptr, 60));
    const int web = fw.port_offset() + 80;
    const std::string cookie = web_client::login(web, "qivor");
    ASSERT_FALSE(cookie.empty());

    // The console keeps its log lines to itself, away from the monitor's
    // output. Then settings that a half-done refusal would disturb: a
    // broadcast limit on port 1, a multicast group with port 2, a trunk and
    // a priority map.
    for (const auto &[path, body] : std::vector<std::pair<std::string, std::string>>{
             {"/logger_set.cgi", "m0=255&m1=255&m2=0"},
             {"/storm_per_port.cgi", "port=1&type=2&rate=1000"},
             {"/trunk.cgi", "trunk_criteria=2&tgmember1=7,8&tgmember2=&tgmember3=" +
                                system_fixture::trunk_lists_past_third(GetParam())},
             {"/qos.cgi", "mode=3&p0=1&p1=0&p2=1&p3=1&p4=2&p5=2&p6=3&p7=3&w0=2&w1=3&w2=4&w3=5"}}) {
        std::string answer = web_client::post(web, path, body, cookie);
        ASSERT_EQ(answer.find("Retry"), std::string::npos) << path << "\n" << answer;
    }
    const std::string added = fw.output("mcast add mac=01:00:5e:0a:0b:0d vlanid=0x70f pbm=fe2");
    ASSERT_EQ(added.find("ERROR"), std::string::npos) << added;
    // A second spanning-tree group for VLAN 1 to be refused into, and a
    // variable to be kept.
    fw.output("stg create 2");
    ASSERT_EQ(fw.output("config add refusal_kept=1"), "");

    // The backup file but its password line, which is scrambled anew with
    // the time of every download, and the checksum over it.
    auto backup = [&] {
        std::istringstream in(web_client::body_of(web_client::get(web, "/dxpqsw.cfg", cookie)));
        std::string text;
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("password=") && !line.starts_with("#end")) text += line + "\n";
        return text;
    };
    const std::vector<std::string> registers = register_names(fw);
    ASSERT_GT(registers.size(), 100u);

    std::vector<Refusal> all = common_refusals(GetParam());
    std::vector<std::string> extra;
    if (GetParam() != 26) {
        // A field-processor counter holds 32 bits: a wider value is refused,
        // not cut, and the counter keeps its count.
        for (const char *line :
             {"fp qset add OuterVlan", "fp group create 0 90", "fp entry create 90 900",
              "fp counter create 900", "fp counter set 900 0 1234"}) {
            const std::string answer = fw.output(line);
            ASSERT_NE(answer.find("okay"), std::string::npos) << line << "\n" << answer;
        }
        extra = {"fp counter get 900 0", "fp counter get 900 1"};
        all.push_back({false, "fp counter set 900 0 99999999999", "", "out of range"});
        all.push_back({false, "fp counter set 900 1 0x100000000", "", "out of range"});
        all.push_back({false, "fp counter set 900 0 -1", "", "out of range"});
        // A qualifier's words hold its width: 16 bits for a VLAN, 8 for a TTL.
        all.push_back({false, "fp qual 900 OuterVlan 0x10021 0xfff", "",
                       "data 0x10021 refused: out of range (0 to 65535)"});
        all.push_back({false, "fp qual 900 OuterVlan 33 -1", "", "mask -1 refused: out of range"});
        all.push_back({false, "fp qual 900 TTL 256 0xff", "", "data 256 refused: out of range"});
        // The SERDES ports run full duplex only.
        all.push_back(
            {false, "port ge1 fd=false an=off", "", "FullDuplex=False refused: port ge1 cannot"});
        // A VLAN entry of more words than the line gives.
        all.push_back({false, "write VLAN 1 1 1 2 3", "",
                       "Write: Error: data word 3 refused: missing: an entry takes"});
    } else {
        // Its chip has no ISP port flag for double tagging.
        all.push_back({false, "dtag mode fe0 external", "", "Feature unavailable"});
        // The first trunks take fast Ethernet ports only.
        const std::string ge = std::to_string(GetParam() - 1) + "," + std::to_string(GetParam());
        all.push_back({true, "/trunk.cgi",
                       "trunk_criteria=3&tgmember1=" + ge + "&tgmember2=&tgmember3=" +
                           system_fixture::trunk_lists_past_third(GetParam()),
                       "refused trunk 1"});
        // Nor a field processor for the DoS checks.
        all.push_back({true, "/dos.cgi", "checks=111", "the DoS checks cannot run"});
        all.push_back({true, "/dos_perport.cgi", "port=1&checks=111&ping_rate=64&syn_rate=64",
                       "the DoS checks cannot run"});
    }
    extra.push_back("config show");
    extra.push_back("set");
    extra.push_back("dump raw VLAN 0");
    // Restored backups whose port 3 holds a value no form takes, each named.
    const std::string file = web_client::body_of(web_client::get(web, "/dxpqsw.cfg", cookie));
    ASSERT_NE(file.find("\nportconf_ver=0x88740003"), std::string::npos) << file;
    const std::vector<std::tuple<size_t, unsigned, std::string>> impossible = {
        {32, 7, "port 3: discard 7 is not 0-2"},
        {16, 99, "port 3: priority 99 is not 0-7"},
        {20, 5000, "port 3: PVID 5000 is not 1-4094"},
        {8, 9, "port 3: speed code 9 is not 0-5"}};
    for (const auto &[digit, value, says] : impossible)
        all.push_back({true, "/restore.cgi", with_port_value(file, 3, digit, value), says, true});
    // And values the port page refuses: a forced speed the port lacks, a
    // PVID the restored VLANs do not hold.
    all.push_back({true, "/restore.cgi", with_port_value(with_port_value(file, 3, 4, 0), 3, 8, 5),
                   "port 3: speed code 5 (1Gbps Full) is not one the port runs", true});
    all.push_back({true, "/restore.cgi", with_port_value(file, 7, 20, 300),
                   "port 7: PVID 300 is no VLAN of the settings", true});
    // A restore of an egress limit of port 3 above every code (2000000
    // kbps), as the page and the monitor refuse it.
    all.push_back({true, "/restore.cgi",
                   with_edit(file, "rate",
                             [](std::string &body, size_t at) {
                                 body.replace(at + 8 + 2 * 48 + 2 * 8, 16, "001e848000000050");
                             }),
                   "Rate limits: port 3: egress limit 2000000 kbps is above the largest", true});
    // A restore of a trunk of 9 ports, as the page and the monitor refuse it.
    all.push_back({true, "/restore.cgi",
                   with_edit(file, "trunk",
                             [](std::string &body, size_t at) {
                                 body.replace(at + 8, 8, "00000009");  // trunk 1's count
                             }),
                   "Trunk settings: trunk 1 would hold 9 ports: a trunk holds at most", true});
    // A restore of weights the chip cannot run, as cos weight and the page.
    all.push_back({true, "/restore.cgi",
                   with_edit(file, "qos",
                             [](std::string &body, size_t at) {
                                 body.replace(at + 8 + 3 * 8, 8, "00000000");  // weight 3
                             }),
                   "QoS settings: Queue 3 weight 0 cannot run on this switch", true});
    // The 26-port board's chip cannot run ARP inspection: a restore that
    // switches it on is refused, as the page refuses it.
    if (GetParam() == 26)
        all.push_back({true, "/restore.cgi", with_arp_inspection_on(file),
                       "ARP inspection: this switch has no field processor", true});
    std::string state = running_state(fw, registers, extra), stored = backup();
    ASSERT_NE(stored.find("qos="), std::string::npos);
    ASSERT_TRUE(state.find("VLAN ID = 1807") != std::string::npos ||
                state.find("vlan=1807") != std::string::npos)
        << state;
    if (GetParam() != 26) {
        ASSERT_NE(state.find("val=1234"), std::string::npos) << state;
    }
    // The state is compared after each few refusals (the dump takes a dozen
    // commands, far longer than a refusal): a change names the few.
    constexpr size_t kBetweenChecks = 8;
    std::string names;
    bool restored = false;
    for (size_t index = 0; index < all.size(); index++) {
        const Refusal &r = all[index];
        const std::string name = r.what + (r.web ? "?" + r.body.substr(0, 80) : "");
        std::string answer;
        if (r.file) {
            answer = web_client::upload(web, r.what, r.body, cookie);
        } else if (r.web) {
            answer = web_client::post(web, r.what, r.body, cookie);
        } else {
            answer = fw.output(r.what);
        }
        EXPECT_NE(answer.find(r.says), std::string::npos) << name << "\n" << answer;
        // A word the parser refuses is said once: no other line repeats it.
        if (const size_t end = r.says.find(" refused"); !r.web && end != std::string::npos) {
            const size_t start = r.says.rfind(' ', end - 1) + 1;  // 0 where none
            const std::string word = r.says.substr(start, end - start);
            size_t said = 0;
            for (size_t at = answer.find(word); at != std::string::npos;
                 at = answer.find(word, at + 1))
                said += (at == 0 || !std::isalnum(static_cast<unsigned char>(answer[at - 1]))) &&
                        !std::isalnum(static_cast<unsigned char>(answer[at + word.size()]));
            EXPECT_EQ(said, 1u) << word << "\n" << answer;
        }
        names += (names.empty() ? "" : ", ") + name;
        restored = restored || r.file;
        if ((index + 1) % kBetweenChecks != 0 && index + 1 != all.size()) continue;
        // A restore taken is applied a second after its answer.
        if (restored) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::string state_now = running_state(fw, registers, extra);
        // The L2 table as the monitor reads it may miss an entry for a
        // moment while the table's shadow catches up (longer on a busy
        // host); a change stays.
        for (int tries = 0; tries < 40 && state_now != state; tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            state_now = running_state(fw, registers, extra);
        }
        const std::string stored_now = backup();
        EXPECT_TRUE(state_now == state) << "one of " << names << " changed the switch\n"
                                        << first_difference(state, state_now);
        EXPECT_TRUE(stored_now == stored) << "one of " << names << " changed the stored settings\n"
                                          << first_difference(stored, stored_now);
        state = state_now;
        stored = stored_now;
        names.clear();
        restored = false;
    }

    // Each DoS post's refusal is at most one warning (the refusals before
    // them may have spent the budget all outside-caused lines share, and
    // then they are counted instead).
    if (GetParam() == 26) {
        const std::string dos = web_client::body_of(
            web_client::get(web, "/events.csv?module=55&mask=255&ring=0", cookie));
        size_t lines = 0;
        for (size_t at = dos.find("DOS setting failed : This switch has no field processor");
             at != std::string::npos; at = dos.find("DOS setting failed", at + 1))
            lines++;
        EXPECT_LE(lines, 2u) << dos;
        EXPECT_EQ(dos.find(",ERROR,"), std::string::npos) << dos;
    }

    // Where the MAC keeps a flag for each direction, forced pause goes one
    // way as asked.
    EXPECT_EQ(fw.output("port ge0 AutoNeg=off TxPAUse=on RxPAUse=off"), "");
    const std::string ge0 = fw.output("port ge0");
    EXPECT_NE(ge0.find("Forced(1GFD+TXpau)"), std::string::npos) << ge0;
    // A hexadecimal option takes any 32-bit value, typed in decimal too.
    const std::string sent = fw.output("tx 1 pbm=ge1 Pattern=3735928559");
    EXPECT_EQ(sent, "") << sent;
}

// ARP inspection keeps as many static bindings as its settings store: the
// one past them is refused, and a restart brings back exactly the bindings
// and trusted ports the pages listed.
TEST_P(refusals, StaticBindingsPastTheStoredOnesAreRefusedAndARestartKeepsTheList) {
    const int ports = GetParam();
    if (ports == 26) GTEST_SKIP() << "no field processor: ARP inspection cannot run";
    auto list = [](const std::string &page) {
        const size_t from = page.find("<TD>");
        return from == std::string::npos ? page : page.substr(from);
    };
    std::string entries, config;
    {
        Switch fw(dir, {"--board", board()});
        ASSERT_TRUE(fw.run("", kRefusalPrompt, nullptr, 60));
        const int web = fw.port_offset() + 80;
        const std::string cookie = web_client::login(web, "qivor");
        const std::string trusted = "01" + std::string(static_cast<size_t>(ports) - 2, '0');
        std::string answer = web_client::post(
            web, "/darp.cgi",
            "enable=1&ports=" + trusted + "&rmfrom=0&rmto=0&addfrom=1&addto=1&aging=0", cookie);
        ASSERT_EQ(answer.find("Retry"), std::string::npos) << answer;
        for (int i = 1; i <= 16; i++) {
            answer = web_client::post(web, "/darpadd.cgi",
                                      "mac=02-00-00-00-01-" + std::to_string(10 + i) +
                                          "&ip=10.1.2." + std::to_string(i) + "&vid=1",
                                      cookie);
            ASSERT_EQ(answer.find("Retry"), std::string::npos) << i << answer;
        }
        answer = web_client::post(web, "/darpadd.cgi", "mac=02-00-00-00-01-99&ip=10.1.2.99&vid=1",
                                  cookie);
        EXPECT_NE(answer.find("Static binding table full (16 bindings)"), std::string::npos)
            << answer;
        entries = list(web_client::body_of(web_client::get(web, "/darp_entry.htm", cookie)));
        config = web_client::body_of(web_client::get(web, "/darp_config.htm", cookie));
        EXPECT_EQ(system_fixture::count_of(entries, "<TD>static</TD>"), 16u) << entries;
        EXPECT_EQ(entries.find("02-00-00-00-01-99"), std::string::npos);
        ASSERT_TRUE(fw.run("EXIT", "Resetting"));
    }
    Switch fw(dir, {"--board", board()});
    ASSERT_TRUE(fw.run("", kRefusalPrompt, nullptr, 60));
    const int web = fw.port_offset() + 80;
    const std::string cookie = web_client::login(web, "qivor");
    EXPECT_EQ(list(web_client::body_of(web_client::get(web, "/darp_entry.htm", cookie))), entries);
    EXPECT_EQ(web_client::body_of(web_client::get(web, "/darp_config.htm", cookie)), config);
}

// A manager repeating a refused post is logged as hosts are: a burst of
// warnings naming its address, then counts, however many it sends; none is
// stored as the switch's own error.
TEST_P(refusals, RepeatedRefusedPostsLeaveAFewWarningsNamingTheSender) {
    Switch fw(dir, {"--board", board()});
    ASSERT_TRUE(fw.run("", kRefusalPrompt, nullptr, 60));
    const int web = fw.port_offset() + 80;
    const std::string cookie = web_client::login(web, "qivor");
    constexpr int kPosts = 300;
    for (int i = 0; i < kPosts; i++) {
        const std::string answer = web_client::post(
            web, "/portset.cgi", "port=1&admin=0&autonego=0&speed=2&flow_ctrl=1&priority=9&pvid=1",
            cookie);
        ASSERT_NE(answer.find("Retry"), std::string::npos) << i << answer;
    }
    // As the CSV has it, its quotes doubled.
    const std::string line =
        "Set Port #1: Set untagged priority failed: port 1 priority \"\"9\"\" is not 0 to 7; "
        "nothing changed (127.0.0.1)";
    auto flash = [&](int mask) {
        return web_client::get(
            web, "/events.csv?module=48&mask=" + std::to_string(mask) + "&ring=1", cookie);
    };
    // Every post a line written or counted, once the count is out.
    auto accounted = [&](const std::string &events) {
        return system_fixture::log_lines_accounted(events, line);
    };
    std::string warnings;
    for (int tries = 0; tries < 240 && accounted(warnings) < kPosts; tries++) {
        if (tries > 0) usleep(500 * 1000);
        warnings = flash(1 << 1);
    }
    EXPECT_EQ(accounted(warnings), static_cast<size_t>(kPosts)) << warnings;
    EXPECT_LE(system_fixture::count_of(warnings, "Set untagged priority failed"), 14u) << warnings;
    EXPECT_EQ(flash(1).find("Set untagged priority"), std::string::npos)
        << "not the switch's own error";

    // Every other page's refusals too: each kind once a second, together
    // they share the budget of all outside-caused lines, and every post is
    // a line naming the address or counted.
    std::vector<std::pair<const char *, const char *>> others = {
        {"/l2lookup.cgi", "mac=00-11-22-33-44-55&vid=1"},
        {"/aging.cgi", "enable=1&aging=abc"},
        {"/delvlan.cgi", "id=77"},
        {"/queue_num.cgi", "num=abc"},
        {"/cable.cgi", GetParam() == 52 ? "port=49" : "port=25"},  // no cable test there
        {"/password.cgi", "old=wrong&new=a&confirm=a"},
        {"/l2del.cgi", "mac=00-11-22-33-44-66&vid=1"}};  // no such static address
    // A monitor port past the board's last.
    const std::string past_last =
        "ingress=0&egress=0&mtp=" + std::to_string(GetParam() + 1) + "&mode=1";
    others.push_back({"/mirror.cgi", past_last.c_str()});
    if (GetParam() == 26) {  // no field processor
        others.push_back({"/voip.cgi", "profiles=1"});
        others.push_back({"/dos.cgi", "checks=111"});
    }
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; i++)
        for (const auto &[path, body] : others)
            ASSERT_NE(web_client::post(web, path, body, cookie).find("Retry"), std::string::npos)
                << path << " " << i;
    // And SNMP SETs the RMON tables refuse: a valid alarm's deletion.
    int sets = 0;
    if (system_fixture::sh("snmpset -V 2>/dev/null") == 0) {
        const std::string set = "snmpset -v2c -r 0 -t 10 -c private 127.0.0.1:" +
                                std::to_string(fw.port_offset() + 161) +
                                " 1.3.6.1.2.1.16.3.1.1.12.1 i ";
        ASSERT_EQ(system_fixture::sh(set + "2 >/dev/null && " + set + "1 >/dev/null"), 0);
        for (; sets < kRounds; sets++)
            ASSERT_NE(system_fixture::sh(set + "4 >/dev/null 2>&1"), 0) << sets;
    }
    const std::regex shared(R"((\d+) lines? not written to the flash log)");
    auto all_accounted = [&](const std::string &events) {
        size_t lines = 0;
        std::istringstream in(events);
        for (std::string text; std::getline(in, text);) {
            std::smatch m;
            if (std::regex_search(text, m, shared))
                lines += std::stoul(m[1]);
            else
                lines += system_fixture::log_lines_accounted(text, "(127.0.0.1)");
        }
        return lines;
    };
    const size_t sent = kPosts + kRounds * others.size() + static_cast<size_t>(sets);
    std::string all;
    for (int tries = 0; tries < 240 && all_accounted(all) < sent; tries++) {
        if (tries > 0) usleep(500 * 1000);
        all = web_client::get(web, "/events.csv?module=-1&mask=2&ring=1", cookie);
    }
    EXPECT_EQ(all_accounted(all), sent) << all;
    EXPECT_LE(system_fixture::count_of(all, "\n"), 40u) << all;
    const std::string errors = web_client::get(web, "/events.csv?module=-1&mask=1&ring=1", cookie);
    for (const char *text : {"cablediag", "Aging", "Lookup", "Vlan", "CoS", "Password", "Delete L2",
                             "deletion", "DOS", "Failed to map"})
        EXPECT_EQ(errors.find(text), std::string::npos) << text << " is no error of the switch";
}

INSTANTIATE_TEST_SUITE_P(boards, refusals, ::testing::Values(52, 28, 26),
                         [](const auto &info) { return "ports" + std::to_string(info.param); });

// A fibre-medium port runs 1000 full duplex only: a slower speed is refused
// with a message and the port keeps auto-negotiation.
TEST(refusals_fibre, SlowerSpeedOnAFibreMediumPortIsRefusedAndReported) {
    fs::path dir =
        fs::temp_directory_path() / ("switchfw-refusal-fibre-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        Switch fw(dir, {"--board", "52", "--gig-phy", "6401s", "--fiber", "49"});
        ASSERT_TRUE(fw.run("", kRefusalPrompt, nullptr, 60));
        std::string before, seen, after;
        ASSERT_TRUE(fw.run("port ge0", kRefusalPrompt, &before));
        ASSERT_NE(before.find("Auto("), std::string::npos) << before;
        for (const char *line :
             {"port ge0 SPeed=100", "port ge0 an=off SPeed=100", "port ge0 an=off fd=false"}) {
            ASSERT_TRUE(fw.run(line, kRefusalPrompt, &seen)) << line;
            EXPECT_NE(seen.find("refused: port ge0 cannot run it"), std::string::npos)
                << line << seen;
            ASSERT_TRUE(fw.run("port ge0", kRefusalPrompt, &after));
            EXPECT_EQ(after, before) << line;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
