/*
 * Runs queued jobs on one thread, with jobs_, stopping_ and running_ all guarded by mutex_.
 * Whoever sets running_, the loop or a caller in post_or_run_here(), holds the sole right to run a
 * job until clearing it. Jobs run with the mutex released, so they can post more work. Stopping
 * refuses new jobs, but the loop ends only once the queue is empty.
 */
#include "serial_worker.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace orv::plugins {

void name_this_thread(const std::string& name) {
    // The kernel keeps 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

serial_worker::serial_worker(std::string name) {
    // Started in the body, when the mutex, condition and queue that loop() uses already exist.
    thread_ = std::thread([this, name = std::move(name)] {
        name_this_thread(name);
        loop();
    });
}

serial_worker::~serial_worker() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void serial_worker::post(std::move_only_function<void()> job) {
    {
        std::scoped_lock lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void serial_worker::stop() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
}

namespace {

void run_job(std::move_only_function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        // A job answers its own caller; an escaped exception is a bug, not a reason to die.
        std::fprintf(stderr, "orvendal: worker job failed: %s\n", e.what());
    }
}

}  // namespace

void serial_worker::post_or_run_here(std::move_only_function<void()> job, const std::function<bool()>& here) {
    {
        std::scoped_lock lock(mutex_);
        if (stopping_) return;
        if (running_ || !jobs_.empty()) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return;
        }
        // Claims the worker before the lock is released, so the loop stays asleep while here() and
        // perhaps the job run on this thread.
        running_ = true;
    }
    bool ran = false;
    try {
        ran = here();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvendal: worker job check failed: %s\n", e.what());
    }
    if (ran) run_job(job);
    bool wake = false;
    {
        std::scoped_lock lock(mutex_);
        running_ = false;
        if (!ran) jobs_.push_front(std::move(job));  // ahead of anything posted meanwhile
        // The loop ignores wake-ups while running_ is set, so a post() or stop() made meanwhile
        // needs this second notification.
        wake = !jobs_.empty() || stopping_;
    }
    if (wake) wake_.notify_one();
}

void serial_worker::loop() {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // A stop alone does not end the wait while a caller is running a job, since that
            // caller may still put its job back.
            wake_.wait(lock, [this] { return !running_ && (stopping_ || !jobs_.empty()); });
            if (jobs_.empty()) return;  // stopping and drained
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
        }
        run_job(job);
        std::scoped_lock lock(mutex_);
        running_ = false;
    }
}

}  // namespace orv::plugins
