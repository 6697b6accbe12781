// The table of the built pages against the build's own output folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "test-support/test_paths.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto/vl_host/app_context.hpp"

namespace velto::test {
namespace {

using namespace velto::vl_host;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so in the comparison with its unpacked entry it shows up as a mismatch unless that entry
// is empty too.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each path starts with a slash and ends without one, because the test appends "/index.html":
// "/velto" becomes the key "/velto/index.html". The table must hold the root's document under each
// of these keys.
constexpr std::string_view ROUTE_PATHS[] = {"/cheat-sheet",
                                            "/edit-keymap",
                                            "/feedback",
                                            "/modal/alert",
                                            "/modal/alert-welcome",
                                            "/modal/app-info",
                                            "/modal/version-updates",
                                            "/preferences/advanced",
                                            "/preferences/general",
                                            "/preferences/keymap",
                                            "/preferences/dev/devground",
                                            "/preferences/dev/env",
                                            "/preferences/dev/request-logs",
                                            "/preferences/dev/socket-request",
                                            "/velto",
                                            "/velto/apps",
                                            "/velto/clipboards",
                                            "/to-new-user"};
// The windows that float over other programs: a shell of their own, which starts no other page.
constexpr std::string_view OVERLAY_PATHS[] = {"/hud", "/toast"};

// The walk proves that every file on disk has an entry with the same content. The count after it
// covers the other direction, since an entry without a file would make the table larger than the
// folder.
TEST(BuiltPages, EveryFileIsPackedAndComesBackUnchanged) {
    const AssetTable& table = embedded_pages();
    std::size_t files = 0, packed = 0;
    for (const auto& f : fs::recursive_directory_iterator(DRAVEL_PAGES_DIST)) {
        if (!f.is_regular_file()) continue;
        ++files;
        // Keys are paths relative to the output folder, with forward slashes and a leading one:
        // builds/latest.json under _build becomes "/_build/builds/latest.json".
        const std::string key = "/" + fs::relative(f.path(), DRAVEL_PAGES_DIST).generic_string();
        const AssetEntry* entry = table.find(key);
        ASSERT_NE(entry, nullptr) << key;
        const auto bytes = brotli_decompress(entry->data);
        ASSERT_TRUE(bytes) << key;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full; the key
        // is enough to find the file.
        EXPECT_TRUE(*bytes == read_bytes(f.path())) << key;
    }
    EXPECT_EQ(files, table.entries.size());
    // The set compares pointers, not text, so entries that share one stored block count once.
    // Three keys over the same 4,000 bytes add 4,000 to the total, not 12,000.
    std::set<const char*> distinct;
    for (const AssetEntry& e : table.entries)
        if (distinct.insert(e.data.data()).second) packed += e.data.size();
    std::cout << "figures: " << files << " files, " << packed << " bytes packed\n";
    ::testing::Test::RecordProperty("packed_bytes", std::to_string(packed));
    EXPECT_LT(packed, 1500u * 1000u) << "the packed pages outgrew their budget";
}

// One document of each kind is taken as the reference, and every other copy is compared with it
// byte for byte. The hash lists are then checked per key, because they are looked up by key and
// not by content.
TEST(BuiltPages, EveryShellCopyIsTheRootsOrTheOverlaysDocumentWithItsTwoInlineScriptHashes) {
    const AssetTable& table = embedded_pages();
    const auto root = table.get("/index.html");
    const auto overlay = table.get(std::string(OVERLAY_PATHS[0]) + "/index.html");
    ASSERT_TRUE(root);
    ASSERT_TRUE(overlay);
    // If the two shells were equal, the comparisons below could not tell a route that was given
    // the wrong one.
    EXPECT_FALSE(*overlay == *root);
    // The pointers refer to the strings inside root and overlay, so both must outlive this list.
    std::vector<std::pair<std::string, const std::string*>> keys = {
        {"/index.html", &*root}, {"/200.html", &*root}, {"/404.html", &*root}};
    for (const auto path : ROUTE_PATHS)
        keys.emplace_back(std::string(path) + "/index.html", &*root);
    for (const auto path : OVERLAY_PATHS)
        keys.emplace_back(std::string(path) + "/index.html", &*overlay);
    const auto global = table.global_hashes.size();
    for (const auto& [key, document] : keys) {
        SCOPED_TRACE(key);
        const auto page = table.get(key);
        ASSERT_TRUE(page);
        EXPECT_TRUE(*page == *document);
        const auto hashes = table.page_hashes(key);
        // A page's list is the global hashes plus its own two: with 3 global ones, 5 are expected.
        ASSERT_EQ(hashes.size(), global + 2);
        // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and one "=". The
        // single quotes belong to the value, as a content security policy requires them.
        for (const auto h : hashes)
            EXPECT_THAT(std::string(h), ::testing::MatchesRegex("'sha256-[A-Za-z0-9+/]{43}='"));
    }
    // A file that is no page gets the global hashes alone.
    EXPECT_EQ(table.page_hashes("/_build/builds/latest.json").size(), global);
    // A third inline script would be blocked: only the two are hashed.
    for (const std::string* document : {&*root, &*overlay}) {
        EXPECT_THAT(*document, ::testing::HasSubstr("data-ssr=\"false\""));
        EXPECT_THAT(*document, ::testing::HasSubstr("buildAssetsDir:\"/_build/\""));
    }
}

TEST(BuiltPages, TheBuildRecordNamesOneBuild) {
    const AssetTable& table = embedded_pages();
    const auto latest = table.get("/_build/builds/latest.json");
    ASSERT_TRUE(latest);
    const auto at = latest->find("\"id\":\"");
    ASSERT_NE(at, std::string::npos);
    // The offset 6 skips the text "id":" with its quotes and colon. The id is 36 characters long:
    // 32 hex digits and 4 hyphens. A shorter or differently built id fails the pattern below.
    const std::string id = latest->substr(at + 6, 36);
    EXPECT_THAT(id, ::testing::MatchesRegex(
                        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    // The id taken from the latest record must lead to a second record with identical content.
    const auto meta = table.get("/_build/builds/meta/" + id + ".json");
    ASSERT_TRUE(meta);
    EXPECT_EQ(*meta, *latest);
}

// The editor fetches the keymap schema from the pages' own origin, at the path of the address the
// engine writes as "$schema".
TEST(BuiltPages, TheKeymapSchemaIsServedAtThePathOfTheEnginesAddress) {
    const std::string_view address = velto_engine::config::KEYMAP_SCHEMA_URL;
    const std::string_view site = "https://dravel.app";
    ASSERT_TRUE(address.starts_with(site));
    // What follows the site is the path with its leading slash. The check above must come first,
    // as cutting by length means nothing for an address on another site.
    const std::string path(address.substr(site.size()));
    static const AppContext context = generate_app_context(embedded_pages());
    const ServedAsset served = context.serve(std::string(PAGE_ORIGIN) + path);
    EXPECT_EQ(served.status, 200);
    // The key shows that the schema's own entry answered, not another document served in its
    // place.
    EXPECT_EQ(served.key, path);
    EXPECT_EQ(served.content_type, "application/json");
    EXPECT_THAT(served.body, ::testing::HasSubstr("\"$id\": \"" + std::string(address) + "\""));
    EXPECT_THAT(served.body, ::testing::HasSubstr("\"clipboard_copy\""));
}

}  // namespace
}  // namespace velto::test
