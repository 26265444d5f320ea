/*
 * Runs one socket as two chains of asynchronous steps: a read loop that starts the next read after
 * the current frame has been handled, and a write chain that drains the outbox. Pending reads and
 * writes hold a shared pointer to the session, so it must be owned by one before `start` is
 * called. The flags link the chains: `open_` gates sending, `writing_` keeps a single write in
 * flight, and `closing_` ends reading while queued frames go out.
 */
#include "ws_session.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "util.hpp"

namespace svc {

ws_session::ws_session(tcp::socket&& socket, service& svc, socket_identity who, connection_slot slot)
    : ws_(std::move(socket)), svc_(svc), who_(std::move(who)), slot_(std::move(slot)) {}

ws_session::~ws_session() {
    // `joined_` stays false when the handshake failed, so the hub is not asked to remove a session
    // it never got.
    if (joined_ && svc_.hub) svc_.hub->leave(this);
}

void ws_session::start(http_request upgrade) {
    // The websocket layer runs its own timeouts, and the TCP stream's timer must not compete with
    // them.
    beast::get_lowest_layer(ws_).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = heartbeat_timeout;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(max_read_bytes);
    tokens_ = svc_.cfg.frame_rate * 2;
    refilled_at_ = now_ms();
    ws_.async_accept(upgrade, beast::bind_front_handler(&ws_session::on_accept, shared_from_this()));
}

void ws_session::on_accept(beast::error_code ec) {
    if (ec) return;
    open_ = true;
    if (svc_.flt.close_after_open) {
        do_close();
        return;
    }
    joined_ = true;
    svc_.hub->join(shared_from_this(), who_.team_id, who_.user_id, who_.session_id);
    do_read();
}

void ws_session::do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&ws_session::on_read, shared_from_this()));
}

void ws_session::on_read(beast::error_code ec, std::size_t) {
    if (ec) {
        open_ = false;
        return; // closed, timed out, or a frame over the size limit
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // The token is taken before the size is looked at, so oversized frames use up the allowance
    // too.
    if (!take_token()) {
        reply(frame("error", {{"code", "rate_limited"}, {"error", "too many frames"}}));
    } else if (text.size() > max_frame_bytes) {
        reply(frame("error", {{"code", "too_large"}, {"error", "the frame is too large"}}));
    } else {
        for (const auto& f : handle_frame(text, svc_, who_, now_ms())) reply(f);
    }
    if (!closing_) do_read();
}

// Token bucket: `frame_rate` frames a second, bursts of twice that.
bool ws_session::take_token() {
    auto now = now_ms();
    // At a rate of 10, half a second adds 5 tokens, and the total stops at 20.
    tokens_ = std::min(svc_.cfg.frame_rate * 2, tokens_ + (now - refilled_at_) * svc_.cfg.frame_rate / 1000.0);
    refilled_at_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

void ws_session::reply(const json& f) { send(std::make_shared<const std::string>(dump_json(f))); }

void ws_session::send_later(std::shared_ptr<const std::string> frame, std::int64_t delay_ms) {
    auto timer = std::make_shared<net::steady_timer>(ws_.get_executor());
    timer->expires_after(std::chrono::milliseconds(delay_ms));
    // The handler owns the timer, which would otherwise be destroyed and cancelled on return. The
    // session is held weakly, so a delayed frame does not prolong its life.
    timer->async_wait([weak = weak_from_this(), timer, frame = std::move(frame)](beast::error_code ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->send(frame);
    });
}

void ws_session::send(std::shared_ptr<const std::string> frame) {
    if (!open_ || closing_) return;
    if (outbox_.size() >= max_outbox) {
        // A reader this far behind is not reading at all; drop the connection.
        open_ = false;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        return;
    }
    outbox_.push_back(std::move(frame));
    if (!writing_) do_write();
}

void ws_session::do_write() {
    writing_ = true;
    ws_.text(true);
    // The buffer only points at the front string, so that entry stays queued until `on_write` pops
    // it.
    ws_.async_write(net::buffer(*outbox_.front()), beast::bind_front_handler(&ws_session::on_write, shared_from_this()));
}

void ws_session::on_write(beast::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) {
        open_ = false;
        outbox_.clear();
        return;
    }
    outbox_.pop_front();
    if (!outbox_.empty()) do_write();
    else if (closing_) do_close();
}

void ws_session::close_after_flush() {
    if (!open_ || closing_) return;
    closing_ = true;
    // With a write in flight, `on_write` closes once the outbox is empty.
    if (!writing_) do_close();
}

void ws_session::do_close() {
    closing_ = true;
    open_ = false;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
}

} // namespace svc
