// fixed_text.hpp -- a text held in a fixed inline buffer, so the key path can compose and keep key
// texts without touching the heap. Any thread (plain value).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace velto_engine::input_engine {

template <std::size_t Capacity>
class FixedText {
  public:
    static constexpr std::size_t capacity = Capacity;

    // User-provided, so that value-initialising a text does not zero its whole buffer.
    FixedText() noexcept {}
    // Only the used prefix is copied: cheaper for the larger buffers, and no unset bytes move.
    FixedText(const FixedText& other) noexcept { assign(other.view()); }
    FixedText& operator=(const FixedText& other) noexcept {
        if (this != &other) assign(other.view());
        return *this;
    }

    // A text longer than the capacity is no key text the engine could match; callers check with
    // `fits` first, and `assign` keeps nothing rather than a cut-off text.
    [[nodiscard]] static constexpr bool fits(std::string_view text) noexcept {
        return text.size() <= Capacity;
    }

    bool assign(std::string_view text) noexcept {
        size_ = 0;
        return append(text);
    }

    // Appends the whole text, or nothing and false when it would overflow.
    bool append(std::string_view text) noexcept {
        if (text.size() > Capacity - size_) return false;
        // Key texts are a few bytes: a plain loop beats a call into memcpy.
        char* out = data_.data() + size_;
        for (char c : text) *out++ = c;
        size_ += text.size();
        return true;
    }

    bool push_back(char c) noexcept {
        if (size_ == Capacity) return false;
        data_[size_++] = c;
        return true;
    }

    void clear() noexcept { size_ = 0; }

    [[nodiscard]] std::string_view view() const noexcept { return {data_.data(), size_}; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    friend bool operator==(const FixedText& a, const FixedText& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const FixedText& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    std::size_t size_ = 0;
    std::array<char, Capacity> data_;
};

}  // namespace velto_engine::input_engine
