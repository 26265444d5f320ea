#pragma once
// One named thread that runs jobs one at a time in the order they were posted.
// The SQL plugin gives each database one of these (so a transaction sent as
// separate commands is never interleaved with another caller's statements); the
// file, notification and download commands use them to keep blocking work off
// the main thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orv::plugins {

class serial_worker {
public:
    // `name` is the thread's name (at most 15 characters are kept).
    explicit serial_worker(std::string name);
    // Runs the jobs still queued, then joins the thread.
    ~serial_worker();
    serial_worker(const serial_worker&) = delete;
    serial_worker& operator=(const serial_worker&) = delete;

    // Any thread. Jobs posted after stop() are dropped.
    void post(std::move_only_function<void()> job);
    // Lets the thread finish the queued jobs and end; does not wait.
    void stop();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Names the calling thread (for workers that are not serial_workers).
void name_this_thread(const std::string& name);

}  // namespace orv::plugins
