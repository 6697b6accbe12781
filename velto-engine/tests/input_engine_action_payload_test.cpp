// Actions turned into what leaves the engine (dispatcher triggers, prepared key output) and into
// the short texts the heads-up display shows.
#include <gtest/gtest.h>

#include "velto-engine/input_engine/action_payload.hpp"
#include "velto-engine/input_engine/action_text.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/action_reader.hpp"

namespace velto_engine::input_engine {
namespace {

using velto_lib::json::Json;

// Feeds actions written as JSON to the engine's conversion functions and compares the results with
// expected literals. action() parses the text and reads it through the layer schema, so a literal
// the reader refuses is reported with the JSON and the reader's message. It then gives back a
// default ActionTagged, and the calling test still reaches its own comparison. The tests share no
// state, since a new ReadContext is made for each call.
ActionTagged action(std::string_view json) {
    const auto value = velto_lib::json::parse_json(json);
    EXPECT_TRUE(value) << json;
    velto_lib::layer_schema::ReadContext context;
    auto read = velto_lib::layer_schema::read_action(*value, context);
    EXPECT_TRUE(read) << json << ": " << (read ? "" : read.error().message);
    return read ? *read : ActionTagged{};
}

// The views point at string literals, so the table owns no text. Name and parameters sit in one
// string, so a single comparison covers both, including the order and nesting of the parameters.
struct TriggerCase {
    std::string_view name;
    std::string_view action;
    std::string_view trigger;  // name, a blank, then the parameters as compact JSON
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const TriggerCase& c, std::ostream* os) {
    *os << c.name;
}

// A key is written as its code, then the codes of its modifiers: "ctrl-c" gives [8,[59]], with 8
// for c and 59 for control. Exactly one key gives send_key; any other number, zero included, gives
// send_key_sequence with the list nested one level deeper. The count is made after keys without a
// code are dropped, which is why "vol_up b" ends as send_key.
const TriggerCase TRIGGER_CASES[] = {
    {"one_combo", R"("ctrl-c")", R"(send_key [[8,[59]]])"},
    {"two_steps", R"("ctrl-c down")", R"(send_key_sequence [[[8,[59]],[125,[]]]])"},
    {"repeat_gives_a_sequence", R"("down*3")",
     R"(send_key_sequence [[[125,[]],[125,[]],[125,[]]]])"},
    {"group_repeated", R"("(a b)*2")", R"(send_key_sequence [[[0,[]],[11,[]],[0,[]],[11,[]]]])"},
    {"alias_cmd", R"("cmd-v")", R"(send_key [[9,[55]]])"},
    {"side_dropped", R"("opt_right-v")", R"(send_key [[9,[58]]])"},
    {"modifier_without_code_dropped", R"("hyper-shift-v")", R"(send_key [[9,[56]]])"},
    // A key name with no output code is left out, never sent as code 0 (the key "a").
    {"key_without_code_left_out", R"("vol_up b")", R"(send_key [[11,[]]])"},
    {"only_keys_without_code", R"("mute")", R"(send_key_sequence [[]])"},
    {"empty_key_list", R"({"action":"send_keys","keys":"ctrl-"})", R"(send_key_sequence [[]])"},
    {"sequence",
     R"({"action":"action_sequence","actions":["ctrl-c",{"action":"hotstring","text":"hi"},"noop"]})",
     R"(ActionSequence [[{"action":"send_key","params":[[8,[59]]]},{"action":"hotstring","params":["hi"]},{"action":"Noop","params":[]}]])"},
    {"clipboard", R"({"action":"clipboard_paste_plain","slot":"2"})",
     R"(clipboard_paste_plain ["2"])"},
    {"window", R"({"action":"activate_window","slot":"1"})", R"(activate_window ["1"])"},
    {"layer_pop_without_target", R"({"action":"layer_pop"})", R"(LayerPop [null])"},
    {"layer_swap", R"({"action":"layer_swap","target":"nav"})", R"(LayerSwap ["nav"])"},
    {"shell", R"({"action":"shell_action","command":"calc"})", R"(ShellAction ["calc"])"},
    {"app_info", R"({"action":"show_app_info"})", R"(show_app_info [])"},
    {"caps_lock", R"({"action":"toggle_caps_lock"})", R"(toggle_caps_lock [])"},
    {"noop", R"("noop")", R"(Noop [])"},
};

class ActionTriggerPayload : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(ActionTriggerPayload, GivesNameAndParameters) {
    const ActionTriggerData trigger = action_trigger_payload(action(GetParam().action));
    // Starting from an array makes an action without parameters print as [], which rows such as
    // "Noop []" expect.
    Json params = Json::array();
    for (const Json& p : trigger.params) params.push_back(p);
    EXPECT_EQ(trigger.name + " " + params.dump(), GetParam().trigger);
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(InputEngine, ActionTriggerPayload, ::testing::ValuesIn(TRIGGER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputEnginePreparedPayload, PreparesOnlyKeysThatAllHaveCodes) {
    using K = VirtualKey;
    // Both steps have codes, so the list is given in the order typed, with the modifiers of each
    // step beside its key.
    EXPECT_EQ(prepare_key_list(action(R"("ctrl-shift-x fn-a")")),
              (std::vector<PreparedKey>{{{K::Control, K::Shift}, K::ANSI_X},
                                        {{K::Function}, K::ANSI_A}}));
    // One key without a code refuses the whole list here, whereas action_trigger_payload drops
    // that key and still sends b.
    EXPECT_EQ(prepare_key_list(action(R"("vol_up b")")), std::nullopt);
    EXPECT_EQ(prepare_key_list(action(R"({"action":"show_preferences"})")), std::nullopt);

    const ActionTriggerData one = prepared_payload({{{K::Control}, K::ANSI_C}});
    EXPECT_EQ(one.name, "send_key");
    EXPECT_EQ(Json(one.params).dump(), "[[8,[59]]]");
    // An empty list is still a payload: it takes the sequence form with no steps, the same result
    // the "mute" row expects.
    const ActionTriggerData none = prepared_payload({});
    EXPECT_EQ(none.name, "send_key_sequence");
    EXPECT_EQ(Json(none.params).dump(), "[[]]");
}

TEST(InputEngineActionText, DescribesActions) {
    // The detail after the colon appears when there is something to show. An empty key list, a
    // text of blanks or a missing target leaves the action name alone.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"("ctrl-c (a b)*2")", "ctrl-c (a b)*2"},
        {R"("noop")", "noop"},
        {R"({"action":"send_keys","keys":"ctrl-"})", "send_keys"},
        {R"({"action":"clipboard_copy","slot":"1"})", "clipboard_copy: 1"},
        {R"({"action":"hotstring","text":"  "})", "hotstring"},
        {R"({"action":"layer_pop"})", "layer_pop"},
        {R"({"action":"edit_keymap"})", "edit_keymap"},
        {R"({"action":"action_sequence","actions":["a",{"action":"layer_push","target":"nav"}]})",
         "a → layer_push: nav"},
        {R"({"action":"action_sequence","actions":[]})", "action_sequence"},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(describe_action(action(json)), expected);
}

TEST(InputEngineActionText, CutsLongTextsToTheLimit) {
    const std::string sixty(60, 'x');
    EXPECT_EQ(truncate_display(sixty, 60), sixty);
    // The "…" counts towards the limit: 61 characters become 59 plus the mark, which makes 60.
    EXPECT_EQ(truncate_display(sixty + "y", 60), std::string(59, 'x') + "…");
    // Six characters would fit beside the "…", but they are "abc" and three blanks, and the
    // trailing blanks are trimmed before the mark is added.
    EXPECT_EQ(truncate_display("abc   defg", 7), "abc…");
    // The limit counts characters, not bytes. Each "ä" takes two bytes in UTF-8, yet four of them
    // and the "…" make five.
    EXPECT_EQ(truncate_display("ääääää", 5), "ääää…");
    // cut_label cuts without a mark: 61 characters become the first 60, and the two-byte "ä" at
    // the edge stays whole.
    EXPECT_EQ(cut_label(std::string(59, 'x') + "äö"), std::string(59, 'x') + "ä");
    const std::vector<std::string> lead{"a", "b"};
    EXPECT_EQ(describe_binding_trace(lead, "z"), "a → b → … → z");
    EXPECT_EQ(describe_binding_trace({}, "z"), "… → z");
}

TEST(InputEngineActionText, ShortensLongSequenceLabelsToTheLimit) {
    // Steps of 25 characters: one leading step and the last fit beside the "…".
    const std::string step = "shell_action: " + std::string(11, 'c');
    std::string json = R"({"action":"action_sequence","actions":[)";
    // Joined in full the label would have 4 * 25 + 3 * 3 = 109 characters. Shortened it has 25 + 3
    // + 1 + 3 + 25 = 57, and a second leading step would add 28 more.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) json += ",";
        json += R"({"action":"shell_action","command":")" + std::string(11, 'c') + "\"}";
    }
    json += "]}";
    const std::string label = action_label(action(json));
    EXPECT_EQ(label, step + " → … → " + step);
    // Here the last step alone is too long, so it is cut as well: 4 characters for "… → ", 11 for
    // "hotstring: ", 44 letters and the final "…" make 60.
    const std::string long_last =
        R"({"action":"action_sequence","actions":[{"action":"hotstring","text":")" +
        std::string(70, 'w') + "\"}]}";
    EXPECT_EQ(action_label(action(long_last)), "… → hotstring: " + std::string(44, 'w') + "…");
}

}  // namespace
}  // namespace velto_engine::input_engine
