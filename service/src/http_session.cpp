#include "http_session.hpp"

#include <chrono>

#include "control.hpp"
#include "hub.hpp"
#include "router.hpp"
#include "routes/uploads.hpp"
#include "util.hpp"
#include "ws_session.hpp"

namespace svc {

bool allowed_origin(std::string_view origin) {
    if (origin == "orvendal://localhost") return true;
    for (std::string_view host : {"http://localhost", "http://127.0.0.1"}) {
        if (!origin.starts_with(host)) continue;
        auto rest = origin.substr(host.size());
        if (rest.empty()) return true;
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
        return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

namespace {

http::response<http::string_body> json_response(const answer& a, unsigned version, bool keep_alive) {
    unsigned status = a.status == 200 && a.body.is_null() ? 204 : a.status;
    http::response<http::string_body> res{static_cast<http::status>(status), version};
    if (!a.body.is_null()) {
        res.set(http::field::content_type, "application/json");
        res.body() = a.body.dump();
    }
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

void add_cors(http::response<http::string_body>& res, std::string_view origin) {
    if (!allowed_origin(origin)) return;
    res.set(http::field::access_control_allow_origin, origin);
    res.set(http::field::vary, "Origin");
}

} // namespace

http_session::http_session(tcp::socket&& socket, service& svc)
    : stream_(std::move(socket)), svc_(svc), delay_(stream_.get_executor()) {
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    loopback_peer_ = !ec && peer.address().is_loopback();
}

void http_session::run() {
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&http_session::do_read, shared_from_this()));
}

void http_session::do_read() {
    parser_.emplace();
    parser_->body_limit(uploads::body_limit);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&http_session::on_header, shared_from_this()));
}

void http_session::on_header(beast::error_code ec, std::size_t n) {
    if (ec) return on_read(ec, n);
    // Uploads carry whole files; every other request keeps the small limit. The parser
    // checks a declared length against the limit only while reading the header, which
    // ran with the upload limit, so a declared length is checked here.
    if (!uploads::is_upload_target(parser_->get().target())) {
        parser_->body_limit(body_limit);
        auto declared = parser_->content_length();
        if (declared && *declared > body_limit) return on_read(http::error::body_limit, n);
    }
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&http_session::on_read, shared_from_this()));
}

void http_session::on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        return;
    }
    if (ec == http::error::body_limit) {
        respond(json_response(fail(413, "too_large", "the body is too large").ans, 11, false), 0);
        return;
    }
    if (ec) return;
    auto req = parser_->release();
    if (websocket::is_upgrade(req)) {
        upgrade(std::move(req));
        return;
    }
    const std::string origin(req[http::field::origin]);
    const auto keep_alive = req.keep_alive();

    if (req.method() == http::verb::options) {
        http::response<http::string_body> res{http::status::no_content, req.version()};
        if (allowed_origin(origin)) {
            add_cors(res, origin);
            res.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
            res.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
            res.set(http::field::access_control_max_age, "600");
        }
        res.keep_alive(keep_alive);
        res.prepare_payload();
        respond(std::move(res), 0);
        return;
    }

    if (uploads::is_upload_target(req.target())) {
        const auto version = req.version();
        auto res = uploads::to_http(uploads::handle(uploads::from_http(std::move(req), now_ms()), svc_), version, keep_alive);
        add_cors(res, origin);
        respond(std::move(res), svc_.flt.delay_ms);
        return;
    }

    raw_request raw{std::string(req.method_string()), std::string(req.target()), std::move(req.body()),
                    std::string(req[http::field::authorization])};
    const bool control = raw.target.starts_with("/_control/") || raw.target == "/_control";
    outcome out;
    std::int64_t delay = 0;
    if (control) {
        if (!svc_.control_enabled) out = fail(404, "not_found", "no such endpoint");
        else if (!loopback_peer_) out = fail(403, "forbidden", "the control API answers loopback peers only");
        else out = handle_control(raw, svc_, now_ms());
    } else {
        out = handle_rest(raw, svc_, now_ms());
        delay = svc_.flt.delay_ms;
    }
    svc_.hub->apply(out);
    auto res = json_response(out.ans, req.version(), keep_alive);
    add_cors(res, origin);
    respond(std::move(res), delay);
}

void http_session::upgrade(http::request<http::string_body>&& req) {
    auto refuse = [&](const outcome& o) {
        respond(json_response(o.ans, req.version(), false), 0);
    };
    std::string origin(req[http::field::origin]);
    if (!origin.empty() && !allowed_origin(origin)) return refuse(fail(403, "forbidden", "origin not allowed"));
    auto target = split_request_target(req.target());
    if (!target.ok || target.segments.size() != 3 || target.segments[0] != "ws" || target.segments[1] != "team")
        return refuse(fail(404, "not_found", "no such socket"));
    const std::string& team_id = target.segments[2];
    if (!valid_id(team_id)) return refuse(fail(400, "invalid_id", "invalid team id"));
    auto token = target.query.contains("token") ? target.query.at("token") : std::string();
    auto who = authenticate(token, svc_.st, svc_.cfg, now_ms());
    if (!who) return refuse(who.error());
    if (!svc_.st.active_member(team_id, who->user_id)) return refuse(fail(403, "not_member", "not a member of this team"));
    stream_.expires_never();
    std::make_shared<ws_session>(stream_.release_socket(), svc_, team_id, who->user_id)->start(std::move(req));
}

void http_session::respond(http::response<http::string_body> res, std::int64_t delay_ms) {
    res_ = std::make_shared<http::response<http::string_body>>(std::move(res));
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
    if (!keep_alive) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        return;
    }
    res_.reset();
    do_read();
}

} // namespace svc
