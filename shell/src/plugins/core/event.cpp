// Events between the page and the shell: the page listens (for example to
// "notification-clicked"), stops listening and emits.
#include <algorithm>
#include <cctype>

#include "core_plugin.hpp"

namespace orv::plugins::core {
namespace {

// Event names are short identifiers; anything else is refused before it reaches
// the listener tables.
fw::result<std::string> event_name(const fw::request& r) {
    auto name = fw::arg<std::string>(r, "event");
    if (!name) return name;
    const bool valid = !name->empty() && name->size() <= 256 && std::ranges::all_of(*name, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
    if (!valid)
        return fw::fail(fw::errors::invalid_args(
            r.command, "event", "only alphanumeric characters, '-', '/', ':' and '_' are allowed"));
    return name;
}

}  // namespace

handlers event_commands() {
    return {
        {"listen", fw::sync([](const fw::request& r) -> fw::result<fw::response> {
             auto name = event_name(r);
             if (!name) return std::unexpected(name.error());
             auto handler = whole_number(r, "handler", UINT32_MAX);
             if (!handler) return std::unexpected(handler.error());
             return fw::json(app_of(r).listen_page(
                 std::move(*name),
                 fw::page_callback{r.from.webview, static_cast<std::uint32_t>(*handler), r.from.document}));
         })},
        {"unlisten", fw::sync([](const fw::request& r) -> fw::result<fw::response> {
             if (auto name = event_name(r); !name) return std::unexpected(name.error());
             auto id = whole_number(r, "eventId", UINT32_MAX);
             if (!id) return std::unexpected(id.error());
             app_of(r).unlisten_page(static_cast<std::uint32_t>(*id));
             return fw::json(nullptr);
         })},
        {"emit", fw::sync([](const fw::request& r) -> fw::result<fw::response> {
             auto name = event_name(r);
             if (!name) return std::unexpected(name.error());
             const auto it = r.args.find("payload");  // an object: the name was found above
             const auto payload = it == r.args.end() ? fw::json() : *it;
             app_of(r).emit(*name, payload);
             return fw::json(nullptr);
         })},
    };
}

}  // namespace orv::plugins::core
