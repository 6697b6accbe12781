// The key-sequence shorthand: how blocks flatten, and the path and kind of each finding.
#include "velto-engine/config/key_sequence_sugar.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velto_engine::config {

// Expands the ">" shorthand in small keymap documents and checks the flattened bindings, the
// findings, and the documents that must stay as they are. The tests wrap a bindings text in a
// one-layer document, which expand_key_sequence_sugar rewrites in place or answers with a list of
// findings. find_ref_supplied_blocks only reads its document. gtest calls the printer when a
// comparison of findings fails.
void PrintTo(const SugarError& e, std::ostream* os) {
    *os << "{" << sugar_error_kind_name(e.kind) << " \"" << e.key << "\"}";
}

namespace {

using velto_lib::json::Json;

Json layers_with(std::string_view bindings) {
    return Json::parse(std::string(R"({"layers": [{"bindings": )") + std::string(bindings) + "}]}");
}

// White space includes the ideographic space U+3000 and the no-break space U+00A0, so a key made
// only of blanks becomes empty. An empty parent path adds no leading blank.
TEST(KeymapSugar, NormalizeJoinsWordsWithSingleBlanks) {
    EXPECT_EQ(normalize_sequence_key("  dv-m \t j\u3000k "), "dv-m j k");
    EXPECT_EQ(normalize_sequence_key("\u00a0"), "");
    EXPECT_EQ(join_key_path("", "a"), "a");
    EXPECT_EQ(join_key_path("a b", "c>"), "a b c>");
}

// " x " normalises to "x", so 6 replaces 1 in first place. The block's "j" gives "dv-m j" and
// replaces 2 with 3 where the flat key stood; "c >" around " 1 " gives "dv-m c 1", ahead of "y".
TEST(KeymapSugar, BlocksFlattenAtTheirPlaceAndLaterKeysWinKeepingTheFirstPosition) {
    Json document = layers_with(R"({"x": 1, "dv-m  j": 2, "dv-m>": {"j": 3, "c >": {" 1 ": 4}},
                                    "y": 5, " x ": 6})");
    ASSERT_TRUE(expand_key_sequence_sugar(document));
    EXPECT_EQ(document["layers"][0]["bindings"].dump(), R"({"x":6,"dv-m j":3,"dv-m c 1":4,"y":5})");
}

// In "marker_inside_key" the "a>" under "x" gives no finding, because "x" has no marker and its
// value is not read as a block.
TEST(KeymapSugar, FindingsCarryTheirPath) {
    const struct {
        std::string_view name;
        std::string_view bindings;
        std::vector<SugarError> expected;
    } cases[] = {
        {"marker_alone_at_top", R"({">": 1})", {{">", SugarErrorKind::empty_child_key}}},
        {"empty_key_at_top", R"({" ": 1})", {{" ", SugarErrorKind::empty_child_key}}},
        {"blank_child_names_the_block",
         R"({"dv-m>": {" ": 1}})",
         {{"dv-m", SugarErrorKind::empty_child_key}}},
        {"marker_inside_key",
         R"({"a>b": 1, "x": {"a>": 1}})",
         {{"a>b", SugarErrorKind::bad_marker_position}}},
        {"empty_block_keeps_marker",
         R"({"dv-m>": {"c>": {}}})",
         {{"dv-m c>", SugarErrorKind::empty_continuation_map}}},
        {"text_block",
         R"({"dv-m>": "j"})",
         {{"dv-m>", SugarErrorKind::non_map_continuation_value}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json document = layers_with(c.bindings);
        const auto r = expand_key_sequence_sugar(document);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.expected);
    }
}

// "d" is an ordinary key whose value is a reference, which is allowed, and "e>" has a second
// member, so it is no reference. Only "a>" and "b c>" are reported.
TEST(KeymapSugar, ReferenceBlocksAreFoundBeforeResolutionAndNotEntered) {
    const Json document = layers_with(
        R"({"a>": {"$ref": "/x"}, "b>": {"c>": {"$ref": "/y"}, "d": {"$ref": "/z"}},
            "e>": {"$ref": "/x", "f": 1}})");
    EXPECT_EQ(find_ref_supplied_blocks(document),
              (std::vector<SugarError>{{"a>", SugarErrorKind::ref_supplied_structure},
                                       {"b c>", SugarErrorKind::ref_supplied_structure}}));
}

TEST(KeymapSugar, DocumentsWithoutLayerBindingsAreLeftAlone) {
    for (const auto* text :
         {R"(null)", R"({"layers": {}})", R"({"layers": [1, {"bindings": []}]})"}) {
        SCOPED_TRACE(text);
        Json document = Json::parse(text);
        const Json before = document;
        EXPECT_TRUE(expand_key_sequence_sugar(document));
        EXPECT_EQ(document, before);
    }
}

}  // namespace
}  // namespace velto_engine::config
