// The plugins' serial worker: jobs one at a time in the order sent, on its thread or,
// when it is idle and the caller agrees, on the caller's.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/common/serial_worker.hpp"

namespace orv::test {
namespace {

using plugins::serial_worker;

TEST(serial_worker, runs_a_job_on_the_caller_only_when_idle_and_agreed) {
    serial_worker worker("test worker");
    const auto caller = std::this_thread::get_id();
    const auto where = [&](bool agree) {
        std::promise<std::thread::id> ran;
        auto done = ran.get_future();
        worker.post_or_run_here([&ran] { ran.set_value(std::this_thread::get_id()); }, [agree] { return agree; });
        return done.get();
    };
    EXPECT_EQ(where(true), caller);
    EXPECT_EQ(where(true), caller);   // the caller's job was over when the call returned
    EXPECT_NE(where(false), caller);  // left to the worker

    // While a job runs on the worker, another is queued behind it, whatever the caller says.
    std::promise<void> release;
    std::promise<void> started;
    worker.post([&] {
        started.set_value();
        release.get_future().wait();
    });
    started.get_future().wait();
    std::atomic<bool> asked = false;
    std::atomic<bool> ran = false;
    std::promise<std::thread::id> second;
    worker.post_or_run_here(
        [&] {
            ran = true;
            second.set_value(std::this_thread::get_id());
        },
        [&] { return asked = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(asked);
    release.set_value();
    EXPECT_NE(second.get_future().get(), caller);
}

TEST(serial_worker, keeps_each_senders_order_and_runs_one_job_at_a_time) {
    constexpr int senders = 4;
    constexpr int jobs = 500;
    std::vector<std::vector<int>> seen(senders);
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    {
        serial_worker worker("test worker");
        std::vector<std::thread> threads;
        for (int s = 0; s < senders; ++s)
            threads.emplace_back([&, s] {
                for (int i = 0; i < jobs; ++i) {
                    auto job = [&, s, i] {
                        if (inside++ != 0) overlapped = true;
                        seen[s].push_back(i);
                        --inside;
                    };
                    // Every kind of sending: on the caller when idle, left to the worker, posted.
                    if (i % 3 == 2) worker.post(job);
                    else worker.post_or_run_here(job, [i] { return i % 3 == 0; });
                }
            });
        for (auto& t : threads) t.join();
    }  // the worker runs what is queued before it ends
    EXPECT_FALSE(overlapped);
    for (const auto& ran : seen) {
        ASSERT_EQ(ran.size(), static_cast<std::size_t>(jobs));
        for (int i = 0; i < jobs; ++i) ASSERT_EQ(ran[i], i);
    }
}

}  // namespace
}  // namespace orv::test
