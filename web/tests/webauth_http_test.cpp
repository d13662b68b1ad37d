// Login, session cookie and request authorisation through the running
// server: what a browser (or curl) sees.
#include <stdlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "flash.h"
#include "logger.h"
#include "net_util.h"
#include "nvram.h"
#include "settings.h"
#include "sal_host.h"
#include "storage_host.h"
#include "web_pages.h"
#include "web_test_support.h"
#include "webauth.h"
#include "webauth_internal.h"

// Handler of the test page "err.cgi": an error page with markup in its texts.
int test_error_handler(httpd_event *ev, httpd_request *req) {
    // Only the arguments event builds the page, and every other event returns 0. The title and
    // text carry markup so that ErrorPageEscapesItsTexts can check the escaping. The nullptr
    // button label shows up there as value="".
    if (ev->event != HTTPD_EV_ARGS) return 0;
    return web_error_page(ev, req, "<T>", "a&b \"q\" <script>", nullptr, "history.go(-1)");
}

namespace {

// A flash file with the NVRAM store for the whole test process, so that the
// password handler can save its settings item.
class store_for_process {
  public:
    store_for_process() {
        // mkdtemp rewrites the trailing XXXXXX of the pattern in place, which is why the string's
        // own writable buffer is passed.
        std::string pattern = (std::filesystem::temp_directory_path() / "webauth_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        // The setup runs bottom-up: the host flash file, then flash, NVRAM and settings on top.
        // The password item handler is registered last, so saving and loading the "password"
        // settings item goes through webauth_item_password.
        flash_host_open((dir_ / "flash.bin").c_str(), 1);
        flashInit();
        nvram_init();
        settings_init();
        settings_item_handler_set("password", webauth_item_password);
    }
    ~store_for_process() {
        // Teardown runs in reverse: NVRAM is closed before the flash file under it, then the
        // temporary directory is removed.
        nvram_host_close();
        flash_host_close();
        // The error_code overload of remove_all reports failure through ec instead of throwing
        // from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::filesystem::path dir_;
};

void environment_once() {
    static std::once_flag once;
    // The store is a static inside the once-only lambda. It is built on the first SetUp and lives
    // until the process ends, so every test shares one flash file, one NVRAM and one RAM log.
    std::call_once(once, [] {
        static store_for_process store;
        logger_init();
        net_util_init();
        net_util_if_start("eth0", NET_IF_MODE_STATIC, "127.0.0.1", "255.0.0.0", "");
    });
}

// Percent-encodes every byte that is not a letter or digit, with two uppercase hex digits. For
// example, "a b" becomes "a%20b", and the UTF-8 "é" (bytes C3 A9) becomes "%C3%A9".
std::string url_encode(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0) {
            out += static_cast<char>(c);
        } else {
            // The buffer holds '%', two hex digits and the terminator. An unsigned char never
            // needs more than two digits.
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            out += esc;
        }
    }
    return out;
}

test_response auth_get(const std::string &path, const std::string &cookie_header = "") {
    // HTTP/1.0 keeps it to one request per connection. An empty cookie_header sends no Cookie
    // header at all, rather than an empty one.
    std::string request = "GET " + path + " HTTP/1.0\r\n";
    if (!cookie_header.empty()) request += "Cookie: " + cookie_header + "\r\n";
    return test_parse_response(test_exchange(request + "\r\n"));
}

test_response auth_post(const std::string &path, const std::string &body,
                        const std::string &cookie_header = "") {
    std::string request = "POST " + path + " HTTP/1.0\r\n";
    if (!cookie_header.empty()) request += "Cookie: " + cookie_header + "\r\n";
    // Content-Length is the byte count of the already-encoded body, which follows the blank line
    // that ends the headers.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return test_parse_response(test_exchange(request));
}

test_response login(const std::string &user, const std::string &pass) {
    return auth_post("/login.cgi",
                     "username=" + url_encode(user) + "&password=" + url_encode(pass));
}

test_response change_password(const std::string &cookie, const std::string &old_pass,
                              const std::string &new_pass, const std::string &confirm) {
    // The cookie argument is the bare value; the name WebManaged= is added here.
    return auth_post("/password.cgi",
                     "old_password=" + url_encode(old_pass) + "&new_password=" +
                         url_encode(new_pass) + "&confirm_password=" + url_encode(confirm),
                     "WebManaged=" + cookie);
}

// The value of the response's session cookie, "" when it sets none.
std::string cookie_of(const test_response &r) {
    const std::string prefix = "Set-Cookie: WebManaged=";
    for (const std::string &h : r.headers) {
        // The prefix match is case-sensitive, and the first matching header wins.
        if (h.compare(0, prefix.size(), prefix) == 0) {
            // The value ends at the first ';'. With no ';', find gives npos, the length becomes
            // huge, and substr takes the rest of the header.
            return h.substr(prefix.size(), h.find(';') - prefix.size());
        }
    }
    return "";
}

// Counts the lines, not the occurrences, that contain text in the RAM log. It returns 0 when there
// is no RAM logger. The log persists across tests, so callers compare against a count taken
// earlier.
int ram_log_count(const std::string &text) {
    logger *ram = logger_ram_get();
    if (ram == nullptr) return 0;
    uint32_t first = 0;
    // count gives the number of held records and sets first to the number of the oldest. Records
    // are then read by number from first to first+count-1.
    int count = ram->ops->count(&first, ram);
    int found = 0;
    for (int i = 0; i < count; i++) {
        logger_record rec{first + static_cast<uint32_t>(i), 0, 0, 0};
        char line[LOGGER_TEXT_MAX];
        // A record whose read returns 0 or less is skipped, not counted.
        if (ram->ops->read(&rec, line, sizeof line, ram) > 0 &&
            std::string(line).find(text) != std::string::npos) {
            found++;
        }
    }
    return found;
}

bool ram_log_has(const std::string &text) {
    return ram_log_count(text) > 0;
}

std::string current_password() {
    // The buffer starts empty, so an empty stored password reads back as "".
    char buf[WEBAUTH_FIELD_SIZE] = "";
    webauth_password_get(buf, sizeof buf);
    return buf;
}

// The server runs off port 80, so its redirects name their port.
std::string location(const char *page) {
    // The port comes from the running test server, so only the Location header carries it.
    return "Location: http://127.0.0.1:" + std::to_string(test_server_port()) + "/" + page;
}

class webauth_http : public web_server_fixture {
  protected:
    void SetUp() override {
        web_server_fixture::SetUp();
        environment_once();
        // Every test starts from the account admin/qivor, whatever an earlier test changed it to.
        ASSERT_EQ(webauth_username_set("admin"), 1);
        ASSERT_EQ(webauth_password_set("qivor"), 1);
        test_hook_set(webauth_hook, WEBAUTH_HOOK_MASK);
        webauth_internal::clients_forget();
    }
    // Unlike the cookie argument of change_password, this is a full header value that includes the
    // name.
    std::string valid_cookie() { return "WebManaged=" + std::string(webauth_cookie_get()); }
};

TEST_F(webauth_http, PageWithoutCookieRedirectsToTheLoginPage) {
    test_response r = auth_get("/system.htm");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, "302 Found");
    EXPECT_TRUE(r.has_header(location("login.htm")));
    // The body's refresh and link name the address without the port, unlike the Location header.
    EXPECT_NE(r.body.find("url=http://127.0.0.1/login.htm"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("href=\"http://127.0.0.1/login.htm\""), std::string::npos) << r.body;
    EXPECT_FALSE(r.has_header_named("Set-Cookie"));
}

TEST_F(webauth_http, RedirectNamesTheAddressTheBrowserUsed) {
    // A management address the browser cannot reach on this host.
    ASSERT_EQ(net_util_if_start("eth1", NET_IF_MODE_STATIC, "192.168.1.1", "255.255.255.0", ""), 0);
    test_response r = auth_get("/system.htm");
    // The interface is stopped before any assertion, so an early return from ASSERT_TRUE cannot
    // leave eth1 up for later tests.
    net_util_if_stop("eth1");
    ASSERT_TRUE(r.answered);
    EXPECT_TRUE(r.has_header(location("login.htm")));
}

TEST_F(webauth_http, LoginFreeFilesNeedNoCookie) {
    // Any answer except a redirect passes; "/logout.cgi" is on the list because it needs no login.
    for (const char *path : {"/", "/login.htm", "/form.css", "/plus.gif", "/tree.js", "/left.htm",
                             "/left2.htm", "/top.htm", "/logout.cgi"}) {
        test_response r = auth_get(path);
        EXPECT_TRUE(r.answered) << path;
        EXPECT_NE(r.status, "302 Found") << path;
    }
}

TEST_F(webauth_http, CorrectLoginSetsTheCookieAndRedirectsToTheSystemPage) {
    test_response r = login("admin", "qivor");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, "302 Found");
    // The cookie set at login is the server's one value from webauth_cookie_get, with path=/ and
    // SameSite=Strict.
    EXPECT_TRUE(r.has_header("Set-Cookie: WebManaged=" + std::string(webauth_cookie_get()) +
                             "; path=/; SameSite=Strict"));
    EXPECT_TRUE(r.has_header(location("system.htm")));
    EXPECT_TRUE(ram_log_has("User admin logined from 127.0.0.1"));

