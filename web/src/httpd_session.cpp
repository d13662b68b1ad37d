// The session state machine: reading the request, sending the response head
// and the rendered page, closing.
//
//   FREE --accept--> REQUEST_LINE (ACCEPTED is passed at once)
//   REQUEST_LINE --request line, row opened--> HEADERS
//   HEADERS --blank line, no body--> HEAD; --blank line, body--> BODY
//   BODY --last body byte--> HEAD
//   HEAD --head sent--> SEND_BODY --page rendered--> SENT
//   SENT --nothing left unsent--> FREE
//
// Any state goes to FREE through the close: a malformed or unservable
// request, a send error or reset, the client closing while the request is
// read, the request deadline (REQUEST_LINE to BODY) or the idle limit (HEAD
// to SENT), or the server reclaiming the slot for a newcomer. A client that
// shuts down only its sending side while being answered still gets the
// whole answer.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "settings.h"
#include "httpd_internal.h"
#include "log_gate.h"
#include "sal.h"
#include "web_pages.h"

namespace {

// One read/send buffer for every session, with a spare byte for the
// terminator of the last line.
char io_buf[HTTPD_IO_SIZE + 1];

// Renderer steps per writable event, so that a page whose loops print
// nothing cannot hold the thread.
constexpr int kRenderStepsPerEvent = 4096;
// Pieces of HTTPD_SEND_LIMIT bytes sent per writable event at most.
constexpr int kPiecesPerWrite = 8;
// A rendered page stops here, as does one whose loops print nothing for
// this many rounds of renderer steps.
constexpr size_t kPageMaxBytes = 4u << 20;
constexpr int kPageIdleRounds = 64;

// Forms waiting for the settings images ("httpd" only; read by a restart,
// which lets them run first).
std::atomic<int> forms_waiting{0};

bool image_upload(const httpd_session *s) {
    return httpd_request_uploads(s->req) && (s->req->flags & HTTPD_F_IMAGE_QUEUE) != 0;
}

constexpr const char *kRestarting = "The switch is restarting: nothing changed";

// The place of the read under way (0: none), taken before its bytes were
// read: the request it completes was accepted when they came in, before
// anything another entrance took in meanwhile.
uint32_t read_reservation = 0;

// A settings change takes its place among the images and the changes of
// every entrance and holds it until its answer is out: an image accepted
// after it elsewhere runs after it. A request that may queue an image (a
// restore upload from its head, a factory reset) holds its turn as an image
// from the start, so that a change accepted after it at another entrance
// waits for it even while it waits behind another form. Taken before the
// end's turn, the end waits for it; after, it is refused (false).
bool take_turn(httpd_session *s) {
    if (s->turn_held || !httpd_response_changes_settings(s->req)) return true;
    const int image = (s->req->flags & HTTPD_F_IMAGE_QUEUE) != 0 ? 1 : 0;
    const uint32_t claimed = read_reservation != 0 ? sal_turn_claim(read_reservation, image) : 0;
    s->images_turn = claimed != 0 ? claimed : sal_turn_take(image);
    s->req->turn = s->images_turn;
    s->turn_held = true;
    if (sal_restart_announced() == 0 || (s->req->flags & HTTPD_F_OWN_RESTART_REFUSAL) != 0)
        return true;
    httpd_session_answer(s, "503 Service Unavailable", kRestarting);
    return false;
}

void release_turn(httpd_session *s) {
    if (!s->turn_held) return;
    s->turn_held = false;
    sal_turn_release(s->images_turn);
}

void start_waiting(httpd_session *s, uint32_t now) {
    if (s->images_deferred) return;
    s->images_deferred = true;
    s->images_since = now;
    forms_waiting++;
}

void stop_waiting(httpd_session *s) {
    if (!s->images_deferred) return;
    s->images_deferred = false;
    forms_waiting--;
}

// Keeps the start of a line the read cut, for the next read; false when
// no line that long fits.
bool hold_partial(httpd_session *s, size_t fill, size_t pos) {
    if (fill - pos >= HTTPD_IO_SIZE) return false;
    s->partial.assign(io_buf + pos, fill - pos);
    return true;
}

bool read_request_line(httpd_session *s, size_t fill, size_t *pos) {
    char *line = nullptr;
    switch (httpd_take_line(io_buf, fill, pos, &line)) {
        case httpd_line_result::line:
            break;
        case httpd_line_result::partial:
            return hold_partial(s, fill, *pos);
        default:
            return false;
    }
    bool post = false;
    char *path = nullptr;
    char *query = nullptr;
    if (!httpd_parse_request_line(line, &post, &path, &query)) return false;
    s->req = httpd_request_open(path, post ? nullptr : query, s->sock.get());
    if (s->req == nullptr) {
        httpd_session_answer(s, "404 Not Found", "No such page");
        return true;
    }
    if (!post) s->req->flags |= HTTPD_F_GET;
    s->state = HTTPD_SLOT_HEADERS;
    return true;
}

// A body is read by its length only: one sent chunked, or without a length,
// would run its form as an empty one.
constexpr const char *kLengthOnly =
    "A request body needs its Content-Length, and is not read chunked: nothing changed";

// One header line; false closes the session.
bool header_line(httpd_session *s, char *line) {
    char *name = nullptr;
    char *value = nullptr;
    if (!httpd_parse_header(line, &name, &value)) return true;  // not a header: ignored
    if (sal_strcasecmp(name, "Transfer-Encoding") == 0) {
        httpd_session_answer(s, "411 Length Required", kLengthOnly);
        return true;
    }
    if (sal_strcasecmp(name, "Content-Length") == 0) {
        long length = 0;
        // A second length could name a body other than the one read.
        if (s->req->length_given || !httpd_parse_content_length(value, &length)) return false;
        s->remaining = length;
        s->req->content_length = length;
        s->req->length_given = true;
    }
    httpd_request_header(s->req, name, value);
    return true;
}

void start_response(httpd_session *s) {
    // A form is accepted whole: one trickling its body holds up no change
    // accepted meanwhile.
    if (!take_turn(s)) return;
    s->state = HTTPD_SLOT_HEAD;
    httpd_session_write(s);
}

constexpr const char *kNoUpload = "The request holds no file upload: nothing changed";

// Feeds the bytes of one read through the states; false for a malformed
// request (answered so).
bool consume(httpd_session *s, size_t fill) {
    size_t pos = 0;
    if (s->state == HTTPD_SLOT_REQUEST_LINE && !read_request_line(s, fill, &pos)) return false;
    while (s->state == HTTPD_SLOT_HEADERS) {
        char *line = nullptr;
        switch (httpd_take_line(io_buf, fill, &pos, &line)) {
            case httpd_line_result::none:
                return true;  // the read ended at a line end: wait for more
            case httpd_line_result::partial:
                return hold_partial(s, fill, pos);
            case httpd_line_result::invalid:
                return false;
            case httpd_line_result::line:
                break;
        }
        if (line[0] != '\0') {
            if (!header_line(s, line)) return false;
            continue;
        }
        if ((s->req->flags & HTTPD_F_GET) == 0 && !s->req->length_given) {
            httpd_session_answer(s, "411 Length Required", kLengthOnly);
            return true;
        }
        httpd_request_header(s->req, nullptr, nullptr);
        // A restore upload is accepted with its headers: what is accepted
        // after it runs after its image, however long its body takes (it
        // ends within HTTPD_IMAGE_UPLOAD_SECONDS).
        if (image_upload(s) && !take_turn(s)) return true;
        if (s->remaining == 0) {
            // A post to an upload with no body holds no file either.
            if ((s->req->flags & HTTPD_F_GET) == 0 && !httpd_request_body_end(s->req))
                httpd_session_answer(s, "400 Bad Request", kNoUpload);
            else
                start_response(s);
            return true;
        }
        s->state = HTTPD_SLOT_BODY;
        s->progress_at = sal_time();
        s->progress_bytes = 0;
    }
    if (s->state == HTTPD_SLOT_BODY) {
        size_t take = std::min(fill - pos, static_cast<size_t>(s->remaining));
        if (!httpd_request_body(s->req, io_buf + pos, take)) {
            httpd_session_answer(s, "400 Bad Request", kNoUpload);
            return true;
        }
        s->remaining -= static_cast<long>(take);
        s->progress_bytes += static_cast<long>(take);
        if (s->progress_bytes >= HTTPD_BODY_PROGRESS_BYTES) {
            s->progress_at = sal_time();
            s->progress_bytes = 0;
        }
        if (s->remaining == 0) {
            if (httpd_request_body_end(s->req))
                start_response(s);
            else
                httpd_session_answer(s, "400 Bad Request", kNoUpload);
        }
    }
    return true;
}

// Status line, head lines and the blank line; false when the send buffer
// filled up first.
bool fill_head(httpd_session *s, size_t *fill) {
    if (!s->head_begun) {
        s->head_begun = true;
        char status[64];
        long length = httpd_response_prepare(s->req, status, sizeof(status));
        *fill += static_cast<size_t>(std::snprintf(io_buf + *fill, HTTPD_SEND_LIMIT - *fill,
                                                   "HTTP/1.0 %s\r\nConnection: close\r\n",
                                                   status[0] != '\0' ? status : "200 OK"));
        if (length > 0) {
            *fill += static_cast<size_t>(std::snprintf(io_buf + *fill, HTTPD_SEND_LIMIT - *fill,
                                                       "Content-Length: %ld\r\n", length));
        }
    }
    for (;;) {
        if (!s->line_held) {
            if (!httpd_response_head_line(s->req, s->head_line, sizeof(s->head_line))) break;
            s->line_held = true;
        }
        size_t len = std::strlen(s->head_line);
        if (*fill + len + 2 > HTTPD_SEND_LIMIT) return false;
        std::memcpy(io_buf + *fill, s->head_line, len);
        std::memcpy(io_buf + *fill + len, "\r\n", 2);
        *fill += len + 2;
        s->line_held = false;
    }
    if (*fill + 2 > HTTPD_SEND_LIMIT) return false;
    std::memcpy(io_buf + *fill, "\r\n", 2);
    *fill += 2;
    s->state = HTTPD_SLOT_SEND_BODY;
    return true;
}

void fill_body(httpd_session *s, size_t *fill) {
    for (int step = 0; *fill < HTTPD_SEND_LIMIT && step < kRenderStepsPerEvent; step++) {
        const char *data = nullptr;
        size_t len = 0;
        if (!httpd_render(s->req, HTTPD_SEND_LIMIT - *fill, &data, &len)) {
            s->state = HTTPD_SLOT_SENT;
            return;
        }
        if (len > 0) std::memcpy(io_buf + *fill, data, len);
        *fill += len;
    }
}

// Sends bytes without blocking the thread; what the socket does not take
// waits in the session. False on a send error.
bool send_bytes(httpd_session *s, const char *data, size_t len) {
    ssize_t sent = send(s->sock.get(), data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        sent = 0;
    }
    if (sent > 0) s->last_activity = sal_time();
    size_t rest = len - static_cast<size_t>(sent);
    if (rest > 0) std::memmove(s->unsent, data + sent, rest);
    s->unsent_len = rest;
    s->unsent_pos = 0;
    return true;
}

}  // namespace

