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
    // As post(), but when the worker has nothing queued or running and `here()`
    // agrees, `job` runs at once on the calling thread: waking the worker and then
    // the caller would cost more than a short job. `here` is asked with the worker
    // held back, so it may look at what only jobs touch; jobs posted meanwhile wait.
    void post_or_run_here(std::move_only_function<void()> job, const std::function<bool()>& here);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool stopping_ = false;
    bool running_ = false;  // a job runs, on the thread or on a caller's
    std::thread thread_;
};

// Names the calling thread (for workers that are not serial_workers).
void name_this_thread(const std::string& name);

}  // namespace orv::plugins
