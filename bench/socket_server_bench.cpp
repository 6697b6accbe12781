// The local server on loopback: a request's round trip over one WebSocket session (a small
// route) beside a bare Beast WebSocket echo server, and one session's requests while 64 other
// sessions ping. Latency percentiles are reported as counters (microseconds).
//
// The *VsEcho benchmarks measure the engine's server and the echo in the same run and report
// both beside their ratio (engine / echo): 10,000 sequential round trips (p50, p99 and the
// server's CPU time per request) and 8 clients sending at once (requests per second).
#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "socket_bench_servers.hpp"
#include "velto-engine/socket_server/server_token.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ss = velto_engine::socket_server;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using socket_bench::echo_server_port;
using socket_bench::engine_server_port;
using socket_bench::pooled_echo_server_port;

// A blocking Beast client.
struct Client {
    // Declared before the stream, which is built on it and must be destroyed first. It is never
    // run, since the client makes only blocking calls.
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;

    // Returns with the session open and ready for round_trip; a failed connect or handshake
    // throws. The origin and token headers are sent only to the engine's server.
    explicit Client(std::uint16_t port, bool engine_headers, std::string origin = "bench") {
        ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        // Without this, Nagle's algorithm could hold a small frame back until earlier data is
        // acknowledged, and that wait would show up as latency.
        ws.next_layer().set_option(tcp::no_delay(true));
        if (engine_headers) {
            // The decorator edits the upgrade request while the handshake builds it, so it has to
            // be set before handshake is called.
            ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
                r.set("origin", origin);
                r.set("token", ss::server_token());
            }));
        }
        ws.handshake("127.0.0.1", "/ws");
        ws.text(true);
    }
    // One request is outstanding at a time, so the next message read is taken as its reply.
    void round_trip(const std::string& text) {
        ws.write(asio::buffer(text));
        // A read appends to the buffer, so without this the replies would pile up over the run.
        buffer.clear();
        ws.read(buffer);
    }
};

// The path and method are those of the engine server's one route; the echo server sends the same
// text straight back.
std::string request_text(std::uint64_t id) {
    return R"({"path":"/vle/small","method":"GET","data":1,"headers":{"request_id":)" +
           std::to_string(id) + "}}";
}

