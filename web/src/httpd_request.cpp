// Request contexts: opening and closing, events to the root hook and the
// page handler, the header and body steps, and per-request state blocks.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "httpd_internal.h"
#include "sal.h"

namespace {

// Per-request state of a multipart upload.
struct upload_state {
    long passed;  // file bytes handed to the handler
    long head;    // part head up to and including the blank line
    long tail;    // closing boundary line
};

// Only the address of this constant is used: it is the key under which the upload state block is
// stored and found. Its value is never read.
const char upload_key = 0;

// Frees every state block of the request and leaves req->blocks null. Any pointer returned by
// httpd_req_state_get becomes invalid after this.
void free_blocks(httpd_request *req) {
    while (req->blocks != nullptr) {
        httpd_state_block *next = req->blocks->next;
        sal_free(req->blocks);
        req->blocks = next;
    }
}

// Copies only what fits below HTTPD_ARG_MAX and sets args_cut when bytes are lost. It needs
// buf_len to be at most HTTPD_ARG_MAX, because room is unsigned. When the buffer is full, the
// terminating NUL lands at buf[HTTPD_ARG_MAX].
void append_argument(httpd_request *req, const char *data, size_t len) {
    size_t room = HTTPD_ARG_MAX - req->buf_len;
    size_t n = std::min(len, room);
    if (n < len) req->args_cut = true;
    std::memcpy(req->buf + req->buf_len, data, n);
    req->buf_len += n;
    req->buf[req->buf_len] = '\0';
}

// First chunk of an upload: finds the part head and announces the file.
bool upload_start(httpd_request *req, const char *&data, size_t &len) {
    const char *blank = nullptr;
    // Writing the test as i + 4 <= len keeps the unsigned bound from wrapping when fewer than four
    // bytes are held.
    for (size_t i = 0; i + 4 <= len; i++) {
        if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
            blank = data + i;
            break;
        }
    }
    // The caller gathers the part head whole first.
    if (blank == nullptr) return false;
    // head counts the bytes up to and including the blank line, so the file bytes start at data +
    // head.
    long head = static_cast<long>(blank - data) + 4;
    // This cannot be null, because the blank line found above holds a '\r'.
    const char *line_end = static_cast<const char *>(std::memchr(data, '\r', len));
    // The closing boundary is CRLF, the first line, "--" and CRLF. For a first line "--XYZ" of 5
    // bytes, tail is 5 + 6 = 11.
    long tail = static_cast<long>(line_end - data) + 6;
    // With content_length 200, head 80 and tail 11, the file holds 109 bytes.
    long file_size = req->content_length - head - tail;
    // An empty file (what a browser sends for an empty one) is announced
    // too: its handler answers it.
    if (file_size < 0) return false;
    auto *up =
        static_cast<upload_state *>(httpd_req_state_get(req, &upload_key, sizeof(upload_state)));
    if (up == nullptr) return false;
    *up = {0, head, tail};
    httpd_word none{};
    // The announcement carries no data, offset -1 and the file size.
    int changed = httpd_handler_event_send(req, HTTPD_EV_UPLOAD, HTTPD_F_MULTIPART, none,
                                           httpd_word{.num = -1}, httpd_word{.num = file_size});
    // A handler that returns 1 and clears HTTPD_F_MULTIPART declines the file. Its state goes and
    // the rest of the body is read but ignored.
    if (changed == 1 && (req->flags & HTTPD_F_MULTIPART) == 0) {
        httpd_req_state_free(req, &upload_key);
        req->drop_body = true;
        return true;
    }
    // The caller's view now starts at the first file byte.
    data += head;
    len -= static_cast<size_t>(head);
    return true;
}

// The value of the session cookie among the pairs of a Cookie header
// (split on ";" and blanks), copied whole; null when the header has none.
// Browsers send every cookie of the address, not only ours.
const char *session_cookie_find(const char *header) {
    // The result lives in this one static buffer, so each call overwrites what the last one
    // returned.
    static char value[HTTPD_IO_SIZE + 1];  // "httpd" only
    const char *cookie_name = httpd_server_name();
    size_t name_len = std::strlen(cookie_name);
    for (const char *p = header; *p != '\0';) {
        while (*p == ';' || *p == ' ' || *p == '\t')
            p++;
        size_t len = std::strcspn(p, "; \t");
        // The '=' must follow the name directly, so a cookie whose name only begins with the
        // server name is passed over.
        if (len > name_len && p[name_len] == '=' && std::strncmp(p, cookie_name, name_len) == 0) {
            size_t value_len = len - name_len - 1;
            std::memcpy(value, p + name_len + 1, value_len);
            value[value_len] = '\0';
            return value;
        }
        // The separators after this pair are skipped at the top of the next turn.
        p += len;
    }
    return nullptr;
}

}  // namespace

