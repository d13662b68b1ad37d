// Logging pages: the loggers and syslog servers with their level masks,
// the log view (50 records a page, newest first), the search and its CSV
// download. The loggers and their rings belong to the log core.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "logger.h"
#include "net_util.h"
#include "settings.h"
#include "web_pages.h"

namespace {

// Passed to settings_save_group after every handler that changes a logger or the server list; the
// log clear handler saves nothing.
constexpr uint32_t kLoggerGroup = 0x2000000;
constexpr int kLevelBoxes = 4;
constexpr int kRecordsPerPage = 50;
constexpr int kLinksMax = 9;
constexpr int kFirstAppModule = LOG_MOD_GENERAL;
constexpr const char *kAddTitle = "Logging - Add Server";
constexpr const char *kDelTitle = "Logging - Remove Server";

// Values of the first tag argument that the loggers page uses to pick a local logger. local_get
// and sspvar_logger_tag_index map each one to its logger and its target number.
enum local_logger : uint16_t { LOCAL_RAM = 0, LOCAL_FLASH = 5, LOCAL_CONSOLE = 6 };
enum ring_no : int { RING_RAM = 0, RING_FLASH = 1 };

// Target numbers: RAM, flash and console in that order as far as present;
// syslog rows follow the flash logger (or the RAM logger without one).
struct target_numbers {
    int ram;
    int flash;
    int console;
    int server_base;
};

// Numbers the local loggers that exist as 0, 1, 2 in RAM, flash, console order, skipping absent
// ones. For example, with no flash logger: ram 0, console 1, server_base 0. Absent targets keep
// -1. server_base is the flash number when there is a flash logger, otherwise the RAM number.
target_numbers targets() {
    target_numbers t{-1, -1, -1, -1};
    int next = 0;
    if (logger_ram_get() != nullptr) t.ram = next++;
    if (logger_flash_get() != nullptr) t.flash = next++;
    if (logger_console_get() != nullptr) t.console = next;
    t.server_base = t.flash >= 0 ? t.flash : t.ram;
    return t;
}

// Any other value maps to no logger, so the tags that use it print nothing and loop zero times.
logger *local_get(uint16_t which) {
    switch (which) {
        case LOCAL_RAM:
            return logger_ram_get();
        case LOCAL_FLASH:
            return logger_flash_get();
        case LOCAL_CONSOLE:
            return logger_console_get();
        default:
            return nullptr;
    }
}

// Slot of the row-th configured server; -1 when there are fewer.
int server_slot(int row, const char **name = nullptr) {
    // Row counts only occupied slots, so rows stay dense even when slots have gaps. With slots 0
    // and 2 occupied, row 1 gives slot 2. The row is decremented only for occupied slots.
    for (int slot = 0; slot < LOGGER_SYSLOG_SLOTS; slot++) {
        if (logger_syslog_get(slot, name) != nullptr && row-- == 0) return slot;
    }
    return -1;
}

// Asks for rows 0, 1, 2, ... until one has no slot. Each step rescans the slots from the start.
int server_count() {
    int n = 0;
    while (server_slot(n) >= 0)
        n++;
    return n;
}

// Gets the logger a second time from the slot found, so the name pointer is filled by both calls.
logger *server_get(int row, const char **name = nullptr) {
    int slot = server_slot(row, name);
    return slot >= 0 ? logger_syslog_get(slot, name) : nullptr;
}

// Level 1 to 4: "checked" for a box whose level the target logs. Level 0:
// the mask of the levels it logs that have no box (LOCAL1 to LOCAL4), which
// the form posts back as they are.
void level_box(logger *l, uint16_t level, httpd_tag_out *out) {
    // Shifting right and then left by kLevelBoxes clears the four box bits and keeps the rest. A
    // mask of 0x35 prints 48; box 1 is checked (bit 0), box 2 is not (bit 1).
    if (l != nullptr && level == 0)
        return web_tag_int(
            out, static_cast<int>(l->ops->level_mask_get(l) >> kLevelBoxes << kLevelBoxes));
    if (l == nullptr || level < 1 || level > kLevelBoxes) return;
    // Box L reads bit L-1, so box 1 is bit 0.
    bool set = (l->ops->level_mask_get(l) & (1u << (level - 1))) != 0;
    web_tag_text(out, set ? "checked" : "");
}

// Whole-text numbers in decimal, octal or hexadecimal as written.
bool number_parse(const char *text, long *out) {
    char *end = nullptr;
    errno = 0;
    // Base 0 lets strtol take the prefix, so "0x10" and "020" both give 16. An empty text fails
    // because end stays at text, and a trailing space fails because *end is not the terminator.
    long v = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0) return false;
    *out = v;
    return true;
}

