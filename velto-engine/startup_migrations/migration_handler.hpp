// migration_handler.hpp -- the start-up migration framework: handlers registered in order, each run
// once per phase when it says it should. Runs on the engine start task.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace velto_engine::startup_migrations {

enum class MigrationPhase : std::uint8_t { PreSettings = 0, PostSettings = 1 };

class MigrationHandler {
  public:
    virtual ~MigrationHandler() = default;
    [[nodiscard]] virtual std::string name() const = 0;
    [[nodiscard]] virtual MigrationPhase phase() const = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> should_run() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> run() = 0;
};

using MigrationHandlers = std::vector<std::unique_ptr<MigrationHandler>>;

struct MigrationOutcome {
    std::string name;
    bool skipped = false;
    friend bool operator==(const MigrationOutcome&, const MigrationOutcome&) = default;
};

struct MigrationError {
    enum class Step : std::uint8_t { should_run, migrate };
    Step step = Step::should_run;
    std::string handler;
    std::string error;

    // "migration handler '{}' failed during should_run: {}" / "... during migrate: {}".
    [[nodiscard]] std::string message() const;
};

void register_migration_handler(MigrationHandlers& handlers,
                                std::unique_ptr<MigrationHandler> handler);

// Runs the handlers of `phase` in registration order; stops at the first error.
[[nodiscard]] std::expected<std::vector<MigrationOutcome>, MigrationError> run_migration_handlers(
    MigrationHandlers& handlers, MigrationPhase phase);

}  // namespace velto_engine::startup_migrations
