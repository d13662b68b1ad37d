// The SNMP engine ID and group pages, and what every SNMP page shares: the
// name lookup, list paging, the kinds' current entries and the refusal page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "nvram.h"
#include "page_snmp_internal.h"
#include "settings.h"
#include "snmp_backend.h"
#include "web_pages.h"

namespace snmppage {

namespace {

// Per-request state keys of the kinds' show and paging handlers.
const char show_keys[kKinds] = {};
// Only each element's address is used, as the key given to httpd_req_state_find and
// httpd_req_state_get, so each kind keeps its own stored page number apart from the others.
const char page_keys[kKinds] = {};
// The entry each kind's edit page showed last (id, 0 none).
int current_ids[kKinds] = {};

// Texts used by show and page: the log line and error page shown when the table is full, the word
// used in the titles, and the creation page that show switches to.
struct ShowTexts {
    const char *log;
    const char *title;
    const char *message;
    const char *create_page;
};

// show and page index this array by kind, so the rows must stay in the order of the kind numbers:
// group, user, community, trap station.
const ShowTexts show_texts[] = {
    {"Show SNMP Group: Number of Group exceeds MAXIMUM\n", "Group",
     "Number of Group exceeds MAXIMUM", "/snmp_group_new.htm"},
    {"Show SNMP User: Number of User exceeds MAXIMUM.\n", "User", "Number of User exceeds MAXIMUM",
     "/snmp_user_new.htm"},
    {"Show SNMP Community: Number of Community exceeds MAXIMUM.\n", "Community",
     "Number of Community exceeds MAXIMUM", "/snmp_community_new.htm"},
    {"Show SNMP Trap Station: Number of Trap Station exceeds MAXIMUM.\n", "Trap Station",
     "Number of Trap Station exceeds MAXIMUM", "/snmp_trap_new.htm"},
};

// An empty table still counts as one page. This lets page clamp to page 0 rather than to -1. A
// table of n entries otherwise takes n / kPerPage pages, rounded up.
int page_count(int kind) {
    int n = entry_count(kind);
    return n == 0 ? 1 : (n + kPerPage - 1) / kPerPage;
}

}  // namespace

// Scans the posted pairs in order and returns the value of the first one whose name matches
// exactly. It returns null when none matches, and a name posted twice yields its first value.
const char *field(const httpd_event *ev, const char *name) {
    for (int i = 0; i < ev->b.num; i++) {
        if (std::strcmp(ev->a.pairs[i].name, name) == 0) return ev->a.pairs[i].value;
    }
    return nullptr;
}

// When the refusal names a field, its name and posted value, as web_form_named renders them, go
// before the message. The text is then wrapped by web_nothing_changed, logged under the title, and
// shown on the error page with the retry button. The result is what web_error_page returns.
int refuse_entry(httpd_event *ev, httpd_request *req, const char *title, const Refusal &why) {
    std::string text = why.message;
    if (why.field != nullptr) text = web_form_named(why.field, field(ev, why.field)) + ": " + text;
    text = web_nothing_changed(text);
    web_refused_printf(req, LOG_MOD_SNMPD, "%s: %s", title, text.c_str());
    return web_error_page(ev, req, title, text.c_str(), WEB_RETRY_LABEL, WEB_RETRY_ACTION);
}

// Returns 0 when every posted name is one of the kind's form fields, plus "id" when with_id is
// set. Otherwise it returns the result of refuse_entry for the first stray name that
// web_form_fields reports.
int refuse_stray(httpd_event *ev, httpd_request *req, const char *title, const char *const *fields,
                 bool with_id) {
    std::vector<const char *> names;
    // Reads the kind's list up to its first null entry, and at most 8 names.
    for (int i = 0; i < 8 && fields[i] != nullptr; i++)
        names.push_back(fields[i]);
    if (with_id) names.push_back("id");
    // web_form_fields writes one value for each name, so the values array must be the same size as
    // names.
    std::vector<const char *> values(names.size());
    const int count = static_cast<int>(names.size());
    const char *stray = web_form_fields(ev, names.data(), count, values.data());
    if (stray == nullptr) return 0;
    const std::string why = web_form_stray_why(ev, names.data(), count, stray);
    return refuse_entry(ev, req, title, {why.c_str()});
}

// Each title is built with snprintf, so a long word is cut to fit its buffer instead of
// overrunning it.
Titles::Titles(const char *word) {
    std::snprintf(create, sizeof create, "Create SNMP %s", word);
    std::snprintf(edit, sizeof edit, "Edit SNMP %s", word);
    std::snprintf(full, sizeof full, "Created %s Exceed Max. Number.", word);
    std::snprintf(missing, sizeof missing, "%s not found.", word);
}

// The caller's lock is released before the write, so the save runs without it. A result other than
// 1 is only logged, and the change already applied to the agent stays in force.
void save(Lock &lock) {
    lock.release();
    if (settings_save_item("snmp") != 1)
        logger_puts(LOG_LEVEL_ERROR, LOG_MOD_SNMPD, "Save SNMP settings to nvram failed\n");
}

// Any kind outside the five known ones counts as an empty table.
int entry_count(int kind) {
    const snmpcfg_tables &t = snmpcfg();
    switch (kind) {
        case kGroup:
            return t.group_count;
        case kUser:
            return t.user_count;
        case kCommunity:
            return t.community_count;
        case kTrap:
            return t.trap_count;
        case kV1v2:
            return t.v1v2group_count;
        default:
            return 0;
    }
}

// Falls back to entry 1 when this request stored no id or stored one that is not positive. The
// edit page tags therefore always name some id, even when that id is past the end of the table.
int shown_id(int kind, const httpd_request *req) {
    const auto *slot = static_cast<const int32_t *>(httpd_req_state_find(req, &show_keys[kind]));
    return slot != nullptr && *slot > 0 ? *slot : 1;
}

// current_ids is file-scope storage shared by every request, unlike the per-request state behind
// shown_id.
void current_set(int kind, int id) {
    current_ids[kind] = id;
}

// Maps the posted 1-based id to a 0-based slot, so "3" in a table of 5 gives slot 2. It returns -1
// when the id is missing, is not a number, or lies outside 1 to entry_count.
int acted_slot(int kind, const httpd_event *ev) {
    // The page always posts the id of the entry it shows: a post without one
    // names no entry (the entry last shown may be another manager's).
    const char *posted = field(ev, "id");
    int id = 0;
    if (posted == nullptr || !web_form_int(posted, 1, entry_count(kind), &id)) return -1;
    return id - 1;
}

// Page 0 when this request set no page.
int list_page(int kind, const httpd_request *req) {
    const auto *slot = static_cast<const int32_t *>(httpd_req_state_find(req, &page_keys[kind]));
    return slot != nullptr ? *slot : 0;
}

// Rows count from 0 within the page, so row r of page p is entry p * kPerPage + r.
int row_entry(int kind, int row, const httpd_request *req) {
    return list_page(kind, req) * kPerPage + row;
}

// Runs only for the posted arguments. The selector's field must be the only one posted. A valid id
// is stored for this request, and 0 is then returned so the edit page renders that entry.
int show(int kind, httpd_event *ev, httpd_request *req, const char *field_name) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    Lock lock;
    const ShowTexts &s = show_texts[kind];
    const std::string title = std::string("Show SNMP ") + s.title;
    const char *const names[] = {field_name};
    const char *posted = nullptr;
    if (const char *stray = web_form_fields(ev, names, 1, &posted))
        return refuse_entry(ev, req, title.c_str(),
                            {web_form_stray_why(ev, names, 1, stray).c_str()});
    // 0, the selector's blank entry, asks for the creation page.
    int id = 0;
    // The range check also refuses a missing value. In that case the message is only
    // web_form_named's rendering of the name, with no suffix.
    if (!web_form_int(posted, 0, entry_count(kind), &id))
        return refuse_entry(ev, req, title.c_str(),
                            {(web_form_named(field_name, posted) +
                              (posted != nullptr ? " is no entry of the list" : ""))
                                 .c_str()});
    if (id == 0) {
        // The creation page shows no entry: a post without an id acts on none.
        current_set(kind, 0);
        // A full table refuses the creation page up front, so no form is offered that could not be
        // saved.
        if (entry_count(kind) >= SNMPCFG_SLOTS) {
            web_refused_puts(req, LOG_MOD_SNMPD, s.log);
            return web_error_page(ev, req, s.title, s.message, WEB_RETRY_LABEL, WEB_RETRY_ACTION);
        }
        return web_content_switch(ev, s.create_page);
    }
    // The id was range-checked against entry_count above, so the stored id names an existing
    // entry.
    shown_set(kind, req, id);
    return 0;
}

