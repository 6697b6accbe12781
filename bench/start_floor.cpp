// start_floor -- what the engine program cannot start faster than: a program linked with the
// engine's libraries that opens its log, its SQLite database and a listening socket on loopback,
// writes the port file where the engine writes it, and then idles until its standard input ends.
// bench/start_time.py measures its start and idle memory beside the engine program's.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "velto-engine/db/sqlite_pool.hpp"
#include "velto-engine/environment/environment.hpp"
#include "velto-lib/log/log_setup.hpp"
#include "velto-lib/socket/port_file.hpp"

int main() {
    const auto env = velto_engine::environment::build_environment();
    if (auto logged = velto_lib::log::init_logger(
            {velto_lib::log::Level::debug, env.log_dir, "velto_engine"});
        !logged) {
        std::cerr << "start_floor: " << logged.error().message << '\n';
        return 1;
    }
    const auto file = env.db_dir / "velto_engine.sqlite3";
    if (auto created = velto_engine::db::SqliteConnection::open(
            file, velto_engine::db::OpenMode::create, std::chrono::seconds(5));
        !created) {
        std::cerr << "start_floor: " << created.error().message << '\n';
        return 1;
    }
    auto pool = velto_engine::db::SqlitePool::open(file);
    if (!pool) {
        std::cerr << "start_floor: " << pool.error().message << '\n';
        return 1;
    }
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    if (auto stored = velto_lib::socket::store_server_data_to_file(
            velto_lib::socket::PORT_FILE_NAME_ENGINE, acceptor.local_endpoint().port());
        !stored) {
        std::cerr << "start_floor: " << stored.error().message << '\n';
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