logger *ring_logger(int ring) {
    // Any ring number other than RING_FLASH selects the RAM logger. The result is null when that
    // logger is absent.
    return ring == RING_FLASH ? logger_flash_get() : logger_ram_get();
}

const char *ring_name(int ring) {
    return ring == RING_FLASH ? "FLASH" : "RAM";
}

// ---- per-request states
struct log_view {
    // The view state lives for one request. logview_htm fills it, and the logview tags read it
    // through view_key.
    int ring;
    unsigned page;
    unsigned pages;
    // Sequence number of the newest record; a page counts back from it.
    uint32_t newest;
    uint32_t count;
    unsigned links[kLinksMax];
    int link_count;
};

struct log_search {
    int ring;
    long module;  // negative: any
    uint32_t mask;
    // The search walks downwards from newest. Each call of ssploop_logresult_tag_records consumes
    // records until one matches.
    uint32_t next_seq;  // the next record to look at
    uint32_t newest;
    int left;  // records not yet looked at
};

struct record_view {
    // A single shared buffer per request: every record_read overwrites it, and the record tags
    // show whatever was read last.
    logger_record rec;
    char text[LOGGER_TEXT_MAX];
};

// Only the addresses of these keys matter. They tell apart the per-request states, so their values
// are never read.
const char view_key = 0;
const char search_key = 0;
const char find_key = 0;
const char record_key = 0;

// Pages 1-3, the neighbours of the current one and the last three.
void links_build(log_view *v) {
    v->link_count = 0;
    // Under ten pages every page is shown, which is at most nine links and fits kLinksMax. With 20
    // pages on page 10, the links are 1 2 3 9 10 11 18 19 20, exactly nine. On page 1 they are 1 2
    // 3 18 19 20.
    for (unsigned p = 1; p <= v->pages && v->link_count < kLinksMax; p++) {
        bool shown =
            v->pages < 10 || p <= 3 || p + 3 > v->pages || (p + 1 >= v->page && p <= v->page + 1);
        if (shown) v->links[v->link_count++] = p;
    }
}

record_view *record_read(httpd_request *req, logger *l, uint32_t seq, bool with_text) {
    auto *r =
        static_cast<record_view *>(httpd_req_state_get(req, &record_key, sizeof(record_view)));
    if (r == nullptr || l == nullptr) return nullptr;
    // The read uses the sequence number it is given. The other fields are cleared so that a
    // partial read leaves nothing from the previous record.
    r->rec = logger_record{.seq = seq, .level = 0, .module = 0, .time = 0};
    r->text[0] = '\0';
    char *text = with_text ? r->text : nullptr;
    // Anything but a return of 1 counts as no record. Without text the length is 0 and the text
    // stays empty.
    if (l->ops->read(&r->rec, text, with_text ? LOGGER_TEXT_MAX : 0, l) != 1) return nullptr;
    // Forces a terminator in case the logger filled the whole buffer.
    r->text[LOGGER_TEXT_MAX - 1] = '\0';
    return r;
}

const record_view *record_current(const httpd_request *req) {
    return static_cast<const record_view *>(httpd_req_state_find(req, &record_key));
}

uint32_t newest_of(const httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    // The view state is checked first, then the search state. With neither, the newest is 0.
    if (v != nullptr) return v->newest;
    const auto *s = static_cast<const log_search *>(httpd_req_state_find(req, &search_key));
    return s != nullptr ? s->newest : 0;
}