// Sorts the caller's samples in place, so their order in time is lost. With 10,000 samples, p50 is
// the one at index 5,000 and p99 the one at 9,900. With none, no counters are set.
void report_percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void run_round_trips(benchmark::State& state, Client& client) {
    std::vector<double> us;
    us.reserve(1 << 16);
    std::uint64_t id = 0;
    const std::string warm = request_text(id++);
    // These round trips run before the timing loop, so the first use of the connection stays out
    // of the samples.
    for (int i = 0; i < 200; ++i) client.round_trip(warm);
    for (auto _ : state) {
        // Built before the clock is read, so a sample holds only the write, the server's work and
        // the read of the reply.
        const std::string text = request_text(id++);
        const auto start = Clock::now();
        client.round_trip(text);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report_percentiles(state, us);
}

void BM_RoundTripEngineSession(benchmark::State& state) {
    Client client(engine_server_port(), true);
    run_round_trips(state, client);
}
// This thread mostly waits for the server, which its CPU time would not show, so the run is
// measured by the wall clock.
BENCHMARK(BM_RoundTripEngineSession)->UseRealTime()->MinTime(2.0);

void BM_RoundTripBareBeastEcho(benchmark::State& state) {
    Client client(echo_server_port(), false);
    run_round_trips(state, client);
}
BENCHMARK(BM_RoundTripBareBeastEcho)->UseRealTime()->MinTime(2.0);

// 64 sessions ping every 100 ms (the UI program pings once a second) while one session sends
// 10,000 requests one after another.
void BM_TenThousandRequestsBeside64PingingSessions(benchmark::State& state) {
    const std::uint16_t port = engine_server_port();
    asio::io_context io;
    // The coroutines below keep references to the streams, and unique_ptr keeps each stream at a
    // fixed address while the vector grows.
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> pingers;
    for (int i = 0; i < 64; ++i) {
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
        ws->next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        ws->set_option(websocket::stream_base::decorator([i](websocket::request_type& r) {
            // Each pinger needs an origin of its own, or a later session would displace an earlier
            // one.
            r.set("origin", "pinger-" + std::to_string(i));
            r.set("token", ss::server_token());
        }));
        ws->handshake("127.0.0.1", "/ws");
        pingers.push_back(std::move(ws));
    }
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> pings{0};
    for (auto& ws : pingers) {
        // The lambda captures nothing and takes its references as parameters: the closure is gone
        // once this statement ends, while parameters live on in the coroutine's frame.
        asio::co_spawn(
            io,
            [](websocket::stream<tcp::socket>& socket, std::atomic<bool>& stop,
               std::atomic<std::uint64_t>& count) -> asio::awaitable<void> {
                asio::steady_timer timer(co_await asio::this_coro::executor);
                beast::flat_buffer sink;
                // Pongs come back as control frames during a read; keep one read pending.
                asio::co_spawn(
                    co_await asio::this_coro::executor,
                    [](websocket::stream<tcp::socket>& s,
                       beast::flat_buffer& b) -> asio::awaitable<void> {
                        for (;;) {
                            auto [ec, n] =
                                co_await s.async_read(b, asio::as_tuple(asio::use_awaitable));
                            if (ec) co_return;
                            b.consume(n);
                        }
                    }(socket, sink),
                    asio::detached);
                // With a pause of 100 ms after each ping, the 64 sessions together send at most
                // about 640 pings a second.
                while (!stop.load()) {
                    auto [ec] = co_await socket.async_ping({}, asio::as_tuple(asio::use_awaitable));
                    if (ec) co_return;
                    ++count;
                    timer.expires_after(std::chrono::milliseconds(100));
                    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                }
            }(*ws, done, pings),
            asio::detached);
    }
    // Started only after the coroutines are spawned, since run returns at once when it has no
    // work. This one thread serves all the pingers, leaving the measuring client a thread of its
    // own.
    std::thread pinging([&] { io.run(); });

    Client client(port, true);
    std::vector<double> us;
    std::uint64_t id = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The percentiles describe the latest pass alone, while seconds adds up over all passes to
        // match the iteration count in the request rate.
        us.clear();
        us.reserve(10000);
        const auto start = Clock::now();
        for (int i = 0; i < 10000; ++i) {
            const std::string text = request_text(id++);
            const auto sent = Clock::now();
            client.round_trip(text);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(10000.0 * static_cast<double>(state.iterations()) / seconds);
    state.counters["pings"] = static_cast<double>(pings.load());
    report_percentiles(state, us);
    done = true;
    for (auto& ws : pingers) {
        beast::error_code ignored;
        ws->next_layer().close(ignored);
    }
    // Makes run return even if handlers are still waiting. The join must follow before this
    // function returns, as the thread uses the streams and both atomics.
    io.stop();
    pinging.join();
}
BENCHMARK(BM_TenThousandRequestsBeside64PingingSessions)->UseRealTime()->Iterations(1);

// Reads any clock as seconds; the callers pass the process's or the calling thread's CPU clock and
// subtract two readings.
double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct SequentialFigures {
    double p50_us = 0;
    double p99_us = 0;
    double server_cpu_us_per_request = 0;
};

// 10,000 round trips one after another; the server's CPU time is the process's less this
// (the client's) thread's.
SequentialFigures sequential_figures(std::uint16_t port, bool engine_headers) {
    constexpr int COUNT = 10000;
    Client client(port, engine_headers);
    std::uint64_t id = 0;
    const std::string warm = request_text(id++);
    // Connecting and warming up come before the CPU clocks are read, so neither is charged to the
    // server.
    for (int i = 0; i < 500; ++i) client.round_trip(warm);
    std::vector<double> us;
    us.reserve(COUNT);
    // The process clock is read first here and last after the loop, so the client's interval lies
    // inside the process's and the difference leaves out none of the client's own time.
    const double process_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double client_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < COUNT; ++i) {
        const std::string text = request_text(id++);
        const auto start = Clock::now();
        client.round_trip(text);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const double client_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - client_before;
    const double process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before;
    std::sort(us.begin(), us.end());
    // If the process used 0.5 s and the client 0.2 s, the server is charged 0.3 s over 10,000
    // requests, or 30 microseconds each. That remainder covers every other thread of the process,
    // including servers started by earlier benchmarks.
    return {us[us.size() / 2], us[us.size() * 99 / 100], (process_cpu - client_cpu) * 1e6 / COUNT};
}

void BM_SequentialRequestsVsEcho(benchmark::State& state) {
    SequentialFigures engine;
    SequentialFigures echo;
    for (auto _ : state) {
        engine = sequential_figures(engine_server_port(), true);
        // The pooled echo runs on four threads, as many as the engine's runtime, so the two sides
        // differ in the server and not in its thread count.
        echo = sequential_figures(pooled_echo_server_port(), false);
    }
    state.counters["engine_p50_us"] = engine.p50_us;
    state.counters["echo_p50_us"] = echo.p50_us;
    // In this benchmark a ratio above 1 means the engine is slower or uses more CPU than the echo.
    state.counters["p50_ratio"] = engine.p50_us / echo.p50_us;
    state.counters["engine_p99_us"] = engine.p99_us;
    state.counters["echo_p99_us"] = echo.p99_us;
    state.counters["p99_ratio"] = engine.p99_us / echo.p99_us;
    state.counters["engine_cpu_us"] = engine.server_cpu_us_per_request;
    state.counters["echo_cpu_us"] = echo.server_cpu_us_per_request;
    state.counters["cpu_ratio"] = engine.server_cpu_us_per_request / echo.server_cpu_us_per_request;
}
BENCHMARK(BM_SequentialRequestsVsEcho)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Requests per second of 8 clients that each send 2,000 requests one after another.
double eight_client_throughput(std::uint16_t port, bool engine_headers) {
    constexpr int CLIENTS = 8;
    constexpr int EACH = 2000;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        // One origin per client: a second session of the same origin would displace the first.
        clients.push_back(
            std::make_unique<Client>(port, engine_headers, "bench-" + std::to_string(i)));
        // One round trip before the timing proves the session is open and answering.
        clients.back()->round_trip(request_text(0));
    }
    // The threads report in through ready and then spin on go, so creating them is not timed and
    // they all begin sending together.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < CLIENTS; ++c) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference, which holds because the threads are joined before the function
        // returns.
        threads.emplace_back([&, c] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            // Each client has its own range of ids: client 3 sends 6,000 to 7,999.
            for (int i = 0; i < EACH; ++i)
                clients[static_cast<std::size_t>(c)]->round_trip(
                    request_text(static_cast<std::uint64_t>(c * EACH + i)));
        });
    }
    while (ready.load() < CLIENTS) std::this_thread::yield();
    // Read before go is set, so no request can be sent ahead of the start time.
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The time runs until the slowest client has finished: 16,000 requests in 0.8 s give 20,000
    // per second.
    return CLIENTS * EACH / seconds;
}

void BM_EightClientsVsEcho(benchmark::State& state) {
    double engine = 0;
    double echo = 0;
    for (auto _ : state) {
        engine = eight_client_throughput(engine_server_port(), true);
        echo = eight_client_throughput(pooled_echo_server_port(), false);
    }
    state.counters["engine_req_per_s"] = engine;
    state.counters["echo_req_per_s"] = echo;
    // Here a ratio above 1 means the engine is faster, the reverse of the latency and CPU ratios.
    state.counters["throughput_ratio"] = engine / echo;
}
BENCHMARK(BM_EightClientsVsEcho)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
