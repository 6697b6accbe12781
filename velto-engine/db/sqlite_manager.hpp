// sqlite_manager.hpp -- the engine's key-value store: velto_engine.sqlite3 in the database
// folder, its schema, and reading and writing one text per key in kv_storage.
// Any thread; every operation blocks its caller for one short statement.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velto-engine/db/sqlite_pool.hpp"

namespace velto_engine::db {

inline constexpr std::string_view DATABASE_FILE_NAME = "velto_engine.sqlite3";

// Opens (creating when missing) the database file in `db_dir` and runs the embedded migrations,
// logging each outcome. Never fails: when the file cannot be opened or is no SQLite database,
// the result is an unavailable pool whose every operation fails with that reason, so the engine
// runs on its defaults and the file is never written to.
[[nodiscard]] std::shared_ptr<SqlitePool> open_store(const std::filesystem::path& db_dir,
                                                     PoolOptions options = {});

// open_store() once per process into the SqliteManager slot; a second call only logs.
void shared_init(const std::filesystem::path& db_dir);

// The pool of the SqliteManager slot. Before shared_init() this stops the task with
// "shared_init() should be run first".
[[nodiscard]] SqlitePool& sqlite_pool();

// The text stored under `key`; none when no row has it.
[[nodiscard]] std::expected<std::optional<std::string>, Error> kv_get(SqlitePool& pool,
                                                                      std::string_view key);

// Stores `value` under `key`, replacing what was there. Gives whether a row changed.
[[nodiscard]] std::expected<bool, Error> kv_upsert(SqlitePool& pool, std::string_view key,
                                                   std::string_view value);

struct KvEntry {
    std::string_view key;
    std::string_view value;
};

// Stores every entry as kv_upsert does, all in one transaction on one connection: either all
// are stored or, on a failure (given back), none.
[[nodiscard]] std::expected<void, Error> kv_upsert_all(SqlitePool& pool,
                                                       std::span<const KvEntry> entries);

// The log line of a failed kv_upsert: "save into kv_storage FAIL, key -> {}, value -> {}, err ->
// {}". The reason tells a full disk from a read-only file; the value is cut after its first
// 200 characters (and "…" put in their place), so that a large record cannot flood the log.
[[nodiscard]] std::string kv_upsert_failure(std::string_view key, std::string_view value,
                                            const Error& error);

}  // namespace velto_engine::db
