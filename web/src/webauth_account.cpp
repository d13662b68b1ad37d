// The administrator account, its settings items and the scrambled password
// record.
#include <array>
#include <atomic>
#include <cstring>

#include "net_util.h"
#include "sal.h"
#include "webauth.h"
#include "webauth_internal.h"

namespace {

using field = std::array<char, WEBAUTH_FIELD_SIZE>;

// Our constants of the record scrambling; stored records depend on them.
constexpr uint8_t kScrambleKey = 0x6D;
constexpr int kRecordTextBytes = WEBAUTH_FIELD_SIZE - 1;

field username{"admin"};
field password{"qivor"};
// Grows by one on each successful field_set; account_generation_get hands it out, so a caller
// holding an earlier value can tell that the user name or password has changed since.
std::atomic<uint32_t> account_generation{1};

// Holds "net_util_userinfo" while it exists; without it the account runs
// unguarded, as it does before the network utilities start.
class account_lock {
  public:
    // If the mutex exists but cannot be taken within the wait, taken_ stays false, held() is false
    // and the caller returns 0 without touching the account.
    account_lock() : mutex_(net_util_userinfo) {
        if (mutex_ != nullptr) taken_ = sal_mutex_take(mutex_, NET_UTIL_USERINFO_WAIT_USECS) == 0;
    }
    ~account_lock() {
        if (taken_) sal_mutex_give(mutex_);
    }
    account_lock(const account_lock &) = delete;
    account_lock &operator=(const account_lock &) = delete;
    bool held() const { return mutex_ == nullptr || taken_; }

  private:
    sal_mutex_t mutex_;
    bool taken_ = false;
};

// Refuses null and any value of WEBAUTH_FIELD_SIZE characters or more before locking, so the
// stored field always ends in a terminator; the fill clears the tail an older, longer value left
// behind.
int field_set(field &dst, const char *value) {
    if (value == nullptr) return 0;
    size_t len = strnlen(value, WEBAUTH_FIELD_SIZE);
    if (len >= WEBAUTH_FIELD_SIZE) return 0;
    account_lock lock;
    if (!lock.held()) return 0;
    dst.fill('\0');
    std::memcpy(dst.data(), value, len);
    account_generation.fetch_add(1);
    return 1;
}

// The buffer must be longer than the text: a 5-character name needs size 6 and fails with size 5,
// leaving buf untouched.
int field_get(const field &src, char *buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    account_lock lock;
    if (!lock.held()) return 0;
    size_t len = strnlen(src.data(), src.size());
    if (len >= static_cast<size_t>(size)) return 0;
    std::memcpy(buf, src.data(), len + 1);
    return 1;
}

// The 15 text bytes as one 120-bit number, first byte most significant.
void rotate_right(uint8_t *bytes, int bits) {
    // Each output byte takes its own bits shifted down plus the low bits of the byte before it;
    // byte 0 takes from the last byte, so bits wrap around. Callers pass 1 to 7 bits.
    uint8_t out[kRecordTextBytes];
    for (int i = 0; i < kRecordTextBytes; i++) {
        uint8_t prev = bytes[(i + kRecordTextBytes - 1) % kRecordTextBytes];
        out[i] = static_cast<uint8_t>((bytes[i] >> bits) | (prev << (8 - bits)));
    }
    std::memcpy(bytes, out, sizeof out);
}

// Undoes rotate_right for the same bit count, pulling the high bits of the following byte into
// each byte's low end.
void rotate_left(uint8_t *bytes, int bits) {
    uint8_t out[kRecordTextBytes];
    for (int i = 0; i < kRecordTextBytes; i++) {
        uint8_t next = bytes[(i + 1) % kRecordTextBytes];
        out[i] = static_cast<uint8_t>((bytes[i] << bits) | (next >> (8 - bits)));
    }
    std::memcpy(bytes, out, sizeof out);
}

// One byte per position, wrapping modulo 256 through the cast.
uint8_t key_byte(int i) {
    return static_cast<uint8_t>(kScrambleKey + 5 * i);
}

}  // namespace