    test_response page = auth_get("/system.htm", "WebManaged=" + cookie_of(r));
    // A served page may parse with an empty status or "200 OK". What matters is that no Location
    // redirect comes back.
    EXPECT_TRUE(page.status.empty() || page.status == "200 OK") << page.status;
    EXPECT_FALSE(page.has_header_named("Location"));
}

TEST_F(webauth_http, WrongLoginShowsTheErrorPageAndSetsNoCookie) {
    // The cases are a wrong password, a wrong user with the right password, and a password that
    // starts with the right one and then runs on.
    for (auto [user, pass] : {std::pair{"admin", "wrong"}, std::pair{"root", "qivor"},
                              std::pair{"admin", "qivorqivorqivorqivor"}}) {
        test_response r = login(user, pass);
        ASSERT_TRUE(r.answered);
        EXPECT_NE(r.status, "302 Found");
        EXPECT_NE(r.body.find("Incorrect username or password!"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("Login"), std::string::npos);
        EXPECT_FALSE(r.has_header_named("Set-Cookie")) << user << "/" << pass;
        EXPECT_FALSE(r.has_header_named("Location"));
    }
    EXPECT_TRUE(ram_log_has("Incorrect login username(root) or password from 127.0.0.1"));
    // A long name is logged cut where a character ends, and marked cut.
    login(std::string(32, 'a') + "\u00e9TAIL", "x");
    EXPECT_TRUE(ram_log_has("Incorrect login username(" + std::string(32, 'a') +
                            "...) or password from 127.0.0.1"));
}

TEST_F(webauth_http, LoginWithAnotherFieldCountShowsTheLoginPage) {
    // The cases are a missing field, an extra field, an empty body, a duplicated field and a
    // misnamed field. Each gets the login form back, not an error page or a redirect.
    for (const char *body : {"username=admin", "username=admin&password=qivor&extra=1", "",
                             "password=qivor&password=qivor", "password=qivor&user=admin"}) {
        test_response r = auth_post("/login.cgi", body);
        ASSERT_TRUE(r.answered) << body;
        EXPECT_NE(r.body.find("action=\"login.cgi\""), std::string::npos) << body;
        EXPECT_FALSE(r.has_header_named("Set-Cookie")) << body;
        EXPECT_NE(r.status, "302 Found");
    }
    // A GET is refused before its fields are read: no cookie with it.
    for (const char *get : {"/login.cgi", "/login.cgi?username=admin&password=qivor"})
        EXPECT_FALSE(auth_get(get).has_header_named("Set-Cookie")) << get;
}

TEST_F(webauth_http, CookieMustMatchInFullAndExactly) {
    std::string cookie = webauth_cookie_get();
    std::string lower = cookie;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + cookie).status, "200 OK");
    // Other cookies of the address around ours do not matter.
    EXPECT_EQ(auth_get("/system.htm", "a=1; WebManaged=" + cookie + "; b=2").status, "200 OK");
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + cookie + "x").status, "302 Found");
    EXPECT_EQ(auth_get("/system.htm", "webmanaged=" + cookie).status, "302 Found");
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + cookie.substr(1)).status, "302 Found");
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=Invalid").status, "302 Found");
    // The lowercase case only means something when the cookie has letters; an all-digit cookie
    // would equal its lower form.
    if (lower != cookie) {
        EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + lower).status, "302 Found");
    }
}