bool httpd_session_stalled(const httpd_session *s, uint32_t now) {
    if (s->state == HTTPD_SLOT_REQUEST_LINE || s->state == HTTPD_SLOT_HEADERS)
        return now - s->accepted_at >= HTTPD_STALL_SECONDS;
    if (s->state == HTTPD_SLOT_BODY) return now - s->progress_at >= HTTPD_STALL_SECONDS;
    return false;
}

bool httpd_session_late_request(const httpd_session *s, uint32_t now_usecs) {
    if (s->state == HTTPD_SLOT_FREE || s->state > HTTPD_SLOT_BODY || s->lingering) return false;
    return now_usecs - s->accepted_usecs >= HTTPD_LATE_REQUEST_USECS;
}

bool httpd_session_uploading(const httpd_session *s) {
    return s->state == HTTPD_SLOT_BODY && httpd_request_uploads(s->req);
}

uint64_t httpd_session_upload_pace(const httpd_session *s, uint32_t now_usecs) {
    const uint64_t read = static_cast<uint64_t>(s->req->content_length - s->remaining);
    const uint64_t usecs = std::max<uint32_t>(now_usecs - s->accepted_usecs, 1);
    return read * 1000000 / usecs;
}

void httpd_session_reset(httpd_session *s) {
    s->sock.reset();
    s->state = HTTPD_SLOT_FREE;
    s->req = nullptr;
    s->remaining = 0;
    s->last_activity = 0;
    s->accepted_at = 0;
    s->progress_at = 0;
    s->progress_bytes = 0;
    s->accepted_usecs = 0;
    s->accept_seq = 0;
    s->peer = 0;
    s->input_ended = false;
    s->head_begun = false;
    s->line_held = false;
    s->images_deferred = false;
    s->images_since = 0;
    release_turn(s);
    s->images_turn = 0;
    s->unsent_len = 0;
    s->unsent_pos = 0;
    std::string().swap(s->page);
    s->page_pos = 0;
    std::string().swap(s->partial);
    s->answered_early = false;
    s->lingering = false;
}