// When httpd_req_state_get returns null, the id is dropped without a word. shown_id then falls
// back to entry 1.
void shown_set(int kind, httpd_request *req, int id) {
    auto *slot =
        static_cast<int32_t *>(httpd_req_state_get(req, &show_keys[kind], sizeof(int32_t)));
    if (slot != nullptr) *slot = id;
}

// Handles the Previous/Next post. It checks the current page and the direction, moves one page,
// and stores the result for this request's list tags.
int page(int kind, httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    Lock lock;
    const std::string title = std::string("SNMP ") + show_texts[kind].title + " List";
    static constexpr const char *kNames[] = {"curpage", "pagemode"};
    const char *v[2];
    std::string why;
    // The highest page index a full table can have. The posted current page is checked against
    // this value, not against the table's present size.
    constexpr int kLastPage = (SNMPCFG_SLOTS - 1) / kPerPage;
    int p = 0;
    if (const char *stray = web_form_fields(ev, kNames, 2, v))
        why = web_form_stray_why(ev, kNames, 2, stray);
    else if (!web_form_int(v[0], 0, kLastPage, &p))
        why = web_form_named("curpage", v[0]) +
              (v[0] != nullptr ? " is not a page from 0 to " + std::to_string(kLastPage)
                               : std::string(": missing"));
    else if (v[1] == nullptr || (std::strcmp(v[1], "0") != 0 && std::strcmp(v[1], "1") != 0))
        why = web_form_named("pagemode", v[1]) +
              (v[1] != nullptr ? " is neither 0 (previous) nor 1 (next)" : ": missing");
    if (!why.empty()) return refuse_entry(ev, req, title.c_str(), {why.c_str()});
    // why is empty here, so v[1] is "0" or "1". For example, curpage 0 with pagemode 0 gives -1,
    // which the next lines clamp back to 0.
    p += std::strcmp(v[1], "1") == 0 ? 1 : -1;
    // The list may have shrunk since the page was shown: keep to an existing page.
    if (p >= page_count(kind)) p = page_count(kind) - 1;
    // Only reached from -1, after a Previous on page 0; the upper clamp never leaves p below 0.
    if (p < 0) p = 0;
    // When no state can be allocated, the page stays at 0 for this request.
    auto *slot =
        static_cast<int32_t *>(httpd_req_state_get(req, &page_keys[kind], sizeof(int32_t)));
    if (slot != nullptr) *slot = p;
    return 0;
}

