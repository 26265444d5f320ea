/*
 * Carries a command's answer back to its caller and messages to page callbacks. Copies of a
 * responder share one state, whose atomic flag lets a single answer reach the sink; sync wraps a
 * function that returns its answer, and channel_arg binds a page's callback id to the calling
 * document.
 */
#include "command.hpp"

#include <atomic>

#include "app.hpp"

namespace orv::fw {

// Shared by every copy of one responder. The first answer wins; if the last copy
// goes away unanswered the call is rejected, so the page's promise never hangs.
struct responder::state {
    explicit state(sink s) : out(std::move(s)) {}
    ~state() {
        // Runs on whichever thread drops the last copy, so the sink must cope with any thread.
        if (!done.exchange(true)) out(fail("the command ended without an answer"));
    }
    // exchange returns the old value, so of two racing answers just one sees false and wins.
    bool take() { return !done.exchange(true); }
    sink out;
    std::atomic<bool> done{false};
};

responder::responder(sink s) : state_(std::make_shared<state>(std::move(s))) {}

void responder::answer(result<response> r) const {
    if (state_->take()) state_->out(std::move(r));
}

void responder::resolve(response value) const { answer(std::move(value)); }

void responder::reject(std::string message) const { answer(fail(std::move(message))); }

bool responder::answered() const { return state_->done.load(); }

json response_json(response r) {
    if (auto* rows = std::get_if<row_set>(&r)) return rows->to_json();
    if (auto* raw = std::get_if<bytes>(&r)) return json(std::move(*raw));
    return std::move(std::get<json>(r));
}

command_handler sync(std::function<result<response>(const request&)> fn) {
    return [fn = std::move(fn)](request r, responder out) { out.answer(fn(r)); };
}

channel::channel(app* application, page_callback target) : application_(application), target_(std::move(target)) {}

void channel::send(json message) const {
    if (application_) application_->call_page(target_, std::move(message));
}

result<channel> channel_arg(const request& r, std::string_view name, app& application) {
    const json* value = detail::find_arg(r, name);
    if (!value || !value->is_object())
        return fail(errors::invalid_args(r.command, name, "expected a channel"));
    auto id = value->find("__channel");
    // The limit is checked before narrowing: 4294967296 would otherwise become callback 0.
    if (id == value->end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX)
        return fail(errors::invalid_args(r.command, name, "expected a channel"));
    // Webview and document come from the caller, not the argument, so a page can name only its own
    // document's callbacks.
    return channel(&application, page_callback{r.from.webview, id->get<std::uint32_t>(), r.from.document});
}

}  // namespace orv::fw
