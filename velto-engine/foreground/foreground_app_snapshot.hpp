// foreground_app_snapshot.hpp -- the JSON text of the last foreground application that is not part
// of this system (GET "/vle/app-info" answers it). The observer thread stores; any thread reads.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace velto_engine::foreground {

class ForegroundAppSnapshot {
  public:
    void store(std::string json_text);
    // None until the first store.
    [[nodiscard]] std::optional<std::string> get() const;

  private:
    mutable std::mutex mutex_;  // guards `text_`, held only for the copy in or out
    std::optional<std::string> text_;
};

// The process-wide snapshot.
[[nodiscard]] ForegroundAppSnapshot& foreground_app_snapshot();

}  // namespace velto_engine::foreground
