// A layer's key-sequence prefix tree and its conflicts; the modifier alias table.
#include "velto-engine/input_engine/prefix_map.hpp"

#include <gtest/gtest.h>

#include "velto-engine/input_engine/key_alias.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::Binding;
using velto_lib::layer_schema::BindingKind;
using velto_lib::layer_schema::Directive;

// Feeds short lists of key sequences to build_prefix_map and checks the conflict it reports or the
// tree it returns, then looks up names in the modifier alias table. The helper keeps the order of
// its arguments, because both the conflict that is named and the order of child nodes depend on
// it. Each key gets the same block directive, so a test that checks a leaf's content has to set
// another kind first.
std::vector<Binding> bindings(std::initializer_list<const char*> keys) {
    std::vector<Binding> out;
    for (const char* key : keys) out.push_back(Binding{key, Directive::block});
    return out;
}

// The reported pair is the first key in binding order that some other key extends, then the first
// key that extends it. With "x y z", "a b c", "x", "a b", nothing extends the first two, so "x" is
// reached before "a b" and the result is {"x", "x y z"}.
TEST(KeymapPrefixMap, ConflictNamesTheFirstShorterKeyThenItsFirstLongerKey) {
    const struct {
        std::string_view name;
        std::vector<Binding> bindings;
        PrefixConflict expected;
    } cases[] = {
        {"leaf_after_sequence", bindings({"a b", "c", "a"}), {"a", "a b"}},
        {"leaf_before_sequence", bindings({"a", "a b"}), {"a", "a b"}},
        {"outer_loop_picks_the_shorter_key",
         bindings({"x y z", "a b c", "x", "a b"}),
         {"x", "x y z"}},
        {"inner_loop_in_binding_order", bindings({"a", "a c d", "a b"}), {"a", "a c d"}},
        {"steps_split_at_any_white_space", bindings({"a\tb", "a"}), {"a", "a\tb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tree = build_prefix_map(c.bindings);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error(), c.expected);
    }
}

TEST(KeymapPrefixMap, TreeKeepsFirstAppearanceOrderAndLeavesAtPathEnds) {
    std::vector<Binding> layer = bindings({"g g", "h", "g c 1", "g c 2"});
    // A kind other than the helper's shows that the leaf "h" carries its own binding's kind.
    layer[1].kind = Directive::pass_to_os;
    const auto tree = build_prefix_map(layer);
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->children.size(), 2u);
    EXPECT_EQ(tree->children[0].step, "g");
    EXPECT_EQ(tree->children[1].step, "h");
    ASSERT_NE(tree->find("h"), nullptr);
    EXPECT_EQ(tree->find("h")->binding, BindingKind(Directive::pass_to_os));
    const PrefixNode* g = tree->find("g");
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->is_leaf());
    ASSERT_EQ(g->children.size(), 2u);
    EXPECT_EQ(g->children[0].step, "g");
    EXPECT_EQ(g->children[1].step, "c");
    // find goes down one step: this is the second "g" of "g g", while the node above it has
    // children and so is no leaf.
    EXPECT_TRUE(g->find("g")->is_leaf());
    EXPECT_EQ(g->find("c")->children.size(), 2u);
    EXPECT_EQ(tree->find("x"), nullptr);
}

// What the table does not show: the lookup is exact and case-sensitive, and other names pass.
TEST(KeymapKeyAlias, ExactNamesOnlyAndOthersPassUnchanged) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"cmd", "super"},   {"opt_right", "alt_right"}, {"Cmd", "Cmd"},
        {"super", "super"}, {"option", "option"},       {"", ""},
    };
    for (const auto& [name, canonical] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(resolve_key_alias(name), canonical);
    }
}

}  // namespace
}  // namespace velto_engine::input_engine