// Returns the entry index a row tag should render. It returns -1 when the tag was a page,
// Prev/Next, or option tag already written here, or when the row lies past the table's end, so
// callers render nothing more.
int list_tag_entry(int kind, const ListSelectors &sel, const uint16_t args[3],
                   const httpd_request *req, httpd_tag_out *out) {
    if (list_common(kind, args[0], sel.page, sel.prev, req, out)) return -1;
    // Both selector-option tags write the 1-based id, as value and as text, and only for indexes
    // inside the table.
    if (args[0] == sel.option || args[0] == sel.option + 1) {
        if (args[1] < entry_count(kind)) web_tag_int(out, args[1] + 1);
        return -1;
    }
    int entry = row_entry(kind, args[1], req);
    return entry < entry_count(kind) ? entry : -1;
}

// Writes the page number and the Previous/Next disabled states, and returns false for any other
// selector. Next is disabled once the page's last row reaches the count. For example, on page 0
// with exactly kPerPage entries, 0 + kPerPage >= kPerPage, so Next is disabled.
bool list_common(int kind, int sel, int page_sel, int prev_sel, const httpd_request *req,
                 httpd_tag_out *out) {
    int p = list_page(kind, req);
    if (sel == page_sel) {
        web_tag_int(out, p);
    } else if (sel == prev_sel) {
        web_tag_text(out, p == 0 ? "disabled" : "");
    } else if (sel == prev_sel + 1) {
        web_tag_text(out, p * kPerPage + kPerPage >= entry_count(kind) ? "disabled" : "");
    } else {
        return false;
    }
    return true;
}

