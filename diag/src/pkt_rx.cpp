// The monitor's receive commands: RXCfg edits the receive configuration a
// later start uses, RXMon starts and stops the receive service with a
// handler that prints every frame, RXInit initialises a unit's service.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "diag_parse.h"
#include "diag_pkt.h"
#include "diag_shell.h"
#include "dxp.h"
#include "dxp_error.h"
#include "sal.h"
#include "shell_cmds.h"
#include "soc_dma.h"

namespace {

constexpr int kPrio = 100;
constexpr uint32_t kRxFlags = 0xC0FF;  // every class of service

dxp_rx_cfg_t make_default_cfg() {
    dxp_rx_cfg_t c{};
    c.pkt_size = 2048;
    c.pkts_per_chain = 1;
    c.global_pps = 0;
    c.max_burst = 1;
    c.chan_cfg[0] = {63, 0, 0, 0xFF};
    return c;
}

// The receive configuration that RXInit and RXMon start the service with, and that RXMon stop
// passes to dxp_rx_stop. RXCfg only edits it: a service that is already running keeps the values
// it started with until it is started again.
dxp_rx_cfg_t rx_cfg = make_default_cfg();
// The channel values carry over from one RXCfg that names a channel to the next. For example,
// "RXCfg 0 CHAINS=4" followed by "RXCfg 1 PPS=10" gives channel 1 four chains as well as a rate of
// 10.
dxp_rx_chan_cfg_t chan_template = {31, 0, 0, 0xFF};
int rx_free_flag = 0;
std::atomic<int> rx_dumped{0};
// Whether RXMon started the unit's receive service: only then does its stop
// stop it (the management interface runs on the same service).
bool rx_started_here[DXP_UNITS_MAX];

// Prints the frame and leaves it to the handlers after it: RXMon watches the
// frames the switch sends to the CPU, it does not take them.
int rx_dump_callout(int unit, dxp_pkt *pkt, void *) {
    // The atomic pre-increment gives every frame its own number even if callouts overlap. RXMon
    // start resets the counter, so each run numbers its frames from 1.
    int n = ++rx_dumped;
    sal_printf("RX packet %d: unit=%d len=%d rx_port=%d reason=%d cos=%d\n", n, unit, pkt->pkt_len,
               pkt->rx_port, pkt->rx_reason, pkt->cos);
    sal_printf("Parsed packet info:\n");
    sal_printf("    src mod=%d. src port=%d. op=%d.\n", pkt->src_mod, pkt->src_port, pkt->opcode);
    sal_printf("    dest mod=%d. dest port=%d. chan=%d.\n", pkt->dest_mod, pkt->dest_port,
               pkt->dma_chan);
    // Only the first block is printed, and at most pkt_len bytes of it. A 1500-byte frame in a
    // 2048-byte block shows 1500 bytes; a block shorter than pkt_len shows the block's length.
    const dxp_pkt_blk_t *b = pkt->pkt_data != nullptr ? &pkt->pkt_data[0] : &pkt->_pkt_data;
    int len = pkt->pkt_len < b->len ? pkt->pkt_len : static_cast<int>(b->len);
    sal_printf("Data: ");
    soc_dma_data_dump("", b->data, len);
    return DXP_RX_NOT_HANDLED;
}

int rx_init(const char *cmd, int unit) {
    // Any running service is refused, whoever started it. rx_started_here is therefore set only
    // when this call did the start.
    if (dxp_rx_active(unit)) {
        sal_printf("RX is already running\n");
        return CMD_FAIL;
    }
    int rv = dxp_rx_start(unit, &rx_cfg);
    if (rv < 0) {
        sal_printf("%s: Error: Cannot start RX: %s.\n", cmd, dxp_errmsg(rv));
        return CMD_FAIL;
    }
    rx_started_here[unit] = true;
    return CMD_OK;
}

}  // namespace