void httpd_session_accept(httpd_session *s, UniqueFd sock, uint32_t peer, uint64_t seq) {
    httpd_session_reset(s);
    s->sock = std::move(sock);
    // Accepted, and at once waiting for the request line.
    s->state = HTTPD_SLOT_REQUEST_LINE;
    s->last_activity = s->accepted_at = s->progress_at = sal_time();
    s->accepted_usecs = sal_time_usecs();
    s->accept_seq = seq;
    s->peer = peer;
}

int httpd_forms_waiting(void) {
    return forms_waiting.load();
}

void httpd_session_close(httpd_session *s) {
    stop_waiting(s);
    httpd_request_close(s->req);
    httpd_session_reset(s);
}

namespace {

// A refused request is logged with its page and sender; a missing page
// refuses nothing, and a timeout has its own line.
void log_refusal(uint32_t peer, const char *page, const char *status, const char *text) {
    if (std::strncmp(status, "404", 3) == 0 || std::strncmp(status, "408", 3) == 0) return;
    char line[LOGGER_TEXT_MAX * 2];
    std::snprintf(line, sizeof line, "%s refused (%s): %s", page, status, text);
    log_refused_puts_from(log_source_ipv4(ntohl(peer)), LOG_MOD_HTTPD, line);
}

std::string refusal_answer(const char *status, const char *text) {
    char head[160];
    const int body = std::snprintf(nullptr, 0, "%s\n", text);
    std::snprintf(head, sizeof head,
                  "HTTP/1.0 %s\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                  "Content-Length: %d\r\n\r\n",
                  status, body);
    return std::string(head) + text + "\n";
}

// Input dropped before the close, so that the close sends no reset that
// would cost the client the answer it has not read yet: what is there now,
// up to what a socket's queue holds, since a client that keeps sending
// would hold the thread for good.
constexpr size_t kDrainBytes = 256 * 1024;

void drain(int fd) {
    char dropped[4096];
    for (size_t taken = 0; taken < kDrainBytes;) {
        const ssize_t got = recv(fd, dropped, sizeof dropped, MSG_DONTWAIT);
        if (got <= 0) return;
        taken += static_cast<size_t>(got);
    }
}

// Why a connection loses its place: the switch goes down, or other clients
// need the room.
const char *push_out_reason() {
    return sal_restart_announced() != 0
               ? kRestarting
               : "The server is busy with other clients: nothing changed; try again";
}

}  // namespace

