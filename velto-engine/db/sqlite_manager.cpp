/*
 * Opens the engine's database, brings its schema up to date and reads and writes texts by key.
 * shared_init() must come first: it opens the store and places the pool in a process-wide slot,
 * from which sqlite_pool() hands out a reference. The key-value functions take a pool as argument,
 * so they also work on one from open_store() that never enters the slot. They borrow a connection
 * for the length of the call and pass failures back, while open_store() logs its own and still
 * returns a pool.
 */
#include "velto-engine/db/sqlite_manager.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "velto-engine/db/embedded_migrations.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::db {
namespace {

constexpr std::string_view SQLITE_TARGET = "velto_engine::db::sqlite_manager";

// The SqliteManager slot: empty until shared_init() fills it, never emptied.
struct Manager {
    // Guards the pointer below, not the work done through the pool.
    std::mutex mutex;
    std::shared_ptr<SqlitePool> pool;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
Manager& manager() {
    static Manager instance;
    return instance;
}

// The conversion can throw, for instance on Windows when a name holds an unpaired surrogate; that
// ends in fatal() rather than in a garbled path.
std::string utf8_path(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception& e) {
        velto_lib::fatal(fmt::format("database path is not valid Unicode: {}", e.what()));
    }
}

}  // namespace

std::shared_ptr<SqlitePool> open_store(const std::filesystem::path& db_dir, PoolOptions options) {
    const std::filesystem::path file = db_dir / DATABASE_FILE_NAME;
    const std::string url = fmt::format("sqlite:{}", utf8_path(file));

    std::error_code ec;
    // With an error code the check does not throw; a path that cannot be examined counts as
    // missing and takes the create branch.
    if (std::filesystem::exists(file, ec)) {
        VLOG_TRACE(SQLITE_TARGET, "{} exists", url);
    } else {
        VLOG_INFO(SQLITE_TARGET, "{} don't exists, start to create it...", url);
        // Opened just to create the file: this connection closes at the end of the branch, before
        // the pool opens. A failure is only logged, since the pool's own attempt decides the
        // outcome.
        auto created = SqliteConnection::open(file, OpenMode::create, options.busy_timeout);
        if (!created)
            VLOG_ERROR(SQLITE_TARGET, "create database error -> {}", created.error().message);
    }

    auto pool = SqlitePool::open(file, options);
    if (!pool) {
        VLOG_ERROR(SQLITE_TARGET, "open database error, the engine goes on without it -> {}",
                   pool.error().message);
        return SqlitePool::unavailable(file, std::move(pool.error()));
    }

    // No migration outcome withholds the pool. A version recorded by another run in the meantime
    // is a lost race and gets a warning; other failures are logged as errors.
    auto migrated = run_migrations(**pool, embedded_migrations());
    if (migrated) {
        VLOG_DEBUG(SQLITE_TARGET, "Database migrations completed successfully");
    } else if (is_version_already_recorded(migrated.error())) {
        VLOG_WARN(SQLITE_TARGET, "Migration version already exists, skipping: {}",
                  migrated.error().message);
    } else {
        VLOG_ERROR(SQLITE_TARGET, "migrate error -> {}", migrated.error().message);
    }
    return std::move(*pool);
}

// Checks the slot, opens the store without the lock, then checks again. Slow file work thus does
// not hold up callers of sqlite_pool(), at the price that two threads arriving together may both
// open a store; the first to finish fills the slot.
void shared_init(const std::filesystem::path& db_dir) {
    Manager& m = manager();
    {
        std::lock_guard lock(m.mutex);
        if (m.pool) {
            VLOG_DEBUG(SQLITE_TARGET, "SqliteManager already initialized, skipping");
            return;
        }
    }
    auto pool = open_store(db_dir);
    // Declared after `pool`, so it is released first and a losing pool is closed outside the lock.
    std::lock_guard lock(m.mutex);
    if (m.pool) {
        // The losing pool closes its connections when `pool` goes out of scope.
        VLOG_DEBUG(SQLITE_TARGET, "SqliteManager was already initialized by another thread");
        return;
    }
    m.pool = std::move(pool);
}

SqlitePool& sqlite_pool() {
    Manager& m = manager();
    std::lock_guard lock(m.mutex);
    if (!m.pool) velto_lib::fatal("shared_init() should be run first");
    return *m.pool;  // never emptied, so the reference outlives the lock
}

