#include "ws_session.hpp"

#include <algorithm>

#include "routes/common.hpp"
#include "util.hpp"

namespace svc {

ws_session::ws_session(tcp::socket&& socket, service& svc, std::string team_id, std::string user_id)
    : ws_(std::move(socket)), svc_(svc), team_id_(std::move(team_id)), user_id_(std::move(user_id)) {}

ws_session::~ws_session() {
    if (joined_ && svc_.hub) svc_.hub->leave(this);
}

void ws_session::start(http::request<http::string_body> upgrade) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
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
    svc_.hub->join(shared_from_this(), team_id_, user_id_);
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
    if (!take_token()) {
        reply(frame("error", {{"code", "rate_limited"}, {"error", "too many frames"}}));
    } else if (text.size() > max_frame_bytes) {
        reply(frame("error", {{"code", "too_large"}, {"error", "the frame is too large"}}));
    } else {
        handle(text);
    }
    if (!closing_) do_read();
}

// Token bucket: `frame_rate` frames a second, bursts of twice that.
bool ws_session::take_token() {
    auto now = now_ms();
    tokens_ = std::min(svc_.cfg.frame_rate * 2, tokens_ + (now - refilled_at_) * svc_.cfg.frame_rate / 1000.0);
    refilled_at_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

void ws_session::handle(const std::string& text) {
    auto f = json::parse(text, nullptr, false);
    if (!f.is_object() || !f.contains("type") || !f["type"].is_string()) {
        reply(frame("error", {{"code", "bad_request"}, {"error", "frames are JSON objects with a type"}}));
        return;
    }
    const std::string type = f["type"].get<std::string>();
    const json payload = f.contains("payload") ? f["payload"] : json::object();
    if (type == "ping") {
        if (!svc_.flt.drop_pongs) reply(json{{"type", "pong"}});
        return;
    }
    outcome out;
    if (type == "send_message") {
        std::string channel_id = payload.is_object() && payload.contains("channel_id") && payload["channel_id"].is_string()
                                     ? payload["channel_id"].get<std::string>()
                                     : std::string();
        out = routes::send_message(svc_.st, user_id_, team_id_, channel_id, payload, now_ms());
        if (failed(out)) {
            json p = out.ans.body;
            if (payload.is_object() && payload.contains("temp_id") && payload["temp_id"].is_string()) p["temp_id"] = payload["temp_id"];
            reply(frame("error", std::move(p)));
            return;
        }
    } else if (type == "activity") {
        out = routes::relay_activity(svc_.st, user_id_, team_id_, payload);
        if (failed(out)) {
            reply(frame("error", out.ans.body));
            return;
        }
    } else {
        reply(frame("error", {{"code", "bad_request"}, {"error", "unknown frame type"}}));
        return;
    }
    svc_.hub->apply(out);
}

void ws_session::reply(const json& f) { send(std::make_shared<const std::string>(f.dump())); }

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
    if (!writing_) do_close();
}

void ws_session::do_close() {
    closing_ = true;
    open_ = false;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
}

} // namespace svc
