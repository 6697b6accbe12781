// "$ref" resolution in a keymap document, through the loader's text entry point where the whole
// pipeline matters, and directly for the pointer rules.
#include "velto-engine/config/ref_resolver.hpp"

#include <gtest/gtest.h>

#include <string>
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

// --- Limits: what a small file may ask resolution to build ------------------------------------

// A keymap whose "vars" object holds `vars` (members without the braces) and whose one layer
// holds `bindings`.
std::string keymap_with(std::string_view vars, std::string_view bindings) {
    return std::string(R"({"version": "1", "vars": {)") + std::string(vars) +
           R"(}, "layers": [{"id": "l", "on_miss": "pass_to_os", "bindings": {)" +
           std::string(bindings) + "}}]}";
}

// v0 .. v{last}: each variable holds `wrap` around a reference to the next; the last is "a".
std::string chain(int last, std::string_view before, std::string_view after) {
    std::string vars;
    for (int i = 0; i < last; ++i) {
        vars += "\"v" + std::to_string(i) + "\": " + std::string(before) + R"({"$ref": "/vars/v)" +
                std::to_string(i + 1) + "\"}" + std::string(after) + ",\n";
    }
    return vars + "\"v" + std::to_string(last) + R"(": "a")";
}

std::string load_message(const std::string& text) {
    auto loaded = load_keymap_text(text, "limits.jsonc");
    return loaded ? "loaded" : loaded.error().message();
}

TEST(KeymapRefLimits, ChainsOfAnyLengthResolveOnceEach) {
    // 20,000 steps: resolving each variable by following the chain again would take 2 * 10^8
    // lookups, and following it on the call stack would overflow it.
    constexpr int LAST = 20'000;
    auto loaded = load_keymap_text(keymap_with(chain(LAST, "", ""), R"("x": {"$ref": "/vars/v0"})"),
                                   "limits.jsonc");
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_EQ(loaded->config.vars.size(), LAST + 1u);
    for (const auto& [name, value] : loaded->config.vars) ASSERT_EQ(value, "a") << name;
    EXPECT_EQ(loaded->config.layers.at(0).bindings.at(0).key, "x");
}

TEST(KeymapRefLimits, ResolvedNestingStopsAtTheParsersLimit) {
    // A variable sits two levels down (the root, "vars"); a binding four (root, "layers", the
    // layer, "bindings"). Each chain step adds one array.
    const struct {
        std::string_view name;
        int last;
        bool referred_from_layer;
        std::string_view message;
    } cases[] = {
        {"deepest_variable", 126, false, "loaded"},
        {"one_level_more", 127, false,
         "$ref resolution error in limits.jsonc: $ref nests too deep: /vars/v0 (more than 128 "
         "levels)"},
        {"five_thousand", 5000, false,
         "$ref resolution error in limits.jsonc: $ref nests too deep: /vars/v0 (more than 128 "
         "levels)"},
        {"deep_variable_used_in_a_layer", 124, true,
         "$ref resolution error in limits.jsonc: $ref nests too deep: /vars/v0 (more than 128 "
         "levels)"},
        {"shallower_one_used_in_a_layer", 123, true, "loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bindings =
            c.referred_from_layer ? R"("x": {"action": "noop", "label": {"$ref": "/vars/v0"}})"
                                  : "";
        const std::string message = load_message(keymap_with(chain(c.last, "[", "]"), bindings));
        // A label must be a text, so a layer reference that resolves fails later, in reading.
        if (c.referred_from_layer && c.message == "loaded") {
            EXPECT_EQ(message,
                      "config deserialization error in limits.jsonc: invalid type: sequence, "
                      "expected a string");
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(KeymapRefLimits, ResolvedSizeStopsAtTenTimesTheFileOrOneMebibyte) {
    // Each level refers twice to the one below: 2^60 texts from a 2 KB file, refused as soon as
    // the copies pass the limit instead of running for ever.
    std::string doubling;
    for (int i = 60; i > 0; --i) {
        doubling += "\"a" + std::to_string(i) + R"(": [{"$ref": "/vars/a)" + std::to_string(i - 1) +
                    R"("}, {"$ref": "/vars/a)" + std::to_string(i - 1) + "\"}],\n";
    }
    EXPECT_EQ(load_message(keymap_with(doubling + R"("a0": "x")", "")),
              "$ref resolution error in limits.jsonc: $ref expands too far: /vars/a60 (more than "
              "1048576 bytes)");

    // A list of 10,000 application names (about 150 KB) in when clauses: within ten times the
    // file eight times over, past it eleven times over.
    std::string apps = R"("apps": [)";
    for (int i = 0; i < 10'000; ++i)
        apps += (i == 0 ? "\"" : ", \"") + std::string("application") + std::to_string(i) + "\"";
    apps += "]";
    const auto keymap = [&](int uses) {
        std::string bindings;
        for (int i = 0; i < uses; ++i) {
            bindings += std::string(i == 0 ? "" : ", ") + "\"ctrl-f" + std::to_string(i + 1) +
                        R"(": {"action": "noop", "when": {"apps": {"$ref": "/vars/apps"},)"
                        R"( "action": "enter"}})";
        }
        return keymap_with(apps, bindings);
    };
    EXPECT_EQ(load_message(keymap(8)), "loaded");
    const std::string eleven = keymap(11);
    EXPECT_EQ(load_message(eleven),
              "$ref resolution error in limits.jsonc: $ref expands too far: /vars/apps (more "
              "than " +
                  std::to_string(10 * eleven.size()) + " bytes)");
}

TEST(KeymapRefLimits, ARefusedKeymapLeavesTheNextLoadUnaffected) {
    // The budget belongs to one load: a refused file followed by a good one on the same thread.
    EXPECT_NE(load_message(keymap_with(chain(5000, "[", "]"), "")), "loaded");
    EXPECT_EQ(load_message(keymap_with(R"("k": "ctrl-c")", R"("x": {"$ref": "/vars/k"})")),
              "loaded");
}

}  // namespace
}  // namespace velto_engine::config