// A null source is cleaned as the empty string, so dst always receives text.
void copy_text(char *dst, size_t size, const char *src) {
    httpd_text_clean(src != nullptr ? src : "", dst, size);
}

// Escapes text into a buffer half the size of WEB_TAG_TEXT_SIZE before writing the tag, so stored
// names are not emitted as raw markup.
void escaped(httpd_tag_out *out, const char *text) {
    char buf[WEB_TAG_TEXT_SIZE / 2];
    web_html_escape(text, buf, sizeof buf);
    web_tag_text(out, web_tag_printf("%s", buf));
}

// Returns null for any slot outside 0 to group_count - 1. Callers can therefore pass -1 from
// list_tag_entry, or an id - 1 past the end, and simply check for null.
const snmpcfg_group *group_at(int slot) {
    const snmpcfg_tables &t = snmpcfg();
    return slot >= 0 && slot < t.group_count ? &t.groups[slot] : nullptr;
}

// Model 2 gives "SNMPv2c". Model 0, 4 or any other value outside 1 to 3 gives "None".
const char *version_name(int model) {
    static const char *const names[] = {"SNMPv1", "SNMPv2c", "SNMPv3", "None"};
    return model >= 1 && model <= 3 ? names[model - 1] : names[3];
}

}  // namespace snmppage

using namespace snmppage;

