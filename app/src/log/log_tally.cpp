// Tallies of log lines by source: a few sources apart, the rest by kind with
// what they came from, so that no count hides who caused its lines.
#include <algorithm>
#include <iterator>

#include "log_internal.h"

namespace log_internal {

namespace {

// Clamps the kind to the last index, so a kind value past the end is counted in the last kind's
// spill instead of indexing past the per-kind arrays.
size_t kind_of(const log_source &s) {
    return std::min<size_t>(static_cast<size_t>(s.kind), LOG_SOURCE_KINDS - 1);
}

bool same(const log_source &a, const log_source &b) {
    return a.kind == b.kind && a.value == b.value;
}

// Folds lines into a kind's spill. A zero spill means this is its first source, so the range is
// taken outright and is only widened after that. Zero lines return at once, so merging an empty
// spill leaves the range alone. Only the port kind adds to the port mask.
void spill(log_tally &t, size_t kind, uint32_t lines, uint64_t ports, uint32_t lowest,
           uint32_t highest) {
    if (lines == 0) return;
    const bool first = t.spilled[kind] == 0;
    t.spilled[kind] += lines;
    if (kind == static_cast<size_t>(log_source_kind::port)) t.spilled_ports |= ports;
    t.spilled_lowest[kind] = first ? lowest : std::min(t.spilled_lowest[kind], lowest);
    t.spilled_highest[kind] = first ? highest : std::max(t.spilled_highest[kind], highest);
}

// "ports 1-3, 5", or "port 7".
void add_ports(text_builder &t, uint64_t ports) {
    // More than one bit set gives the plural: ports = 0b101110 (1, 2, 3, 5) prints "ports 1-3, 5",
    // while 0b10000000 prints "port 7".
    t.add("port%s", (ports & (ports - 1)) != 0 ? "s" : "");
    const char *separator = " ";
    for (int p = 0; p < 64; p++) {
        if ((ports >> p & 1) == 0) continue;
        int last = p;
        while (last + 1 < 64 && (ports >> (last + 1) & 1) != 0)
            last++;
        if (last == p)
            t.add("%s%d", separator, p);
        else
            t.add("%s%d-%d", separator, p, last);
        separator = ", ";
        // Jumps to the end of the run; the loop's p++ then moves past it.
        p = last;
    }
}

// What a kind's spill came from: "ports 5-9", "other addresses, 127.0.0.5
// to 127.0.0.9", "alarms 3 to 9", or the one source when there was one.
void add_spilled(text_builder &t, const log_tally &tally, size_t kind, bool others) {
    const auto k = static_cast<log_source_kind>(kind);
    const uint32_t lowest = tally.spilled_lowest[kind];
    const uint32_t highest = tally.spilled_highest[kind];
    switch (k) {
        case log_source_kind::port:
            // Ports are named from the mask rather than from lowest and highest, so gaps such as
            // "1-3, 5" still show.
            add_ports(t, tally.spilled_ports);
            return;
        case log_source_kind::none:
            source_text(t, LOG_SOURCE_NONE);
            return;
        case log_source_kind::ipv4:
        case log_source_kind::alarm:
            // A spill from one source prints just that source.
            if (lowest == highest) {
                source_text(t, {k, lowest});
                return;
            }
            t.add("%s%s%s", others ? "other " : "",
                  k == log_source_kind::ipv4 ? "addresses" : "alarms", others ? ", " : " ");
            if (k == log_source_kind::alarm) {
                t.add("%u to %u", lowest, highest);
                return;
            }
            source_text(t, {k, lowest});
            t.add(" to ");
            source_text(t, {k, highest});
            return;
    }
}

}  // namespace

void source_text(text_builder &t, const log_source &s) {
    switch (s.kind) {
        case log_source_kind::port:
            t.add("port %u", s.value);
            break;
        case log_source_kind::ipv4:
            t.add("%u.%u.%u.%u", s.value >> 24, (s.value >> 16) & 0xFF, (s.value >> 8) & 0xFF,
                  s.value & 0xFF);
            break;
        case log_source_kind::alarm:
            t.add("alarm %u", s.value);
            break;
        case log_source_kind::none:
            t.add("an unnamed source");
            break;
    }
}

// Matches an existing row first, so a repeated source never takes a second row. A new source gets
// a row while there is room; otherwise it spills.
int tally_add(log_tally &t, const log_source &from, uint32_t lines) {
    for (int i = 0; i < t.source_count; i++) {
        if (!same(t.sources[i].source, from)) continue;
        t.sources[i].folded += lines;
        return i;
    }
    if (t.source_count < LOG_GATE_SOURCES) {
        t.sources[t.source_count] = {from, lines};
        return t.source_count++;
    }
    // Only ports 0-63 fit the 64-bit mask; any other port still counts in the spill and its range,
    // but gets no bit.
    const bool port = from.kind == log_source_kind::port && from.value < 64;
    spill(t, kind_of(from), lines, port ? uint64_t{1} << from.value : 0, from.value, from.value);
    return -1;
}

// Rows of from are added again one by one, so they may join into's rows or spill there. Spills
// merge per kind with their ranges, and the port mask is ORed in only for the port kind.
void tally_merge(log_tally &into, const log_tally &from) {
    for (int i = 0; i < from.source_count; i++)
        tally_add(into, from.sources[i].source, from.sources[i].folded);
    for (size_t kind = 0; kind < LOG_SOURCE_KINDS; kind++)
        spill(into, kind, from.spilled[kind], from.spilled_ports, from.spilled_lowest[kind],
              from.spilled_highest[kind]);
}

uint32_t tally_total(const log_tally &t) {
    uint32_t total = 0;
    for (int i = 0; i < t.source_count; i++)
        total += t.sources[i].folded;
    for (uint32_t lines : t.spilled)
        total += lines;
    return total;
}

void tally_clear(log_tally &t) {
    t = log_tally{};
}

void tally_text_from(text_builder &t, const log_tally &tally, int less_row) {
    const char *separator = "";
    for (int i = 0; i < tally.source_count; i++) {
        // less_row takes one line off that row, and a row left at zero is skipped: a row of 1 at
        // less_row prints nothing. A less_row of -1 matches no row.
        const uint32_t n = tally.sources[i].folded - (i == less_row ? 1 : 0);
        if (n == 0) continue;
        t.add("%s%u from ", separator, n);
        source_text(t, tally.sources[i].source);
        separator = ", ";
    }
    // Spills come after all rows, each named as "other" sources of its kind.
    for (size_t kind = 0; kind < LOG_SOURCE_KINDS; kind++) {
        if (tally.spilled[kind] == 0) continue;
        t.add("%s%u from ", separator, tally.spilled[kind]);
        add_spilled(t, tally, kind, true);
        separator = ", ";
    }
}

void tally_text_counts(text_builder &t, const log_tally &tally) {
    const char *separator = "";
    for (int i = 0; i < tally.source_count; i++) {
        t.add("%s", separator);
        source_text(t, tally.sources[i].source);
        t.add(" (%u)", tally.sources[i].folded);
        separator = ", ";
    }
    for (size_t kind = 0; kind < LOG_SOURCE_KINDS; kind++) {
        if (tally.spilled[kind] == 0) continue;
        t.add("%s", separator);
        add_spilled(t, tally, kind, false);
        t.add(" (%u)", tally.spilled[kind]);
        separator = ", ";
    }
}

}  // namespace log_internal
