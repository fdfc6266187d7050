// The memory a conversion may take at once, shared by its workers: each
// picture asks for what its decode is expected to take before it takes it,
// and waits while that would pass the budget; one that alone exceeds it
// goes when nothing else holds any. Asked for in turn, so that a large
// picture is not passed over forever by small ones.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tapizor::prepare {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : budget_(bytes) {}

    void Acquire(std::uint64_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t ticket = next_++;
        turn_.wait(lock,
                   [&] { return ticket == serving_ && (used_ == 0 || used_ + bytes <= budget_); });
        ++serving_;
        used_ += bytes;
        peak_ = std::max(peak_, used_);
        turn_.notify_all();  // the next in line may fit too
    }

    void Release(std::uint64_t bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        used_ -= bytes;
        turn_.notify_all();
    }

    // The most held at once so far.
    std::uint64_t Peak() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }

private:
    const std::uint64_t budget_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t used_ = 0, peak_ = 0, next_ = 0, serving_ = 0;
};

// What one picture holds of the budget, given back when it goes, on every
// path (a decoder that throws included).
class BudgetHold {
public:
    explicit BudgetHold(MemoryBudget& budget) : budget_(budget) {}
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    ~BudgetHold() {
        if (held_ > 0) budget_.Release(held_);
    }
    void Take(std::uint64_t bytes) {
        budget_.Acquire(bytes);
        held_ += bytes;
    }

private:
    MemoryBudget& budget_;
    std::uint64_t held_ = 0;
};

}  // namespace tapizor::prepare