int search_open(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    long module = -1, mask = 0, ring = 0;
    const httpd_pair *pairs = ev->a.pairs;
    logger *l = nullptr;
    auto *s = static_cast<log_search *>(httpd_req_state_get(req, &search_key, sizeof(log_search)));
    // The ring is the flash ring only when named so, the RAM ring otherwise.
    if (ev->b.num == 3 && number_parse(pairs[0].value, &module) &&
        number_parse(pairs[1].value, &mask)) {
        // A ring field that does not parse falls back to RAM instead of refusing the search, and
        // any number but RING_FLASH also means RAM.
        if (!number_parse(pairs[2].value, &ring)) ring = RING_RAM;
        l = ring_logger(ring == RING_FLASH ? RING_FLASH : RING_RAM);
    }
    // Bad or missing fields, or a failed state allocation, send the loggers page instead. The
    // search state is freed so no record tag sees a half-set search.
    if (s == nullptr || l == nullptr) {
        httpd_req_state_free(req, &search_key);
        int changed = web_content_switch(ev, "/loggers.htm");
        ev->flags |= HTTPD_F_NO_CACHE;
        return changed;
    }
    uint32_t first = 0;
    // For a ring of 5 records starting at sequence 40, newest is 44 and the walk visits 44 down to
    // 40. An empty ring gives left 0, so the result lists nothing.
    int count = l->ops->count(&first, l);
    *s = {.ring = ring == RING_FLASH ? RING_FLASH : RING_RAM,
          .module = module,
          .mask = static_cast<uint32_t>(mask),
          .next_seq = first + static_cast<uint32_t>(count) - 1,
          .newest = first + static_cast<uint32_t>(count) - 1,
          .left = count};
    return 0;
}

