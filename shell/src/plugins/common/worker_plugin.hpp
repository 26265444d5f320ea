#pragma once
// A plugin whose commands do blocking work (files, D-Bus calls) on one worker
// thread of its own, started at set-up and drained when the app exits.

#include <memory>
#include <string>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "framework/plugin.hpp"
#include "serial_worker.hpp"

namespace orv::plugins {

class worker_plugin : public fw::plugin {
public:
    fw::result<void> setup(fw::app&) override {
        worker_ = std::make_unique<serial_worker>(std::string(name()));
        return {};
    }
    void on_run_event(fw::app&, const fw::run_event& e) override {
        if (e.kind == fw::run_event_kind::exit) worker_.reset();  // finishes what was asked
    }

protected:
    // `fn` is `fw::result<fw::response>(fw::app&)`, run on the worker, which answers
    // the page from there. Rejects at once when the plugin has not been set up.
    template <typename F>
    void answer(const fw::request& r, const fw::responder& reply, F fn) {
        if (!worker_ || !r.application) return reply.reject("the " + std::string(name()) + " plugin is not set up");
        worker_->post([application = r.application, reply, fn = std::move(fn)]() mutable { reply.answer(fn(*application)); });
    }

private:
    std::unique_ptr<serial_worker> worker_;
};

}  // namespace orv::plugins
