// main.cpp -- dravel-hook-host: the engine program's keyboard hook thread on its own, with the
// input engine over one keymap file and synthetic input (or a hook that passes every event), for
// end-to-end tests and latency figures. Stops on a line "quit" or the end of standard input.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dravel-next/host/hook_session.hpp"
#include "dravel-next/host/hook_timing.hpp"
#include "dravel-next/host/host_options.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-platform/os/clock.hpp"

#if DRAVEL_HOST_SIM_TYPING
#include "dravel-next/host/sim_typing.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"
#endif

namespace {

using namespace dravel_next;

// Room for far more key events than a test or a measuring run types.
constexpr std::size_t TIMING_CAPACITY = std::size_t{1} << 18;
constexpr std::chrono::milliseconds INSTALL_LIMIT{10000};

// Written under a temporary name and renamed, so a waiting script never sees it half written.
bool write_file(const std::filesystem::path& file, const std::string& text) {
    // The suffix is appended to the full path, so "out/ready" is written as "out/ready.part" in
    // the same directory, and the rename stays within one volume.
    std::filesystem::path temporary = file;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed by hand so that a failed flush of buffered text shows in the stream state tested
        // next; the destructor would lose that error. The file must also be closed before the
        // rename, which Windows refuses for a file held open this way.
        out.close();
        if (!out) return false;
    }
    std::error_code ec;
    // An existing file of that name is replaced. The error_code form reports failure through the
    // return value instead of throwing; the ".part" file then stays behind.
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

int run(const host::HostOptions& options) {
    if (options.mode == host::HookMode::engine) {
        auto loaded = velto_engine::config::load_keymap(options.keymap);
        if (!loaded) {
            std::cerr << "dravel-hook-host: " << loaded.error().message() << '\n';
            return 1;
        }
        // Must come before the session starts: the hook thread takes this keymap when it decides
        // its first ordinary key, and until it has one it passes such keys on. Pass-through mode
        // skips the load, so a broken keymap cannot stop it.
        velto_engine::input_engine::put_initial_keymap(std::move(loaded->config));
    }

    const services::HookPlatform& process = services::hook_platform();
    host::TimingRecorder recorder(options.timing_file ? TIMING_CAPACITY : 0);
    // The recorder and this wrapper are declared before the session, so they are destroyed after
    // it, on the early returns too.
    std::optional<host::TimingKeyboardHook> timing;
    if (options.timing_file) timing.emplace(process.hook, velto_os::clock(), recorder);
    host::HookSession session(options.mode,
                              services::HookPlatform{timing ? *timing : process.hook, process.loop,
                                                     process.input, process.clock, process.layout});
    if (auto started = session.start(INSTALL_LIMIT); !started) {
        std::cerr << "dravel-hook-host: " << started.error() << '\n';
        return 1;
    }
    // Written only once the start has succeeded, so the file's presence tells a script that it can
    // begin sending keys.
    if (options.ready_file && !write_file(*options.ready_file, "ready\n")) {
        std::cerr << "dravel-hook-host: cannot write " << options.ready_file->string() << '\n';
        return 1;
    }

#if DRAVEL_HOST_SIM_TYPING
    host::SimTyping typing(velto_os::sim::shared_desktop(), std::cout);
#endif
    std::string line;
    while (std::getline(std::cin, line)) {
        // getline removes only the newline. With CRLF input the line would be "quit\r" and never
        // match "quit".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") break;
        if (line.empty()) continue;
#if DRAVEL_HOST_SIM_TYPING
        // A bad line is reported and the loop goes on; it does not change the exit code.
        if (auto typed = typing.type_line(line); !typed) {
            std::cerr << "dravel-hook-host: " << typed.error() << '\n';
        }
#else
        std::cerr << "dravel-hook-host: only \"quit\" is read here; the keys come from the "
                     "keyboard\n";
#endif
    }
    // Reached by "quit" and by end of input alike, and placed before the recorder is read for the
    // timing file.
    session.stop();

    if (options.timing_file) {
        std::ofstream out(*options.timing_file, std::ios::binary | std::ios::trunc);
        host::write_timings(out, recorder.events());
        out.close();
        if (!out) {
            std::cerr << "dravel-hook-host: cannot write " << options.timing_file->string() << '\n';
            return 1;
        }
        // Dropped events are only a warning: the file holds the events that fitted and the exit
        // code stays 0.
        if (recorder.dropped() > 0) {
            std::cerr << "dravel-hook-host: " << recorder.dropped()
                      << " key events were not timed: the buffer was full\n";
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = host::parse_host_options(args);
    if (!options) {
        std::cerr << "dravel-hook-host: " << options.error() << '\n' << host::USAGE << '\n';
        // 2 means bad arguments; failures inside run give 1, so a script can tell them apart.
        return 2;
    }
    return run(*options);
}
