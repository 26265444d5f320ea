#include "http_session.hpp"

#include <chrono>
#include <limits>

#include "router.hpp"
#include "routes/routes.hpp"
#include "util.hpp"
#include "ws_session.hpp"

namespace svc {

http_session::http_session(tcp::socket&& socket, service& svc, connection_slot slot)
    : stream_(std::move(socket)), svc_(svc), slot_(std::move(slot)), delay_(stream_.get_executor()) {
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = peer_info{peer.address().to_string(), peer.address().is_loopback()};
}

void http_session::run() {
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&http_session::do_read, shared_from_this()));
}

// A connection must bring a request head soon after it opens, so that silent or
// half-sent heads cannot hold connections; one that has been answered may wait a while
// for its next request (keep-alive), whose head must then come whole within a few seconds.
void http_session::do_read() {
    parser_.emplace();
    // Until the header says otherwise, a body may be as large as the largest route takes;
    // on_header lowers the limit (or refuses) before a byte of the body is read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->header_limit(head_limit);
    if (buffer_.size() > 0) {
        stream_.expires_after(head_timeout);
        return read_header();
    }
    stream_.expires_after(answered_ ? idle_timeout : head_timeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec == net::error::eof) ec = http::error::end_of_stream;
        if (ec) return self->on_read(ec, n);
        self->buffer_.commit(n);
        if (self->answered_) self->stream_.expires_after(head_timeout);
        self->read_header();
    });
}

void http_session::read_header() {
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&http_session::on_header, shared_from_this()));
}

void http_session::on_header(beast::error_code ec, std::size_t n) {
    if (ec == http::error::header_limit)
        return refuse(fail(431, "head_too_large", "the request head is too large"), 11);
    if (ec) return on_read(ec, n);
    const auto& head = parser_->get();
    auto admission = admit_body(head.method_string(), head.target(), head[http::field::authorization], svc_, now_ms());
    // A large body is read only for a signed-in member of the team, and only so many at once.
    if (admission.refusal) return refuse(*admission.refusal, head.version());
    if (admission.limit > routes::default_body_limit) {
        // A user's share of the slots, so that a few members' uploads leave room for others:
        // while slots are scarce, a user who holds one gets no second.
        const std::size_t free = service::max_large_bodies - std::min(svc_.large_bodies, service::max_large_bodies);
        const std::size_t share = free > service::large_bodies_reserve ? service::max_large_bodies_per_user : 1;
        auto mine = free > 0 ? take_unit(svc_.large_bodies_by_user, admission.user_id, share) : std::nullopt;
        if (!mine) return refuse(fail(503, "busy", "too many uploads at once; try again"), head.version());
        large_body_ = connection_slot{counted(svc_.large_bodies), std::move(*mine)};
        // The body must keep its pace (a trickle holds a slot only a few seconds), pause no
        // longer than `body_pause` and be whole within a few minutes.
        body_started_ = std::chrono::steady_clock::now();
        body_bytes_ = 0;
        body_deadline_ = body_started_ + body_timeout;
    }
    parser_->body_limit(admission.limit);
    // The parser checks a declared length against the limit only while reading the header.
    auto declared = parser_->content_length();
    if (declared && *declared > admission.limit) return on_read(http::error::body_limit, n);
    if (admission.limit > routes::default_body_limit) return read_body_piece();
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&http_session::on_read, shared_from_this()));
}

void http_session::read_body_piece() {
    // What has come so far buys time at the minimum pace.
    const auto paced = body_started_ + body_grace +
                       std::chrono::milliseconds(body_bytes_ * 1000 / min_body_bytes_per_second);
    stream_.expires_at(std::min({body_deadline_, std::chrono::steady_clock::now() + body_pause, paced}));
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->body_bytes_ += n;
        if (ec || self->parser_->is_done()) return self->on_read(ec, n);
        self->read_body_piece();
    });
}

void http_session::on_read(beast::error_code ec, std::size_t) {
    large_body_ = {};
    if (ec == http::error::end_of_stream) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        return;
    }
    if (ec == http::error::body_limit) return refuse(fail(413, "too_large", "the body is too large"), 11);
    if (ec) return;
    auto req = parser_->release();
    if (websocket::is_upgrade(req)) return upgrade(std::move(req));
    std::int64_t delay = 0;
    auto res = serve(std::move(req), svc_, peer_, now_ms(), delay);
    respond(std::move(res), delay);
}

// Answers and closes: the request's body (if any) is never read into memory.
void http_session::refuse(const outcome& o, unsigned version) {
    unread_body_ = true;
    respond(to_response(o.ans, version, false), 0);
}

void http_session::upgrade(http_request&& req) {
    auto who = admit_socket(req, svc_, now_ms());
    if (!who) return refuse(who.error(), req.version());
    stream_.expires_never();
    std::make_shared<ws_session>(stream_.release_socket(), svc_, std::move(*who), std::move(slot_))->start(std::move(req));
}

void http_session::respond(http_response res, std::int64_t delay_ms) {
    res_ = std::make_shared<http_response>(std::move(res));
    auto write = [self = shared_from_this()] {
        bool keep_alive = self->res_->keep_alive();
        self->stream_.expires_after(std::chrono::seconds(30));
        http::async_write(self->stream_, *self->res_, beast::bind_front_handler(&http_session::on_write, self, keep_alive));
    };
    if (delay_ms <= 0) {
        write();
        return;
    }
    delay_.expires_after(std::chrono::milliseconds(delay_ms));
    delay_.async_wait([write](beast::error_code) { write(); });
}

void http_session::on_write(bool keep_alive, beast::error_code ec, std::size_t) {
    if (ec) return;
    answered_ = true;
    if (!keep_alive) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (unread_body_) {
            // Closing with the body still arriving would reset the connection, and the
            // client might lose the answer (a 401 it should refresh on): take in and
            // drop what still comes, for a few seconds at most.
            discard_.resize(16 * 1024);
            stream_.expires_after(std::chrono::seconds(5));
            drain();
        }
        return;
    }
    res_.reset();
    do_read();
}

void http_session::drain() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (!ec) self->drain();
    });
}

} // namespace svc
