// The flash's account: every line the flash keeps passes it, by whatever
// path it was logged, so that no caller, gated or not, wears the stored log
// out. Lines others cause share one budget, a new source's first line has a
// small reserve of its own, and the switch's own lines another that nothing
// outside can spend. A line over its budget still reaches the console, the
// RAM log and syslog; the flash counts it, and one line a window reports
// the count by kind and source.
#include <cstring>
#include <iterator>

#include "log_internal.h"
#include "sal_lock.h"

namespace log_internal {

namespace {

// A token bucket: `full_at` is when it holds `burst` tokens again, each
// token taken moves it one refill later.
struct bucket {
    uint32_t burst = 1;
    uint32_t refill_secs = LOGGER_FLASH_NEW_SOURCE_REFILL_SECS;
    uint32_t full_at = 0;

    int64_t owed(uint32_t now) const {
        return std::max<int64_t>(0, static_cast<int64_t>(full_at) - now);
    }
    bool has(uint32_t now) const {
        return owed(now) + refill_secs <= static_cast<int64_t>(burst) * refill_secs;
    }
    bool take(uint32_t now) {
        if (!has(now)) return false;
        full_at = static_cast<uint32_t>(now + owed(now) + refill_secs);
        return true;
    }
};

// The count of one kind (log module).
struct kind_count {
    log_tally others;
    uint32_t own = 0;
};

constexpr int kSeen = 32;  // sources remembered as known

struct seen_source {
    int module;
    log_source source;
};

struct account {
    bucket others{LOGGER_FLASH_OTHERS_BURST, LOGGER_FLASH_OTHERS_REFILL_SECS};
    bucket new_sources{LOGGER_FLASH_NEW_SOURCE_BURST, LOGGER_FLASH_NEW_SOURCE_REFILL_SECS};
    // Each kind's part of that reserve: one kind's flood of ever-new
    // (spoofed) sources leaves the rest to the others.
    bucket new_sources_of[LOG_MODULE_COUNT];
    bucket own{LOGGER_FLASH_OWN_BURST, LOGGER_FLASH_OWN_REFILL_SECS};
    kind_count counted[LOG_MODULE_COUNT];
    uint32_t counted_total = 0;
    // The report's window: 10 s, doubling while counts keep coming.
    bool open = false;
    uint32_t since = 0;
    uint32_t window = 0;
    uint32_t last_count = 0;
    uint32_t generation = 0;
    bool report_queued = false;
    seen_source seen[kSeen] = {};
    int seen_count = 0;
    int seen_next = 0;
};
account the_account;  // guarded by core_lock()

bool known(int module, const log_source &from) {
    for (int i = 0; i < the_account.seen_count; i++) {
        const seen_source &s = the_account.seen[i];
        if (s.module == module && s.source.kind == from.kind && s.source.value == from.value)
            return true;
    }
    return false;
}

// Takes a token of the new sources' reserve for a kind, when both the kind
// and the reserve have one.
bool take_new_source(int module, uint32_t now) {
    account &a = the_account;
    bucket &kind = a.new_sources_of[std::clamp(module, 0, LOG_MODULE_COUNT - 1)];
    if (!kind.has(now) || !a.new_sources.has(now)) return false;
    kind.take(now);
    a.new_sources.take(now);
    return true;
}

void remember(int module, const log_source &from) {
    the_account.seen[the_account.seen_next] = {module, from};
    the_account.seen_next = (the_account.seen_next + 1) % kSeen;
    the_account.seen_count = std::min(the_account.seen_count + 1, kSeen);
}

// One kind's part of the report: "DYNAMICARP: port 2 (20), port 3 (1)".
void add_kind(text_builder &t, int module, const kind_count &c) {
    t.add("%s: ", logger_module_name(module));
    tally_text_counts(t, c.others);
    if (c.own > 0) t.add("%sthe switch (%u)", c.others.source_count > 0 ? ", " : "", c.own);
}

// Writes the report, in as many records as its kinds need, each cut
// between two kinds where it can be.
void write_report() {
    constexpr size_t kRecord = LOGGER_TEXT_MAX - 1;
    char line[LOGGER_TEXT_MAX];
    text_builder head(line, sizeof line);
    head.add("%u line%s not written to the flash log, over its budget: ", the_account.counted_total,
             the_account.counted_total == 1 ? "" : "s");
    size_t used = head.length();
    for (int module = 0; module < LOG_MODULE_COUNT; module++) {
        const kind_count &c = the_account.counted[module];
        if (c.own == 0 && tally_total(c.others) == 0) continue;
        char part[4 * LOGGER_TEXT_MAX];
        text_builder p(part, sizeof part);
        add_kind(p, module, c);
        const char *separator = used > 0 && line[used - 1] != ' ' ? "; " : "";
        if (used + std::strlen(separator) + p.length() > kRecord && used > 0) {
            route_line(LOG_LEVEL_WARNING, LOG_MOD_LOGGER, line, nullptr);
            std::snprintf(line, sizeof line, "(continued) ");
            used = std::strlen(line);
            separator = "";
        }
        // A kind longer than a record is cut: its sources' spans say the rest.
        std::snprintf(line + used, sizeof line - used, "%s%s", separator, part);
        used = std::strlen(line);
    }
    route_line(LOG_LEVEL_WARNING, LOG_MOD_LOGGER, line, nullptr);
}

void report_due(void *, void *generation, void *, void *, void *);

void queue_report(uint32_t now) {
    if (the_account.report_queued) return;
    the_account.report_queued = true;
    const uint32_t left =
        the_account.window - std::min(the_account.window, now - the_account.since);
    sal_dpc_time(left * 1000000u, report_due, nullptr,
                 reinterpret_cast<void *>(static_cast<uintptr_t>(the_account.generation)), nullptr,
                 nullptr, nullptr);
}

// Ends the window under way: one that counted reports and opens the next,
// twice as long; a quiet one closes. The windows start short again once a
// longest window has passed with nothing counted.
void end_window(uint32_t now) {
    account &a = the_account;
    a.generation++;
    a.report_queued = false;
    if (a.counted_total > 0) {
        write_report();
        std::fill(std::begin(a.counted), std::end(a.counted), kind_count{});
        a.counted_total = 0;
        a.since = now;
        a.window = std::min(a.window * 2, LOG_GATE_WINDOW_MAX_SECS);
        return;
    }
    a.open = false;
}

void tick(uint32_t now) {
    account &a = the_account;
    // A clock set back counts as the window's end too.
    if (a.open && now - a.since >= a.window) end_window(now);
    if (!a.open && now - a.last_count >= LOG_GATE_WINDOW_MAX_SECS) a.window = 0;
}

void report_due(void *, void *generation, void *, void *, void *) {
    SalLock hold(core_lock());
    if (the_account.open &&
        the_account.generation == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(generation)))
        end_window(sal_time());
}

void count(int module, const line_origin &origin, uint32_t now) {
    account &a = the_account;
    if (!a.open) {
        a.open = true;
        a.since = now;
        if (a.window == 0) a.window = LOG_GATE_WINDOW_SECS;
        a.generation++;
        a.report_queued = false;
    }
    a.last_count = now;
    const size_t m = static_cast<size_t>(std::clamp(module, 0, LOG_MODULE_COUNT - 1));
    kind_count &c = a.counted[m];
    if (!origin.outside) {
        c.own++;
        a.counted_total++;
    } else if (origin.stands_for != nullptr) {
        tally_merge(c.others, *origin.stands_for);
        a.counted_total += tally_total(*origin.stands_for);
    } else {
        tally_add(c.others, origin.source, 1);
        a.counted_total++;
    }
    queue_report(now);
}

thread_local log_source cause{};

}  // namespace

