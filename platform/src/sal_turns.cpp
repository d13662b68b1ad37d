// The order of settings images and the changes around them, across entrances.
#include <algorithm>
#include <mutex>
#include <vector>

#include "sal.h"

namespace {

// Looked at again this often while a change waits for its turn.
constexpr uint32_t kWaitStepUsecs = 10000;

struct hold {
    uint32_t turn;
    bool image;
    // A change accepted while an image, or a change behind one, was held:
    // released with the others behind that image, it keeps its place
    // among them.
    bool behind;
    bool whole;  // an image accepted whole: it runs as soon as its turn comes
    // A reader's places, taken before its read: `reserved` turns after this
    // one, held as an image would be, since a request the read completes may
    // be one; `claimed` of them were given to requests.
    uint32_t reserved;
    uint32_t claimed;
};

struct turns_state {
    std::mutex lock;  // guards what follows
    uint32_t next_turn = 1;
    // One entry per hold: an image keeps its upload's turn, so a turn may be
    // held twice. Few are held at once (what waits around an image).
    std::vector<hold> held;

    bool held_before(uint32_t turn, bool images_only) const {
        return std::any_of(held.begin(), held.end(), [&](const hold &h) {
            // A reader's place holds what came after it, not what it read.
            const bool own_place = h.reserved != 0 && turn - h.turn <= h.reserved;
            return (h.image || h.reserved != 0 || !images_only) && !own_place &&
                   static_cast<int32_t>(h.turn - turn) < 0;
        });
    }
    bool waits(const hold &h) const { return held_before(h.turn, !h.behind); }
    // A change taken as `turn` waits with the others around an image: one
    // accepted before it is held, or a change that waits so.
    bool behind_at(uint32_t turn) const {
        return std::any_of(held.begin(), held.end(), [turn](const hold &h) {
            return h.reserved == 0 && (h.image || h.behind) &&
                   static_cast<int32_t>(h.turn - turn) < 0;
        });
    }
    std::vector<hold>::iterator find(uint32_t turn) {
        return std::find_if(held.begin(), held.end(),
                            [turn](const hold &h) { return h.turn == turn; });
    }
};

// Never destroyed: the web and agent threads may still release their turns
// while the process exits, after static objects are gone.
turns_state &turns() {
    static turns_state *const state = new turns_state;
    return *state;
}

}  // namespace

uint32_t sal_turn_take(int image) {
    // Taken and held in one step: nothing accepted later sees the turn
    // free before it was held.
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    const uint32_t turn = t.next_turn++;
    const bool behind = t.behind_at(turn);
    t.held.push_back({turn, image != 0, behind && image == 0, image == 2, 0, 0});
    return turn;
}

uint32_t sal_turn_reserve(uint32_t count) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    const uint32_t place = t.next_turn;
    t.next_turn += count + 1;
    t.held.push_back({place, false, false, false, count, 0});
    return place;
}

uint32_t sal_turn_claim(uint32_t place, int image) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    const auto own = t.find(place);
    if (own == t.held.end() || own->claimed >= own->reserved) return 0;
    const uint32_t turn = place + ++own->claimed;
    const bool behind = t.behind_at(turn);
    t.held.push_back({turn, image != 0, behind && image == 0, image == 2, 0, 0});
    return turn;
}

void sal_turn_keep(uint32_t turn) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    t.held.push_back({turn, true, false, false, 0, 0});
}

void sal_turn_release(uint32_t turn) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    if (const auto at = t.find(turn); at != t.held.end()) t.held.erase(at);
}

int sal_turn_waits(uint32_t turn) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    const auto own = t.find(turn);
    const bool behind = own != t.held.end() && own->behind;
    return t.held_before(turn, !behind) ? 1 : 0;
}

int sal_turn_change_ready_before(uint32_t turn) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    return std::any_of(t.held.begin(), t.held.end(),
                       [&](const hold &h) {
                           return (!h.image || h.whole) &&
                                  static_cast<int32_t>(h.turn - turn) < 0 && !t.waits(h);
                       })
               ? 1
               : 0;
}

int sal_turn_before(uint32_t turn) {
    turns_state &t = turns();
    std::lock_guard<std::mutex> g(t.lock);
    return t.held_before(turn, false) ? 1 : 0;
}

namespace {

// 1 once `held` says the turn no longer waits, 0 if it still does after `usecs`.
int wait_while(int (*held)(uint32_t), uint32_t turn, uint32_t usecs) {
    const uint32_t start = sal_time_usecs();
    while (held(turn) != 0) {
        if (sal_time_usecs() - start >= usecs) return 0;
        sal_usleep(kWaitStepUsecs);
    }
    return 1;
}

}  // namespace

int sal_turn_wait_all(uint32_t turn, uint32_t usecs) {
    return wait_while(sal_turn_before, turn, usecs);
}

int sal_turn_wait(uint32_t turn, uint32_t usecs) {
    return wait_while(sal_turn_waits, turn, usecs);
}
