// Work on several files at once: jobs threads take the items in turn, each
// with its own handles; the results come back in the items' order.
#ifndef ORVEK_CLI_PARALLEL_H
#define ORVEK_CLI_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace orvek::cli {

// Runs work(i) for i in [0, count) on up to jobs threads and returns the
// results by index. An exception of one item is rethrown after all have
// ended (the first by index).
template <typename Result, typename Work>
std::vector<Result> RunParallel(size_t count, unsigned jobs, Work work) {
    std::vector<Result> results(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) {
            try {
                results[i] = work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    size_t threads = std::min<size_t>(std::max(jobs, 1u), count);
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread& thread : pool) thread.join();
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return results;
}

}  // namespace orvek::cli

#endif
