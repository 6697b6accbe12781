// sqlite_pool.hpp -- a small pool of connections to one SQLite database file. Any thread: each
// connection is lent to one user at a time and goes back to the pool when its lease ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "velto-engine/db/sqlite_connection.hpp"

namespace velto_engine::db {

struct PoolOptions {
    std::size_t max_connections = 8;
    // How long a caller waits for a free connection before it gets an error.
    std::chrono::milliseconds acquire_timeout{10'000};
    // How long a statement waits for another connection's (or process's) lock.
    std::chrono::milliseconds busy_timeout{5'000};
};

class SqlitePool : public std::enable_shared_from_this<SqlitePool> {
  public:
    class Lease {
      public:
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        ~Lease();
        [[nodiscard]] SqliteConnection& connection() { return *connection_; }
        [[nodiscard]] sqlite3* get() { return connection_->get(); }

      private:
        friend class SqlitePool;
        Lease(std::shared_ptr<SqlitePool> pool, SqliteConnection connection)
            : pool_(std::move(pool)), connection_(std::move(connection)) {}
        std::shared_ptr<SqlitePool> pool_;
        std::optional<SqliteConnection> connection_;
    };

    // Opens the first connection at once and reads the file's header, so that a file that
    // cannot be opened, or is no SQLite database, is reported here and never written to.
    [[nodiscard]] static std::expected<std::shared_ptr<SqlitePool>, Error> open(
        std::filesystem::path file, PoolOptions options = {});

    // A pool whose every acquire() fails with `reason`: the store of an engine that runs on
    // without its database.
    [[nodiscard]] static std::shared_ptr<SqlitePool> unavailable(std::filesystem::path file,
                                                                 Error reason);

    // A connection of the pool; a new one is opened while fewer than max_connections exist.
    [[nodiscard]] std::expected<Lease, Error> acquire();

    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

    SqlitePool(std::filesystem::path file, PoolOptions options) noexcept
        : file_(std::move(file)), options_(options) {}

  private:
    void give_back(SqliteConnection connection);

    const std::filesystem::path file_;
    const PoolOptions options_;
    std::optional<Error> unavailable_;  // set once before the pool is shared

    std::mutex mutex_;  // guards idle_ and open_count_
    std::condition_variable returned_;
    std::vector<SqliteConnection> idle_;
    std::size_t open_count_ = 0;
};

}  // namespace velto_engine::db