namespace {

// Logged in front of the stored suffix. Its 10 characters match the 10 hex digits that
// engine_suffix skips.
constexpr char kEnginePrefix[] = "800007e504";
// The stored suffix is at most this many hex digits. Texts of 57 characters or more are refused
// whatever the mode.
constexpr size_t kEngineTextMax = 54;  // hex digits after the prefix
// Mode values differ from the form's select_type values: the form posts "0" for this mode.
constexpr int kEngineDefault = 1;
constexpr int kEngineUser = 0;

// File-scope, so it is shared by all requests and lasts until restart.
int engine_mode_set = -1;  // -1 until the page sets it

// The 12 hex digits of the management MAC address ("" when unknown).
void mac_text(char out[13]) {
    // Stays empty when the address is missing or fails to parse.
    out[0] = '\0';
    uint8_t mac[6];
    const char *stored = nvram_get("et1macaddr");
    // Six bytes encode to 12 digits, which with the terminator fill the 13-character buffer.
    if (stored != nullptr && mac_str_parse(stored, mac) == 0) hex_encode(out, mac, 6);
}

// The engine ID text after the prefix; empty for an ID of the prefix alone.
void engine_suffix(char *out) {
    Lock lock;
    const snmpcfg_tables &t = snmpcfg();
    // At most 33 bytes are encoded, which is 66 digits. A negative length encodes nothing.
    int n = t.engine_id_len < 33 ? t.engine_id_len : 33;
    char text[2 * SNMPCFG_ENGINE_ID_MAX + 3];
    hex_encode(text, t.engine_id, static_cast<size_t>(n > 0 ? n : 0));
    // An encoded ID of 10 digits or fewer has no suffix, which gives the empty string.
    std::strcpy(out, std::strlen(text) > 10 ? text + 10 : "");
}

// Until the page sets a mode (after a restart), an ID made from the MAC
// address counts as the default one.
int engine_mode() {
    // Once the engine ID page has stored a mode, that mode is returned and the MAC comparison is
    // skipped.
    if (engine_mode_set >= 0) return engine_mode_set;
    char mac[13], suffix[2 * SNMPCFG_ENGINE_ID_MAX + 3];
    mac_text(mac);
    engine_suffix(suffix);
    return std::strcmp(mac, suffix) == 0 ? kEngineDefault : kEngineUser;
}

// Selectors of the group tags, 4 to 23 in order.
enum GroupSelector : uint16_t {
    // Each later selector numbers on from 4, so inserting one shifts every tag number after it on
    // the group pages.
    kSelShownId = 4,
    kSelName,
    kSelVerValue,
    kSelVerSelected,
    kSelVerName,
    // These six stay in pair order, matching the checked array in sspvar_snmp_tag_group.
    kSelAuthOn,
    kSelAuthOff,
    kSelReadOn,
    kSelReadOff,
    kSelWriteOn,
    kSelWriteOff,
    kSelListPage,
    kSelOptionValue,
    kSelOptionText,
    kSelRowId,
    kSelRowName,
    kSelRowVersion,
    kSelRowAuth,
    kSelRowAccess,
    kSelPrev
};

// The group fields of the creation and edit forms.
Refusal group_fill(const httpd_event *ev, snmpcfg_group *rec, const snmpcfg_group *old) {
    // The checks run in this order: length, characters, duplicate, then missing. A name that is
    // both too long and a duplicate is refused for its length.
    const char *name = field(ev, "snmp_group_name");
    if (name != nullptr && std::strlen(name) > kNameMax)
        return {.message = "Exceed max group name length.", .field = "snmp_group_name"};
    if (name != nullptr && *name != '\0' && !snmpcfg_token_ok(name))
        return {.message = "Invalid character in group name.", .field = "snmp_group_name"};
    // On edit, a name equal to the group's own skips the duplicate check, so the group can keep
    // its name.
    if (name != nullptr && (old == nullptr || std::strcmp(name, old->name) != 0) &&
        snmp_name_exists(kGroup, name) != 0)
        return {.message = "Group name already exist in the list.", .field = "snmp_group_name"};
    if (name == nullptr || *name == '\0')
        return {.message = "Group Name not entered.", .field = "snmp_group_name"};
    // Both forms always post the version and one of each radio pair.
    int model = 0;
    // The form posts 0 to 2 and the stored model is one higher. A posted "1" becomes model 2,
    // SNMPv2c.
    if (!web_form_int(field(ev, "snmp_ver"), 0, 2, &model))
        return {.message = "SNMP Version not selected.", .field = "snmp_ver"};
    model++;
    static constexpr const char *kStates[] = {"auth_state", "read_state", "write_state"};
    bool en[3] = {};
    for (int i = 0; i < 3; i++) {
        const char *state = field(ev, kStates[i]);
        // Each radio pair must post exactly "en" or "dis"; anything else is refused.
        if (state == nullptr) return {.message = "Not selected.", .field = kStates[i]};
        en[i] = std::strcmp(state, "en") == 0;
        if (!en[i] && std::strcmp(state, "dis") != 0)
            return {.message = "Neither en (Enabled) nor dis (Disabled).", .field = kStates[i]};
    }
    // rec is written only after every check has passed.
    copy_text(rec->name, sizeof rec->name, name);
    rec->model = model;
    // Only SNMPv3 authenticates.
    rec->level = en[0] && model == 3 ? 2 : 1;
    rec->read = en[1] ? 1 : 0;
    rec->write = en[2] ? 1 : 0;
    return {};
}

// Drops every entry of a packed table whose group is the slot and moves the
// later groups' slots down; del is the back end's delete by index.
template <typename T, typename Before>
void drop_group_members(T *table, int *count, int slot, int (*del)(int), Before before) {
    // Each round rescans from the start, because a deletion packs the later entries down. del
    // takes a 1-based index. The round bound ends the loop after at most SNMPCFG_SLOTS + 1
    // deletions.
    for (int round = 0; round <= SNMPCFG_SLOTS; round++) {
        int found = -1;
        for (int i = 0; i < *count && found < 0; i++) {
            if (table[i].group == slot) found = i;
        }
        if (found < 0) break;
        // before runs while the entry is still in the table, so the callback sees the whole entry.
        before(table[found]);
        del(found + 1);
    }
    // The groups table packs down once the group is deleted. For example, after removing slot 1, a
    // member of group 3 is renumbered to group 2.
    for (int i = 0; i < *count; i++) {
        if (table[i].group > slot) table[i].group--;
    }
}

void group_replace(int slot, const snmpcfg_group &old, const snmpcfg_group &rec) {
    snmpcfg_tables &t = snmpcfg();
    // Unapply also drops an SNMPv1/SNMPv2c group from that list; apply
    // records it again.
    snmpcfg_group_unapply(&old);
    // The old group leaves the agent before its slot is overwritten, and the new record is applied
    // only after it is stored.
    t.groups[slot] = rec;
    snmpcfg_group_apply(slot);
    // The group's users are mapped to it by name.
    for (int i = 0; i < t.user_count; i++) {
        if (t.users[i].group != slot) continue;
        snmpcfg_user_unapply(&t.users[i]);
        snmpcfg_user_apply(i);
    }
}

// The group goes with its users and communities.
void group_remove(int slot) {
    // The group is unapplied first. Each user is unapplied just before it is deleted. The
    // communities are unapplied all together, their members dropped, and the rest applied back.
    // The group itself is deleted last, by its 1-based index, after its members' group numbers
    // have been shifted.
    snmpcfg_tables &t = snmpcfg();
    snmpcfg_group_unapply(&t.groups[slot]);
    drop_group_members(t.users, &t.user_count, slot, snmpcfg_user_delete,
                       [](const snmpcfg_user &u) { snmpcfg_user_unapply(&u); });
    snmpcfg_community_unapply_all();
    drop_group_members(t.communities, &t.community_count, slot, snmpcfg_community_delete,
                       [](const snmpcfg_community &) {});
    snmpcfg_community_apply_all();
    snmpcfg_group_delete(slot + 1);
}

// The descriptor that SNMP_KIND_HANDLERS uses for the group pages. fields lists the only names the
// group forms may post, and refuse_stray reads it.
const EntryKind<snmpcfg_group> group_kind = {
    .kind = kGroup,
    .word = "Group",
    .table = [] { return snmpcfg().groups; },
    .fill = group_fill,
    .add = snmpcfg_group_add,
    .apply = snmpcfg_group_apply,
    .replace = group_replace,
    .remove = group_remove,
    .name = [](const snmpcfg_group &g) -> const char * { return g.name; },
    .detail = nullptr,
    .fields = {"snmp_group_name", "snmp_ver", "auth_state", "read_state", "write_state"},
};

}  // namespace

