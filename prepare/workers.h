// The pictures converted at once: each made on a thread of its own, at most
// `jobs` at a time, and handed back in their order on the calling thread,
// so that what is told and written is the same with any number of workers.
// The memory they take is shared out by budget.h.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <utility>

namespace tapizor::prepare {

// Calls `make(0)` ... `make(count - 1)`, up to `jobs` of them at once, and
// `take(i, result)` for each in turn. `make` must not throw: each picture is
// its own failure boundary. Where no thread can be had, a picture is made on
// this one when its turn comes.
template <class Result>
void InOrder(std::size_t count, std::size_t jobs, const std::function<Result(std::size_t)>& make,
             const std::function<void(std::size_t, Result&&)>& take) {
    std::deque<std::future<Result>> running;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (next < count && running.size() < jobs) {
            const std::size_t k = next++;
            try {
                running.push_back(std::async(std::launch::async, make, k));
            } catch (...) {
                running.push_back(std::async(std::launch::deferred, make, k));
            }
        }
        Result result = running.front().get();
        running.pop_front();
        take(i, std::move(result));
    }
}

}  // namespace tapizor::prepare