const char *time_text(uint32_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    // Times are shown in UTC. %2d pads the month, day and hour with a space, so time 0 prints
    // "1970/ 1/ 1  0:00:00".
    gmtime_r(&t, &parts);
    return web_tag_printf("%04d/%2d/%2d %2d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                          parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

int loggers_page(httpd_event *ev) {
    return web_content_switch(ev, "/loggers.htm");
}

}  // namespace

// ---- loggers.htm
int ssploop_logger_tag_local(const uint16_t args[3], int index, httpd_request *) {
    // Repeats once when the chosen local logger exists and not at all otherwise, so the template
    // shows or hides its row.
    return index == 0 && local_get(args[0]) != nullptr ? 1 : 0;
}

void sspvar_logger_tag_index(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    target_numbers t = targets();
    if (args[0] == LOCAL_RAM) web_tag_int(out, t.ram);
    if (args[0] == LOCAL_FLASH) web_tag_int(out, t.flash);
    // Prints nothing for an unknown argument, and prints -1 if the logger is absent.
    if (args[0] == LOCAL_CONSOLE) web_tag_int(out, t.console);
}

void sspvar_logger_tag_level(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    level_box(local_get(args[0]), args[1], out);
}

int ssploop_logger_tag_server(const uint16_t *, int index, httpd_request *) {
    // Repeats once per configured server; index is the server's row.
    return server_slot(index) >= 0 ? 1 : 0;
}

void sspvar_logger_tag_servername(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    const char *name = nullptr;
    if (server_get(args[0], &name) == nullptr || name == nullptr) return;
    // The extra zeroed byte keeps the copy terminated even when the stored name fills all
    // LOGGER_SYSLOG_NAME_SIZE bytes.
    char field[LOGGER_SYSLOG_NAME_SIZE + 1] = {};
    std::strncpy(field, name, LOGGER_SYSLOG_NAME_SIZE);
    char escaped[WEB_TAG_TEXT_SIZE];
    // The name is escaped because the user chose it and it is placed into HTML.
    web_html_escape(field, escaped, sizeof escaped);
    web_tag_text(out, web_tag_printf("%s", escaped));
}

void sspvar_logger_tag_serverip(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    const char *ip = logger_syslog_info(server_get(args[0]), nullptr, nullptr);
    if (ip != nullptr) web_tag_text(out, web_tag_printf("%s", ip));
}

void sspvar_logger_tag_serverport(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    int port = 0;
    if (logger_syslog_info(server_get(args[0]), &port, nullptr) != nullptr) web_tag_int(out, port);
}

void sspvar_logger_tag_facility(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    int facility = 0;
    if (logger_syslog_info(server_get(args[0]), nullptr, &facility) == nullptr) return;
    // Syslog facilities 16 to 23 are local0 to local7: 16 prints "local0", 23 prints "local7", and
    // 3 prints 3.
    if (facility >= 16 && facility <= 23) {
        web_tag_text(out, web_tag_printf("local%d", facility - 16));
    } else {
        web_tag_int(out, facility);
    }
}

void sspvar_logger_tag_serverlevel(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    level_box(server_get(args[0]), args[1], out);
}

void sspvar_logger_tag_serverindex(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    // The row number the form posts for a server. With RAM and flash loggers, server_base is 1, so
    // server row 0 posts 2. logger_del_cgi subtracts the same base plus one.
    web_tag_int(out, targets().server_base + args[0] + 1);
}

void sspvar_logger_tag_nextindex(const uint16_t *, httpd_tag_out *out, httpd_request *) {
    // The number the next added server would get, one past the last configured row.
    web_tag_int(out, targets().server_base + server_count() + 1);
}

void sspvar_logger_tag_maxservers(const uint16_t *, httpd_tag_out *out, httpd_request *) {
    web_tag_int(out, LOGGER_SYSLOG_SLOTS);
}

int ssploop_logger_tag_addable(const uint16_t *, int index, httpd_request *) {
    // Repeats once while a syslog slot is free, so the add form shows only then.
    return index == 0 && server_count() < LOGGER_SYSLOG_SLOTS ? 1 : 0;
}

// ---- logger handlers
namespace {

// A post refused before anything changed: the page and the log line say
// why, naming the field and the value as posted.
int logger_refused(httpd_event *ev, httpd_request *req, const char *title, const std::string &why) {
    const std::string text = web_nothing_changed(why);
    web_refused_printf(req, LOG_MOD_LOGGER, "%s : %s", title, text.c_str());
    return web_error_page(ev, req, title, text.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// A decimal number field within [min, max]: "" when it is one.
std::string logger_number_why(const char *field, const char *text, long min, long max, long *out) {
    long long v = 0;
    // On failure *out is left as it was, and the text names the field, the posted value and the
    // range.
    if (web_form_number(text, min, max, &v)) {
        *out = static_cast<long>(v);
        return "";
    }
    return web_form_named(field, text) + " is not a number from " + std::to_string(min) + " to " +
           std::to_string(max);
}

}  // namespace

// Fields m0, m1, ...: the level mask of each target in the page's order,
// one per target the page lists.
int logger_set_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    if (ev->b.num == 0) return loggers_page(ev);
    // Filled in the same order as the page lists its targets, so field mi sets order[i]: local
    // loggers first, then servers by row.
    logger *order[3 + LOGGER_SYSLOG_SLOTS] = {};
    int n = 0;
    for (uint16_t which : {LOCAL_RAM, LOCAL_FLASH, LOCAL_CONSOLE}) {
        if (local_get(which) != nullptr) order[n++] = local_get(which);
    }
    for (int row = 0; server_get(row) != nullptr; row++)
        order[n++] = server_get(row);
    static constexpr const char *kNames[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6"};
    static_assert(std::size(kNames) == 3 + LOGGER_SYSLOG_SLOTS);
    const char *v[std::size(kNames)];
    // The rows past the targets are no field of the form: the page leaves
    // them out.
    std::string why = web_form_fields_why(ev, kNames, n, v, 0);
    uint32_t masks[3 + LOGGER_SYSLOG_SLOTS] = {};
    // Every posted mask is checked before any is set, so one bad field changes no logger. Masks
    // range from 0 to 0xFF.
    for (int i = 0; i < n && why.empty(); i++) {
        long mask = 0;
        if (v[i] != nullptr) why = logger_number_why(kNames[i], v[i], 0, 0xFF, &mask);
        masks[i] = static_cast<uint32_t>(mask);
    }
    // Missing fields are reported only after the present ones pass, so a bad value is named before
    // an absent one.
    for (int i = 0; i < n && why.empty(); i++)
        if (v[i] == nullptr) why = web_form_named(kNames[i], nullptr) + ": missing";
    if (!why.empty()) return logger_refused(ev, req, "Logging", why);
    // Reached only when all n fields are present and valid.
    for (int i = 0; i < n; i++)
        order[i]->ops->level_mask_set(masks[i], order[i]);
    settings_save_group(kLoggerGroup);
    return loggers_page(ev);
}

int logger_add_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    if (ev->b.num == 0) return loggers_page(ev);
    static constexpr const char *kNames[] = {"name", "ip", "port", "facility"};
    const char *v[std::size(kNames)];
    // All four fields are required, checked one after another; the first failure becomes the
    // refusal text.
    std::string why = web_form_fields_why(ev, kNames, 4, v, 4);
    uint8_t ip[4];
    long port = 0, facility = 0;
    const size_t name_length = why.empty() ? std::strlen(v[0]) : 0;
    // The name must be shorter than LOGGER_SYSLOG_NAME_SIZE so a terminator fits. Control
    // characters, including DEL, are refused.
    if (why.empty() && (name_length == 0 || name_length >= LOGGER_SYSLOG_NAME_SIZE ||
                        std::any_of(v[0], v[0] + name_length, [](char c) {
                            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                        })))
        why = web_form_named("name", v[0]) + " is not a name of 1 to " +
              std::to_string(LOGGER_SYSLOG_NAME_SIZE - 1) + " characters";
    // Rows past the last server give null, so the check stops matching there. Names are compared
    // exactly, case included.
    for (int row = 0; why.empty() && row < LOGGER_SYSLOG_SLOTS; row++) {
        const char *name = nullptr;
        if (server_get(row, &name) != nullptr && name != nullptr && std::strcmp(name, v[0]) == 0)
            why = web_form_named("name", v[0]) + " names a server already";
    }
    // A nonzero return from net_util_ip_parse counts as a bad address.
    if (why.empty() && net_util_ip_parse(v[1], ip) != 0)
        why = web_form_named("ip", v[1]) + " is not an IPv4 address";
    if (why.empty()) why = logger_number_why("port", v[2], 1, 0xFFFF, &port);
    if (why.empty()) why = logger_number_why("facility", v[3], 0, 23, &facility);
    // The slot limit is checked last, so a full list is reported only for an otherwise valid post.
    if (why.empty() && server_count() >= LOGGER_SYSLOG_SLOTS)
        why = web_form_named("name", v[0]) + ": the switch sends to " +
              std::to_string(LOGGER_SYSLOG_SLOTS) + " syslog servers at most";
    if (!why.empty()) return logger_refused(ev, req, kAddTitle, why);
    // A negative result from the log core fails the add after validation has passed. Nothing is
    // saved then.
    if (logger_syslog_add(v[0], v[1], static_cast<int>(port), static_cast<int>(facility)) < 0)
        return web_error_page(ev, req, kAddTitle, "Failed to add server!", WEB_RETRY_LABEL,
                              WEB_RETRY_ACTION);
    settings_save_group(kLoggerGroup);
    return loggers_page(ev);
}

int logger_del_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"row"};
    const char *v[1];
    long row = 0;
    std::string why = web_form_fields_why(ev, kNames, 1, v, 1);
    // The upper bound allows every row number the page can post; rows that are not servers are
    // refused below.
    if (why.empty()) why = logger_number_why("row", v[0], 0, 3 + LOGGER_SYSLOG_SLOTS, &row);
    // Only a row that names a configured server; any other removes nothing
    // and says so.
    int slot = -1;
    if (why.empty()) {
        // Undoes the row numbering of sspvar_logger_tag_serverindex. With RAM and flash, base 1,
        // row 2 gives server row 0, and row 1 (flash) gives -1, which is refused.
        long server_row = row - targets().server_base - 1;
        if (server_row >= 0 && server_row < LOGGER_SYSLOG_SLOTS)
            slot = server_slot(static_cast<int>(server_row));
        if (slot < 0) why = web_form_named("row", v[0]) + " is the row of no syslog server";
    }
    if (!why.empty()) return logger_refused(ev, req, kDelTitle, why);
    if (logger_syslog_remove(slot) != 0)
        return web_error_page(ev, req, kDelTitle, "Failed to remove server!", WEB_RETRY_LABEL,
                              WEB_RETRY_ACTION);
    settings_save_group(kLoggerGroup);
    return loggers_page(ev);
}

