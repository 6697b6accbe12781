// migration_handler.cpp -- running the registered migration handlers of one phase.
#include "velto-engine/startup_migrations/migration_handler.hpp"

#include <fmt/format.h>

namespace velto_engine::startup_migrations {

std::string MigrationError::message() const {
    return fmt::format("migration handler '{}' failed during {}: {}", handler,
                       step == Step::should_run ? "should_run" : "migrate", error);
}

void register_migration_handler(MigrationHandlers& handlers,
                                std::unique_ptr<MigrationHandler> handler) {
    handlers.push_back(std::move(handler));
}

// Handlers are asked and run one after the other, so a later should_run sees what an earlier run
// has left behind. An error discards the outcomes gathered so far, but nothing is rolled back: the
// work of the earlier handlers stays.
std::expected<std::vector<MigrationOutcome>, MigrationError> run_migration_handlers(
    MigrationHandlers& handlers, MigrationPhase phase) {
    std::vector<MigrationOutcome> outcomes;
    for (const auto& handler : handlers) {
        // A handler of the other phase leaves no outcome at all, not even a skipped one.
        if (handler->phase() != phase) continue;
        const std::string name = handler->name();
        auto should = handler->should_run();
        if (!should)
            return std::unexpected(
                MigrationError{MigrationError::Step::should_run, name, should.error()});
        // `should` tells whether the check itself worked, `*should` what it answered: false is a
        // normal result and the loop goes on.
        if (!*should) {
            outcomes.push_back({name, true});
            continue;
        }
        if (auto ran = handler->run(); !ran)
            return std::unexpected(
                MigrationError{MigrationError::Step::migrate, name, ran.error()});
        outcomes.push_back({name, false});
    }
    return outcomes;
}

}  // namespace velto_engine::startup_migrations
