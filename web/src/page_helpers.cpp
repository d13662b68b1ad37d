// Helpers of the page handlers and tags: the error page, escaping, the
// shared tag text buffer and the addresses pages print or log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "board.h"
#include "dxp.h"
#include "log_gate.h"
#include "port_reserve.h"
#include "sal.h"
#include "web_pages.h"

namespace {

// The one buffer behind every web_tag_printf result, web_port_held_text's among them. Each call
// overwrites what the last one returned, so a caller must use or copy the text before formatting
// again. Text longer than WEB_TAG_TEXT_SIZE - 1 bytes is cut by vsnprintf.
char tag_text[WEB_TAG_TEXT_SIZE];

// Stores the escaped text in a state block owned by the tag that prints it.
void error_text_store(httpd_request *req, const void *key, const char *text) {
    // Any earlier text under the same key is dropped first, so a second error page in one request
    // shows only the newest texts, and a null text leaves the tag empty rather than stale.
    httpd_req_state_free(req, key);
    if (text == nullptr) return;
    // Escaping is done in two passes: a counting call with no buffer gives the escaped length, and
    // one more byte holds the terminator. For example, "a<b" counts 6 bytes ("a&lt;b"), so the
    // block takes 7.
    size_t size = web_html_escape(text, nullptr, 0) + 1;
    auto *block = static_cast<char *>(httpd_req_state_get(req, key, size));
    if (block != nullptr) web_html_escape(text, block, size);
}

// Prints the text stored under the tag's key, or nothing when none was stored or the block could
// not be had.
void error_text_tag(const void *key, httpd_tag_out *out, httpd_request *req) {
    const char *text = static_cast<const char *>(httpd_req_state_find(req, key));
    if (text != nullptr) web_tag_text(out, text);
}

// The five characters that HTML text or an attribute value could misread, each with its entity;
// null means the character is copied as it is.
const char *entity_of(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&#39;";
        default:
            return nullptr;
    }
}

// The web server's thread builds one page piece at a time.
thread_local std::optional<DxpUnitLock> api_batch;
// The unit that web_api_batch_hold constructs the lock with.
constexpr int kApiBatchUnit = 0;

}  // namespace

// Returns 1 and points the event at the stored file when the path is known, else 0 with the event
// untouched.
int web_content_switch(httpd_event *ev, const char *path) {
    const httpd_record *content = httpd_file_content_get(path, nullptr);
    if (content == nullptr) return 0;
    ev->content = content;
    return 1;
}

// Each text is stored under the address of the tag function that prints it, so the error page's
// four tags find their own text in the request's state.
int web_error_page(httpd_event *ev, httpd_request *req, const char *title, const char *message,
                   const char *button, const char *action) {
    error_text_store(req, reinterpret_cast<const void *>(&sspvar_errormsg_tag_title), title);
    error_text_store(req, reinterpret_cast<const void *>(&sspvar_errormsg_tag_message), message);
    error_text_store(req, reinterpret_cast<const void *>(&sspvar_errormsg_tag_button), button);
    error_text_store(req, reinterpret_cast<const void *>(&sspvar_errormsg_tag_action), action);
    // The result is not checked: when the page is absent, the event keeps its earlier content.
    web_content_switch(ev, "/errormsg.htm");
    // The answer is marked not to be cached and loses any long-cache mark, so a later request
    // never reuses one refusal's text.
    ev->flags = (ev->flags | HTTPD_F_NO_CACHE) & ~HTTPD_F_LONG_CACHE;
    // Its texts are the request's own: it goes out even while a restart
    // holds the settings.
    httpd_req_answer_unlocked(req);
    return 1;
}

void sspvar_errormsg_tag_title(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    error_text_tag(reinterpret_cast<const void *>(&sspvar_errormsg_tag_title), out, req);
}

void sspvar_errormsg_tag_message(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    error_text_tag(reinterpret_cast<const void *>(&sspvar_errormsg_tag_message), out, req);
}

void sspvar_errormsg_tag_button(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    error_text_tag(reinterpret_cast<const void *>(&sspvar_errormsg_tag_button), out, req);
}

void sspvar_errormsg_tag_action(const uint16_t *, httpd_tag_out *out, httpd_request *req) {
    error_text_tag(reinterpret_cast<const void *>(&sspvar_errormsg_tag_action), out, req);
}

// With no buffer, returns the full escaped length. With one, it stops before a character or entity
// that would not fit with the terminator, so an entity is never cut in half, and it returns the
// bytes written. A null text counts as empty.
size_t web_html_escape(const char *text, char *out, size_t size) {
    size_t len = 0;
    bool counting = out == nullptr;
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
        const char *entity = entity_of(*p);
        size_t n = entity != nullptr ? std::strlen(entity) : 1;
        if (!counting) {
            // The check uses >= rather than >, which leaves room for the terminator: when size is
            // 7, "a<b" needs 6 and fits.
            if (len + n >= size) break;
            if (entity != nullptr) {
                std::memcpy(out + len, entity, n);
            } else {
                out[len] = *p;
            }
        }
        len += n;
    }
    // len is always below size here, since every copy left room for one more byte.
    if (!counting && size > 0) out[len] = '\0';
    return len;
}

