/*
 * Lends SQLite connections to one holder at a time and takes them back when a lease is destroyed.
 * open() makes the first connection and reads the header before a pool exists. acquire() takes an
 * idle connection, else opens a new one below the limit, else waits until give_back() signals or
 * the deadline passes. The mutex guards the idle list and the count, and that count covers lent
 * connections as well as idle ones.
 */
#include "velto-engine/db/sqlite_pool.hpp"

#include <utility>

namespace velto_engine::db {
namespace {

// Reading the header is where SQLite notices a file that is no database. A lock held by someone
// else is no reason to give up the store: it may be gone by the next statement.
Status read_header(sqlite3* db) {
    auto header = SqliteStatement::prepare(db, "PRAGMA schema_version");
    if (header) {
        if (auto row = header->step()) return {};
    }
    // The low byte of an extended code is the primary code, so SQLITE_BUSY_SNAPSHOT (517 & 0xff =
    // 5) also counts as SQLITE_BUSY.
    const int code = sqlite3_extended_errcode(db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return {};
    return std::unexpected(sqlite_error(db));
}

}  // namespace

SqlitePool::Lease::~Lease() {
    // Moving a lease leaves its optional engaged but its pool_ null, so the pool_ test keeps a
    // moved-from lease from returning a connection.
    if (pool_ && connection_) pool_->give_back(std::move(*connection_));
}

std::expected<std::shared_ptr<SqlitePool>, Error> SqlitePool::open(std::filesystem::path file,
                                                                   PoolOptions options) {
    auto connection = SqliteConnection::open(file, OpenMode::existing, options.busy_timeout);
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (auto header = read_header(connection->get()); !header)
        return std::unexpected(std::move(header.error()));

    auto pool = std::make_shared<SqlitePool>(std::move(file), options);
    pool->idle_.push_back(std::move(*connection));
    pool->open_count_ = 1;
    return pool;
}

std::shared_ptr<SqlitePool> SqlitePool::unavailable(std::filesystem::path file, Error reason) {
    auto pool = std::make_shared<SqlitePool>(std::move(file), PoolOptions{});
    pool->unavailable_ = std::move(reason);
    return pool;
}

std::expected<SqlitePool::Lease, Error> SqlitePool::acquire() {
    if (unavailable_) return std::unexpected(*unavailable_);
    std::unique_lock lock(mutex_);
    // Fixed once, before the loop, so that wake-ups which find nothing do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
    for (;;) {
        if (!idle_.empty()) {
            SqliteConnection connection = std::move(idle_.back());
            idle_.pop_back();
            // The lease shares ownership of the pool, which therefore outlives its lent
            // connections. shared_from_this() needs a pool that a shared_ptr already owns.
            return Lease(shared_from_this(), std::move(connection));
        }
        if (open_count_ < options_.max_connections) {
            // Reserves the place before unlocking: with a limit of 8 and 7 open, the next caller
            // sees 8 and waits instead of opening a ninth.
            ++open_count_;
            lock.unlock();  // opening touches the file system; others may return meanwhile
            auto connection =
                SqliteConnection::open(file_, OpenMode::existing, options_.busy_timeout);
            if (!connection) {
                lock.lock();
                --open_count_;
                return std::unexpected(std::move(connection.error()));
            }
            return Lease(shared_from_this(), std::move(*connection));
        }
        // A timeout alone is no failure: a connection returned or a place freed right at the
        // deadline is still taken on the next turn.
        if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_count_ >= options_.max_connections)
            return std::unexpected(
                sqlite_error(SQLITE_BUSY, "timed out waiting for a free connection of the pool"));
    }
}

void SqlitePool::give_back(SqliteConnection connection) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(connection));
    }
    returned_.notify_one();
}

}  // namespace velto_engine::db
