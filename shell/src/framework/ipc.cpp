/*
 * Turns page calls from both transports into the same request type and turns a result back into
 * status, body and MIME type. A text message first passes through message_pieces, which yields a
 * complete call for decode_message_call; a binary call arrives whole and goes straight to
 * decode_binary_call. Only message_pieces keeps state between calls.
 */
#include "ipc.hpp"

#include "platform.hpp"
#include "router.hpp"

namespace orv::fw {

result<request> decode_message_call(const caller& from, std::string_view text) {
    auto call = parse_bridge_message(text);
    if (!call) return std::unexpected(call.error());
    return request{.command = std::move(call->cmd), .args = std::move(call->args), .body = {}, .headers = {},
                   .from = from, .scopes = {}, .application = nullptr};
}

result<std::optional<std::string_view>> message_pieces::add(std::string_view message) {
    const bool piece = message.starts_with('\x02');
    const bool last = message.starts_with('\x03');
    if (!piece && !last) return std::optional<std::string_view>(message);
    message.remove_prefix(1);
    // Tests before appending, so the buffer never grows past max_call_. After an overflow the
    // remaining pieces are swallowed and answer nullopt; the error comes with the last one.
    if (!overflow_ && pending_.size() + message.size() > max_call_) {
        overflow_ = true;
        std::string().swap(pending_);
    }
    if (!overflow_) pending_.append(message);
    if (piece) return std::optional<std::string_view>();
    if (overflow_) {
        // Reset here, so the page's next call starts afresh.
        overflow_ = false;
        return fail("the call is too long for the bridge");
    }
    // Handed out as a view of the buffer, which the next add empties first.
    pending_.swap(last_);
    pending_.clear();
    return std::optional<std::string_view>(last_);
}

void message_pieces::clear() {
    std::string().swap(pending_);
    std::string().swap(last_);
    overflow_ = false;
}

result<request> decode_binary_call(const caller& from, std::string_view command, bytes body,
                                   std::map<std::string, std::string> headers) {
    json args = json::object();
    std::optional<bytes> raw = std::move(body);
    // `packed` points into `headers`, so its text is parsed before the map is cleared.
    if (auto packed = headers.find(std::string(json_args_header)); packed != headers.end()) {
        args = json::parse(packed->second, nullptr, false);
        if (!args.is_object())
            return fail("invalid args for command " + std::string(command) + ": expected a JSON object");
        headers.clear();
        raw.reset();
    } else {
        for (const auto& [name, value] : headers) {
            // A header holding 5 becomes the number 5, while abc is not valid JSON and stays the
            // string "abc".
            json parsed = json::parse(value, nullptr, false);
            args[name] = parsed.is_discarded() ? json(value) : std::move(parsed);
        }
    }
    return request{.command = std::string(command), .args = std::move(args), .body = std::move(raw),
                   .headers = std::move(headers), .from = from, .scopes = {}, .application = nullptr};
}

binary_answer encode_binary_answer(result<response> answer) {
    auto text = [](const std::string& s) { return bytes(s.begin(), s.end()); };
    if (!answer) return {400, text(answer.error().message), "text/plain"};
    if (auto* raw = std::get_if<bytes>(&*answer)) return {200, std::move(*raw), "application/octet-stream"};
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw.
    return {200, text(response_json(std::move(*answer)).dump(-1, ' ', false, json::error_handler_t::replace)),
            "application/json"};
}

}  // namespace orv::fw