TEST_F(webauth_http, UnauthorisedHandlerSeesNoArguments) {
    // The field names o, n and c are not the handler's. The test rests on the redirect and on the
    // stored password staying "qivor".
    test_response r = auth_post("/password.cgi", "o=qivor&n=hacked&c=hacked", "WebManaged=0");
    EXPECT_EQ(r.status, "302 Found");
    EXPECT_EQ(current_password(), "qivor");
    // Without a cookie, even query-string arguments on a GET never reach the handler.
    r = auth_get("/password.cgi?o=qivor&n=hacked&c=hacked");
    EXPECT_EQ(r.status, "302 Found");
    EXPECT_EQ(current_password(), "qivor");
}

TEST_F(webauth_http, PasswordChangeRefusesBadForms) {
    std::string cookie = webauth_cookie_get();
    struct {
        const char *old_pass, *new_pass, *confirm, *message;
    } cases[] = {
        {"wrong", "abc", "abc", "old_password: Incorrect old password; nothing changed"},
        {"qivor", "abc", "abd", "confirm_password: New password unmatched; nothing changed"},
        {"qivor", "1234567890123456", "1234567890123456",
         "new_password: Password cannot exceed 15 characters; nothing changed"},
        {"qivor", "new\r\npw", "new\r\npw",
         "new_password: Password can hold only printable ASCII characters, no line break or "
         "accented letter; nothing changed"},
        {"qivor", "p\xc3\xa4ss", "p\xc3\xa4ss",
         "new_password: Password can hold only printable ASCII characters, no line break or "
         "accented letter; nothing changed"},
    };
    for (const auto &c : cases) {
        test_response r = change_password(cookie, c.old_pass, c.new_pass, c.confirm);
        ASSERT_TRUE(r.answered);
        EXPECT_NE(r.body.find("Change Password"), std::string::npos);
        EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
        EXPECT_EQ(current_password(), "qivor");
    }
    // Fields are taken by name only, each once; a refusal never shows a typed password.
    for (const char *body :
         {"a=qivor&b=x", "bogus=qivor&other=newpw1&third=newpw1",
          "old_password=qivor&new_password=newpw1&new_password=newpw1",
          "old_password=qivor&new_password=newpw1&new_password=newpw2&confirm_password=newpw1",
          "old_password=qivor&new_password=a&confirm_password=a&Pass_Word=newpw1",
          "old_password%3Dnewpw1&new_password=a&confirm_password=a",
          "old_password=qivor&new_password&newpw1&confirm_password=newpw1"}) {
        test_response r = auth_post("/password.cgi", body, "WebManaged=" + cookie);
        EXPECT_NE(r.body.find("nothing changed"), std::string::npos) << body << r.body;
        // No refusal may echo a typed value; every candidate new password here contains "newpw" to
        // make an echo detectable.
        EXPECT_EQ(r.body.find("newpw"), std::string::npos) << body << r.body;
        EXPECT_EQ(current_password(), "qivor") << body;
    }
}