void httpd_session_answer(httpd_session *s, const char *status, const char *text) {
    log_refusal(s->peer,
                s->req != nullptr && s->req->row != nullptr ? s->req->row->name : "request", status,
                text);
    stop_waiting(s);
    httpd_request_close(s->req);
    s->req = nullptr;
    // Refused: nothing ran, so nothing waits for it.
    release_turn(s);
    s->page = refusal_answer(status, text);
    s->page_pos = 0;
    s->head_begun = true;
    s->answered_early = true;
    s->state = HTTPD_SLOT_SENT;
}

void httpd_session_push_out(httpd_session *s) {
    if (!s->head_begun) {
        // Nothing of an answer is out yet: the client is told its request
        // did not run, with what the socket takes at once (a stalled
        // client's socket has room for these few bytes).
        httpd_session_answer(s, "503 Service Unavailable", push_out_reason());
        send_bytes(s, s->page.data(), s->page.size());
    } else if (httpd_session_owes_answer(s)) {
        // A page cut short cannot be told so: the log says it was.
        static log_gate cut_short{.burst = 4, .console = true};
        log_gate_printf(&cut_short, log_source_ipv4(ntohl(s->peer)), LOG_LEVEL_WARNING,
                        LOG_MOD_HTTPD, "httpd: answer cut short: %s\n", push_out_reason());
    }
    drain(s->sock.get());
    httpd_session_close(s);
}

