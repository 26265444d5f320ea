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

void serial_worker::loop() {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping and drained
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            // A job answers its own caller; an escaped exception is a bug, not a reason to die.
            std::fprintf(stderr, "orvendal: worker job failed: %s\n", e.what());
        }
    }
}

}  // namespace orv::plugins
