/*
 * Holds two handler tables, and converts between the bridge's JSON text and calls or answers.
 * dispatch searches the own commands first and asks the authority about plugin ids before looking
 * them up. Refusals and a handler's exceptions leave through the same responder as ordinary
 * answers.
 */
#include "router.hpp"

#include "base64.hpp"

#include <exception>

namespace orv::fw {

void router::add_own(std::string name, command_handler handler) { own_.insert_or_assign(std::move(name), std::move(handler)); }

void router::add_plugin(std::string id, command_handler handler) {
    plugins_.insert_or_assign(std::move(id), std::move(handler));
}

bool router::has(std::string_view id) const { return own_.contains(id) || plugins_.contains(id); }

void router::dispatch(request call, responder out, const permission_authority& authority) const {
    // Nothing native for a page that is not the shell's own, own commands included.
    if (!call.from.local) return out.reject(errors::not_allowed(call.command));
    const command_handler* handler = nullptr;
    if (auto own = own_.find(call.command); own != own_.end()) {
        handler = &own->second;
    } else if (call.command.starts_with("plugin:")) {
        // Checked before the lookup, so a caller without permission gets the authority's refusal
        // and not word that the command is unknown.
        auto granted = authority.check(call.command, call.from);
        if (!granted) return out.reject(granted.error().message);
        auto found = plugins_.find(call.command);
        if (found == plugins_.end()) return out.reject(errors::unknown_command(call.command));
        call.scopes = std::move(*granted);
        handler = &found->second;
    } else {
        return out.reject(errors::unknown_command(call.command));
    }
    // The call is moved into the handler, but out is not, because the catch branches still answer
    // through it. Exceptions from work that outlives the handler's return do not arrive here.
    try {
        (*handler)(std::move(call), out);
    } catch (const std::exception& e) {
        out.reject(e.what());
    } catch (...) {
        out.reject("the command failed");
    }
}

result<bridge_call> parse_bridge_message(std::string_view text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return fail("malformed bridge message");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return fail("malformed bridge message: no command");
    bridge_call call{cmd->get<std::string>(), json::object()};
    // Missing or null args leave the empty object in place: {"cmd":"x","args":null} gives the
    // handler {}.
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = std::move(*args);
    return call;
}

std::string encode_bridge_reply(result<response> answer) {
    // The replace mode matters for error texts with invalid UTF-8: the default mode would throw
    // here, and the page's promise would stay unsettled.
    if (!answer) return json{{"err", answer.error().message}}.dump(-1, ' ', false, json::error_handler_t::replace);
    if (const auto* raw = std::get_if<bytes>(&*answer)) return json{{"bin", base64_encode(*raw)}}.dump();
    // The row set's text is already a complete JSON object, so it goes out without an "ok"
    // wrapper.
    if (auto* rows = std::get_if<row_set>(&*answer)) return std::move(*rows).take_text();
    // Written around the value's own text: no copy of a large answer's tree.
    return R"({"ok":)" + std::get<json>(*answer).dump(-1, ' ', false, json::error_handler_t::replace) + "}";
}

}  // namespace orv::fw