// Keeps three outcomes apart: an error, an empty optional when no row has the key, and the text,
// which may itself be empty. The key is the primary key, so one step is enough.
std::expected<std::optional<std::string>, Error> kv_get(SqlitePool& pool, std::string_view key) {
    auto lease = pool.acquire();
    if (!lease) return std::unexpected(std::move(lease.error()));
    auto select =
        SqliteStatement::prepare(lease->get(), "SELECT value FROM kv_storage WHERE key = ?1");
    if (!select) return std::unexpected(std::move(select.error()));
    if (auto bound = select->bind_text(1, key); !bound)
        return std::unexpected(std::move(bound.error()));
    auto row = select->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::string>();
    auto value = select->column_text("value");
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::string>(std::move(*value));
}

namespace {
// ?2 appears twice but is bound once. ON CONFLICT(key) relies on the primary key of kv_storage.
constexpr std::string_view UPSERT_SQL =
    "\n            INSERT INTO kv_storage (key, value)"
    "\n            VALUES (?1, ?2)"
    "\n            ON CONFLICT(key)"
    "\n            DO UPDATE SET value = ?2";

// Takes a bare handle instead of a pool, so kv_upsert_all() can run it inside its own transaction.
// Rewriting an equal value still counts as a changed row and gives true.
std::expected<bool, Error> upsert_on(sqlite3* db, std::string_view key, std::string_view value) {
    auto upsert = SqliteStatement::prepare(db, UPSERT_SQL);
    if (!upsert) return std::unexpected(std::move(upsert.error()));
    if (auto b = upsert->bind_text(1, key); !b) return std::unexpected(std::move(b.error()));
    if (auto b = upsert->bind_text(2, value); !b) return std::unexpected(std::move(b.error()));
    if (auto done = upsert->step(); !done) return std::unexpected(std::move(done.error()));
    return upsert->changes() > 0;
}
}  // namespace

std::expected<bool, Error> kv_upsert(SqlitePool& pool, std::string_view key,
                                     std::string_view value) {
    auto lease = pool.acquire();
    if (!lease) return std::unexpected(std::move(lease.error()));
    return upsert_on(lease->get(), key, value);
}

std::expected<void, Error> kv_upsert_all(SqlitePool& pool, std::span<const KvEntry> entries) {
    // Returns before a connection is borrowed or the write lock taken.
    if (entries.empty()) return {};
    auto lease = pool.acquire();
    if (!lease) return std::unexpected(std::move(lease.error()));
    // Immediate: the write lock is taken at the start, so the transaction never has to give
    // way half done to another writer.
    if (auto begun = lease->connection().exec_script("BEGIN IMMEDIATE"); !begun) return begun;
    // Entries are written in order, so when a key occurs twice the later value remains.
    for (const KvEntry& entry : entries) {
        if (auto done = upsert_on(lease->get(), entry.key, entry.value); !done) {
            (void)lease->connection().exec_script("ROLLBACK");
            return std::unexpected(std::move(done.error()));
        }
    }
    // A failed COMMIT can leave the transaction open; the ROLLBACK ends it before the connection
    // is given up.
    if (auto committed = lease->connection().exec_script("COMMIT"); !committed) {
        (void)lease->connection().exec_script("ROLLBACK");
        return committed;
    }
    return {};
}

// Counts UTF-8 characters, not bytes, and cuts where a character begins, so none is split. "é" is
// C3 A9: C3 counts, A9 is skipped as a continuation byte.
std::string kv_upsert_failure(std::string_view key, std::string_view value, const Error& error) {
    constexpr std::size_t SHOWN_CHARACTERS = 200;
    std::size_t characters = 0;
    std::size_t cut = value.size();
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Every byte but a continuation byte begins a character.
        if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
        // Compares before adding, so it fires on character 201. For 201 letters "a" the cut is at
        // 200 and "…" follows; with exactly 200 it never fires and the value is shown whole.
        if (characters++ == SHOWN_CHARACTERS) {
            cut = i;
            break;
        }
    }
    return fmt::format("save into kv_storage FAIL, key -> {}, value -> {}{}, err -> {}", key,
                       value.substr(0, cut), cut < value.size() ? "…" : "", error.message);
}

}  // namespace velto_engine::db
