// "plugin:process|restart": ends the application as a quit does (every plugin gets
// its exit event, so databases finish their work), then `run` starts the
// executable again with the original arguments.

#include "framework/app.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

class process_plugin final : public fw::plugin {
public:
    explicit process_plugin(std::function<void()> request_restart) : request_restart_(std::move(request_restart)) {}
    std::string_view name() const override { return "process"; }

    void register_commands(fw::command_registry& commands) override {
        commands.add("restart", [this](fw::request r, fw::responder reply) {
            if (!r.application || !request_restart_) return reply.reject("restarting is not available");
            request_restart_();
            reply.resolve(fw::json(nullptr));
            r.application->exit(0);
        });
    }

private:
    std::function<void()> request_restart_;
};

}  // namespace

std::unique_ptr<fw::plugin> make_process_plugin(std::function<void()> request_restart) {
    return std::make_unique<process_plugin>(std::move(request_restart));
}

}  // namespace orv::plugins
