// Gates for the log lines that outside traffic can cause: a burst writes its
// first lines, a bucket bounds what a slow stream writes, and one line a
// window reports what was folded, by source.
#include "log_gate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "log_internal.h"
#include "sal_lock.h"

static_assert(LOG_GATE_WINDOW_MAX_SECS * 1000000ull <= INT32_MAX,
              "a report is queued as a deferred call, whose delay is a signed 32-bit count");

namespace {

using log_internal::core_lock;
using log_internal::line_origin;
using log_internal::text_builder;

// ---- the bucket. `full_at` is when it holds `burst` tokens again; each
// line written moves it one refill later. A report is written whatever the
// bucket holds, and may leave it owing as many lines as it holds.
int64_t owed_secs(const log_gate &g, uint32_t now) {
    return std::max<int64_t>(0, static_cast<int64_t>(g.full_at) - now);
}

bool has_token(const log_gate &g, uint32_t now) {
    return owed_secs(g, now) + LOG_GATE_REFILL_SECS <=
           static_cast<int64_t>(g.burst) * LOG_GATE_REFILL_SECS;
}

void spend_token(log_gate &g, uint32_t now) {
    // A clock set back leaves no larger debt than the cap.
    const int64_t owed =
        std::min<int64_t>(owed_secs(g, now) + LOG_GATE_REFILL_SECS,
                          2 * static_cast<int64_t>(g.burst) * LOG_GATE_REFILL_SECS);
    g.full_at = static_cast<uint32_t>(now + owed);
}

// Whether the text names the source (its name, not inside a longer number).
bool names_source(const char *text, const log_source &from, const char *name) {
    const size_t len = std::strlen(name);
    for (const char *at = std::strstr(text, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const bool number_before =
            from.kind == log_source_kind::ipv4 && at > text &&
            (std::isdigit(static_cast<unsigned char>(at[-1])) != 0 || at[-1] == '.');
        if (!number_before && std::isdigit(static_cast<unsigned char>(at[len])) == 0) return true;
    }
    return false;
}

// The first `body` bytes of text, in at most `room` of out: a text too long
// keeps its head and its end, which says why, and the words between give
// way. No character is split.
void fit(const char *text, size_t body, size_t room, char *out, size_t size) {
    const auto inside = [&](size_t at) {  // a UTF-8 continuation byte
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    constexpr size_t kTail = 72;
    constexpr char kGap[] = " ... ";
    if (body > room && room > kTail + sizeof kGap) {
        size_t head = room - kTail - (sizeof kGap - 1);
        size_t tail = body - kTail;
        while (head > 0 && inside(head))
            head--;
        while (tail < body && inside(tail))
            tail++;
        std::snprintf(out, size, "%.*s%s%.*s", static_cast<int>(head), text, kGap,
                      static_cast<int>(body - tail), text + tail);
        return;
    }
    size_t keep = std::min(body, room);
    while (keep < body && keep > 0 && inside(keep))
        keep--;
    std::snprintf(out, size, "%.*s", static_cast<int>(keep), text);
}

// fit, and the kept line names its source: a text that does not name it,
// or whose cut took the name out, gets it appended.
void fit_named(const char *text, size_t body, size_t room, const log_source &from, char *out,
               size_t size) {
    fit(text, body, room, out, size);
    if (from.kind == log_source_kind::none) return;
    char name[24];
    text_builder t(name, sizeof name);
    log_internal::source_text(t, from);
    if (names_source(out, from, name)) return;
    char suffix[sizeof name + 3];
    std::snprintf(suffix, sizeof suffix, " (%s)", name);
    fit(text, body, room - std::min(room, std::strlen(suffix)), out, size);
    const size_t used = std::strlen(out);
    std::snprintf(out + used, size - used, "%s", suffix);
}

// The text as it is written and folded, named (its line break kept), so no
// line, written or reported, hides who caused it.
void with_source(const char *text, const log_source &from, char *out, size_t size) {
    const size_t length = std::strlen(text);
    size_t body = length;
    while (body > 0 && (text[body - 1] == '\n' || text[body - 1] == '\r'))
        body--;
    const size_t line_break = length - body;
    fit_named(text, body, size - 1 - std::min(size - 1, line_break), from, out, size);
    const size_t used = std::strlen(out);
    std::snprintf(out + used, size - used, "%s", text + body);
}

// The text of a printf-style call whole: the gate, not the format, decides
// what a line too long keeps.
std::string formatted(const char *fmt, va_list ap) {
    if (fmt == nullptr) return "";
    va_list again;
    va_copy(again, ap);
    const int length = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string text(static_cast<size_t>(std::max(0, length)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// A line's text without its numbers (ports, addresses, counts): lines that
// differ only in those are alike.
uint64_t shape_of(const char *text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char *c = text; *c != '\0' && *c != '\n' && *c != '\r'; c++) {
        if (std::isdigit(static_cast<unsigned char>(*c)) != 0) continue;
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    }
    return hash | 1;  // never 0, which stands for none yet
}

bool folded_any(const log_gate &g) {
    return log_internal::tally_total(g.folded) > 0;
}

// " (N more like this folded: ...)" after the heaviest source's latest
// line, which is itself one of the folded: N counts only the rest.
void build_suffix(const log_gate &g, char *out, size_t size) {
    const uint32_t total = log_internal::tally_total(g.folded);
    text_builder t(out, size);
    if (total <= 1) return;
    t.add(g.folded_alike ? " (%u more like this folded" : " (%u more folded", total - 1);
    const log_tally &f = g.folded;
    bool several = f.source_count > 1;
    for (uint32_t lines : f.spilled)
        several = several || lines > 0;
    if (several) {
        t.add(": ");
        log_internal::tally_text_from(t, f, g.heaviest);
    }
    t.add(")");
}

void clear_counts(log_gate &g) {
    log_internal::tally_clear(g.folded);
    g.heaviest = -1;
    g.latest[0] = '\0';
    g.folded_shape = 0;
    g.folded_alike = true;
    g.fresh_written = 0;
}

void forget_seen(log_gate &g) {
    g.seen_count = 0;
    g.seen_next = 0;
}

bool seen(const log_gate &g, const log_source &from) {
    for (int i = 0; i < g.seen_count; i++)
        if (g.seen[i].kind == from.kind && g.seen[i].value == from.value) return true;
    return false;
}

// Remembered in turn: a flood of ever-new sources pushes out the oldest.
void remember(log_gate &g, const log_source &from) {
    if (seen(g, from)) return;
    g.seen[g.seen_next] = from;
    g.seen_next = (g.seen_next + 1) % LOG_GATE_SEEN;
    g.seen_count = std::min(g.seen_count + 1, LOG_GATE_SEEN);
}

void report_due(void *owner, void *generation, void *, void *, void *);

void queue_report(log_gate &g, uint32_t now) {
    if (g.report_queued) return;
    // Asked once a window: when the deferred-call queue is full, the first
    // line after the window makes the report instead.
    g.report_queued = true;
    const uint32_t left = g.window - (now - g.since);
    sal_dpc_time(left * 1000000u, report_due, &g,
                 reinterpret_cast<void *>(static_cast<uintptr_t>(g.generation)), nullptr, nullptr,
                 nullptr);
}

void fold_locked(log_gate &g, log_source from, int level, int module, const char *text,
                 uint32_t now, uint32_t lines = 1) {
    const int row = log_internal::tally_add(g.folded, from, lines);
    const uint64_t shape = shape_of(text);
    if (g.folded_shape == 0) g.folded_shape = shape;
    g.folded_alike = g.folded_alike && shape == g.folded_shape;
    const log_gate_source_count *rows = g.folded.sources;
    if (row >= 0 &&
        (g.heaviest < 0 || row == g.heaviest || rows[row].folded > rows[g.heaviest].folded)) {
        g.heaviest = row;
        g.level = level;
        g.module = module;
        std::snprintf(g.latest, sizeof g.latest, "%s", text);
        size_t len = std::strlen(g.latest);
        while (len > 0 && (g.latest[len - 1] == '\n' || g.latest[len - 1] == '\r'))
            g.latest[--len] = '\0';
    }
    queue_report(g, now);
}

log_gate *listed_gates = nullptr;

void open_window_locked(log_gate &g, uint32_t now) {
    if (!g.listed) {
        g.listed = true;
        g.next_listed = listed_gates;
        listed_gates = &g;
    }
    g.open = true;
    g.since = now;
    if (g.window == 0) g.window = LOG_GATE_WINDOW_SECS;
    g.generation++;
    g.report_queued = false;
    clear_counts(g);
}

// A gate's line, a let-through one or a report standing for the folded:
// the console's gates print it; the others log it, and the flash's account
// takes it as a line others caused.
void write_line(const log_gate &g, const log_source &from, int level, int module, const char *text,
                const log_tally *stands_for = nullptr) {
    if (g.console) {
        sal_printf("%s", text);
        return;
    }
    const line_origin origin{.outside = true, .source = from, .stands_for = stands_for};
    log_internal::route_line(level, module, text, &origin);
}

// The counts take what the line they count leaves of the record, down to
// kLatestMin, which keeps the line's head and its 72-byte end; a list
// longer still gives way before a source's entry, never inside one, and
// says so.
void cap_sources(char *suffix, size_t size) {
    constexpr size_t kLatestMin = 96;
    constexpr char kMore[] = ", ...)";
    const size_t most = LOGGER_TEXT_MAX - 1 - kLatestMin;
    if (std::strlen(suffix) <= most) return;
    const std::string_view kept(suffix, most - (sizeof kMore - 1));
    // A source's entry is "<count> from <source>"; a span's has a comma of
    // its own ("40 from other addresses, A to B").
    const auto entry_starts = [&](size_t at) {
        size_t digits = at + 2;
        while (digits < kept.size() && std::isdigit(static_cast<unsigned char>(kept[digits])))
            digits++;
        return digits > at + 2 && kept.substr(digits).starts_with(" from ");
    };
    size_t cut = kept.rfind(", ");
    while (cut != std::string_view::npos && !entry_starts(cut))
        cut = cut > 0 ? kept.rfind(", ", cut - 1) : std::string_view::npos;
    if (cut == std::string_view::npos) cut = kept.size();
    std::snprintf(suffix + cut, size - cut, "%s", kMore);
}

// Writes the window's report.
void report_locked(log_gate &g, uint32_t now) {
    spend_token(g, now);
    if (g.heaviest < 0) {
        // Every source fell beyond the table: the first row names none.
        std::snprintf(g.latest, sizeof g.latest, "%s", "lines like this");
    }
    char suffix[2 * LOGGER_TEXT_MAX];
    build_suffix(g, suffix, sizeof suffix);
    cap_sources(suffix, sizeof suffix);
    char line[2 * LOGGER_TEXT_MAX];
    const size_t room = static_cast<size_t>(
        std::max(0, LOGGER_TEXT_MAX - 1 - static_cast<int>(std::strlen(suffix))));
    const log_source from = g.heaviest >= 0 ? g.folded.sources[g.heaviest].source : LOG_SOURCE_NONE;
    fit_named(g.latest, std::strlen(g.latest), room, from, line, sizeof line);
    const size_t used = std::strlen(line);
    std::snprintf(line + used, sizeof line - used, "%s%s", suffix, g.console ? "\n" : "");
    write_line(g, from, g.level, g.module, line, &g.folded);
}

// Ends the window under way. One that folded reports and opens the next,
// twice as long, in which the flood that goes on writes only its report;
// a quiet one ends the folding, and the next burst starts from the first
// window once the bucket has a token again.
void end_window_locked(log_gate &g, uint32_t now) {
    g.generation++;
    g.report_queued = false;
    if (folded_any(g)) {
        report_locked(g, now);
        clear_counts(g);
        g.since = now;
        g.window = std::min(g.window * 2, LOG_GATE_WINDOW_MAX_SECS);
        return;
    }
    g.open = false;
    g.fresh_written = 0;
    if (has_token(g, now)) {
        g.window = 0;
        forget_seen(g);
    }
}

// Runs on the deferred-call thread at the end of the window it was queued
// for; a window ended meanwhile by a later line is not reported twice.
void report_due(void *owner, void *generation, void *, void *, void *) {
    log_gate &g = *static_cast<log_gate *>(owner);
    SalLock hold(core_lock());
    if (g.open && g.generation == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(generation)))
        end_window_locked(g, sal_time());
}

// Ends a gate's folding at once, reporting what its window folded.
void close_locked(log_gate &g, uint32_t now) {
    if (folded_any(g)) report_locked(g, now);
    clear_counts(g);
    g.open = false;
    g.generation++;  // a report still queued for the window is stale
    g.report_queued = false;
}

}  // namespace

void log_source_text(const log_source &source, char *out, size_t size) {
    if (size == 0) return;
    text_builder t(out, size);
    log_internal::source_text(t, source);
}

int log_gate_puts(log_gate *gate, log_source from, int level, int module, const char *text) {
    return log_gate_puts_n(gate, from, level, module, text, 1);
}

int log_gate_puts_n(log_gate *gate, log_source from, int level, int module, const char *text,
                    uint32_t lines) {
    if (text == nullptr) text = "";
    if (gate == nullptr) {
        for (uint32_t i = 0; i < lines; i++)
            logger_puts(level, module, text);
        return static_cast<int>(lines);
    }
    char named[LOGGER_TEXT_MAX];
    with_source(text, from, named, sizeof named);
    text = named;
    log_gate &g = *gate;
    SalLock hold(core_lock());
    int written = 0;
    for (uint32_t left = lines; left > 0; left--) {
        const uint32_t now = sal_time();
        // A clock set back counts as the window's end too.
        if (g.open && now - g.since >= g.window) end_window_locked(g, now);
        if (!g.open && owed_secs(g, now) == 0) forget_seen(g);  // quiet long enough
        const bool own_token = !g.open && has_token(g, now);
        if (!own_token && !g.open) open_window_locked(g, now);
        // A source the folding gate has not named yet is named at once.
        const bool fresh = !own_token && !seen(g, from) && g.fresh_written < LOG_GATE_SOURCES;
        remember(g, from);
        if (!own_token && !fresh) {
            // Folded now, the rest would be too: the window stays open.
            fold_locked(g, from, level, module, text, now, left);
            break;
        }
        if (own_token)
            spend_token(g, now);
        else
            g.fresh_written++;
        write_line(g, from, level, module, text);
        written++;
    }
    return written;
}

int log_gate_printf(log_gate *gate, log_source from, int level, int module, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string line = formatted(fmt, ap);
    va_end(ap);
    return log_gate_puts(gate, from, level, module, line.c_str());
}

void log_gate_flush(log_gate *gate) {
    if (gate == nullptr) return;
    log_gate &g = *gate;
    SalLock hold(core_lock());
    g.full_at = 0;
    forget_seen(g);
    if (!g.open) return;
    close_locked(g, sal_time());
    g.window = 0;
    g.full_at = 0;
}

void log_gates_report_all(void) {
    SalLock hold(core_lock());
    const uint32_t now = sal_time();
    for (log_gate *g = listed_gates; g != nullptr; g = g->next_listed)
        if (g->open) close_locked(*g, now);
    // Last: the gates' reports the flash had no room for are in its count.
    log_internal::flash_account_report_now(now);
}

namespace {

thread_local log_source requester{};

constexpr int kRefusedModules = 64;

}  // namespace

int log_refused_puts_from(log_source from, int module, const char *text) {
    // One gate a module, so a flood of one page's or table's refusals is
    // counted apart from the others.
    static std::array<log_gate, kRefusedModules> refused_log = [] {
        std::array<log_gate, kRefusedModules> gates{};
        for (log_gate &g : gates)
            g.burst = 10;
        return gates;
    }();
    log_gate *gate = module >= 0 && module < kRefusedModules
                         ? &refused_log[static_cast<size_t>(module)]
                         : nullptr;
    return log_gate_puts(gate, from, LOG_LEVEL_WARNING, module, text);
}

int log_refused_vprintf_from(log_source from, int module, const char *fmt, va_list ap) {
    return log_refused_puts_from(from, module, formatted(fmt, ap).c_str());
}

int log_internal::caused_puts(log_source from, int level, int module, const char *text) {
    static std::array<log_gate, kRefusedModules> caused_log = [] {
        std::array<log_gate, kRefusedModules> gates{};
        for (log_gate &g : gates)
            g.burst = 10;
        return gates;
    }();
    if (module < 0 || module >= kRefusedModules) {
        const line_origin origin{.outside = true, .source = from};
        route_line(level, module, text, &origin);
        return 1;
    }
    return log_gate_puts(&caused_log[static_cast<size_t>(module)], from, level, module, text);
}

log_source log_requester(void) {
    return requester;
}

void log_requester_set(log_source who) {
    requester = who;
}

int log_refused_printf(int level, int module, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string line = formatted(fmt, ap);
    va_end(ap);
    if (requester.kind == log_source_kind::none) {
        logger_puts(level, module, line.c_str());
        return 1;
    }
    return log_refused_puts_from(requester, module, line.c_str());
}
