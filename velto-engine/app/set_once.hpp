// set_once.hpp -- a process-wide record that is set once and then only read: setting it twice or
// reading it unset is a programming error that stops the program with the record's fixed text.
// Any thread; concurrent first setters see one winner.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "velto-lib/fatal/fatal.hpp"

namespace velto_engine::app {

template <typename T>
class SetOnce {
  public:
    // `name` starts the text of a second set ("DEVICE_INFO already set: <value>"); `unset_text`
    // is the whole text of a read before the set.
    constexpr SetOnce(std::string_view name, std::string_view unset_text)
        : name_(name), unset_text_(unset_text) {}
    SetOnce(const SetOnce&) = delete;
    SetOnce& operator=(const SetOnce&) = delete;

    void set(T value) {
        bool stored = false;
        std::call_once(once_, [&] {
            value_.emplace(std::move(value));
            stored = true;
            ready_.store(true, std::memory_order_release);
        });
        if (stored) return;
        if constexpr (fmt::is_formattable<T>::value) {
            velto_lib::fatal(fmt::format("{} already set: {}", name_, value));
        } else {
            velto_lib::fatal(fmt::format("{} already set", name_));
        }
    }

    [[nodiscard]] const T& get() const {
        if (const T* value = try_get()) return *value;
        velto_lib::fatal(unset_text_);
    }

    // Null while unset.
    [[nodiscard]] const T* try_get() const noexcept {
        return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
    }

  private:
    std::string_view name_;
    std::string_view unset_text_;
    std::once_flag once_;
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

}  // namespace velto_engine::app