TEST_F(webauth_http, PasswordChangeInvalidatesTheOldCookie) {
    std::string old_cookie = cookie_of(login("admin", "qivor"));
    ASSERT_FALSE(old_cookie.empty());
    // The new password is 15 characters, the most the form allows.
    test_response r = change_password(old_cookie, "qivor", "123456789012345", "123456789012345");
    ASSERT_TRUE(r.answered);
    // A successful change answers with the login form, not a redirect.
    EXPECT_NE(r.body.find("action=\"login.cgi\""), std::string::npos);
    EXPECT_EQ(current_password(), "123456789012345");
    EXPECT_TRUE(ram_log_has("Password changed"));
    ASSERT_NE(nvram_get("password"), nullptr);

    EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + old_cookie).status, "302 Found");
    // The old password no longer logs in, and the new login issues a different cookie.
    EXPECT_EQ(cookie_of(login("admin", "qivor")), "");
    std::string new_cookie = cookie_of(login("admin", "123456789012345"));
    EXPECT_FALSE(new_cookie.empty());
    EXPECT_NE(new_cookie, old_cookie);
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + new_cookie).status, "200 OK");
}

TEST_F(webauth_http, EmptyPasswordIsAccepted) {
    // The cookie is the bare value, as change_password expects. An empty new password with a
    // matching empty confirmation is accepted, and the empty password then logs in.
    test_response r = change_password(webauth_cookie_get(), "qivor", "", "");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(current_password(), "");
    std::string cookie = cookie_of(login("admin", ""));
    EXPECT_FALSE(cookie.empty());
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=" + cookie).status, "200 OK");
}