line_origin thread_origin() {
    const log_source requester = log_requester();
    if (requester.kind != log_source_kind::none) return {.outside = true, .source = requester};
    if (cause.kind != log_source_kind::none) return {.outside = true, .source = cause};
    return {};
}

bool flash_account_admit(int module, const line_origin &origin, uint32_t now) {
    account &a = the_account;
    tick(now);
    if (!origin.outside) {
        if (a.own.take(now)) return true;
        count(module, origin, now);
        return false;
    }
    // Quiet long enough: every source is new again.
    if (a.others.owed(now) == 0) a.seen_count = a.seen_next = 0;
    const bool fresh = !known(module, origin.source);
    if (fresh) remember(module, origin.source);
    if (a.others.take(now) || (fresh && take_new_source(module, now))) return true;
    count(module, origin, now);
    return false;
}

void flash_account_report_now(uint32_t now) {
    if (the_account.open) end_window(now);
    the_account.open = false;
}

void flash_account_reset() {
    the_account = account{};
}

}  // namespace log_internal

log_source log_cause(void) {
    return log_internal::cause;
}

log_cause_scope::log_cause_scope(log_source who) : before_(log_internal::cause) {
    log_internal::cause = who;
}

log_cause_scope::~log_cause_scope() {
    log_internal::cause = before_;
}
