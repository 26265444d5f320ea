#pragma once
// One command call from the page: its identifier, arguments, caller and the
// scopes the permission authority granted; and the one-shot responder that
// answers it from any thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "error.hpp"
#include "json.hpp"
#include "row_set.hpp"
#include "scope.hpp"

namespace orv::fw {

class app;

// Who is calling: the window/webview label, the origin of the frame that sent the
// call and the document it belongs to (a reload starts a new one). `local` is true
// only for the shell's own page protocol origin.
struct caller {
    std::string window;
    std::string webview;
    std::string origin;
    bool local = false;
    std::uint64_t document = 0;
};

// A callback the page registered with its bridge, in the document that registered
// it: messages for a document that is gone are dropped.
struct page_callback {
    std::string webview;
    std::uint32_t id = 0;
    std::uint64_t document = 0;
};

// What the authority hands an allowed command: the command scopes of its matching
// grant entries (only the opener's URL scope exists) and the plugin's global scope.
struct grant {
    std::vector<url_pattern> allowed_urls;   // empty when the command has no URL scope
    std::vector<url_pattern> denied_urls;
    const path_scope* global = nullptr;      // the plugin's global scope (fs), or null
    // A URL passes when no denied pattern and at least one allowed pattern matches.
    bool allows_url(std::string_view url) const;
};

// JSON answer, raw bytes for large binary answers (served through the ipc scheme),
// or query rows already written as JSON text.
using response = std::variant<json, bytes, row_set>;

// The answer as JSON (rows as objects; bytes as a list of numbers).
json response_json(response r);

struct request {
    std::string command;                      // "plugin:<name>|<command>" or an own command
    json args = json::object();               // named arguments (always an object)
    std::optional<bytes> body;                // raw body of a binary call; JSON args then come from headers
    std::map<std::string, std::string> headers;
    caller from;
    grant scopes;
    app* application = nullptr;               // set by the router
};

// Answers one call exactly once; later answers are dropped. Safe from any thread:
// the reply is handed to the main thread by the framework.
class responder {
public:
    using sink = std::function<void(result<response>)>;
    explicit responder(sink s);
    void resolve(response value) const;
    void reject(std::string message) const;
    void answer(result<response> r) const;
    bool answered() const;

private:
    struct state;
    std::shared_ptr<state> state_;
};

// A command handler. Synchronous handlers answer before returning; others keep the
// responder and answer later from a worker thread.
using command_handler = std::function<void(request, responder)>;

// Wraps a synchronous function as a handler.
command_handler sync(std::function<result<response>(const request&)> fn);

// Argument decoding with the framework's invalid-arguments error naming the
// command and the argument: missing or mistyped -> error.
template <typename T>
result<T> arg(const request& r, std::string_view name);
template <typename T>
result<std::optional<T>> optional_arg(const request& r, std::string_view name);

// A channel the page passed as an argument ({"__channel": id}): messages in order.
class channel {
public:
    channel() = default;
    channel(app* application, page_callback target);
    std::uint32_t id() const { return target_.id; }
    void send(json message) const;  // any thread
    explicit operator bool() const { return application_ != nullptr; }

private:
    app* application_ = nullptr;
    page_callback target_;
};
result<channel> channel_arg(const request& r, std::string_view name, app& application);

}  // namespace orv::fw

#include "command.inl"
