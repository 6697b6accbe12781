// fixed_vector.hpp -- a list with a capacity fixed at compile time, for the key path's small lists
// (the layer stack, a key's decisions, the steps of a key sequence). Only the elements in use are
// constructed and copied, so an empty list costs nothing to make. Any thread (plain value).
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace velto_engine::input_engine {

template <typename T, std::size_t Capacity>
class FixedVector {
    // Elements are never destroyed one by one: dropping them is forgetting them.
    static_assert(std::is_trivially_destructible_v<T>);

  public:
    static constexpr std::size_t capacity = Capacity;

    FixedVector() noexcept {}
    FixedVector(const FixedVector& other) noexcept(std::is_nothrow_copy_constructible_v<T>) {
        copy_from(other);
    }
    FixedVector& operator=(const FixedVector& other) noexcept(
        std::is_nothrow_copy_constructible_v<T>) {
        if (this != &other) copy_from(other);
        return *this;
    }

    // False, and nothing added, when full: callers log the overflow.
    bool push_back(const T& value) {
        if (size_ == Capacity) return false;
        ::new (static_cast<void*>(&items_[size_])) T(value);
        ++size_;
        return true;
    }
    void pop_back() noexcept {
        if (size_ > 0) --size_;
    }
    // Removes the element at `index`, keeping the order of the others.
    void erase(std::size_t index) {
        for (std::size_t i = index; i + 1 < size_; ++i) items_[i] = items_[i + 1];
        --size_;
    }
    void clear() noexcept { size_ = 0; }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] bool full() const noexcept { return size_ == Capacity; }
    [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    [[nodiscard]] T& operator[](std::size_t i) noexcept { return items_[i]; }
    [[nodiscard]] const T& back() const noexcept { return items_[size_ - 1]; }
    [[nodiscard]] const T* begin() const noexcept { return items_; }
    [[nodiscard]] const T* end() const noexcept { return items_ + size_; }
    [[nodiscard]] std::span<const T> view() const noexcept { return {items_, size_}; }

    friend bool operator==(const FixedVector& a, const FixedVector& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i)
            if (!(a.items_[i] == b.items_[i])) return false;
        return true;
    }

  private:
    void copy_from(const FixedVector& other) {
        for (std::size_t i = 0; i < other.size_; ++i)
            ::new (static_cast<void*>(&items_[i])) T(other.items_[i]);
        size_ = other.size_;
    }

    std::size_t size_ = 0;
    union {
        T items_[Capacity];  // only the first `size_` are alive
    };
};

}  // namespace velto_engine::input_engine
