// "$ref" resolution in a keymap document, through the loader's text entry point where the whole
// pipeline matters, and directly for the pointer rules.
#include "velto-engine/config/ref_resolver.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "velto-engine/config/keymap_loader.hpp"

namespace velto_engine::config {
namespace {

using velto_lib::json::Json;

TEST(KeymapRefs, PointerLookup) {
    const Json document = Json::parse(R"({"a": {"b/c": [10, {"~k": 2}]}, "": 5, "0": "zero"})");
    const struct {
        std::string_view pointer;
        const Json* expected;
    } cases[] = {
        {"/a/b~1c/0", &document["a"]["b/c"][0]},
        {"/a/b~1c/1/~0k", &document["a"]["b/c"][1]["~k"]},
        {"/", &document[""]},
        {"/0", &document["0"]},
        {"/a/b~1c/2", nullptr},   // past the end
        {"/a/b~1c/01", nullptr},  // leading zero
        {"/a/b~1c/-", nullptr},
        {"/a/b~2c", nullptr},  // no such escape
        {"/a/x", nullptr},
        {"/0/0", nullptr},  // into a string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        EXPECT_EQ(find_pointer(document, c.pointer), c.expected);
    }
}

TEST(KeymapRefs, OnlyAnObjectWithTheSingleMemberRefIsAReference) {
    Json value = Json::parse(R"([{"$ref": "#/t"}, {"$ref": "/t", "x": 1}, {"$ref": "/t/0"}])");
    const Json document = Json::parse(R"({"t": ["a", "b"]})");
    RefVisiting visiting;
    ASSERT_TRUE(resolve_refs(value, document, visiting));
    EXPECT_EQ(value, Json::parse(R"([["a", "b"], {"$ref": "/t", "x": 1}, "a"])"));
    EXPECT_TRUE(visiting.empty());
}

TEST(KeymapRefs, Failures) {
    const struct {
        std::string_view name;
        std::string_view value;
        std::string_view message;
    } cases[] = {
        {"not_a_string", R"({"$ref": {"a": [1, 2]}})",
         R"(invalid $ref: $ref value must be a string, got: {"a":[1,2]})"},
        {"empty", R"({"$ref": ""})", "invalid $ref: $ref pointer must start with '/', got: "},
        {"hash_alone", R"({"$ref": "#"})",
         "invalid $ref: $ref pointer must start with '/', got: #"},
        {"missing_names_pointer_without_hash", R"({"$ref": "#/nope"})", "$ref not found: /nope"},
        {"self", R"({"$ref": "/self"})", "circular $ref: /self"},
    };
    const Json document = Json::parse(R"({"self": {"$ref": "/self"}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json value = Json::parse(c.value);
        RefVisiting visiting;
        const auto r = resolve_refs(value, document, visiting);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// The resolved variables, in name order.
nlohmann::json resolved(std::string_view vars, std::string_view bindings) {
    const std::string text = std::string(R"({"version": "1", "vars": )") + std::string(vars) +
                             R"(, "layers": [{"id": "l", "on_miss": "pass_to_os", "bindings": )" +
                             std::string(bindings) + "}]}";
    auto loaded = load_keymap_text(text, "refs.jsonc");
    if (!loaded) {
        ADD_FAILURE() << loaded.error().message();
        return {};
    }
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, value] : loaded->config.vars)
        out[name] = nlohmann::json::parse(value.dump());
    return out;
}

TEST(KeymapRefs, VariablesResolveThroughChainsAndIntoTheRestOfTheDocument) {
    // A chain in either order, and a variable pointing into the layers.
    EXPECT_EQ(resolved(R"({"a": {"$ref": "/vars/b"}, "b": {"$ref": "/vars/c"}, "c": [1],
                           "k": {"$ref": "/layers/0/bindings/x"}})",
                       R"({"x": "enter"})"),
              nlohmann::json::parse(R"({"a": [1], "b": [1], "c": [1], "k": "enter"})"));
    EXPECT_EQ(
        resolved(R"({"c": {"$ref": "/vars/b"}, "b": {"$ref": "/vars/a"}, "a": {"n": 2}})", "{}"),
        nlohmann::json::parse(R"({"a": {"n": 2}, "b": {"n": 2}, "c": {"n": 2}})"));
}

TEST(KeymapRefs, BindingsTakeVariablesAlreadyResolved) {
    auto loaded = load_keymap_text(
        R"({"version": "1", "vars": {"k": {"$ref": "/vars/j"}, "j": "ctrl-c"},
            "layers": [{"id": "l", "on_miss": "pass_to_os",
                        "bindings": {"a": {"$ref": "/vars/k"}, "b>": {"c": {"$ref": "#/vars/j"}}}}]})",
        "refs.jsonc");
    ASSERT_TRUE(loaded) << loaded.error().message();
    const auto& bindings = loaded->config.layers.at(0).bindings;
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].kind, bindings[1].kind);
    EXPECT_EQ(bindings[1].key, "b c");
}

}  // namespace
}  // namespace velto_engine::config
