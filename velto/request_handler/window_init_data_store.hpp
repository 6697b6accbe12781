// window_init_data_store.hpp -- the data each window was last activated with, handed to its page
// once. Any thread; the lock is held for one put or one take only.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/json/json.hpp"

namespace velto::request_handler {

class WindowInitDataStore {
  public:
    // Replaces an earlier entry of `label`.
    void put(std::string label, velto_lib::json::Json data);
    // Removes and gives the entry of `label`.
    [[nodiscard]] std::optional<velto_lib::json::Json> take(std::string_view label);

  private:
    std::mutex mutex_;
    std::map<std::string, velto_lib::json::Json, std::less<>> entries_;
};

}  // namespace velto::request_handler
