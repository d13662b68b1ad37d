// The "httpd" thread: listening socket, the wait over all sessions and the
// dispatch of their events.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "httpd_internal.h"
#include "sal.h"
#include "sal_host.h"

namespace {

constexpr int kSlotCount = 32;
constexpr int kThreadStack = 65535;
constexpr int kThreadPriority = 128;
constexpr int kPollMillis = 500;
// While connections wait for a slot: a session whose request grew late
// meanwhile may give its slot to one whose request is here.
constexpr int kWaitingPollMillis = 50;
// How long the end's last step waits for the answers to the connections
// that completed before the listener closed.
constexpr uint32_t kEndAnswersUsecs = 2000000;
constexpr uint32_t kRetryUsecs = 2000000;
constexpr uint32_t kAcceptPauseUsecs = 500000;
// Connections accepted and waiting for a slot. The kernel's queue behind
// them (SAL_HOST_LISTEN_BACKLOG) is emptied on every wake-up: each
// connection is judged by its address (slot_for), not by its place behind
// another client's flood. The board's socket buffer sizes are left to the
// host kernel: a 4 KB receive buffer makes uploads crawl.
constexpr size_t kWaitingCount = 64;
// Connections taken off the kernel's queue per wake-up at most: far more
// than one client can queue between two wake-ups, yet a bound on the pass.
constexpr int kAcceptBatch = 4096;
// Ready sessions of one address served per pass at most: a pass, and so a
// lighter client's wait for its turn, stays short however many slots a
// flood holds. The rest are ready again at the next poll.
constexpr int kServedPerAddress = 4;

// Never destroyed: the "httpd" thread still runs when the process exits.
auto &sessions = *new std::array<httpd_session, kSlotCount>;
uint64_t accept_count = 0;

// The allocator keeps a thread's freed memory for reuse, and the pages'
// settings saves and SNMP entries leave small live blocks between large
// freed ones, so a long run of forms keeps pages resident that nothing
// uses. They are handed back to the system at most once a second while
// requests come, and on the first idle pass after them.
uint64_t trimmed_at_count = 0;
uint32_t trimmed_at_time = 0;

void trim_freed_memory(uint32_t now, bool idle) {
    if (accept_count == trimmed_at_count) return;
    if (!idle && now == trimmed_at_time) return;
    malloc_trim(0);
    trimmed_at_count = accept_count;
    trimmed_at_time = now;
}
std::atomic<bool> started{false};

void print_error(const char *what) {
    char text[128];
    std::fprintf(stderr, "%s: %s\n", what, strerror_r(errno, text, sizeof(text)));
}

sockaddr_in listen_address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = sal_host_listen_address();
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Bind and listen retry every 2 s; the first failure of each kind says
// which address and why.
void wait_until(int fd, int port, const char *what, int (*attempt)(int fd, int port)) {
    int reported = 0;
    while (attempt(fd, port) < 0) {
        if (errno != reported) {
            reported = errno;
            char text[128];
            char address[INET_ADDRSTRLEN] = "";
            sockaddr_in addr = listen_address(port);
            inet_ntop(AF_INET, &addr.sin_addr, address, sizeof address);
            std::fprintf(stderr, "httpd: cannot %s %s:%d: %s; retrying every 2 s\n", what, address,
                         port, strerror_r(errno, text, sizeof(text)));
        }
        sal_usleep(kRetryUsecs);
    }
}

int bind_listen_address(int fd, int port) {
    sockaddr_in addr = listen_address(port);
    return bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
}

int listen_backlog(int fd, int) {
    return listen(fd, SAL_HOST_LISTEN_BACKLOG);
}

// The listening socket. httpd_init binds and listens on it before start-up
// goes on, so that the web answers once the console's prompt shows; an
// address still taken (a previous run's socket) is retried by the thread.
struct listener_state {
    UniqueFd fd;
    bool bound = false;
    bool listening = false;
};
// Never destroyed, as the sessions.
auto &listener_of_init = *new listener_state;

bool open_listener(listener_state *l) {
    l->fd = UniqueFd(socket(AF_INET, SOCK_STREAM, 0));
    if (!l->fd.valid()) {
        print_error("httpd init: create socket");
        return false;
    }
    int one = 1;
    if (setsockopt(l->fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
        print_error("httpd init: setsockopt");
        l->fd = UniqueFd();
        return false;
    }
    // A connection that goes away between the wait and accept must not
    // block the thread.
    fcntl(l->fd.get(), F_SETFL, fcntl(l->fd.get(), F_GETFL) | O_NONBLOCK);
    const int port = sal_host_port(80);
    l->bound = bind_listen_address(l->fd.get(), port) == 0;
    l->listening = l->bound && listen_backlog(l->fd.get(), port) == 0;
    return true;
}

// The listening socket once it listens, for the end's look at the
// kernel's queue; -1 before.
std::atomic<int> listen_fd{-1};

// As the program ends, the listener lets no new connection complete: one
// completed then would be reset unanswered as the program ends. Its client,
// left without a reply to its first packet, tries again and is refused, or
// served by the next firmware.
std::atomic<bool> closed_to_newcomers{false};
sal_thread_t server_thread_id = nullptr;

void close_to_newcomers(int fd) {
    sock_filter drop_all = BPF_STMT(BPF_RET | BPF_K, 0);
    const sock_fprog program{1, &drop_all};
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0)
        closed_to_newcomers.store(true);
}

// An end withdrawn (a factory reset that could not erase) serves on.
void open_to_newcomers(int fd) {
    if (!closed_to_newcomers.exchange(false)) return;
    int none = 0;
    setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
}

// In the thread: what httpd_init could not do yet.
UniqueFd listening(listener_state *l) {
    const int port = sal_host_port(80);
    if (!l->bound) wait_until(l->fd.get(), port, "bind", bind_listen_address);
    if (!l->listening) wait_until(l->fd.get(), port, "listen on", listen_backlog);
    listen_fd.store(l->fd.get());
    return std::move(l->fd);
}

// Slots and waiting connections per address, counted once per search
// rather than over every slot for each candidate.
struct holding {
    uint32_t peer;
    int slots;
    int waiting;
};

class holdings {
  public:
    holdings() {
        for (const auto &s : sessions)
            if (s.state != HTTPD_SLOT_FREE) of(s.peer).slots++;
    }
    void count_waiting();
    int slots(uint32_t peer) const {
        for (const holding &h : list_)
            if (h.peer == peer) return h.slots;
        return 0;
    }
    int total(uint32_t peer) const {
        for (const holding &h : list_)
            if (h.peer == peer) return h.slots + h.waiting;
        return 0;
    }
    // A session of `from` closed for a newcomer of `to`.
    void moved(uint32_t from, uint32_t to) {
        of(from).slots--;
        of(to).slots++;
    }
    void seated(uint32_t peer) { of(peer).slots++; }