// Returns -1 on an exact match and 0 when no entry matches. Groups and users compare their names;
// every other kind compares community strings.
int snmp_name_exists(int kind, const char *name) {
    const snmpcfg_tables &t = snmpcfg();
    for (int i = 0; i < entry_count(kind); i++) {
        const char *have = kind == kGroup  ? t.groups[i].name
                           : kind == kUser ? t.users[i].name
                                           : t.communities[i].community;
        if (std::strcmp(have, name) == 0) return -1;
    }
    return 0;
}

// ---- engine ID

int ssphandler_snmp_id_cgi(httpd_event *ev, httpd_request *req) {
    if (ev->event != HTTPD_EV_ARGS) return 0;
    static constexpr const char *kTitle = "Create Engine ID";
    char mac[13];
    mac_text(mac);
    // Both fields, always posted: the radio pair and the text.
    static constexpr const char *kNames[] = {"select_type", "engine_id"};
    const char *v[2];
    if (const char *stray = web_form_fields(ev, kNames, 2, v))
        return refuse_entry(ev, req, kTitle, {web_form_stray_why(ev, kNames, 2, stray).c_str()});
    const char *type = v[0];
    const char *text = v[1];
    // select_type must be exactly "0" or "1"; a missing value gets its own message.
    if (type == nullptr || (std::strcmp(type, "0") != 0 && std::strcmp(type, "1") != 0))
        return refuse_entry(
            ev, req, kTitle,
            {.message = type == nullptr ? "Engine ID type not selected."
                                        : "Neither 0 (Default) nor 1 (User Specified).",
             .field = "select_type"});
    if (text == nullptr)
        return refuse_entry(ev, req, kTitle,
                            {.message = "Engine ID not entered.", .field = "engine_id"});
    // The form's "1" (User Specified) is kEngineUser, which is 0, and its "0" is kEngineDefault,
    // which is 1.
    const int mode = std::strcmp(type, "1") == 0 ? kEngineUser : kEngineDefault;
    const size_t n = std::strlen(text);
    const char *bad = nullptr;
    // In default mode only the overall length is checked, and the MAC is used instead of the text.
    // In user mode, "abc" is refused as odd, while an empty text passes every check and stores an
    // empty suffix.
    if (n >= kEngineTextMax + 3)
        bad = "Exceed max engineID length.";
    else if (mode == kEngineUser && n != 0 && hex_str_check(text) != 0)
        bad = "Non hex character in the input string.";
    else if (mode == kEngineUser && n > kEngineTextMax)
        bad = "Exceed max engineID length.";
    // Whole bytes only: half a byte would not reach the agent.
    else if (mode == kEngineUser && n % 2 != 0)
        bad = "Odd number of hex digits in the input string.";
    if (bad != nullptr)
        return refuse_entry(ev, req, kTitle, {.message = bad, .field = "engine_id"});
    char suffix[kEngineTextMax + 1] = "";
    copy_text(suffix, sizeof suffix, mode == kEngineUser ? text : mac);
    Lock lock;
    // The mode is recorded only after the agent accepts the new ID, so a refusal here leaves the
    // previous mode in place.
    if (snmpcfg_apply_all(suffix) < 0)
        return refuse_entry(ev, req, kTitle,
                            {.message = "Invalid Engine ID.", .field = "engine_id"});
    engine_mode_set = mode;
    logger_printf(LOG_LEVEL_INFO, LOG_MOD_SNMPD, "Setting EngineID: 0x%s%s\n", kEnginePrefix,
                  suffix);
    // save releases the lock taken above before writing.
    save(lock);
    return 0;
}

