#pragma once

// Test hooks are set through a guard that puts the old value back when it goes, so that a test
// that fails half-way never leaves its hook behind for the tests after it.

#include <utility>

namespace lumora {

template <typename T>
class [[nodiscard]] ScopedValue {
public:
    ScopedValue(T& slot, T value) : slot_(&slot), old_(std::exchange(slot, std::move(value))) {}
    ~ScopedValue() {
        if (slot_)
            *slot_ = std::move(old_);
    }
    ScopedValue(ScopedValue&& other) noexcept
        : slot_(std::exchange(other.slot_, nullptr)), old_(std::move(other.old_)) {}
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ScopedValue& operator=(ScopedValue&&) = delete;

private:
    T* slot_;
    T old_;
};

}  // namespace lumora