  private:
    holding &of(uint32_t peer) {
        for (holding &h : list_)
            if (h.peer == peer) return h;
        list_.push_back({peer, 0, 0});
        return list_.back();
    }
    std::vector<holding> list_;
};

// Which of an address's sessions gives up its slot first (lowest): one
// stalled on its headers, then a stalled upload, then one still reading its
// headers, then an answer in progress; an upload in progress goes last.
int surrender_order(const httpd_session &s, bool stalled) {
    const bool body = s.state == HTTPD_SLOT_BODY;
    if (stalled) return body ? 1 : 0;
    if (s.state < HTTPD_SLOT_BODY) return 2;
    return body ? 4 : 3;
}

// A connection accepted while no slot could take it: it waits here, unread,
// in order of acceptance.
struct waiting_client {
    UniqueFd sock;
    uint32_t peer;
    uint32_t since_usecs;  // its accept
    bool here = false;     // its request is here whole (request_here)
};

// Looks, without taking it, whether the connection's request is here whole:
// its head and the body its Content-Length announces, read as the session
// would read them. An upload's body is past what the peek sees: not known
// whole.
bool request_here(waiting_client &w) {
    if (w.here) return true;
    char peeked[HTTPD_IO_SIZE];
    const ssize_t got = recv(w.sock.get(), peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0) return false;
    const size_t fill = static_cast<size_t>(got);
    size_t pos = 0;
    long body = 0;
    char *line = nullptr;
    while (httpd_take_line(peeked, fill, &pos, &line) == httpd_line_result::line) {
        if (line[0] == '\0') {
            w.here = static_cast<size_t>(body) <= fill - pos;
            return w.here;
        }
        char *name = nullptr, *value = nullptr;
        if (httpd_parse_header(line, &name, &value) &&
            sal_strcasecmp(name, "Content-Length") == 0 &&
            !httpd_parse_content_length(value, &body))
            return false;
    }
    return false;
}

// A slot for a newcomer from the address: a free one, else one taken from
// the address holding the most slots (its oldest session in surrender
// order). A live session goes only to an address holding at least two fewer
// slots than its own, so the taker never ends up heavier; a stalled one also
// to an address holding fewer, or to its own. A newcomer whose request is
// here may also take a session whose request is late
// (HTTPD_LATE_REQUEST_USECS) from an address holding as many as its own, an
// upload's last and the slowest first: many addresses' slow requests, a slot
// each, keep no manager waiting.
// Null when none may be taken: the newcomer waits for a slot to free.
httpd_session *slot_for(waiting_client &newcomer, uint32_t now, const holdings &held_by) {
    const uint32_t peer = newcomer.peer;
    const int own = held_by.slots(peer);
    const uint32_t now_usecs = sal_time_usecs();
    httpd_session *taken = nullptr;
    std::tuple<int, int, uint64_t> taken_key{};
    // The newcomer's request is looked at only when it could matter, once.
    int here = -1;
    const auto newcomer_here = [&] {
        if (here < 0) here = request_here(newcomer) ? 1 : 0;
        return here == 1;
    };
    for (auto &s : sessions) {
        if (s.state == HTTPD_SLOT_FREE) return &s;
        const int held = held_by.slots(s.peer);
        const bool late =
            held >= own && httpd_session_late_request(&s, now_usecs) && newcomer_here();
        const bool upload = httpd_session_uploading(&s);
        const bool stalled = (late && !upload) || httpd_session_stalled(&s, now);
        if (held < own + 2 && !(stalled && (held > own || s.peer == peer)) && !late) continue;
        const uint64_t rank =
            upload && !stalled ? httpd_session_upload_pace(&s, now_usecs) : s.accept_seq;
        const std::tuple<int, int, uint64_t> key{-held, surrender_order(s, stalled), rank};
        if (taken != nullptr && key >= taken_key) continue;
        taken = &s;
        taken_key = key;
    }
    return taken;
}

// Sessions served per address in one pass of the server loop.
class turns_per_address {
  public:
    void clear() { list_.clear(); }
    // Counts a turn of the address; false once it has had its share.
    bool take_turn(uint32_t peer) {
        for (auto &[address, turns] : list_) {
            if (address != peer) continue;
            if (turns >= kServedPerAddress) return false;
            turns++;
            return true;
        }
        list_.push_back({peer, 1});
        return true;
    }