// Selector 0 checks the user radio, 1 prints the stored suffix (only in user mode), and 2 checks
// the default radio.
void sspvar_snmp_tag_engineid(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    switch (args[0]) {
        case 0:
            web_tag_text(out, engine_mode() == kEngineUser ? "checked" : "");
            break;
        case 1: {
            if (engine_mode() != kEngineUser) break;
            char suffix[2 * SNMPCFG_ENGINE_ID_MAX + 3];
            engine_suffix(suffix);
            web_tag_text(out, web_tag_printf("%s", suffix));
            break;
        }
        case 2:
            web_tag_text(out, engine_mode() == kEngineDefault ? "checked" : "");
            break;
        default:
            break;
    }
}

void sspvar_snmp_tag_engineid_mac(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    // Only selector 3 prints the MAC digits.
    if (args[0] != 3) return;
    char mac[13];
    mac_text(mac);
    web_tag_text(out, web_tag_printf("%s", mac));
}

// ---- groups

SNMP_KIND_HANDLERS(group_kind, kGroup, "port", ssphandler_snmp_group_new_cgi,
                   ssphandler_showgroup_cgi, ssphandler_pagegroup_cgi, ssphandler_editgroup_cgi,
                   ssphandler_delgroup_cgi)

// List page: 15 page number, 16 and 17 selector options, per row 18 id,
// 19 name, 20 version, 21 authentication, 22 access; 23, 24 Previous, Next.
void sspvar_snmp_tag_grouplist(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    Lock lock;
    // Page, option, and Previous/Next tags are written inside list_tag_entry. A -1 result becomes
    // a null group, so nothing more is rendered.
    int entry = list_tag_entry(kGroup, {kSelListPage, kSelOptionValue, kSelPrev}, args, req, out);
    const snmpcfg_group *g = group_at(entry);
    if (g == nullptr) return;
    switch (args[0]) {
        case kSelRowId:
            web_tag_int(out, g->index);
            break;
        case kSelRowName:
            escaped(out, g->name);
            break;
        case kSelRowVersion:
            web_tag_text(out, version_name(g->model));
            break;
        case kSelRowAuth:
            web_tag_text(out, g->level < 2 ? "Disabled" : "Enabled");
            break;
        case kSelRowAccess:
            // A non-breaking space keeps the cell from being empty. Otherwise the output is "R W",
            // "R " or "W".
            if (g->read != 1 && g->write != 1)
                web_tag_text(out, "&nbsp;");
            else
                web_tag_text(out, web_tag_printf("%s%s", g->read == 1 ? "R " : "",
                                                 g->write == 1 ? "W" : ""));
            break;
        default:
            break;
    }
}

