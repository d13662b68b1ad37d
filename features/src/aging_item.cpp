// The "aging" settings item: the address table's aging time in seconds as
// one 32-bit word, 0 when aging is off.
#include <algorithm>
#include <cstdint>

#include "dxpx.h"
#include "l2mgr.h"
#include "logger.h"
#include "serialize.h"

namespace {

constexpr uint32_t kVersion = 0x88740001;

int save(settings_medium *m) {
    int seconds = 0;
    if (dxpx_l2_age_timer_get(&seconds) != 0) return -1;
    return medium_write_u32(m, static_cast<uint32_t>(seconds)) == 0 ? 4 : -1;
}

// The aging page's range: a time past it is no setting.
constexpr uint32_t kSecondsMax = INT32_MAX;

int load(settings_medium *m) {
    uint32_t seconds = 0;
    if (medium_read_u32(m, &seconds) != 0 || seconds > kSecondsMax) return -1;
    if (int rv = dxpx_l2_age_timer_set(static_cast<int>(seconds)); rv != 0) {
        logger_printf(LOG_LEVEL_ERROR, LOG_MOD_AGING, "Aging settings: %u seconds: %s", seconds,
                      dxp_errmsg(rv));
        // Refused whole, as the page refuses it: the load puts back what ran.
        return -1;
    }
    return 4;
}

int check(settings_medium *m) {
    uint32_t seconds = 0;
    if (!settings_check_record_size(m, kVersion, 4) || medium_read_u32(m, &seconds) != 0) return 0;
    // What the chip takes, as the page and the load set it; without a chip
    // to ask, the page's range.
    uint32_t chip_max = kSecondsMax;
    if (dxpx_l2_age_timer_max(&chip_max) != 0) chip_max = kSecondsMax;
    if (seconds <= std::min(chip_max, kSecondsMax)) return 1;
    settings_check_refuse("aging %u is out of range", seconds);
    return 0;
}

}  // namespace

int l2mgr_aging_item(int op, settings_medium *m) {
    return settings_item_dispatch(op, m, load, save, kVersion, check);
}