// A request is only opened for a known row that is not internal. Otherwise it returns null and
// sends no event.
httpd_request *httpd_request_open(const char *path, const char *query, int sock) {
    const httpd_file *row = httpd_file_find(path);
    if (row == nullptr || (row->flags & HTTPD_F_INTERNAL) != 0) return nullptr;
    auto *req = static_cast<httpd_request *>(sal_alloc(sizeof(httpd_request), "httpd_request"));
    if (req == nullptr) return nullptr;
    req->row = row;
    req->record = row->content;
    req->flags = row->flags;
    req->socket = sock;
    req->turn = 0;
    httpd_hook_event_send(req, HTTPD_EV_HOOK_OPEN, HTTPD_F_EV_HOOK_OPEN, httpd_word{.text = path},
                          httpd_word{});
    // This check is repeated because a hook that returns 1 to HTTPD_EV_HOOK_OPEN may replace the
    // row with another one, an internal row or null.
    if (req->row == nullptr || (req->row->flags & HTTPD_F_INTERNAL) != 0) {
        free_blocks(req);  // the hook may have kept state already
        sal_free(req);
        return nullptr;
    }
    // The query goes into the argument buffer first. A form body is appended after it by
    // httpd_request_body.
    if (query != nullptr) append_argument(req, query, std::strlen(query));
    httpd_handler_event_send(req, HTTPD_EV_OPEN, HTTPD_F_EV_OPEN_CLOSE, {}, {}, {});
    return req;
}

void httpd_request_close(httpd_request *req) {
    if (req == nullptr) return;
    // The hook and then the handler hear of the close while the state blocks still exist, so both
    // can still find their state.
    httpd_hook_event_send(req, HTTPD_EV_CLOSE, HTTPD_F_EV_OPEN_CLOSE, {}, {});
    httpd_handler_event_send(req, HTTPD_EV_CLOSE, HTTPD_F_EV_OPEN_CLOSE, {}, {}, {});
    free_blocks(req);
    sal_free(req);
}

int httpd_hook_event_send(httpd_request *req, int event, uint32_t bit, httpd_word a, httpd_word b,
                          httpd_word *out) {
    httpd_hook_fn hook = httpd_root_hook();
    // Without a hook, or when the root mask lacks this event's bit, nothing is sent and the result
    // is 0.
    if (hook == nullptr || (httpd_root_mask() & bit) == 0) return 0;
    httpd_hook_event ev{event, req->row, req->record, req->flags, a, b};
    int changed = hook(&ev, req);
    // ev.a goes back to the caller whatever the hook returns. Content and flags are only taken
    // when it returns 1.
    if (out != nullptr) *out = ev.a;
    if (changed == 1) {
        req->record = ev.content;
        req->flags = ev.flags;
        if (event == HTTPD_EV_HOOK_OPEN) req->row = ev.row;
    }
    return changed;
}

int httpd_handler_event_send(httpd_request *req, int event, uint32_t bit, httpd_word a,
                             httpd_word b, httpd_word c, httpd_word *out) {
    // A bit of 0 sends the event whatever the request flags hold. A nonzero bit must be set in
    // them.
    if (req->row->handler == nullptr || (bit != 0 && (req->flags & bit) == 0)) return 0;
    httpd_event ev{event, req->record, req->flags, a, b, c};
    int changed = req->row->handler(&ev, req);
    if (out != nullptr) *out = ev.a;
    if (changed == 1) {
        req->record = ev.content;
        req->flags = ev.flags;
    }
    return changed;
}

void httpd_request_header(httpd_request *req, const char *name, const char *value) {
    if (name != nullptr) {
        const char *cookie = nullptr;
        // The name is compared case-sensitively, and a Cookie header without the session cookie
        // raises no cookie event.
        if (std::strcmp(name, "Cookie") == 0) cookie = session_cookie_find(value);
        if (cookie != nullptr) {
            httpd_word text{.text = cookie};
            httpd_hook_event_send(req, HTTPD_EV_COOKIE, HTTPD_F_EV_COOKIE, text, {});
            httpd_handler_event_send(req, HTTPD_EV_COOKIE, HTTPD_F_EV_COOKIE, text, {}, {});
        }
        if (std::strcmp(name, "If-Modified-Since") == 0) req->flags |= HTTPD_F_IF_MODIFIED;
    }
    // Every header, the Cookie one included, then goes to the hook and the handler as a header
    // event.
    httpd_word a{.text = name};
    httpd_word b{.text = value};
    httpd_hook_event_send(req, HTTPD_EV_HEADER, HTTPD_F_EV_HEADER, a, b);
    httpd_handler_event_send(req, HTTPD_EV_HEADER, HTTPD_F_EV_HEADER, a, b, {});
}

namespace {

// Hands over file bytes only: the closing boundary stays behind.
void pass_file_bytes(httpd_request *req, upload_state *up, const char *data, size_t len) {
    // room is the file bytes still owed. With content_length 200, head 80, tail 11 and passed 100,
    // room is 9, so a 20-byte read passes 9 and holds back the closing line.
    long room = req->content_length - up->tail - up->head - up->passed;
    long chunk = std::min(static_cast<long>(len), std::max(room, 0L));
    if (chunk <= 0) return;
    httpd_handler_event_send(req, HTTPD_EV_UPLOAD, HTTPD_F_MULTIPART, httpd_word{.data = data},
                             httpd_word{.num = up->passed}, httpd_word{.num = chunk});
    up->passed += chunk;
}

}  // namespace

