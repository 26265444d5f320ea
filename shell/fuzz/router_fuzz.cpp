// libFuzzer target: whatever a page posts goes through the message parser, the
// permission check, the core plugins' argument decoding and the reply encoder;
// a path goes through the file-system and asset scopes. The first byte picks
// the caller (local or remote page, main or another window) and the mode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capability.hpp"
#include "framework/router.hpp"
#include "plugins/plugins.hpp"
#include "support/fake_app.hpp"

using namespace orv;

namespace {

struct harness {
    // Scope checks only look at paths; the fake application keeps its folders under
    // a temporary root of its own.
    harness() {
        application.commands().add_own("notify_message", fw::sync([](const fw::request&) -> fw::result<fw::response> {
                                           return fw::json(nullptr);
                                       }));
    }
    test::fake_app application{plugins::make_core_plugins()};
};

harness& instance() {
    static harness h;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto& h = instance();
    const std::uint8_t selector = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const fw::caller from{.window = (selector & 2) ? "other" : "main",
                          .webview = "main",
                          .origin = (selector & 1) ? "https://example.invalid" : "orvendal://localhost",
                          .local = !(selector & 1)};

    if (selector & 4) {
        auto& authority = h.application.authority();
        (void)authority.global_scope("fs")->check(std::filesystem::path(std::string(input)));
        (void)authority.asset_scope().check(std::filesystem::path(std::string(input)));
        return 0;
    }

    auto call = fw::parse_bridge_message(input);
    if (!call) return 0;
    int answers = 0;
    fw::responder out([&](fw::result<fw::response> r) {
        ++answers;
        (void)fw::encode_bridge_reply(r);
    });
    auto& application = h.application;
    application.commands().dispatch(fw::request{.command = std::move(call->cmd), .args = std::move(call->args),
                                                .body = {}, .headers = {}, .from = from, .scopes = {},
                                                .application = &application},
                                    out, application.authority());
    if (answers != 1) std::abort();  // every call gets exactly one answer, at once here
    for (const auto& e : h.application.events) (void)e.payload.dump();
    h.application.events.clear();
    h.application.page_listeners.clear();
    h.application.resources().clear();
    return 0;
}
