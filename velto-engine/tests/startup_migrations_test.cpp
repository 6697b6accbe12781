// The migration framework and scheme slugs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velto-engine/scheme_conversion/scheme_slug.hpp"
#include "velto-engine/startup_migrations/migration_handler.hpp"

namespace velto_engine::startup_migrations {
namespace {

class FakeHandler final : public MigrationHandler {
  public:
    FakeHandler(std::string name, MigrationPhase phase, std::expected<bool, std::string> should,
                std::expected<void, std::string> result, std::vector<std::string>& calls)
        : name_(std::move(name)),
          phase_(phase),
          should_(std::move(should)),
          result_(std::move(result)),
          calls_(calls) {}
    std::string name() const override { return name_; }
    MigrationPhase phase() const override { return phase_; }
    std::expected<bool, std::string> should_run() override {
        calls_.push_back(name_ + ".should_run");
        return should_;
    }
    std::expected<void, std::string> run() override {
        calls_.push_back(name_ + ".run");
        return result_;
    }

  private:
    std::string name_;
    MigrationPhase phase_;
    std::expected<bool, std::string> should_;
    std::expected<void, std::string> result_;
    std::vector<std::string>& calls_;
};

TEST(Migrator, RunsHandlersOfThePhaseInOrderAndStopsAtTheFirstError) {
    std::vector<std::string> calls;
    MigrationHandlers handlers;
    const auto add = [&](std::string name, MigrationPhase phase,
                         std::expected<bool, std::string> should,
                         std::expected<void, std::string> result) {
        register_migration_handler(
            handlers, std::make_unique<FakeHandler>(name, phase, should, result, calls));
    };
    add("a", MigrationPhase::PostSettings, true, {});
    add("pre", MigrationPhase::PreSettings, true, {});
    add("b", MigrationPhase::PostSettings, false, {});
    auto outcomes = run_migration_handlers(handlers, MigrationPhase::PostSettings);
    ASSERT_TRUE(outcomes.has_value());
    EXPECT_EQ(*outcomes, (std::vector<MigrationOutcome>{{"a", false}, {"b", true}}));
    EXPECT_EQ(calls, (std::vector<std::string>{"a.should_run", "a.run", "b.should_run"}));

    add("c", MigrationPhase::PostSettings, true, std::unexpected(std::string("disk full")));
    add("d", MigrationPhase::PostSettings, true, {});
    calls.clear();
    auto failed = run_migration_handlers(handlers, MigrationPhase::PostSettings);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "migration handler 'c' failed during migrate: disk full");
    EXPECT_THAT(calls, ::testing::Not(::testing::Contains("d.should_run")));

    MigrationHandlers probe;
    register_migration_handler(
        probe, std::make_unique<FakeHandler>("e", MigrationPhase::PostSettings,
                                             std::unexpected(std::string("no")),
                                             std::expected<void, std::string>{}, calls));
    EXPECT_EQ(run_migration_handlers(probe, MigrationPhase::PostSettings).error().message(),
              "migration handler 'e' failed during should_run: no");
}

TEST(SchemeSlug, WordsAndDigitsJoinedBySingleUnderscores) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My Scheme (2)!  ", "my_scheme_2"},
        {"dravel_2_0_win", "dravel_2_0_win"},
        {"__a__b__", "a_b"},
        {"Café Noir", "caf_noir"},
        {"!!!", "unnamed"},
        {"", "unnamed"},
    };
    for (const auto& [name, slug] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(scheme_conversion::scheme_slug(name), slug);
    }
}

}  // namespace
}  // namespace velto_engine::startup_migrations