bool httpd_request_body(httpd_request *req, const char *data, size_t len) {
    // Reads of a dropped body and empty reads are accepted and do nothing.
    if (req->drop_body || len == 0) return true;
    // A body without a handler, or one that is not multipart, is taken as form arguments.
    if (req->row->handler == nullptr || (req->flags & HTTPD_F_MULTIPART) == 0) {
        append_argument(req, data, len);
        return true;
    }
    auto *up = static_cast<upload_state *>(httpd_req_state_find(req, &upload_key));
    if (up != nullptr) {
        pass_file_bytes(req, up, data, len);
        return true;
    }
    // The part head may come in any number of reads: its bytes gather in the
    // argument buffer (an upload has no arguments) until its blank line.
    const size_t taken = std::min(len, HTTPD_ARG_MAX - req->buf_len);
    append_argument(req, data, taken);
    // A buffer filled without a blank line fails the body: the part head is too long to hold.
    if (std::string_view(req->buf, req->buf_len).find("\r\n\r\n") == std::string_view::npos)
        return req->buf_len < HTTPD_ARG_MAX;
    const char *head = req->buf;
    size_t held = req->buf_len;
    // The buffer is marked empty, but head still points into it. upload_start and the first pass
    // read those bytes before anything else is written there.
    req->buf_len = 0;
    if (!upload_start(req, head, held)) return false;
    if (req->drop_body) return true;
    // Unless the body was dropped, upload_start has stored this state, so up is not null here.
    up = static_cast<upload_state *>(httpd_req_state_find(req, &upload_key));
    pass_file_bytes(req, up, head, held);
    // Any file bytes of this read that did not fit in the buffer follow the ones gathered there.
    pass_file_bytes(req, up, data + taken, len - taken);
    return true;
}

bool httpd_request_body_end(httpd_request *req) {
    // Dropped bodies, non-uploads and rows without a handler have nothing to close.
    if (req->drop_body || !httpd_request_uploads(req) || req->row->handler == nullptr) return true;
    auto *up = static_cast<upload_state *>(httpd_req_state_find(req, &upload_key));
    // A body that never held a whole part head is no upload.
    if (up == nullptr) return false;
    // A null data pointer and a size of 0, at the offset reached, tell the handler the file is
    // complete.
    httpd_handler_event_send(req, HTTPD_EV_UPLOAD, HTTPD_F_MULTIPART, httpd_word{},
                             httpd_word{.num = up->passed}, httpd_word{.num = 0});
    return true;
}

bool httpd_request_uploads(const httpd_request *req) {
    return (req->flags & HTTPD_F_MULTIPART) != 0;
}

int httpd_req_socket(const httpd_request *req) {
    return req != nullptr ? req->socket : -1;
}

uint32_t httpd_req_turn(const httpd_request *req) {
    return req != nullptr ? req->turn : 0;
}

void httpd_req_answer_unlocked(httpd_request *req) {
    if (req != nullptr) req->unlocked = true;
}

int httpd_req_authorised(const httpd_request *req) {
    return req != nullptr && (req->flags & HTTPD_F_LOGIN_FREE) != 0 ? 1 : 0;
}

void *httpd_req_state_get(httpd_request *req, const void *key, size_t size) {
    if (req == nullptr) return nullptr;
    void *found = httpd_req_state_find(req, key);
    if (found != nullptr) {
        // The block header lies directly before the data it hands out.
        auto *block = reinterpret_cast<httpd_state_block *>(found) - 1;
        if (block->size >= size) return found;
        // A block that is too small is freed and replaced, so its old contents are lost.
        httpd_req_state_free(req, key);
    }
    auto *block = static_cast<httpd_state_block *>(
        sal_alloc(sizeof(httpd_state_block) + size, "httpd_req_state"));
    if (block == nullptr) return nullptr;
    block->key = key;
    block->size = size;
    // New blocks go to the front of the list. Since a key's old block is freed first, each key has
    // at most one block.
    block->next = req->blocks;
    req->blocks = block;
    return block->data();
}

void *httpd_req_state_find(const httpd_request *req, const void *key) {
    if (req == nullptr) return nullptr;
    for (httpd_state_block *block = req->blocks; block != nullptr; block = block->next) {
        if (block->key == key) return block->data();
    }
    return nullptr;
}

void httpd_req_state_free(httpd_request *req, const void *key) {
    if (req == nullptr) return;
    // Walking the links themselves lets the first block be unlinked like any other. Only the first
    // match is freed.
    for (httpd_state_block **link = &req->blocks; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key) {
            httpd_state_block *block = *link;
            *link = block->next;
            sal_free(block);
            return;
        }
    }
}