  private:
    std::vector<std::pair<uint32_t, int>> list_;
};

// Requests owed an answer, for the end: counted before each poll, and
// raised as connections are accepted and requests begin within the pass.
// The end waits for those that reached the server before it took in what
// the kernel held once the end was announced; its last step, with the
// listener closed, for every one (a flood that keeps connecting holds up
// neither for long).
std::atomic<int> answers_owed{0};
std::atomic<int> answers_owed_in_all{0};
// The count was taken by a pass begun once the end was announced, after it
// took in what the kernel held: until then every answer may still be owed.
std::atomic<bool> counted_at_the_end{false};
// The last connection seated by that pass.
uint64_t end_intake = 0;

bool before_the_end(const httpd_session *s) {
    return !counted_at_the_end.load() || s->accept_seq <= end_intake;
}
// Wakes the poll as the end asks for its first count.
UniqueFd wake_read, wake_write;

// Reads the session: a request begun within the pass is owed from now on,
// not only from the next count, should the end look meanwhile.
void read_session(httpd_session *s) {
    const bool owed = httpd_session_owes_answer(s);
    httpd_session_read(s);
    if (owed || !httpd_session_owes_answer(s)) return;
    answers_owed_in_all++;
    if (before_the_end(s)) answers_owed++;
}

auto &waiting = *new std::vector<waiting_client>;

void holdings::count_waiting() {
    for (const auto &w : waiting)
        of(w.peer).waiting++;
}

void give_way(size_t i) {
    httpd_refuse_unseated(std::move(waiting[i].sock), waiting[i].peer);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
}

// Room among the waiting for one more from the address: the oldest waiting
// connection whose request is late gives way; else the newest of the
// address holding the most slots and waiting connections, among equals
// first one whose request is not here. When the newcomer's own address
// holds as many, only another's whose request is not here gives way, or the
// newcomer is turned away.
bool waiting_room(uint32_t peer) {
    if (waiting.size() < kWaitingCount) return true;
    const uint32_t now_usecs = sal_time_usecs();
    for (size_t i = 0; i < waiting.size(); i++) {
        // In order of acceptance: the rest are younger still.
        if (now_usecs - waiting[i].since_usecs < HTTPD_LATE_REQUEST_USECS) break;
        if (request_here(waiting[i])) continue;
        give_way(i);
        return true;
    }
    holdings held_by;
    held_by.count_waiting();
    int most = held_by.total(peer);
    for (const auto &w : waiting)
        most = std::max(most, held_by.total(w.peer));
    // The newcomer's own address as heavy as any: one of another such
    // address whose request has not come whole gives way, else the newcomer
    // is turned away.
    const bool newcomer_heaviest = most == held_by.total(peer);
    uint32_t heaviest = peer;
    for (auto &w : waiting) {
        if (held_by.total(w.peer) != most || w.peer == peer) continue;
        if (heaviest == peer && !newcomer_heaviest) heaviest = w.peer;
        if (!request_here(w)) {
            heaviest = w.peer;
            break;
        }
    }
    if (heaviest == peer) return false;
    for (size_t i = waiting.size(); i-- > 0;) {
        if (waiting[i].peer != heaviest) continue;
        give_way(i);
        break;
    }
    return true;
}

// Gives slots to waiting connections while slots can be had, the address
// holding the fewest slots first, in order of acceptance among equals. The
// connections of one address fare alike: only each address's first is
// weighed.
void seat_waiting(uint32_t now) {
    holdings held_by;
    std::vector<uint32_t> weighed;
    for (;;) {
        size_t chosen = waiting.size();
        int chosen_held = 0;
        httpd_session *slot = nullptr;
        weighed.clear();
        for (size_t i = 0; i < waiting.size(); i++) {
            const uint32_t peer = waiting[i].peer;
            if (std::find(weighed.begin(), weighed.end(), peer) != weighed.end()) continue;
            weighed.push_back(peer);
            const int held = held_by.slots(peer);
            if (slot != nullptr && held >= chosen_held) continue;
            httpd_session *s = slot_for(waiting[i], now, held_by);
            if (s == nullptr) continue;
            chosen = i;
            chosen_held = held;
            slot = s;
        }
        if (slot == nullptr) return;
        waiting_client &w = waiting[chosen];
        if (slot->state != HTTPD_SLOT_FREE) {
            held_by.moved(slot->peer, w.peer);
            httpd_session_push_out(slot);
        } else {
            held_by.seated(w.peer);
        }
        httpd_session_accept(slot, std::move(w.sock), w.peer, ++accept_count);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(chosen));
        // A client usually sends its request with the connection: read it
        // now rather than after another wait. The read may close the
        // session again.
        read_session(slot);
        if (slot->state == HTTPD_SLOT_FREE) held_by = holdings();
    }
}

