// capture_logs.hpp -- for tests: records every line logged while it lives, at or above its level,
// whether or not the logging set-up ran. Any thread may log meanwhile; read it from the test.
//
//     velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
//     run_the_code();
//     EXPECT_THAT(logs.messages("velto_engine::config::hot_reload"),
//                 ElementsAre("hot_reload: mtime unchanged, skipping reload"));
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/log/log.hpp"

namespace velto_lib::log {

struct CapturedLine {
    Level level = Level::off;
    std::string target;
    std::string message;
    std::string file;  // as log lines name it, relative to the repository root
    int line = 0;
    friend bool operator==(const CapturedLine&, const CapturedLine&) = default;
};

std::ostream& operator<<(std::ostream& os, const CapturedLine& line);

namespace detail {
class CaptureSink;
}

class CaptureLogs {
  public:
    explicit CaptureLogs(Level level = Level::trace);
    ~CaptureLogs();
    CaptureLogs(const CaptureLogs&) = delete;
    CaptureLogs& operator=(const CaptureLogs&) = delete;

    // Oldest first.
    [[nodiscard]] std::vector<CapturedLine> lines() const;
    [[nodiscard]] std::vector<std::string> messages() const;
    [[nodiscard]] std::vector<std::string> messages(std::string_view target) const;
    void clear();

  private:
    std::shared_ptr<detail::CaptureSink> sink_;
};

}  // namespace velto_lib::log
