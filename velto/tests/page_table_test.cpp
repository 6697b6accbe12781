// The page table, its serving rules, the pages' policy and who may call what, over a small fixture
// table packed by the build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velto/vl_host/app_context.hpp"

namespace velto::vl_host {
// Declared outside the test's unnamed namespace, because inside it the same line would name a
// different function with internal linkage.
const AssetTable& fixture_page_table();
}

namespace velto::test {
namespace {

using namespace velto::vl_host;

// Built on first use and then shared by the tests, which can only read it through the const
// reference.
const AppContext& context() {
    static const AppContext c = generate_app_context(fixture_page_table());
    return c;
}

constexpr std::string_view SHELL_HEAD = "<!DOCTYPE html>";

TEST(PageTable, RequestsFindTheirAssetByTheFallBackOrder) {
    // The rows follow the search order: the path itself, then index.html inside it, then the root
    // shell. For example, "hud" is no file, so "/hud/index.html" is served, while "no-such-page"
    // has neither form and ends at "/index.html".
    const struct {
        std::string url, key;
    } cases[] = {
        {"dravelui://app/", "/index.html"},
        {"dravelui://app", "/index.html"},
        {"dravelui://app/hud", "/hud/index.html"},
        {"dravelui://app/hud/index.html?v=123#top", "/hud/index.html"},
        {"dravelui://app/preferences/keymap/", "/preferences/keymap/index.html"},
        {"dravelui://app/preferences/keymap", "/preferences/keymap/index.html"},
        {"dravelui://app/no-such-page", "/index.html"},
        {"dravelui://app/_build/missing.3aB_-x9q.js", "/index.html"},
        {"dravelui://app/200.html", "/200.html"},
        {"dravelui://app/404.html", "/404.html"},
        {"dravelui://app/_build/entry.AbCd_-12.js", "/_build/entry.AbCd_-12.js"},
        {"dravelui://app/_build/caf%C3%A9.txt?x", "/_build/café.txt"},
        // Not UTF-8 once decoded: a replacement character, so no such file.
        {"dravelui://app/_build/caf%E9.txt", "/index.html"},
        // Another origin names no path at all.
        {"http://127.0.0.1:8080/_build/entry.AbCd_-12.js", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const ServedAsset a = context().serve(c.url);
        // An unknown page is still a 200, because it is answered with the root shell.
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.key, c.key);
        // The type follows the asset that was found, not the URL: the missing .js file is served
        // as HTML. Only HTML assets carry a policy.
        EXPECT_EQ(a.content_type, content_type_for(c.key));
        EXPECT_EQ(a.csp.empty(), !c.key.ends_with(".html"));
    }
    EXPECT_EQ(context().serve("dravelui://app/_build/caf%C3%A9.txt").body, "café");
    EXPECT_THAT(context().serve("dravelui://app/hud").body, ::testing::StartsWith(SHELL_HEAD));
    // Slashes at both ends are dropped and escapes are decoded, so %2F becomes a real slash and
    // %20 a space.
    EXPECT_EQ(asset_path_from_url("dravelui://app/a%2Fb%20c/"), "a/b c");
}

TEST(PageTable, WithoutTheRootShellARequestFailsWith500) {
    // With no entries even the last fallback, the root shell, is absent. The error text names the
    // requested path without its outer slashes.
    const AssetTable none{};
    const AppContext empty = generate_app_context(none);
    const ServedAsset a = empty.serve("dravelui://app/hud/");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "asset not found: hud");
}

TEST(PageTable, AShellGetsThePolicyWithEveryScriptHashAndItsTwoInlineOnes) {
    const std::string expected =
        "default-src 'self' data:; style-src 'self' 'unsafe-inline'; "
        "connect-src dravelui://app http://dravelui.localhost https://dravel.app/schema/; "
        "frame-src https://dravel.app https://*.dravel.app; script-src 'self' "
        "'sha256-revs9r5uXP1kTutUPr2jfIFRyikDlZs2jrK+Y0ng6Sw=' "
        "'sha256-IFZSEEZONosPVufbackeOZTnnn3ksZW87Fg7JyIMM4M=' "
        "'sha256-f7nRZtGhW84LnwhfOBiUb9kpfkUTpKA0oM63SSkrTA0=' "
        "'sha256-bOvqJ/5O+En2VDvLsltEA+tvv6zlQkE2qeMtq5V9bj4='";
    // The policy doesn't depend on which shell is served. It is compared as a whole string, so the
    // order of directives and hashes counts too.
    for (const auto url : {"dravelui://app/", "dravelui://app/hud", "dravelui://app/404.html"})
        EXPECT_EQ(context().serve(url).csp, expected) << url;
}

TEST(PageTable, PolicyComposition) {
    const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
    // An existing script-src keeps its sources and its place, and gains 'self' only if it lacks
    // it, then the hashes. Without a script-src, one is added at the end. Stray spaces around
    // directives are removed. With no hashes the first policy comes back as it was, with no
    // script-src added.
    const struct {
        std::string configured, composed;
        bool with_hashes;
    } cases[] = {
        {"default-src 'self'", "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'", true},
        {"script-src https://x; img-src 'self'",
         "script-src https://x 'self' 'sha256-a' 'sha256-b'; img-src 'self'", true},
        {"script-src 'self';  style-src 'self' ",
         "script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'", true},
        {"default-src 'self'", "default-src 'self'", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose_csp(c.configured, c.with_hashes ? std::span(hashes)
                                                          : std::span<const std::string_view>()),
                  c.composed)
            << c.configured;
}

TEST(PageTable, EveryKeyIsFoundInItsOwnSlotAndEveryFileRoundTrips) {
    const AssetTable& t = fixture_page_table();
    ASSERT_EQ(t.entries.size(), 11u);
    // Eleven entries in groups of five round up to three.
    EXPECT_EQ(t.displacements.size(), 3u);  // one pair per five entries
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
        const AssetEntry& e = t.entries[i];
        // The slot computed from the key, the seed and the displacements must equal the entry's
        // index, so the order of the entries is part of the table: sorting them or inserting one
        // by hand would break lookups.
        EXPECT_EQ(asset_slot(e.key, t.seed, t.displacements, t.entries.size()), i) << e.key;
        // Comparing addresses shows that find returns a pointer into the table, not to a copy.
        EXPECT_EQ(t.find(e.key), &e);
        EXPECT_TRUE(t.get(e.key)) << e.key << " is no Brotli stream";
    }
    // Near misses: a shortened name, a folder, no leading slash, an empty key and another case.
    // find is exact; the fallbacks seen above belong to serve.
    for (const auto absent : {"/index.htm", "/hud/", "index.html", "", "/HUD/index.html"})
        EXPECT_EQ(t.find(absent), nullptr) << absent;
    EXPECT_FALSE(brotli_decompress("not brotli at all"));
    // A stream cut in half must fail outright and not return the part that could be decoded.
    EXPECT_FALSE(brotli_decompress(t.entries[0].data.substr(0, t.entries[0].data.size() / 2)));
}

TEST(PageTable, TheRecordNamesTheProgram) {
    const AppContext& c = context();
    EXPECT_EQ(c.product_name, "DravelUI");
    EXPECT_EQ(c.version, "0.10.0");
    EXPECT_EQ(c.identifier, "com.rwn.dravel-ui");
    EXPECT_EQ(c.package.name, "DravelUI");
    // The version is held both as text and as numbers, and the two must agree: "0.10.0" gives a
    // minor of 10, not 1.
    EXPECT_EQ(std::tie(c.package.major, c.package.minor, c.package.patch),
              std::make_tuple(0, 10, 0));
}

TEST(AccessList, WhichWindowMayCallWhatFromWhichPage) {
    // A default PageKind is a local page; the two others are marked as not local and carry a URL.
    const PageKind local{};
    const PageKind remote{.local = false, .url = "https://dravel.app/release-notes"};
    const PageKind dev_server{.local = false, .url = "http://localhost:2122/"};
    // Plugin commands are looked up under a key made from plugin and command, while commands such
    // as socket_request use their bare name.
    const auto window = [](std::string_view c) { return plugin_command_key("window", c); };
    // Label, key and page must all fit. CommandPad may call pad_fire but Preferences may not, and
    // Preferences loses socket_request once its page is remote. The localhost page is refused as
    // well. Labels are case-sensitive, and an unknown label or command is denied.
    const struct {
        std::string label, key;
        PageKind page;
        bool allowed;
    } cases[] = {
        {"AlertWelcome-0", "socket_request", local, true},
        {"AlertWelcome-0", window("set_focus"), local, true},
        {"Alert", "get_window_init_data", local, true},
        {"Hud", "hud_set_size_no_flash", local, true},
        {"Hud", window("set_ignore_cursor_events"), local, true},
        {"Toast", window("current_monitor"), local, true},
        {"Toast", window("set_size"), local, true},
        {"Hud", window("destroy"), local, false},
        {"Hud", window("set_theme"), local, false},
        {"Toast", window("set_enabled"), local, false},
        {"Hud", window("toggle_maximize"), local, false},
        {"Preferences", plugin_command_key("shell", "open"), local, true},
        {"Preferences", plugin_command_key("shell", "execute"), local, false},
        {"Preferences", plugin_command_key("shell", "spawn"), local, false},
        {"Preferences", plugin_command_key("image", "new"), local, false},
        {"Preferences", "socket_request", remote, false},
        {"Preferences", window("show"), remote, false},
        {"Preferences", "frontend_log", dev_server, false},
        {"CommandPad", "pad_fire", local, true},
        {"CommandPad", window("set_size"), local, true},
        {"CommandPad", window("minimize"), local, false},
        {"CommandPad", plugin_command_key("app", "app_hide"), local, false},
        {"CommandPad", plugin_command_key("tray", "new"), local, false},
        {"Preferences", "pad_fire", local, false},
        {"Stranger", "socket_request", local, false},
        {"preferences", "socket_request", local, false},
        {"Hud", "eval", local, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(context().allowed(c.key, c.label, c.page), c.allowed) << c.label << " " << c.key;
}

TEST(AccessList, Globs) {
    // A pattern must cover the whole text and respects case. A star may match nothing, as in
    // "Alert*" with "Alert", while a question mark needs exactly one character. In "axxbyyc" the
    // stars of "a*b*c" take "xx" and "yy"; without the final c nothing matches.
    const struct {
        std::string_view pattern, text;
        bool match;
    } cases[] = {{"Alert*", "Alert", true},
                 {"Alert*", "AlertWelcome-3", true},
                 {"Alert*", "alert", false},
                 {"Alert*", "MyAlert", false},
                 {"*Beta", "VersionUpdatesBeta", true},
                 {"A?c", "Abc", true},
                 {"A?c", "Ac", false},
                 {"a*b*c", "axxbyyc", true},
                 {"a*b*c", "axxbyy", false}};
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace velto::test