// Takes connections off the kernel's queue until it is empty, so that each
// is judged by its address rather than by its place behind another client's
// flood; they wait unread until seat_waiting gives them a slot.
void accept_newcomers(int listener) {
    for (int i = 0; i < kAcceptBatch; i++) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // Owed from before it leaves the kernel's queue until the next count:
        // the end, which sees that queue empty, sees it here.
        const bool before = !counted_at_the_end.load();
        answers_owed_in_all++;
        if (before) answers_owed++;
        UniqueFd fd(accept(listener, reinterpret_cast<sockaddr *>(&addr), &len));
        if (!fd.valid()) {
            answers_owed_in_all--;
            if (before) answers_owed--;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED &&
                errno != EINTR) {
                sal_usleep(kAcceptPauseUsecs);
            }
            return;
        }
        const uint32_t peer = addr.sin_addr.s_addr;
        if (waiting_room(peer))
            waiting.push_back({std::move(fd), peer, sal_time_usecs()});
        else
            httpd_refuse_unseated(std::move(fd), peer);
    }
}

bool earlier(uint32_t turn, uint32_t than) {
    return static_cast<int32_t>(turn - than) < 0;
}

// Forms waiting for the settings images run in the order they were
// accepted: one still waiting holds back those after it.
void run_waiting_forms() {
    for (;;) {
        httpd_session *first = nullptr;
        for (auto &s : sessions) {
            if (s.state < HTTPD_SLOT_HEAD || !s.images_deferred) continue;
            if (first == nullptr || earlier(s.images_turn, first->images_turn)) first = &s;
        }
        if (first == nullptr) return;
        httpd_session_write(first);
        if (first->state != HTTPD_SLOT_FREE && first->images_deferred) return;
    }
}

