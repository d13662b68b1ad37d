// The Auto VoIP page: one profile that switches the feature on or off. The
// bandwidth choice is kept off the page; the feature runs without a limit.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "sal_lock.h"
#include "logger.h"
#include "settings.h"
#include "voipmgr.h"
#include "web_pages.h"
#include "web_switch_pages.h"
#include "web_voip_page.h"

namespace {

constexpr const char *kProfiles[] = {"Disable", "IP Phone"};
constexpr int kProfileCount = 2;

struct Bandwidth {
    int limit;  // kb/s, 0 = no limit
    const char *label;
};
constexpr Bandwidth kBandwidths[] = {
    {.limit = 0, .label = "No Limit"},    {.limit = 512, .label = "512 Kbps"},
    {.limit = 1024, .label = " 1  Mbps"}, {.limit = 2048, .label = " 2  Mbps"},
    {.limit = 5120, .label = " 5  Mbps"}, {.limit = 10240, .label = "10  Mbps"},
};
constexpr int kBandwidthCount = 6;

// A post refused before the profile changed: the page and the log line
// say why, naming the field and the value as posted.
int voip_refused(httpd_event *ev, httpd_request *req, const std::string &why) {
    const std::string text = web_nothing_changed(why);
    web_refused_printf(req, LOG_MOD_AUTOVOIP, "Set Auto VoIP failed : %s", text.c_str());
    return web_error_page(ev, req, "Auto VoIP", text.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

}  // namespace

int voip_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    SalLock hold(voip_profile_lock());  // the change and its save are one step
    // The profile; the bandwidth choice only while the page shows it, and
    // it is kept off (the feature runs without a limit).
    static constexpr const char *kNames[] = {"profiles", "bw"};
    const char *fields[std::size(kNames)];
    constexpr int kFields = static_cast<int>(std::size(kNames));
    if (const char *stray = web_form_fields(ev, kNames, kFields, fields))
        return voip_refused(ev, req, web_form_stray_why(ev, kNames, kFields, stray));
    const char *text = fields[0];
    int profile = -1, bw = 0;
    if (!web_form_int(text, 0, kProfileCount - 1, &profile))
        return voip_refused(ev, req,
                            web_form_named("profiles", text) + " is not a profile from 0 to " +
                                std::to_string(kProfileCount - 1));
    if (fields[1] != nullptr && !web_form_int(fields[1], 0, kBandwidthCount - 1, &bw))
        return voip_refused(ev, req,
                            web_form_named("bw", fields[1]) + " is not a bandwidth from 0 to " +
                                std::to_string(kBandwidthCount - 1));
    const int enable = profile != 0 ? 1 : 0;
    // A switch without the service refuses before the manager is asked: one
    // gated warning naming the client, as the other pages log theirs.
    if (const char *missing = web_feature_missing(WEB_FEATURE_AUTO_VOIP); missing && enable)
        return voip_refused(ev, req, web_form_named("profiles", text) + ": " + missing);
    // The form has no bandwidth field: a profile that stays on keeps the
    // bandwidth it runs (a restored file's).
    int running = 0, limit = kBandwidths[0].limit;
    voip_profile_get(0, &running, &limit);
    if (voip_profile_set(0, enable, enable ? limit : 0) != 0) {
        // Refused: nothing changed, nothing to store; the reason is named.
        const char *missing = web_feature_missing(WEB_FEATURE_AUTO_VOIP);
        return voip_refused(ev, req,
                            web_form_named("profiles", text) + ": " +
                                (missing != nullptr ? missing : voip_profile_refusal()));
    }
    settings_save_item("voip");
    return 0;
}

void sspvar_voip_tag_profile(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    int enable = 0, limit = 0;
    voip_profile_get(0, &enable, &limit);
    const int index = args[1];
    switch (args[0]) {
        case 0:
            web_tag_int(out, kProfileCount);
            break;
        case 2:
            web_tag_int(out, index);
            break;
        case 3:
            web_tag_text(out, enable == index ? "selected" : "");
            break;
        case 4:
            if (index < kProfileCount) web_tag_text(out, kProfiles[index]);
            break;
        default:
            break;
    }
}

void sspvar_voip_tag_bw(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    int enable = 0, limit = 0;
    voip_profile_get(0, &enable, &limit);
    const int index = args[1];
    int current = 0;  // a limit outside the table shows as the first entry
    for (int i = 0; i < kBandwidthCount; i++) {
        if (kBandwidths[i].limit == limit) current = i;
    }
    switch (args[0]) {
        case 1:
            web_tag_int(out, kBandwidthCount);
            break;
        case 5:
            web_tag_int(out, index);
            break;
        case 6:
            web_tag_text(out, index == current ? "selected" : "");
            break;
        case 7:
            if (index < kBandwidthCount) web_tag_text(out, kBandwidths[index].label);
            break;
        default:
            break;
    }
}

int ssploop_voip_tag_profiles(const uint16_t *, int index, httpd_request *) {
    return index < kProfileCount;
}

int ssploop_voip_tag_bw(const uint16_t *, int index, httpd_request *) {
    return index < kBandwidthCount;
}

int ssploop_voip_tag_hidden(const uint16_t *, int, httpd_request *) {
    return 0;
}
