// Runs every scenario under fixtures/scenarios: a keymap, then one line per event with the
// decisions, the layer notice and the key-sequence progress expected right after it:
//
//   "down caps @0 -> swallow"
//   "down h @20 -> send_key [123,[]]"
//   "down g @30 -> swallow | progress [dv-g] {dv-g=ctrl-home} InFlight"
//   "app code.exe"                 the foreground application reported (no engine call)
//   "mods shift_left @40 -> ok"    system modifiers now held ("none" for none)
//   "tick @250 -> nothing"         the timer's poll
//   "reset", "abort", "reload", "hud off", "hud on"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "input_engine_support.hpp"
#include "test-support/test_paths.hpp"
#include "velto-lib/json/json_parser.hpp"

namespace velto_engine::input_engine::testing {
namespace {

namespace fs = std::filesystem;
using velto_lib::json::Json;

// Turns each JSON file in the scenario folder into one parameterised test. The test body splits a
// step at its arrow, parses the left side into an Event, and lets a ScenarioRun carry it out on
// one engine that lives for the whole file. The rendered result is collected beside the expected
// text. Steps depend on those before them, so they run in file order, and the comparison waits
// until the last one has run.
struct Scenario {
    std::string name;
    fs::path path;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

std::vector<Scenario> all_scenarios() {
    std::vector<Scenario> out;
    // Files with another extension are ignored, and subfolders are not searched.
    for (const auto& entry : fs::directory_iterator(fs::path(DRAVEL_FIXTURES_DIR) / "scenarios"))
        if (entry.path().extension() == ".json")
            out.push_back({entry.path().stem().string(), entry.path()});
    // The directory iterator gives no fixed order, so sorting keeps the order of the tests the
    // same between runs.
    std::sort(out.begin(), out.end(),
              [](const Scenario& a, const Scenario& b) { return a.name < b.name; });
    return out;
}

// A step without a time, such as "reset", keeps ms at zero.
struct Event {
    std::string op;
    std::string arg;
    long ms = 0;
};

Event parse_event(std::string_view text) {
    Event e;
    std::istringstream in{std::string(text)};
    in >> e.op;
    std::string word;
    // Words after the first may come in any order: "down h @20" gives op "down", arg "h" and ms
    // 20. If there are several plain words the last one wins, so a list of modifiers must be
    // written with commas and no blanks.
    while (in >> word) {
        if (word.starts_with('@'))
            e.ms = std::stol(word.substr(1));
        else
            e.arg = word;
    }
    return e;
}

HeldModifiers parse_mods(const std::string& arg) {
    HeldModifiers held;
    if (arg == "none") return held;
    std::string_view rest = arg;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // When no comma is left, find gives npos and substr takes the whole rest, so the last name
        // needs no special case.
        const std::string_view name = rest.substr(0, comma);
        bool known = false;
        for (const SidedModifier& m : SIDED_MODIFIERS)
            if (m.name == name) known = held.insert(m.key);
        EXPECT_TRUE(known) << "no sided modifier " << name;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return held;
}

class ScenarioRun {
  public:
    ScenarioRun(const Json& file)
        : source_(file.value("loader", "loader") == "model" ? KeymapSource::model
                                                            : KeymapSource::loader),
          keymap_(make_keymap(file.at("keymap"), source_)),
          engine_(keymap_, foreground_) {
        // Without a keymap of its own, a "reload" step loads the starting keymap again.
        if (file.contains("reload_keymap"))
            reload_keymap_ = make_keymap(file.at("reload_keymap"), source_);
        else
            reload_keymap_ = keymap_;
    }

    // What the step gave, rendered like the expectation.
    std::string step(const Event& e) {
        // The event runs first, because the notice and progress taken next are its results. Taking
        // both after each step keeps them from showing up under a later one, and the fixed order
        // matches the way expectations are written.
        std::string out = run(e);
        if (const auto notice = engine_.take_layer_notice()) out += " | notice " + render(*notice);
        if (const auto progress = engine_.take_progress())
            out += " | progress " + render(*progress);
        return out;
    }

  private:
    std::string run(const Event& e) {
        const TimePoint now = at_ms(e.ms);
        if (e.op == "down") return render(engine_.key_down(e.arg, now));
        if (e.op == "up") return render(engine_.key_up(e.arg, now));
        if (e.op == "tick") return render(engine_.poll_timeouts(now));
        if (e.op == "mods") {
            engine_.note_modifier_change(parse_mods(e.arg), now);
            return "ok";
        }
        if (e.op == "app") {
            // The empty result matches a line that has no arrow.
            foreground_.put(e.arg);
            return "";
        }
        if (e.op == "reset") {
            engine_.reset_runtime_state();
            return "ok";
        }
        if (e.op == "abort") {
            engine_.abort_sequence();
            return "ok";
        }
        if (e.op == "reload") {
            engine_.reload(reload_keymap_);
            return "ok";
        }
        if (e.op == "hud") {
            // Any argument other than "on" switches the candidates off.
            engine_.set_hud_candidates(e.arg == "on");
            return "ok";
        }
        // The failure is recorded here, so a misspelt step is reported even if its expected text
        // happened to match.
        ADD_FAILURE() << "unknown step " << e.op;
        return "?";
    }

    // The order of these members matters: keymap_ is built with source_, and engine_ is built from
    // keymap_ and foreground_.
    KeymapSource source_;
    velto_lib::layer_schema::Config keymap_;
    velto_lib::layer_schema::Config reload_keymap_;
    ForegroundAppSlot foreground_;
    InputEngine engine_;
};

class Scenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, EachStepGivesTheExpectedDecisions) {
    std::ifstream in(GetParam().path);
    std::stringstream text;
    text << in.rdbuf();
    auto file = velto_lib::json::parse_jsonc(text.str());
    ASSERT_TRUE(file) << file.error().text();

    ScenarioRun run(*file);
    std::vector<std::string> expected, actual, events;
    for (const Json& line : file->at("steps")) {
        const std::string s = line.get<std::string>();
        // The split is at the first arrow, and 4 is the length of " -> ". Without an arrow the
        // whole line is the event and the expected text is empty.
        const auto arrow = s.find(" -> ");
        events.push_back(s.substr(0, arrow));
        expected.push_back(arrow == std::string::npos ? "" : s.substr(arrow + 4));
        actual.push_back(run.step(parse_event(events.back())));
    }
    // The steps are compared together, so a failure shows the whole run with "!!" at each step
    // that differs and not just the first mismatch.
    if (expected == actual) return;
    std::ostringstream table;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool same = expected[i] == actual[i];
        table << (same ? "   " : "!! ") << events[i] << "\n"
              << "     expected: " << expected[i] << "\n";
        if (!same) table << "     actual:   " << actual[i] << "\n";
    }
    ADD_FAILURE() << GetParam().name << ":\n" << table.str();
}

// The file stem becomes the test name, so scenario files may use letters, digits and underscores
// in their names.
INSTANTIATE_TEST_SUITE_P(InputEngine, Scenarios, ::testing::ValuesIn(all_scenarios()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto_engine::input_engine::testing