bool reading_image_upload(const httpd_session &s) {
    return s.state == HTTPD_SLOT_BODY && httpd_request_uploads(s.req) &&
           (s.req->flags & HTTPD_F_IMAGE_QUEUE) != 0;
}

// Restore uploads being read, for the other entrances' threads; counted
// again before each poll, so that it covers every header read since.
std::atomic<int> image_uploads{0};

void count_image_uploads() {
    image_uploads.store(
        static_cast<int>(std::count_if(sessions.begin(), sessions.end(), reading_image_upload)));
}

// Once a restart or the end is announced, a request still being read is
// answered at once, refused (a restore upload not yet whole included): it
// would not be run, and the end waits for these answers to go out. A page
// that refuses a restart by name itself has its body waited for while it
// comes, for a few seconds at most (one that trickles on would hold the
// restart), and a head still coming a second (from the announcement and
// from its connection, counted in whole seconds: 2 is at least one), so
// that the refusal can name what it refused.
constexpr uint32_t kHeadWaitUsecs = 1000000;
constexpr uint32_t kHeadWaitSecs = 2;
constexpr uint32_t kOwnRefusalStallSecs = 2;
constexpr uint32_t kOwnRefusalWaitUsecs = 5000000;

void refuse_requests_at_the_end() {
    static bool seen = false;
    static uint32_t announced_at = 0;
    if (sal_restart_announced() == 0) {
        seen = false;
    } else {
        if (!seen) {
            announced_at = sal_time_usecs();
            end_intake = accept_count;
        }
        seen = true;
        const uint32_t since = sal_time_usecs() - announced_at;
        // A connection no slot could take is refused where it waits: a slot
        // freed later would come too late for the end.
        for (auto &w : waiting)
            httpd_refuse_unseated(std::move(w.sock), w.peer);
        waiting.clear();
        for (auto &s : sessions) {
            const bool body = s.state == HTTPD_SLOT_BODY;
            if (reading_image_upload(s)) {
                httpd_session_answer(&s, "503 Service Unavailable",
                                     "The switch is restarting: the backup is not restored and "
                                     "nothing changed");
            } else if ((body && ((s.req->flags & HTTPD_F_OWN_RESTART_REFUSAL) == 0 ||
                                 sal_time() - s.progress_at >= kOwnRefusalStallSecs ||
                                 since >= kOwnRefusalWaitUsecs)) ||
                       (s.state < HTTPD_SLOT_BODY && since >= kHeadWaitUsecs &&
                        sal_time() - s.accepted_at >= kHeadWaitSecs &&
                        httpd_session_owes_answer(&s))) {
                httpd_session_answer(&s, "503 Service Unavailable",
                                     "The switch is restarting: nothing changed");
            }
        }
    }
    int owed = 0, in_all = 0;
    for (const auto &s : sessions) {
        if (!httpd_session_owes_answer(&s)) continue;
        in_all++;
        if (!seen || s.accept_seq <= end_intake) owed++;
    }
    answers_owed.store(owed);
    answers_owed_in_all.store(seen ? in_all : 0);
}