const char *web_tag_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(tag_text, sizeof tag_text, fmt, ap);
    va_end(ap);
    return tag_text;
}

// Null when the port has no logical port or is not reserved. Otherwise the text names the user
// port and what holds it, and it sits in the shared tag buffer.
const char *web_port_held_text(int uport) {
    int lport = 0;
    if (ulpm_to_lport(uport, &lport) != 0 || !port_reserved_lport(lport)) return nullptr;
    return web_tag_printf("Port %d: %s", uport, port_reserve_held_text_lport(lport));
}

// Returns the first held port's text, lowest port first, so one line names a single port even when
// several are held.
const char *web_any_port_held_text(void) {
    for (int uport = 1; uport <= web_port_count(); uport++) {
        if (const char *text = web_port_held_text(uport)) return text;
    }
    return nullptr;
}

void web_tag_text(httpd_tag_out *out, const char *text) {
    out->kind = HTTPD_TAG_TEXT;
    out->text = text;
}

void web_tag_int(httpd_tag_out *out, int number) {
    out->kind = HTTPD_TAG_INT;
    out->number = number;
}

namespace {

// The connection's own (local) or its client's (peer) IPv4 address; false
// when it cannot be read.
bool socket_address(const httpd_request *req, bool local, in_addr *out) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int sock = httpd_req_socket(req);
    if (sock < 0) return false;
    auto *sa = reinterpret_cast<sockaddr *>(&addr);
    int got = local ? getsockname(sock, sa, &len) : getpeername(sock, sa, &len);
    if (got != 0 || addr.sin_family != AF_INET) return false;
    *out = addr.sin_addr;
    return true;
}

}  // namespace

// The peer's IPv4 address, most significant byte first. All four bytes stay zero when the socket
// or its address cannot be read, or when it is not IPv4.
void web_client_address(const httpd_request *req, uint8_t addr[4]) {
    std::memset(addr, 0, 4);
    in_addr peer{};
    if (!socket_address(req, false, &peer)) return;
    uint32_t host = ntohl(peer.s_addr);
    for (int i = 0; i < 4; i++)
        addr[i] = static_cast<uint8_t>(host >> (24 - 8 * i));
}

bool web_local_address(const httpd_request *req, char *buf, size_t size) {
    in_addr local{};
    // A connection bound to the wildcard address has no one address to show, so it counts as a
    // failure like an unreadable socket.
    if (!socket_address(req, true, &local) || local.s_addr == htonl(INADDR_ANY)) return false;
    return inet_ntop(AF_INET, &local, buf, static_cast<socklen_t>(size)) != nullptr;
}

// Refusals are logged with the client's address as their source; it is all zeros when the address
// cannot be read.
void web_refused_puts(const httpd_request *req, int module, const char *text) {
    uint8_t ip[4];
    web_client_address(req, ip);
    log_refused_puts_from(log_source_ipv4(ip), module, text);
}

void web_refused_printf(const httpd_request *req, int module, const char *fmt, ...) {
    uint8_t ip[4];
    web_client_address(req, ip);
    va_list ap;
    va_start(ap, fmt);
    log_refused_vprintf_from(log_source_ipv4(ip), module, fmt, ap);
    va_end(ap);
}

void web_api_batch_hold(void) {
    // Only the first hold constructs the lock, so holding twice on one thread neither locks twice
    // nor needs two releases. The lock lasts until web_api_batch_release or the thread's end.
    if (!api_batch) api_batch.emplace(kApiBatchUnit);
}

void web_api_batch_release(void) {
    api_batch.reset();
}

// True only for one character per user port, each from the allowed set. For example, with 8 ports
// and allowed "01", "10110000" passes and a 7-character text fails.
bool web_form_ports(const char *text, const char *allowed) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    return length == static_cast<size_t>(web_port_count()) && std::strspn(text, allowed) == length;
}