namespace webauth_internal {

uint32_t account_generation_get() {
    return account_generation.load();
}

// Text past the record's text bytes is cut off and the rest zero-padded. Order of steps: byte i
// moves to (i + shift), then the whole text rotates right, then each byte is XORed, and t goes in
// the last byte. Example: t = 20 gives shift 7 and a 7-bit rotation.
void password_scramble(const char *text, uint8_t t, uint8_t record[16]) {
    uint8_t plain[kRecordTextBytes] = {};
    std::memcpy(plain, text, strnlen(text, kRecordTextBytes));
    int shift = t % 14 + 1;
    for (int i = 0; i < kRecordTextBytes; i++)
        record[(i + shift) % kRecordTextBytes] = plain[i];
    rotate_right(record, t % 7 + 1);
    for (int i = 0; i < kRecordTextBytes; i++)
        record[i] ^= key_byte(i);
    record[kRecordTextBytes] = t;
}

// Runs the scramble's steps in reverse order, taking t from the record itself, so a record decodes
// whatever t it was saved with; text must hold the text bytes plus a terminator.
void password_unscramble(const uint8_t record[16], char text[16]) {
    uint8_t t = record[kRecordTextBytes];
    uint8_t bytes[kRecordTextBytes];
    for (int i = 0; i < kRecordTextBytes; i++)
        bytes[i] = record[i] ^ key_byte(i);
    rotate_left(bytes, t % 7 + 1);
    int shift = t % 14 + 1;
    for (int i = 0; i < kRecordTextBytes; i++)
        text[i] = static_cast<char>(bytes[(i + shift) % kRecordTextBytes]);
    text[kRecordTextBytes] = '\0';
}

}  // namespace webauth_internal

int webauth_username_set(const char *name) {
    return field_set(username, name);
}

int webauth_password_set(const char *value) {
    return field_set(password, value);
}

int webauth_username_get(char *buf, int size) {
    return field_get(username, buf, size);
}

int webauth_password_get(char *buf, int size) {
    return field_get(password, buf, size);
}

int webauth_item_username(int op, settings_medium *m) {
    switch (op) {
        case SETTINGS_OP_LOAD: {
            // A missing text leaves the current name in place and still reports the full size
            // read.
            const char *text = medium_read_text(m);
            // A name the account cannot hold fails the load, so that the
            // serializer keeps the current one.
            if (text != nullptr && webauth_username_set(text) != 1) return -1;
            return WEBAUTH_TEXT_MAX;
        }
        case SETTINGS_OP_SAVE: {
            char name[WEBAUTH_FIELD_SIZE];
            if (webauth_username_get(name, sizeof name) != 1) return -1;
            return medium_write_text(m, name) == 0 ? WEBAUTH_TEXT_MAX : -1;
        }
        case SETTINGS_OP_VERSION:
            return static_cast<int>(WEBAUTH_USERNAME_VERSION);
        case SETTINGS_OP_CHECK: {
            // The load's refusal, named.
            const char *text = medium_read_text(m);
            // Passes anything the load would accept: no text, or text short enough for field_set.
            if (text == nullptr || std::strlen(text) < WEBAUTH_FIELD_SIZE) return 1;
            settings_check_refuse("user name of %zu characters is longer than %d",
                                  std::strlen(text), WEBAUTH_TEXT_MAX);
            return 0;
        }
        default:
            return -1;
    }
}

int webauth_item_password(int op, settings_medium *m) {
    uint8_t record[WEBAUTH_PASSWORD_RECORD_SIZE] = {};
    switch (op) {
        case SETTINGS_OP_LOAD: {
            // The text bytes and the t byte are read separately, in the order the save writes
            // them; a short read fails the load before the password changes.
            if (medium_read_bytes(m, record, kRecordTextBytes) != 0 ||
                medium_read_bytes(m, record + kRecordTextBytes, 1) != 0) {
                return -1;
            }
            char text[WEBAUTH_FIELD_SIZE];
            webauth_internal::password_unscramble(record, text);
            return webauth_password_set(text) == 1 ? WEBAUTH_FIELD_SIZE : -1;
        }
        case SETTINGS_OP_SAVE: {
            char text[WEBAUTH_FIELD_SIZE];
            if (webauth_password_get(text, sizeof text) != 1) return -1;
            // The low byte of the time picks t, so saving the same password at different times
            // stores different records.
            webauth_internal::password_scramble(text, static_cast<uint8_t>(sal_time() & 0xFF),
                                                record);
            if (medium_write_bytes(m, record, kRecordTextBytes) != 0 ||
                medium_write_bytes(m, record + kRecordTextBytes, 1) != 0) {
                return -1;
            }
            return WEBAUTH_FIELD_SIZE;
        }
        case SETTINGS_OP_VERSION:
            return static_cast<int>(WEBAUTH_PASSWORD_VERSION);
        // Only the record's version and size are checked; the unscrambled text is not examined
        // until a load.
        case SETTINGS_OP_CHECK:
            return settings_check_record_size(m, WEBAUTH_PASSWORD_VERSION,
                                              WEBAUTH_PASSWORD_RECORD_SIZE);
        default:
            return -1;
    }
}