int logger_clr_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kNames[] = {"ring"};
    const char *v[1];
    long ring = -1;
    std::string why = web_form_fields_why(ev, kNames, 1, v, 1);
    // Only 0 (RAM) or 1 (flash) pass; ring_logger is null when that log is absent.
    if (why.empty()) why = logger_number_why("ring", v[0], RING_RAM, RING_FLASH, &ring);
    // Only a log this switch keeps is cleared; any other says so.
    logger *l = why.empty() ? ring_logger(static_cast<int>(ring)) : nullptr;
    if (why.empty() && l == nullptr)
        why = web_form_named("ring", v[0]) + " is a log this switch does not keep";
    if (!why.empty()) return logger_refused(ev, req, "Logging - Clear", why);
    // The ring is emptied without saving any settings group, unlike the add, remove and level
    // handlers.
    l->ops->clear(l);
    return loggers_page(ev);
}

// ---- logview.htm
int logview_htm(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    long ring = 0, page = 0;
    // Both the ring and the page must parse, with the page not negative. A ring outside 0 and 1 is
    // not refused; it falls back to RAM.
    bool valid = ev->b.num == 2 && number_parse(ev->a.pairs[0].value, &ring) &&
                 number_parse(ev->a.pairs[1].value, &page) && page >= 0;
    if (ring < 0 || ring >= 2) ring = RING_RAM;
    logger *l = ring_logger(static_cast<int>(ring));
    auto *v = static_cast<log_view *>(
        valid && l != nullptr ? httpd_req_state_get(req, &view_key, sizeof(log_view)) : nullptr);
    if (v == nullptr) {
        int changed = loggers_page(ev);
        ev->flags |= HTTPD_F_NO_CACHE;
        return changed;
    }
    uint32_t first = 0;
    int count = l->ops->count(&first, l);
    // A negative count is treated as an empty log.
    if (count < 0) count = 0;
    v->ring = static_cast<int>(ring);
    v->count = static_cast<uint32_t>(count);
    // Pages are rounded up: 120 records give 3 pages. An empty log still gets one page.
    v->pages = (v->count + kRecordsPerPage - 1) / kRecordsPerPage;
    if (v->pages == 0) v->pages = 1;
    // Page 0 means the first page and a page past the end shows the last: page 5 of 3 shows 3.
    v->page = page == 0 ? 1 : static_cast<unsigned>(std::min(page, static_cast<long>(v->pages)));
    // For an empty log this is first - 1, and the record loop stops at once because count is 0.
    v->newest = first + v->count - 1;
    links_build(v);
    return 0;
}

