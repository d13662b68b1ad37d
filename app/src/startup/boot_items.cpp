// Handlers of the "httpd" and "STARTUP" settings items.
#include "boot_items.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "nvram.h"
#include "sal_lock.h"
#include "serialize.h"

namespace {

// Starts enabled; only a successful load of the "httpd" item changes it, and that load also sets
// httpd_loaded.
std::atomic<bool> httpd_enabled{true};
// Until a load succeeds, startup_httpd_enabled reads the stored NVRAM value instead of
// httpd_enabled.
std::atomic<bool> httpd_loaded{false};
// Empty until a load or startup_command_set succeeds; read and written only under startup_lock.
std::string startup_command;

// The function-local static creates the mutex on the first call; load, save, get and set then
// share it.
sal_mutex_t startup_lock() {
    static sal_mutex_t m = sal_mutex_create("boot items");
    return m;
}

// Only bytes below 0x20 fail, so tab and newline are refused while bytes from 0x80 up pass, which
// keeps multi-byte UTF-8 text.
bool printable(const char *text) {
    for (const char *p = text; *p; p++) {
        if (static_cast<unsigned char>(*p) < 0x20) return false;
    }
    return true;
}

// The load's refusal of a text, named.
int httpd_check(settings_medium *m) {
    // Only the exact texts "0" and "1" pass: "01" or " 1" is refused, and the refusal quotes at
    // most 16 characters of it.
    const char *text = m->ops->read_text(m);
    if (text != nullptr && (std::strcmp(text, "0") == 0 || std::strcmp(text, "1") == 0)) return 1;
    if (text == nullptr)
        settings_check_refuse("httpd has no value: 0 (off) or 1 (on)");
    else
        settings_check_refuse("httpd \"%.16s\" is not 0 (off) or 1 (on)", text);
    return 0;
}

int startup_check(settings_medium *m) {
    const char *text = m->ops->read_text(m);
    // These are the same three tests the load applies, so a command of BOOT_STARTUP_MAX - 1
    // characters passes and one more is refused.
    if (text == nullptr)
        settings_check_refuse("STARTUP has no command");
    else if (std::strlen(text) >= BOOT_STARTUP_MAX)
        settings_check_refuse("STARTUP command of %zu characters is longer than %d",
                              std::strlen(text), BOOT_STARTUP_MAX - 1);
    else if (!printable(text))
        settings_check_refuse("STARTUP command has control characters");
    else
        return 1;
    return 0;
}

}  // namespace

int settings_item_httpd(int op, settings_medium *m) {
    switch (op) {
        case SETTINGS_OP_LOAD: {
            const char *text = m->ops->read_text(m);
            // A refused text changes neither flag, so the earlier value and the NVRAM fallback
            // stay in force.
            if (text == nullptr || (std::strcmp(text, "0") != 0 && std::strcmp(text, "1") != 0)) {
                return -1;
            }
            // Checking one character is enough because the text is exactly "0" or "1" here.
            httpd_enabled.store(text[0] == '1');
            httpd_loaded.store(true);
            return 1;
        }
        case SETTINGS_OP_SAVE:
            // If no load has succeeded, this still writes the default "1".
            return m->ops->write_text(m, httpd_enabled.load() ? "1" : "0") == 0 ? 1 : -1;
        case SETTINGS_OP_VERSION:
            return static_cast<int>(BOOT_ITEMS_VERSION);
        case SETTINGS_OP_CHECK:
            return httpd_check(m);
        default:
            return -1;
    }
}

int settings_item_startup(int op, settings_medium *m) {
    switch (op) {
        case SETTINGS_OP_LOAD: {
            const char *text = m->ops->read_text(m);
            if (text == nullptr || std::strlen(text) >= BOOT_STARTUP_MAX || !printable(text)) {
                return -1;
            }
            SalLock g(startup_lock());
            startup_command = text;
            // Returns the stored length, so an empty command gives 0.
            return static_cast<int>(startup_command.size());
        }
        case SETTINGS_OP_SAVE: {
            // Holding the lock across the write keeps the command from changing while it is
            // written.
            SalLock g(startup_lock());
            return m->ops->write_text(m, startup_command.c_str()) == 0
                       ? static_cast<int>(startup_command.size())
                       : -1;
        }
        case SETTINGS_OP_VERSION:
            return static_cast<int>(BOOT_ITEMS_VERSION);
        case SETTINGS_OP_CHECK:
            return startup_check(m);
        default:
            return -1;
    }
}

int startup_httpd_enabled(void) {
    // The web server starts before the settings are loaded, so until then the
    // stored value decides.
    if (!httpd_loaded.load()) {
        const char *stored = nvram_get("httpd");
        // A missing value, or any value but exactly "0", counts as enabled.
        return stored != nullptr && std::strcmp(stored, "0") == 0 ? 0 : 1;
    }
    return httpd_enabled.load() ? 1 : 0;
}

void startup_command_get(char *buf, int size) {
    // For a positive size, snprintf cuts the command to size - 1 characters and always ends it
    // with a NUL.
    if (buf == nullptr || size <= 0) return;
    SalLock g(startup_lock());
    std::snprintf(buf, static_cast<size_t>(size), "%s", startup_command.c_str());
}

int startup_command_set(const char *text) {
    if (text == nullptr || std::strlen(text) >= BOOT_STARTUP_MAX || !printable(text)) return -1;
    SalLock g(startup_lock());
    startup_command = text;
    return 0;
}