bool web_form_number(const char *text, long long min, long long max, long long *out) {
    if (text == nullptr) return false;
    const bool negative = *text == '-';
    const char *digit = negative ? text + 1 : text;
    // A lone "-" and an empty text are refused. Leading zeros, however, are taken: "007" gives 7.
    if (*digit == '\0') return false;
    // Digit by digit: anything past the largest bound is refused before it
    // could overflow.
    const unsigned long long limit = negative
                                         ? 0ull - static_cast<unsigned long long>(min < 0 ? min : 0)
                                         : static_cast<unsigned long long>(max > 0 ? max : 0);
    // limit is the largest magnitude the sign allows: |min| for negative text, max for the rest,
    // and 0 when that bound has the other sign.
    unsigned long long value = 0;
    for (; *digit != '\0'; digit++) {
        if (*digit < '0' || *digit > '9') return false;
        const auto d = static_cast<unsigned long long>(*digit - '0');
        // limit < d catches the case where limit - d would wrap. For example, with limit 1048576,
        // "1048577" fails at its last digit: 104857 > (1048576 - 7) / 10 = 104856. "1048576"
        // passes, since 104857 is not above 104857.
        if (value > (limit - d) / 10 || limit < d) return false;
        value = value * 10 + d;
    }
    // The magnitude is negated one less, then one more is taken away, so a limit of 2^63 can give
    // LLONG_MIN without overflowing. For example, "-5" with min -5 gives -(4) - 1 = -5.
    const long long v = !negative    ? static_cast<long long>(value)
                        : value == 0 ? 0
                                     : -static_cast<long long>(value - 1) - 1;
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

// Fills values by name, and each one not posted stays null. The first posted name that is not the
// form's, or that comes a second time, is returned and stops the scan. Null means every pair
// matched a name just once.
const char *web_form_fields(const httpd_event *ev, const char *const names[], int count,
                            const char *values[]) {
    for (int i = 0; i < count; i++)
        values[i] = nullptr;
    for (int p = 0; p < ev->b.num; p++) {
        const httpd_pair &pair = ev->a.pairs[p];
        int i = 0;
        while (i < count && std::strcmp(pair.name, names[i]) != 0)
            i++;
        // Pairs after the stray one are not read, so their values stay null.
        if (i == count || values[i] != nullptr) return pair.name;
        values[i] = pair.value;
    }
    return nullptr;
}

// True when the field name, in lower case, contains key, pass, pwd or secret. For example,
// "Old_Password" and "apikey" are both secret.
bool web_form_secret(const char *field) {
    std::string lower(field);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *part : {"key", "pass", "pwd", "secret"})
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

// A posted word in quotes; one over 96 bytes by its head and size, so that
// the reason after it still fits the log's line.
std::string web_form_quoted(const char *word) {
    // 96 bytes keeps the reason that follows the quote within one log line.
    constexpr size_t kShown = 96;
    const std::string_view value(word);
    std::string out = "\"";
    if (value.size() <= kShown) {
        out.append(value);
        out += '"';
        return out;
    }
    size_t cut = kShown;
    // Not inside a character: a UTF-8 character has at most three bytes
    // after its first.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80; back++)
        cut--;
    out.append(value.substr(0, cut));
    // The closing quote follows the dots, and the size given is the full length, for example
    // "head..." (200 bytes).
    out += "...\" (";
    out += std::to_string(value.size());
    out += " bytes)";
    return out;
}

std::string web_form_stray_why(const httpd_event *ev, const char *const names[], int count,
                               const char *stray) {
    std::string values, known;
    for (int p = 0; p < ev->b.num; p++) {
        if (std::strcmp(ev->a.pairs[p].name, stray) != 0) continue;
        // Every value posted under the stray name is shown in the order posted, joined by ", then
        // ".
        values += values.empty() ? "" : ", then ";
        values += web_form_quoted(ev->a.pairs[p].value);
    }
    // On a form that takes a secret, a stray field may be one mistyped.
    bool secret = web_form_secret(stray);
    for (int i = 0; i < count; i++)
        secret = secret || web_form_secret(names[i]);
    if (secret) values.clear();
    const std::string field = "field " + web_form_quoted(stray);
    const std::string shown = values.empty() ? "" : " (" + values + ")";
    for (int i = 0; i < count; i++) {
        // A stray name that is one of the form's names means web_form_fields saw it twice.
        if (std::strcmp(names[i], stray) == 0) return field + " given twice" + shown;
        if (i > 0) known += ", ";
        known += names[i];
    }
    // There a stray name may itself be the secret ("old_password%3D…", a
    // bare word): only the form's own names are shown.
    if (secret) return "a field that is not one of the form's (" + known + ")";
    return field + shown + " is not one of the form's (" + known + ")";
}

std::string web_form_fields_why(const httpd_event *ev, const char *const names[], int count,
                                const char *values[], int needed) {
    if (const char *stray = web_form_fields(ev, names, count, values))
        return web_form_stray_why(ev, names, count, stray);
    // Only the first needed names must be present; any later ones may be left out and stay null.
    for (int i = 0; i < needed; i++)
        if (values[i] == nullptr) return web_form_named(names[i], nullptr) + ": missing";
    return "";
}

std::string web_form_named(const char *field, const char *word) {
    // A secret field's value is never shown; only its name is.
    if (word != nullptr && web_form_secret(field)) return field;
    if (word == nullptr) return std::string(field) + " (not posted)";
    return std::string(field) + " " + web_form_quoted(word);
}

std::string web_nothing_changed(std::string why) {
    // A trailing period is dropped so that the suffix reads as one sentence; an empty reason gives
    // just "; nothing changed".
    if (!why.empty() && why.back() == '.') why.pop_back();
    return why + "; nothing changed";
}

// web_form_number with int bounds, so the narrowing cast cannot change the value.
bool web_form_int(const char *text, int min, int max, int *out) {
    long long v = 0;
    if (!web_form_number(text, min, max, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}