void sspvar_logview_tag_ring(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    if (v != nullptr) web_tag_int(out, v->ring);
}

void sspvar_logview_tag_ringname(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    web_tag_text(out, ring_name(v != nullptr ? v->ring : RING_RAM));
}

void sspvar_logview_tag_page(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    if (v == nullptr) return;
    int page = static_cast<int>(v->page);
    // Argument 2 gives the previous page and 3 the next; any other value gives the current page.
    if (args[0] == 2) page--;
    if (args[0] == 3) page++;
    web_tag_int(out, page);
}

void sspvar_logview_tag_pages(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    if (v != nullptr) web_tag_int(out, static_cast<int>(v->pages));
}

int ssploop_logview_tag_nav(const uint16_t args[3], int index, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    // Nothing is shown for a single page. Argument 1 always shows, 2 shows when there is a
    // previous page, and 3 shows when there is a next one.
    if (v == nullptr || index != 0 || v->pages < 2) return 0;
    if (args[0] == 2) return v->page >= 2 ? 1 : 0;
    if (args[0] == 3) return v->page < v->pages ? 1 : 0;
    return args[0] == 1 ? 1 : 0;
}

int ssploop_logview_tag_links(const uint16_t *, int index, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    return v != nullptr && index < v->link_count ? 1 : 0;
}

void sspvar_logview_tag_link(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    int i = args[0];
    if (v == nullptr || i >= v->link_count) return;
    unsigned p = v->links[i];
    // Consecutive links are joined by a comma and a gap by dots, so links 1, 2, 3, 9 read "1, 2, 3
    // ... 9". The current page is printed without a link.
    const char *sep = i == 0 ? "" : p == v->links[i - 1] + 1 ? ",&nbsp;" : "&nbsp;...&nbsp;";
    if (p == v->page) {
        web_tag_text(out, web_tag_printf("%s%u", sep, p));
    } else {
        web_tag_text(out, web_tag_printf("%s<a href=\"logview.htm?target=%d&page=%u\">%u</a>", sep,
                                         v->ring, p, p));
    }
}

int ssploop_logview_tag_records(const uint16_t *, int index, httpd_request *req) {
    const auto *v = static_cast<const log_view *>(httpd_req_state_find(req, &view_key));
    if (v == nullptr || index >= kRecordsPerPage) return 0;
    // Counts back from the newest: on page 2 with newest 120, index 0 is back 50, which is
    // sequence 70.
    uint32_t back = (v->page - 1) * kRecordsPerPage + static_cast<uint32_t>(index);
    if (back >= v->count) return 0;
    return record_read(req, ring_logger(v->ring), v->newest - back, true) != nullptr ? 1 : 0;
}

// ---- record tags, shared by the view, the search and the CSV file
void sspvar_logrec_tag_number(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    // Numbers records from 1 at the newest: newest 120 and sequence 118 give 3.
    if (r != nullptr) web_tag_text(out, web_tag_printf("%u", newest_of(req) - r->rec.seq + 1));
}