void server_thread(void *) {
    server_thread_id = sal_thread_self();
    UniqueFd listener = listening(&listener_of_init);
    pollfd fds[kSlotCount + 2];  // the listener, the wake-up, the sessions
    int slot_of[kSlotCount + 2];
    turns_per_address served;
    int first_served = 0;
    for (;;) {
        // Deadlines are checked on every pass, so traffic on other sockets
        // cannot keep a stalled session alive.
        uint32_t now = sal_time();
        for (auto &s : sessions) {
            if (s.state != HTTPD_SLOT_FREE) httpd_session_timeout_check(&s, now);
        }
        // Slots freed or stalled since the last pass go to waiting clients;
        // the poll's time-out brings the next look at stalled sessions.
        // Once the end is announced, a pass takes in every connection the
        // kernel holds and reads it before it counts what is owed: what
        // reached the switch before the end is answered.
        const bool ending = sal_restart_announced() != 0;
        if (ending)
            accept_newcomers(listener.get());
        else
            open_to_newcomers(listener.get());
        seat_waiting(now);
        refuse_requests_at_the_end();
        counted_at_the_end.store(ending);
        count_image_uploads();
        int count = 0;
        fds[count] = {listener.get(), POLLIN, 0};
        slot_of[count++] = -1;
        fds[count] = {wake_read.get(), POLLIN, 0};
        slot_of[count++] = -1;
        bool deferred = false;
        for (int i = 0; i < kSlotCount; i++) {
            httpd_session &s = sessions[i];
            if (s.state == HTTPD_SLOT_FREE || !s.sock.valid()) continue;
            short events = s.input_ended ? 0 : POLLIN;
            // An upload's image is queued at its end: while a form accepted
            // before it waits, the rest of it stays unread, so that the image
            // comes after the form.
            if (s.state == HTTPD_SLOT_BODY && httpd_request_uploads(s.req) &&
                httpd_server_form_waiting_before(s.images_turn))
                events = 0;
            // A form waiting for the images would find its socket writable
            // at once: it is looked at again after a short poll instead.
            if (s.state >= HTTPD_SLOT_HEAD && !s.images_deferred && !s.lingering) events |= POLLOUT;
            deferred = deferred || s.images_deferred;
            fds[count] = {s.sock.get(), events, 0};
            slot_of[count++] = i;
        }
        // At the end, answers are owed soon.
        const bool soon = deferred || httpd_answers_owed() > 0 || answers_owed_in_all.load() > 0;
        int ready = poll(fds, static_cast<nfds_t>(count),
                         soon               ? HTTPD_IMAGES_POLL_MILLIS
                         : !waiting.empty() ? kWaitingPollMillis
                                            : kPollMillis);
        if ((fds[1].revents & POLLIN) != 0) {
            char drained[64];
            while (read(wake_read.get(), drained, sizeof drained) > 0) {
            }
        }
        if (deferred) run_waiting_forms();
        trim_freed_memory(now, ready == 0);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno != EINTR) sal_printf("httpd: select failed\n");
            continue;
        }
        served.clear();
        // Where the pass starts moves on each time, so that an address's
        // sessions beyond its share are served first next time.
        const int polled = count - 2;
        if (polled > 0) first_served = (first_served + 1) % polled;
        for (int n = 0; n < polled; n++) {
            const int k = 2 + (first_served + n) % polled;
            httpd_session *s = &sessions[slot_of[k]];
            if (s->state == HTTPD_SLOT_FREE || s->sock.get() != fds[k].fd) continue;
            short got = fds[k].revents;
            if ((got & POLLERR) != 0 || ((got & POLLHUP) != 0 && s->input_ended)) {
                httpd_session_close(s);
                continue;
            }
            if (got == 0 || !served.take_turn(s->peer)) continue;
            // The read itself tells a failed peer (closed) from one that
            // shut down its side (reading ends) and from a request.
            if ((got & (POLLIN | POLLHUP)) != 0) read_session(s);
            if (s->state >= HTTPD_SLOT_HEAD && (got & POLLOUT) != 0) httpd_session_write(s);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            accept_newcomers(listener.get());
            seat_waiting(sal_time());
        }
    }
}

}  // namespace

