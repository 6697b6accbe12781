/*
 * Compares the migrations a database has recorded with the list passed in, and applies those still
 * lacking. Control runs one way: create the bookkeeping table, read it, refuse on a failed,
 * unknown or altered record, then apply the rest in version order. The checks come before the
 * first schema change, so a refusal leaves the schema as it was. Schema change and record share
 * one transaction, which keeps the bookkeeping true to the actual schema.
 */
#include "velto-engine/db/schema_migrations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "velto-lib/log/log.hpp"

namespace velto_engine::db {
namespace {

constexpr std::string_view TARGET = "velto_engine::db::migrator";

// One bookkeeping row; its version is the key of the map that holds it.
struct Recorded {
    std::vector<std::uint8_t> checksum;
    bool success = false;
};

// Turns two hex digits into one byte, high digit first: "a7" gives 10 << 4 | 7 = 167. Upper and
// lower case give the same bytes, a character that is no hex digit counts as 0, and an odd last
// digit is dropped.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        return 0;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    // Testing i + 1 rather than size() - 1 keeps the unsigned arithmetic from wrapping on an empty
    // text.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return bytes;
}

// Harmless to repeat, so it runs before each read. The primary key on the version is what makes a
// second record of the same migration fail.
Status create_bookkeeping(SqliteConnection& db) {
    return db.exec_script(
        fmt::format("CREATE TABLE IF NOT EXISTS {} (\n"
                    "    {} BIGINT PRIMARY KEY,\n"
                    "    description TEXT NOT NULL,\n"
                    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                    "    success BOOLEAN NOT NULL,\n"
                    "    checksum BLOB NOT NULL,\n"
                    "    execution_time BIGINT NOT NULL\n"
                    ");",
                    MIGRATIONS_TABLE, MIGRATIONS_VERSION_COLUMN));
}

std::expected<std::map<std::int64_t, Recorded>, Error> read_recorded(SqliteConnection& db) {
    auto select = SqliteStatement::prepare(
        db.get(), fmt::format("SELECT {0}, checksum, success FROM {1} ORDER BY {0}",
                              MIGRATIONS_VERSION_COLUMN, MIGRATIONS_TABLE));
    if (!select) return std::unexpected(std::move(select.error()));
    std::map<std::int64_t, Recorded> recorded;
    for (;;) {
        auto row = select->step();
        if (!row) return std::unexpected(std::move(row.error()));
        // The end of the rows is the one successful way out; a failed step or an unreadable column
        // gives up the whole map.
        if (!*row) return recorded;
        auto version = select->column_int64(MIGRATIONS_VERSION_COLUMN);
        auto checksum = select->column_blob("checksum");
        auto success = select->column_int64("success");
        if (!version) return std::unexpected(std::move(version.error()));
        if (!checksum) return std::unexpected(std::move(checksum.error()));
        if (!success) return std::unexpected(std::move(success.error()));
        recorded[*version] = Recorded{std::move(*checksum), *success != 0};
    }
}

// Runs one migration and records it under the same write lock. The clock starts before BEGIN, so
// the stored time includes any wait for that lock but not the insert or the commit.
Status apply(SqliteConnection& db, const Migration& migration) {
    const auto started = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock up front, so two runs never interleave one migration.
    if (auto begin = db.exec_script("BEGIN IMMEDIATE"); !begin) return begin;
    // The lambda gathers each early return into one result, so a failure in the script, the record
    // or COMMIT itself reaches the single ROLLBACK below.
    auto applied = [&]() -> Status {
        if (auto run = db.exec_script(std::string(migration.sql)); !run) return run;
        auto record = SqliteStatement::prepare(
            db.get(), fmt::format("INSERT INTO {} ({}, description, success, checksum, "
                                  "execution_time) VALUES (?1, ?2, TRUE, ?3, ?4)",
                                  MIGRATIONS_TABLE, MIGRATIONS_VERSION_COLUMN));
        if (!record) return std::unexpected(std::move(record.error()));
        const auto checksum = from_hex(migration.checksum_hex);
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - started);
        if (auto b = record->bind_int64(1, migration.version); !b) return b;
        if (auto b = record->bind_text(2, migration.description); !b) return b;
        if (auto b = record->bind_blob(3, checksum); !b) return b;
        if (auto b = record->bind_int64(4, took.count()); !b) return b;
        if (auto done = record->step(); !done) return std::unexpected(std::move(done.error()));
        return db.exec_script("COMMIT");
    }();
    if (!applied) {
        // Leaves neither the schema change nor its record behind; the error is what counts.
        (void)db.exec_script("ROLLBACK");
        return applied;
    }
    VLOG_DEBUG(TARGET, "applied migration {} ({})", migration.version, migration.description);
    return {};
}

}  // namespace

std::expected<MigrationReport, Error> run_migrations(SqlitePool& pool,
                                                     std::span<const Migration> migrations) {
    auto lease = pool.acquire();
    // One lease covers the whole run, because BEGIN, the script and COMMIT must reach the same
    // connection.
    if (!lease) return std::unexpected(std::move(lease.error()));
    SqliteConnection& db = lease->connection();

    if (auto created = create_bookkeeping(db); !created)
        return std::unexpected(std::move(created.error()));
    auto recorded = read_recorded(db);
    if (!recorded) return std::unexpected(std::move(recorded.error()));

    // A separate first pass, so a failed record is reported ahead of an unknown version or a
    // checksum mismatch. apply() itself writes only TRUE.
    for (const auto& [version, record] : *recorded) {
        if (!record.success)
            return std::unexpected(Error(fmt::format(
                "migration {} failed earlier and may be partly applied; the database must be "
                "repaired before migrations can run",
                version)));
    }
    for (const auto& [version, record] : *recorded) {
        auto embedded = std::find_if(migrations.begin(), migrations.end(),
                                     [&](const Migration& m) { return m.version == version; });
        if (embedded == migrations.end())
            return std::unexpected(Error(fmt::format(
                "migration {} was applied earlier but is not embedded in this program", version)));
        if (record.checksum != from_hex(embedded->checksum_hex))
            return std::unexpected(Error(
                fmt::format("migration {} was applied earlier with another checksum", version)));
    }

    // Points into the caller's span, which must outlive this call. With 20220416022900 recorded,
    // only 20251122234712 ends up here.
    std::vector<const Migration*> pending;
    for (const Migration& m : migrations)
        if (!recorded->contains(m.version)) pending.push_back(&m);
    std::sort(pending.begin(), pending.end(),
              [](const Migration* a, const Migration* b) { return a->version < b->version; });

    MigrationReport report;
    // Stops at the first failure. Migrations committed before it stay in place and are found as
    // recorded on the next run, though the error replaces the report that listed them.
    for (const Migration* m : pending) {
        if (auto applied = apply(db, *m); !applied)
            return std::unexpected(
                Error(fmt::format("migration {} failed: {}", m->version, applied.error().message)));
        report.applied.push_back(m->version);
    }
    return report;
}

// Searches inside the message because run_migrations() puts its own words in front of SQLite's.
// This happens when two runs both read the table before either applies: the second waits at BEGIN
// IMMEDIATE, its IF NOT EXISTS script passes, and its INSERT then hits the recorded version. Both
// parts must match, so a UNIQUE failure in another table does not count.
bool is_version_already_recorded(const Error& error) {
    const std::string& text = error.message;
    return text.find("UNIQUE constraint failed") != std::string::npos &&
           text.find(fmt::format("{}.{}", MIGRATIONS_TABLE, MIGRATIONS_VERSION_COLUMN)) !=
               std::string::npos;
}

}  // namespace velto_engine::db
