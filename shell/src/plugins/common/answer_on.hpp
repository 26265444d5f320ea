#pragma once
// Runs a command's blocking work on a plugin's worker and answers the page from there.

#include <string_view>

#include "framework/app.hpp"
#include "framework/command.hpp"
#include "serial_worker.hpp"

namespace orv::plugins {

// `fn` is `fw::result<fw::response>(fw::app&)`. Rejects at once when the plugin
// has not been set up (no worker or no application).
template <typename F>
void answer_on(serial_worker* worker, const fw::request& r, const fw::responder& reply, std::string_view plugin, F fn) {
    if (!worker || !r.application) return reply.reject("the " + std::string(plugin) + " plugin is not set up");
    worker->post([application = r.application, reply, fn = std::move(fn)]() mutable { reply.answer(fn(*application)); });
}

}  // namespace orv::plugins