bool httpd_server_form_waiting_before(uint32_t turn) {
    return std::any_of(sessions.begin(), sessions.end(), [turn](const httpd_session &s) {
        return s.state >= HTTPD_SLOT_HEAD && s.images_deferred && earlier(s.images_turn, turn);
    });
}

int httpd_answers_owed(void) {
    // Not serving yet (the address still taken): nothing can be owed.
    if (sal_restart_announced() == 0 || listen_fd.load() < 0) return 0;
    if (!counted_at_the_end.load()) {
        // The server may sleep in its poll: it counts now, not at its time-out.
        const char wake = 0;
        if (write(wake_write.get(), &wake, 1) < 0) {
            // Full: a wake-up is already pending.
        }
        return 1;
    }
    return answers_owed.load();
}

namespace {

// The last step of the end, once the settings and the logs are written:
// the listener closes to newcomers and every connection that completed
// before is answered (refused by name, as the switch is restarting).
void close_for_the_end() {
    const int fd = listen_fd.load();
    if (fd < 0 || sal_restart_announced() == 0 || sal_thread_self() == server_thread_id) return;
    close_to_newcomers(fd);
    const uint32_t start = sal_time_usecs();
    pollfd queued{fd, POLLIN, 0};
    // A connection the kernel holds still waits for its answer.
    while (
        (httpd_answers_owed() > 0 || answers_owed_in_all.load() > 0 || poll(&queued, 1, 0) > 0) &&
        sal_time_usecs() - start < kEndAnswersUsecs)
        sal_usleep(SAL_TICK_USECS);
}

}  // namespace

int httpd_image_uploads_reading(void) {
    return sal_restart_announced() != 0 ? 0 : image_uploads.load();
}

int httpd_init(void) {
    bool expected = false;
    if (!started.compare_exchange_strong(expected, true)) return 0;
    for (auto &s : sessions)
        httpd_session_reset(&s);
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        print_error("httpd init: create pipe");
        started.store(false);
        return -1;
    }
    wake_read = UniqueFd(wake[0]);
    wake_write = UniqueFd(wake[1]);
    sal_reboot_flush_register(close_for_the_end);
    if (!open_listener(&listener_of_init)) {
        started.store(false);
        return -1;
    }
    const char *failed = nullptr;
    sal_thread_t server =
        sal_thread_create("httpd", kThreadStack, kThreadPriority, server_thread, nullptr);
    if (server == nullptr || server == SAL_THREAD_ERROR) {
        failed = "cannot create thread \"httpd\"";
        listener_of_init.fd = UniqueFd();
        started.store(false);  // nothing runs: a later call may try again
    } else if (!httpd_timer_start()) {
        failed = "cannot create thread \"httpd_timer\"";
    }
    if (failed != nullptr) {
        std::fprintf(stderr, "%s: %s\n", "httpd init:", failed);
        return -1;
    }
    return 0;
}