void sspvar_snmp_tag_group(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    Lock lock;
    int id = shown_id(kGroup, req);
    // Rendering the id tag also records it as the kind's current entry.
    if (args[0] == kSelShownId) {
        current_set(kGroup, id);
        web_tag_int(out, id);
        return;
    }
    const snmpcfg_group *g = group_at(id - 1);
    if (g == nullptr) return;
    if (args[0] == kSelName) {
        escaped(out, g->name);
        return;
    }
    // The radio pairs: authentication, read, write.
    const bool checked[] = {g->level == 2, g->level != 2, g->read == 1,
                            g->read != 1,  g->write == 1, g->write != 1};
    if (args[0] >= kSelAuthOn && args[0] <= kSelWriteOff)
        web_tag_text(out, checked[args[0] - kSelAuthOn] ? "checked" : "");
}

// args[1] is the version loop index 0 to 2. The value posted is the index, and the name shown is
// the version of model index + 1.
void sspvar_snmp_tag_ver_new(const uint16_t args[3], httpd_tag_out *out, httpd_request *) {
    if (args[0] == kSelVerValue) web_tag_int(out, args[1]);
    if (args[0] == kSelVerName) web_tag_text(out, version_name(args[1] + 1));
}

void sspvar_snmp_tag_ver(const uint16_t args[3], httpd_tag_out *out, httpd_request *req) {
    int model = 0;
    {
        Lock lock;
        const snmpcfg_group *g = group_at(shown_id(kGroup, req) - 1);
        if (g != nullptr) model = g->model;
    }
    if (args[0] == kSelVerSelected) {
        // With no group shown, model stays 0 and no version is selected.
        web_tag_text(out, args[1] == model - 1 ? "selected" : "");
        return;
    }
    sspvar_snmp_tag_ver_new(args, out, req);
}

// Loops; argument 0 names the kind: 0 groups, 1 users, 2 communities,
// 3 trap stations, 4 the SNMPv1/SNMPv2c group list.
int ssploop_snmp_tag_entries(const uint16_t args[3], int index, httpd_request *) {
    Lock lock;
    // args[0] is the kind, and the loop runs once for each entry in its table.
    return index < entry_count(args[0]) ? 1 : 0;
}

int ssploop_snmp_tag_rows(const uint16_t args[3], int index, httpd_request *req) {
    Lock lock;
    // Stops after kPerPage rows, or earlier on a last page that is only partly filled.
    return index < kPerPage && row_entry(args[0], index, req) < entry_count(args[0]) ? 1 : 0;
}

// One row when the entry the kind's edit page shows exists (argument 1: 1),
// or when it does not (argument 1: 0).
int ssploop_snmp_tag_shown(const uint16_t args[3], int index, httpd_request *req) {
    if (index != 0) return 0;
    Lock lock;
    // shown_id is at least 1, so only the upper bound decides whether the entry exists.
    bool exists = shown_id(args[0], req) <= entry_count(args[0]);
    return exists == (args[1] == 1) ? 1 : 0;
}

int ssploop_snmp_tag_versions(const uint16_t *, int index, httpd_request *) {
    // Three rows: versions 1 to 3, matching version_name.
    return index < 3 ? 1 : 0;
}

// Argument 0: 1 on the edit page, which offers SHA too while the user runs it.
int ssploop_snmp_tag_protocols(const uint16_t args[3], int index, httpd_request *req) {
    // None and MD5 are always offered. The third protocol, SHA, is offered only on the edit page,
    // and only while the shown user keeps it.
    return index < 2 || (index == 2 && args[0] == 1 && snmp_user_shown_sha(req)) ? 1 : 0;
}
