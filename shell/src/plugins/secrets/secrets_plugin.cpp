// "plugin:secrets|get/set/delete": the page keeps its access and refresh tokens in
// the desktop's secret store rather than in page storage. When no secret service
// answers, each command fails with a text saying so and the page falls back.
// Values are never logged.

#include <memory>

#include "framework/app.hpp"
#include "framework/platform.hpp"
#include "plugins/common/worker_plugin.hpp"
#include "plugins/plugins.hpp"

namespace orv::plugins {
namespace {

using fw::json;

// Compared with std::string::size(), which counts bytes: a key of 128 two-byte letters just fits,
// and one more letter makes 258 and is refused.
constexpr std::size_t max_key_length = 256;

// All three commands read their key through here, so a key that `set` accepts is also accepted by
// `get` and `delete`. A missing or mistyped key returns the error from `arg` unchanged; an empty
// or overlong one gets the range message.
fw::result<std::string> key_arg(const fw::request& r) {
    auto key = fw::arg<std::string>(r, "key");
    if (!key) return key;
    if (key->empty() || key->size() > max_key_length)
        return fw::fail(fw::errors::invalid_args(r.command, "key", "expected 1 to 256 characters"));
    return key;
}

// The handlers share one shape: validate, reject early, then give `answer` a callable that owns
// its strings and makes a single call to the platform's store. Nothing is cached here, so every
// `get` asks the store again.
class secrets_plugin final : public worker_plugin {
public:
    std::string_view name() const override { return "secrets"; }

    void register_commands(fw::command_registry& registry) override {
        registry.add("get", [this](fw::request r, fw::responder reply) {
            auto key = key_arg(r);
            if (!key) return reply.reject(key.error().message);
            answer(r, reply, [key = std::move(*key)](fw::app& a) -> fw::result<fw::response> {
                fw::platform& p = a.native();
                auto found = p.secret_lookup(key);
                // Two levels are tested: `found` says whether the store could be asked, `*found`
                // whether it holds the key. Only the first is an error; an unknown key answers
                // null.
                if (!found) return std::unexpected(found.error());
                return *found ? json(**found) : json(nullptr);
            });
        });
        // Key and value are both checked before the store is touched, so a bad call changes
        // nothing. The value has no length limit here, and an empty one is passed on.
        registry.add("set", [this](fw::request r, fw::responder reply) {
            auto key = key_arg(r);
            if (!key) return reply.reject(key.error().message);
            auto value = fw::arg<std::string>(r, "value");
            if (!value) return reply.reject(value.error().message);
            answer(r, reply, [key = std::move(*key), value = std::move(*value)](fw::app& a) -> fw::result<fw::response> {
                fw::platform& p = a.native();
                if (auto stored = p.secret_store(key, value); !stored) return std::unexpected(stored.error());
                return json(nullptr);
            });
        });
        registry.add("delete", [this](fw::request r, fw::responder reply) {
            auto key = key_arg(r);
            if (!key) return reply.reject(key.error().message);
            answer(r, reply, [key = std::move(*key)](fw::app& a) -> fw::result<fw::response> {
                fw::platform& p = a.native();
                // No lookup comes first, so the outcome for a key that isn't stored is whatever
                // secret_clear reports.
                if (auto cleared = p.secret_clear(key); !cleared) return std::unexpected(cleared.error());
                return json(nullptr);
            });
        });
    }
};

}  // namespace

std::unique_ptr<fw::plugin> make_secrets_plugin() { return std::make_unique<secrets_plugin>(); }

}  // namespace orv::plugins