int cmd_rx_cfg(int unit, args_t *a) {
    if (ARG_CNT(a) == 0) {
        sal_printf("Current RX configuration:\n");
        sal_printf("    Pkt Size %d. Pkts/chain %d. Global PPS %d. Burst %d\n", rx_cfg.pkt_size,
                   rx_cfg.pkts_per_chain, rx_cfg.global_pps, rx_cfg.max_burst);
        for (int c = 0; c < DXP_RX_CHANNELS; c++)
            sal_printf("    Channel %d:  Chains %d. PPS %d.\n", c, rx_cfg.chan_cfg[c].chains,
                       rx_cfg.chan_cfg[c].reserved);
        return CMD_OK;
    }
    int chan = -1;
    // A leading word that is a number, or looks like one too wide to fit, is taken as the channel
    // number. diag_number then refuses it as out of range instead of as an unknown option.
    if (parse_is_integer(ARG_CUR(a)) || parse_integer_too_wide(ARG_CUR(a))) {
        auto v = diag_number<int>(ARG_CMD(a), "channel", ARG_GET(a), 0, DXP_RX_CHANNELS - 1);
        if (!v) return CMD_FAIL;
        chan = *v;
    }
    // The edits go to copies. rx_cfg, chan_template and rx_free_flag change only after every word
    // and value has passed, so a refused command leaves them as they were.
    dxp_rx_cfg_t cfg = rx_cfg;
    dxp_rx_chan_cfg_t tmpl = chan_template;
    int free_flag = rx_free_flag;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "GPPS", PQ_DFL | PQ_INT, nullptr, &cfg.global_pps, nullptr);
    parse_table_add(&pt, "PKTSIZE", PQ_DFL | PQ_INT, nullptr, &cfg.pkt_size, nullptr);
    parse_table_add(&pt, "PPC", PQ_DFL | PQ_INT, nullptr, &cfg.pkts_per_chain, nullptr);
    parse_table_add(&pt, "BURST", PQ_DFL | PQ_INT, nullptr, &cfg.max_burst, nullptr);
    parse_table_add(&pt, "FREE", PQ_DFL | PQ_BOOL, nullptr, &free_flag, nullptr);
    if (chan >= 0) {
        parse_table_add(&pt, "CHAINS", PQ_DFL | PQ_INT, nullptr, &tmpl.chains, nullptr);
        // The channel's rate sits in the record's second word.
        parse_table_add(&pt, "PPS", PQ_DFL | PQ_INT, nullptr, &tmpl.reserved, nullptr);
    }
    int n = parse_table_args(a, &pt);
    parse_table_done(&pt);
    if (n < 0) return CMD_FAIL;
    // A word still left means the table stopped at a word it does not know.
    if (ARG_CNT(a) > 0) {
        const char *w = ARG_CUR(a);
        if (chan < 0 && (parse_name_match("CHAINS", w, '=') || parse_name_match("PPS", w, '=')))
            diag_refuse(ARG_CMD(a), nullptr, w, "CHAINS and PPS follow a channel number");
        else
            diag_refuse_unknown(ARG_CMD(a), w);
        return CMD_FAIL;
    }
    // Sizes take at least one; rates and bursts may be none.
    const struct {
        const char *name;
        int value, least;
    } values[] = {{"PKTSIZE=", cfg.pkt_size, 1}, {"PPC=", cfg.pkts_per_chain, 1},
                  {"GPPS=", cfg.global_pps, 0},  {"BURST=", cfg.max_burst, 0},
                  {"CHAINS=", tmpl.chains, 0},   {"PPS=", tmpl.reserved, 0}};
    // For example, PKTSIZE=0 is refused as "must be positive", while GPPS=0 and BURST=0 pass.
    for (const auto &v : values) {
        if (v.value >= v.least) continue;
        diag_refuse_value(ARG_CMD(a), v.name, v.value,
                          v.least > 0 ? "must be positive" : "must not be negative");
        return CMD_FAIL;
    }
    if (chan >= 0) {
        // The edited values go both to the template, for the next channel command, and to the
        // named channel.
        chan_template = tmpl;
        cfg.chan_cfg[chan] = tmpl;
    }
    rx_cfg = cfg;
    rx_free_flag = free_flag;
    return CMD_OK;
}

int cmd_rx_mon(int unit, args_t *a) {
    const char *cmd = ARG_CMD(a);
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = ARG_GET(a);
    if (w == nullptr) {
        uint32_t chans = 0;
        dxp_rx_channels_running(unit, &chans);
        sal_printf("Active bitmap for RX is %x.\n", chans);
        return CMD_OK;
    }
    bool init = strcasecmp(w, "init") == 0, start = strcasecmp(w, "start") == 0;
    if (!init && !start && strcasecmp(w, "stop") != 0 && strcasecmp(w, "show") != 0) {
        diag_refuse(cmd, nullptr, w, "not one of init, start, stop, show");
        return CMD_FAIL;
    }
    if (!ARG_DONE(a)) return CMD_FAIL;
    if (init || start) {
        // Both start and init are refused while the packet watcher runs on this unit.
        if (pw_running(unit)) {
            sal_printf("rxmon: Error: Cannot start RX with packetwatcher running\n");
            return CMD_FAIL;
        }
        int rv = rx_init("rxmon", unit);
        if (init) return rv;
        // Start goes on even when init fails, for example when the service is already running. The
        // handler then joins that service, and rx_started_here stays false, so a later stop leaves
        // the service running.
        if (rv != CMD_OK) sal_printf("Warning:  init failed.  Will attempt register\n");
        rx_dumped = 0;
        rv = dxp_rx_register(unit, "RX CMD", rx_dump_callout, kPrio, nullptr,
                             kRxFlags | DXP_RCO_F_OBSERVER);
        if (rv < 0) {
            sal_printf("%s: dxp_rx_register failed: %s\n", cmd, dxp_errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (strcasecmp(w, "stop") == 0) {
        int rv = 0;
        // The service is stopped only if RXMon started it. The handler is unregistered in either
        // case.
        if (rx_started_here[unit]) {
            rv = dxp_rx_stop(unit, &rx_cfg);
            if (rv < 0) {
                sal_printf("%s: Error: Cannot stop RX: %s.  Is it running?\n", cmd, dxp_errmsg(rv));
                return CMD_FAIL;
            }
            rx_started_here[unit] = false;
        }
        rv = dxp_rx_unregister(unit, rx_dump_callout, kPrio);
        if (rv < 0) {
            sal_printf("%s: dxp_rx_unregister failed: %s\n", cmd, dxp_errmsg(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    // Only "show" is left.
    sal_printf("%s: ERROR: cannot show in non-CARVOLIX_DEBUG compilation\n", cmd);
    return CMD_FAIL;
}

int cmd_rx_init(int, args_t *a) {
    // The unit is read from the argument, not taken from the shell's current unit.
    auto read = diag_number(ARG_CMD(a), "unit", ARG_GET(a), 0, INT32_MAX);
    if (!read || !ARG_DONE(a)) return CMD_FAIL;
    int unit = static_cast<int>(*read);
    int rv = dxp_rx_init(unit);
    if (rv < 0) {
        sal_printf("ERROR:  dxp_rx_init(%d) returns %d: %s\n", unit, rv, dxp_errmsg(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