TEST_F(webauth_http, LogoutOverwritesTheBrowserCookie) {
    test_response r = auth_get("/logout.cgi", valid_cookie());
    ASSERT_TRUE(r.answered);
    // Logout overwrites the browser's cookie with "Invalid", which never matches a session (see
    // CookieMustMatchInFullAndExactly).
    EXPECT_TRUE(r.has_header("Set-Cookie: WebManaged=Invalid; path=/; SameSite=Strict"));
    EXPECT_NE(r.body.find("action=\"login.cgi\""), std::string::npos);
    EXPECT_TRUE(ram_log_has("User logouted from 127.0.0.1"));
    // The page takes no login: a host's flood of it writes a few lines.
    for (int i = 0; i < 20; i++)
        auth_get("/logout.cgi", "");
    // The count covers the whole RAM log, including the line from the first logout above. So 21
    // logouts from one host leave at most 5 lines.
    EXPECT_LE(ram_log_count("User logouted from"), 5);
}

TEST_F(webauth_http, TypedUserNameReachesTheLogWithoutLineBreaks) {
    // The typed name holds CR LF and markup and runs past 100 bytes.
    test_response r = login("ev\r\nil<b>" + std::string(100, 'x'), "nope");
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.body.find("il<b>"), std::string::npos);  // never echoed
    // The CR LF is dropped, not replaced, so "ev" and "il<b>" join up in the log.
    EXPECT_TRUE(ram_log_has("Incorrect login username(evil<b>xxx"));
    EXPECT_FALSE(ram_log_has(std::string(40, 'x')));  // the logged name is cut
}

TEST_F(webauth_http, ErrorPageEscapesItsTexts) {
    // The "/b.gif" suffix is routed to the err.cgi handler registered at the top of this file.
    test_response r = auth_get("/err.cgi/b.gif", valid_cookie());
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.body.find("&lt;T&gt;"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("a&amp;b &quot;q&quot; &lt;script&gt;"), std::string::npos);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_NE(r.body.find("value=\"\""), std::string::npos);  // no button label given
    EXPECT_NE(r.body.find("onclick=\"history.go(-1)\""), std::string::npos);
    EXPECT_NE(r.body.find("ERROR"), std::string::npos);
    EXPECT_TRUE(r.has_header("Cache-Control: no-cache"));
}