void sspvar_logrec_tag_seq(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    if (r != nullptr) web_tag_text(out, web_tag_printf("%u", r->rec.seq));
}

void sspvar_logrec_tag_level(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    if (r != nullptr) web_tag_text(out, logger_level_name(r->rec.level));
}

void sspvar_logrec_tag_module(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    if (r != nullptr) web_tag_text(out, logger_module_name(r->rec.module));
}

void sspvar_logrec_tag_time(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    if (r != nullptr) web_tag_text(out, time_text(r->rec.time));
}

void sspvar_logrec_tag_text(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    if (r == nullptr) return;
    char escaped[WEB_TAG_TEXT_SIZE];
    web_html_escape(r->text, escaped, sizeof escaped);
    web_tag_text(out, web_tag_printf("%s", escaped));
}

void sspvar_logrec_tag_csvtext(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const record_view *r = record_current(req);
    if (r == nullptr) return;
    // A quote inside a quoted field is written twice.
    char doubled[2 * LOGGER_TEXT_MAX];
    size_t n = 0;
    // The loop stops with at least two bytes free, which leaves room for a doubled quote, or a
    // character, and the terminator; longer text is cut off.
    for (const char *p = r->text; *p != '\0' && n + 2 < sizeof doubled; p++) {
        if (*p == '"') doubled[n++] = '"';
        doubled[n++] = *p;
    }
    doubled[n] = '\0';
    web_tag_text(out, web_tag_printf("%s", doubled));
}

// ---- logfind.htm, logresult.cgi, events.csv
int logfind_htm(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    long ring = 0;
    auto *state = static_cast<int *>(httpd_req_state_get(req, &find_key, sizeof(int)));
    if (state != nullptr)
        *state = ev->b.num >= 1 && number_parse(ev->a.pairs[0].value, &ring) && ring == RING_FLASH
                     ? RING_FLASH
                     : RING_RAM;
    return 0;
}

void sspvar_logfind_tag_ring(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const auto *ring = static_cast<const int *>(httpd_req_state_find(req, &find_key));
    web_tag_int(out, ring != nullptr ? *ring : RING_RAM);
}

int ssploop_logfind_tag_module(const uint16_t *, int index, httpd_request *) {
    // Loops over modules from kFirstAppModule to the end; each index becomes a module id below.
    return index < LOG_MODULE_COUNT - kFirstAppModule ? 1 : 0;
}

void sspvar_logfind_tag_moduleid(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    web_tag_int(out, kFirstAppModule + args[0]);
}

void sspvar_logfind_tag_modulename(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    web_tag_text(out, logger_module_name(kFirstAppModule + args[0]));
}

int logresult_cgi(httpd_event *ev, httpd_request *req) {
    return search_open(ev, req);
}

int events_csv(httpd_event *ev, httpd_request *req) {
    // The attachment event only names the download. All other events run the same search as
    // logresult_cgi.
    if (ev->event == HTTPD_EV_ATTACHMENT) {
        ev->a.text = "events.csv";
        return 0;
    }
    return search_open(ev, req);
}

void sspvar_logresult_tag_ringname(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    const auto *s = static_cast<const log_search *>(httpd_req_state_find(req, &search_key));
    web_tag_text(out, ring_name(s != nullptr ? s->ring : RING_RAM));
}

int ssploop_logresult_tag_records(const uint16_t *, int, httpd_request *req) {
    // The index is not used: each call takes up where the previous one stopped, so calls must come
    // in order, one per shown record.
    auto *s = static_cast<log_search *>(httpd_req_state_find(req, &search_key));
    if (s == nullptr) return 0;
    logger *l = ring_logger(s->ring);
    while (s->left > 0) {
        uint32_t seq = s->next_seq--;
        s->left--;
        // Each record is read first without its text, only to filter it. The text is read again
        // only for a match, and a failed read ends the list.
        record_view *r = record_read(req, l, seq, false);
        if (r == nullptr) return 0;
        bool module_ok = s->module < 0 || r->rec.module == s->module;
        // A level outside 0 to 31 never matches; otherwise record level N matches bit N of the
        // mask.
        bool level_ok =
            r->rec.level >= 0 && r->rec.level < 32 && (s->mask & (1u << r->rec.level)) != 0;
        if (module_ok && level_ok) return record_read(req, l, seq, true) != nullptr ? 1 : 0;
    }
    return 0;
}
