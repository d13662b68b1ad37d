// Shared by the log core and the loggers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "log_gate.h"
#include "logger.h"
#include "sal.h"

namespace log_internal {

// Guards the registry and every logger's records; recursive, so a logger's
// ops may be called from inside a write.
sal_mutex_t core_lock();

// Every logger starts with its level mask.
struct LoggerBase : logger {
    std::atomic<uint32_t> mask{0};
};

int mask_set(uint32_t mask, logger *l);
uint32_t mask_get(logger *l);
// For loggers that keep no records.
int no_records_clear(logger *l);
int no_records_count(uint32_t *first_seq, logger *l);
int no_records_read(logger_record *rec, char *text, int size, logger *l);

// Each returns the logger, or null when it cannot be made.
logger *ram_logger_create();
logger *console_logger_create();
logger *flash_logger_create();  // null too when the flash has no log region

// Syslog slots: each returns 0, or -1 when the server cannot be set up.
int syslog_open(int slot, const char *name, const char *ip, int port, int facility);
void syslog_close(int slot);
logger *syslog_slot(int slot);  // null when empty
const char *syslog_name(logger *l);
bool syslog_name_valid(const char *name);

// Text built piece by piece into a fixed buffer, cut where it ends.
class text_builder {
  public:
    text_builder(char *out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (used_ + 1 >= size_) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(out_ + used_, size_ - used_, fmt, ap);
        va_end(ap);
        if (n > 0) used_ = std::min(size_ - 1, used_ + static_cast<size_t>(n));
    }
    size_t length() const { return used_; }

  private:
    char *out_;
    size_t size_;
    size_t used_ = 0;
};

// ---- tallies (log_tally.cpp)
void source_text(text_builder &t, const log_source &s);
// Counts lines of a source: the table's row, or -1 when it had no room and
// the lines were counted with their kind's spill.
int tally_add(log_tally &t, const log_source &from, uint32_t lines);
void tally_merge(log_tally &into, const log_tally &from);
uint32_t tally_total(const log_tally &t);
void tally_clear(log_tally &t);
// "300 from port 2, 1 from 127.0.0.2, 3 from ports 10-12", a row's count
// less `less[row]`.
void tally_text_from(text_builder &t, const log_tally &tally, int less_row);
// "port 2 (300), 127.0.0.2 (1), ports 10-12 (3)".
void tally_text_counts(text_builder &t, const log_tally &tally);

// ---- what a line stands for at the flash's account (log_account.cpp)
struct line_origin {
    bool outside = false;  // caused from outside the switch: a gate's or a cause's line
    log_source source;     // who caused it
    const log_tally *stands_for = nullptr;  // a gate's report: the lines it counts
};
// The origin of a line logged on this thread without a gate: its
// request's manager or its cause, else the switch's own.
line_origin thread_origin();
// With the core lock held, for a line of a level the flash keeps: whether
// the flash stores it. One it does not is counted, and the count reported.
bool flash_account_admit(int module, const line_origin &origin, uint32_t now);
// Reports the count under way at once (the program ends), with the lock.
void flash_account_report_now(uint32_t now);
void flash_account_reset();  // the log starts afresh

// ---- a warning or error someone outside caused that its writer did not
// gate (log_gate.cpp): it passes its module's gate of such lines, which
// names the source.
int caused_puts(log_source from, int level, int module, const char *text);

// ---- the core (log_core.cpp): hands a line to every logger whose mask has
// its level; the flash only when the account admits it (a null origin: the
// account's own report, admitted).
void route_line(int level, int module, const char *text, const line_origin *origin);

}  // namespace log_internal