TEST_F(webauth_http, RepeatedFailuresShutTheAddressOutForThirtySeconds) {
    // With the manual clock, time moves only through sal_clock_advance, so the 30-second lock
    // cannot lapse during the test.
    test_clock_manual();
    const std::string warning = "5 failed logins from 127.0.0.1";
    // The RAM log persists across tests, so the warning is counted against its earlier count.
    int warned = ram_log_count(warning);
    std::string cookie = valid_cookie();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(cookie_of(login("admin", "guess" + std::to_string(i))), "");
    // A cookie of "Invalid" is not taken as a guess. Tracing the failures: three logins, then
    // 00000001 is the fourth and 00000002 the fifth, which writes the warning once.
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=Invalid").status, "302 Found");  // no guess
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=00000001").status, "302 Found");
    EXPECT_EQ(ram_log_count(warning), warned);
    EXPECT_EQ(auth_get("/system.htm", "WebManaged=00000002").status, "302 Found");
    EXPECT_EQ(ram_log_count(warning), warned + 1);
    // The right account and cookie no longer help from this address...
    test_response r = login("admin", "qivor");
    EXPECT_EQ(cookie_of(r), "");
    EXPECT_NE(r.body.find("action=\"login.cgi\""), std::string::npos);
    // Here cookie already includes "WebManaged=", so it is passed whole as the header value.
    EXPECT_EQ(auth_get("/system.htm", cookie).status, "302 Found");
    EXPECT_EQ(ram_log_count(warning), warned + 1);  // said once
    // ...while another address keeps its session.
    int other = test_connect_from("127.0.0.2");
    ASSERT_GE(other, 0);
    test_send(other, "GET /system.htm HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
    EXPECT_EQ(test_parse_response(test_read_all(other)).status, "200 OK");
    close(other);
    sal_clock_advance(30ull * 1000000);
    EXPECT_EQ(auth_get("/system.htm", cookie).status, "200 OK");
}

// A login from another loopback address: the answer's cookie, "" when none.
std::string login_from(int host, const std::string &pass) {
    int fd = test_connect_from(("127.0.0." + std::to_string(host)).c_str());
    // The sentinel is not "", so a failed connection can never pass as a refused login.
    if (fd < 0) return "<no connection>";
    std::string body = "username=admin&password=" + url_encode(pass);
    test_send(fd, "POST /login.cgi HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body);
    std::string cookie = cookie_of(test_parse_response(test_read_all(fd)));
    close(fd);
    return cookie;
}

TEST_F(webauth_http, NewAddressesGetNoMoreGuessesThanATrackedOneOnceTheTableIsFull) {
    test_clock_manual();
    // 31 addresses shut out, and one with a single failure.
    for (int host = 2; host <= 32; host++) {
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(login_from(host, "guess"), "") << host;
    }
    EXPECT_EQ(login_from(33, "guess"), "");
    // Newcomers take over the one open row with its failures: four more
    // guesses in all, and the fifth shuts out the table.
    for (int host = 34; host <= 37; host++)
        EXPECT_EQ(login_from(host, "guess"), "") << host;
    // Every row is shut out: unknown addresses get the login page even with
    // the right password, the tracked ones too.
    for (int host = 38; host <= 41; host++)
        EXPECT_EQ(login_from(host, "qivor"), "") << host;
    EXPECT_EQ(login_from(2, "qivor"), "");
    EXPECT_EQ(login_from(33, "qivor"), "");
    // When the rows open again, so does the login; the failures the log
    // folded were counted by address, each named (the first of each new
    // address written at once). Every shut-out line is in the RAM log; those
    // past the flash's budget for lines others cause and its reserve for
    // new sources were counted there.
    sal_clock_advance(30ull * 1000000);
    // The folded counts add up to the total: 3 + 4 + 4 + 4 + 135 = 150.
    const std::string counted =
        "Incorrect login username(admin) or password from 127.0.0.3 (150 more like this folded: "
        "3 from 127.0.0.3, 4 from 127.0.0.4, 4 from 127.0.0.5, 4 from 127.0.0.6, 135 from other "
        "addresses, 127.0.0.7 to 127.0.0.37)";
    // The parts add up: four single lines plus 7 for the range make the 11 in the header.
    const std::string shut_out =
        "11 lines not written to the flash log, over its budget: WEB: 127.0.0.23 (1), 127.0.0.24 "
        "(1), 127.0.0.25 (1), 127.0.0.26 (1), addresses 127.0.0.27 to 127.0.0.37 (7)";
    // The test polls for up to about 2000 × 1 ms, because both summary lines reach the RAM log
    // only some time after the lock ends.
    for (int tries = 0; tries < 2000 && !(ram_log_has(counted) && ram_log_has(shut_out)); tries++)
        usleep(1000);
    EXPECT_TRUE(ram_log_has(counted));
    EXPECT_TRUE(ram_log_has(shut_out));
    EXPECT_TRUE(ram_log_has("5 failed logins from 127.0.0.21"));
    EXPECT_TRUE(ram_log_has("5 failed logins from 127.0.0.37"));
    // After the lock ends, both an address that was never tracked (41) and a tracked one (2) log
    // in and get the server's single cookie.
    EXPECT_EQ(login_from(41, "qivor"), webauth_cookie_get());
    EXPECT_EQ(login_from(2, "qivor"), webauth_cookie_get());
}

TEST_F(webauth_http, PasswordChangeThatCannotBeSavedKeepsTheOldPassword) {
    int changed = ram_log_count("Password changed");
    // The flash fault starts at once, so the password save fails while the form itself is valid.
    flash_host_fault_after(0, flash_fault::stop);
    test_response r = change_password(webauth_cookie_get(), "qivor", "newpass", "newpass");
    flash_host_fault_clear();
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.body.find("Password could not be saved!"), std::string::npos) << r.body;
    EXPECT_EQ(current_password(), "qivor");
    EXPECT_EQ(ram_log_count("Password changed"), changed);
    // The store agrees: loading the account gives the old password back.
    ASSERT_EQ(webauth_password_set("other"), 1);
    settings_load_group(0xF0000000u);
    EXPECT_EQ(current_password(), "qivor");
}

TEST_F(webauth_http, HandlersSeeWhetherTheRequestIsAuthorised) {
    auth_get("/upload.cgi/b.gif");
    auth_get("/upload.cgi/b.gif", valid_cookie());
    // The handler logs open and close for each request. Only the second request, which carries the
    // cookie, closes as authorised.
    std::vector<std::string> want = {"open", "close", "open", "close authorised"};
    EXPECT_EQ(test_log_take(), want);
}

}  // namespace