void httpd_refuse_unseated(UniqueFd sock, uint32_t peer) {
    const char *why = push_out_reason();
    log_refusal(peer, "request", "503 Service Unavailable", why);
    const std::string answer = refusal_answer("503 Service Unavailable", why);
    if (send(sock.get(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // A full or reset socket: the log has the refusal.
    }
    drain(sock.get());
}

bool httpd_session_owes_answer(const httpd_session *s) {
    if (s->state == HTTPD_SLOT_FREE || s->lingering) return false;
    // A connection that has sent nothing yet is owed nothing.
    if (s->state == HTTPD_SLOT_REQUEST_LINE) return !s->partial.empty();
    // An answer is owed until its last byte is handed to the socket: one
    // being rendered or waiting for the images, as well as a refusal.
    return s->state != HTTPD_SLOT_SENT || s->page_pos < s->page.size() ||
           s->unsent_pos < s->unsent_len;
}

void httpd_session_timeout_check(httpd_session *s, uint32_t now) {
    bool expired = false;
    const char *why = "The request took too long: nothing changed";
    if (s->lingering) {
        if (now - s->progress_at >= HTTPD_STALL_SECONDS) httpd_session_close(s);
        return;
    }
    if (s->state == HTTPD_SLOT_REQUEST_LINE || s->state == HTTPD_SLOT_HEADERS) {
        expired = now - s->accepted_at >= HTTPD_REQUEST_SECONDS;
    } else if (s->state == HTTPD_SLOT_BODY) {
        expired = now - s->progress_at >= HTTPD_REQUEST_SECONDS;
        if (image_upload(s) && now - s->accepted_at >= HTTPD_IMAGE_UPLOAD_SECONDS) {
            expired = true;
            why = "The upload took too long: nothing changed";
        }
    } else if (s->state >= HTTPD_SLOT_HEAD) {
        expired = now - s->last_activity >= HTTPD_IDLE_SECONDS;
    }
    if (!expired) return;
    // Any client can leave its requests unfinished again and again.
    static log_gate timeout_print{.burst = 4, .console = true};
    log_gate_printf(&timeout_print, log_source_ipv4(ntohl(s->peer)), LOG_LEVEL_WARNING,
                    LOG_MOD_HTTPD, "httpd: session %p (wcph=%p) timeout!\n", static_cast<void *>(s),
                    static_cast<void *>(s->req));
    // A request still being read is told why it was dropped; an answer the
    // client does not take is given up.
    if (s->state < HTTPD_SLOT_HEAD)
        httpd_session_answer(s, "408 Request Timeout", why);
    else
        httpd_session_close(s);
}

void httpd_session_input_end(httpd_session *s) {
    s->input_ended = true;
    if (s->lingering || (s->state == HTTPD_SLOT_REQUEST_LINE && s->partial.empty()))
        return httpd_session_close(s);
    // A request cut short is told so; the client may still read.
    if (s->state < HTTPD_SLOT_HEAD)
        httpd_session_answer(s, "400 Bad Request", "The request ended early: nothing changed");
}

namespace {

// Holds a place among the turns for a read that may complete a change, and
// gives it back unless the request took it.
class read_place {
  public:
    explicit read_place(const httpd_session *s) {
        if (s->state < HTTPD_SLOT_HEAD && !s->turn_held &&
            (s->req == nullptr || httpd_response_changes_settings(s->req)))
            read_reservation = sal_turn_reserve(1);
    }
    ~read_place() {
        if (read_reservation != 0) sal_turn_release(std::exchange(read_reservation, 0));
    }
    read_place(const read_place &) = delete;
    read_place &operator=(const read_place &) = delete;
};

}  // namespace

void httpd_session_read(httpd_session *s) {
    const log_requester_scope client(log_source_ipv4(ntohl(s->peer)));
    const read_place place(s);
    s->last_activity = sal_time();
    // A line the last read cut comes first.
    const size_t held = s->state < HTTPD_SLOT_BODY ? s->partial.size() : 0;
    ssize_t n = recv(s->sock.get(), io_buf + held, HTTPD_IO_SIZE - held, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n < 0) return httpd_session_close(s);
    if (n == 0) return httpd_session_input_end(s);
    // Bytes after the request are not read as another one.
    if (s->state >= HTTPD_SLOT_HEAD) return;
    if (held > 0) std::memcpy(io_buf, s->partial.data(), held);
    s->partial.clear();
    const size_t fill = held + static_cast<size_t>(n);
    io_buf[fill] = '\0';
    if (!consume(s, fill)) httpd_session_answer(s, "400 Bad Request", "Malformed request");
}

namespace {

// Sends, or closes the session on a send error (false).
bool send_or_close(httpd_session *s, const char *data, size_t len) {
    if (send_bytes(s, data, len)) return true;
    // Any client can reset its connections as fast as it makes them: a gate
    // bounds the console's lines.
    static log_gate send_failed_print{.console = true};
    log_gate_puts(&send_failed_print, log_source_ipv4(ntohl(s->peer)), LOG_LEVEL_WARNING,
                  LOG_MOD_HTTPD, "httpd: socket_send failed!\n");
    httpd_session_close(s);
    return false;
}

// Renders the whole answer of a dynamic page into the session under one
// take of the settings lock: its tags read settings (the SNMP tables, the
// port tables) that a load on another thread replaces, and they see one
// state; the pieces then go out without any lock. A page of ports holds the
// switch API's lock over the render (web_api_batch_hold): one wait for it.
void render_page(httpd_session *s) {
    std::optional<SettingsLock> hold;
    if (!s->req->unlocked) hold.emplace();
    int idle = 0;
    while (s->state == HTTPD_SLOT_HEAD || s->state == HTTPD_SLOT_SEND_BODY) {
        size_t fill = 0;
        if (s->state == HTTPD_SLOT_SEND_BODY || fill_head(s, &fill)) fill_body(s, &fill);
        s->page.append(io_buf, fill);
        idle = fill > 0 ? 0 : idle + 1;
        if (idle >= kPageIdleRounds || s->page.size() >= kPageMaxBytes) s->state = HTTPD_SLOT_SENT;
    }
    web_api_batch_release();
}

// One piece of at most HTTPD_SEND_LIMIT bytes; true when it went out whole
// and more of the answer remains.
bool write_piece(httpd_session *s) {
    if (s->unsent_pos < s->unsent_len) {
        if (!send_or_close(s, s->unsent + s->unsent_pos, s->unsent_len - s->unsent_pos))
            return false;
        if (s->unsent_len > 0) return false;
    }
    size_t fill = 0;
    const char *data = io_buf;
    if (s->page_pos < s->page.size()) {
        fill = std::min(s->page.size() - s->page_pos, HTTPD_SEND_LIMIT);
        data = s->page.data() + s->page_pos;
        s->page_pos += fill;
    } else if (s->state == HTTPD_SLOT_SEND_BODY ||
               (s->state == HTTPD_SLOT_HEAD && fill_head(s, &fill))) {
        fill_body(s, &fill);  // a static file: its bytes never change
    }
    if (fill > 0 && !send_or_close(s, data, fill)) return false;
    if (s->unsent_len > 0) return false;
    // Everything is out: the slot frees now, not a wait later. A request
    // answered before it was read whole is read on and dropped a moment
    // first.
    if (s->state == HTTPD_SLOT_SENT && s->page_pos >= s->page.size()) {
        if (s->answered_early && !s->input_ended) {
            shutdown(s->sock.get(), SHUT_WR);
            s->lingering = true;
            s->progress_at = sal_time();
            return false;
        }
        httpd_session_close(s);
        return false;
    }
    return fill > 0;
}

}  // namespace

void httpd_session_write(httpd_session *s) {
    // A static file needs no lock; a dynamic page is rendered at its first
    // write. A few pieces go out while the socket takes them, so that a page
    // is not a wait per 1400 bytes; the sends do not block, so a slow client
    // holds up no one.
    const log_requester_scope client(log_source_ipv4(ntohl(s->peer)));
    if (s->state == HTTPD_SLOT_HEAD && !s->head_begun && !httpd_response_static(s->req)) {
        // A form waits without the thread for the images accepted before
        // it at any entrance (a restore being read or applied), and then for
        // the changes accepted before it that waited with it: static files
        // and other pages are served meanwhile. A settings change accepted
        // behind a waiting form waits for its turn after it.
        const uint32_t now = sal_time_usecs();
        const bool changes = httpd_response_changes_settings(s->req);
        const bool behind = !s->images_deferred && forms_waiting > 0 && changes;
        const bool images = s->turn_held && sal_turn_waits(s->images_turn) != 0;
        const uint32_t waited = s->images_deferred ? now - s->images_since : 0;
        if (behind || httpd_response_images_pending(s->req, waited, images)) {
            start_waiting(s, now);
            return;
        }
        stop_waiting(s);
        render_page(s);
        // The turn goes back as the session closes, once the answer is out
        // or the client gone: the end waits for the answer, not only the run.
    }
    for (int piece = 0; piece < kPiecesPerWrite && write_piece(s); piece++) {
    }
    web_api_batch_release();
}
