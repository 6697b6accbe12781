// schema_migrations.hpp -- brings a database's schema up to date with migrations embedded in the
// program, keeping their record (version, description, checksum, success) in a bookkeeping table of
// the same file. Our own: the rules (refusal after a failure, checksum checks, one transaction per
// migration) are the system's and no C++ SQLite library has them. Any thread; blocks while it
// runs.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "velto-engine/db/sqlite_pool.hpp"

namespace velto_engine::db {

struct Migration {
    std::int64_t version = 0;  // 14 digits: the time it was written, yyyymmddhhmmss
    std::string_view description;
    std::string_view sql;           // exact bytes: the checksum covers them
    std::string_view checksum_hex;  // SHA-384 of `sql`, lower-case hex
};

// The bookkeeping table and its version column; a second recording of one version fails with
// SQLite's "UNIQUE constraint failed: _dravel_migrations.version".
inline constexpr std::string_view MIGRATIONS_TABLE = "_dravel_migrations";
inline constexpr std::string_view MIGRATIONS_VERSION_COLUMN = "version";

struct MigrationReport {
    std::vector<std::int64_t> applied;  // ascending
};

// Refuses to run while the bookkeeping shows a migration that failed; checks that every recorded
// migration is still among `migrations` with the same checksum; then applies each one not yet
// recorded, in ascending version order, each in its own transaction together with its record.
// A migration that fails is rolled back whole, so it is tried again on the next run.
[[nodiscard]] std::expected<MigrationReport, Error> run_migrations(
    SqlitePool& pool, std::span<const Migration> migrations);

// Whether `error` says that another run recorded the same version first.
[[nodiscard]] bool is_version_already_recorded(const Error& error);

}  // namespace velto_engine::db
