// One HTTP connection: reads requests (keep-alive), answers CORS preflights, routes REST
// and control requests, and hands WebSocket upgrades to a ws_session.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "net.hpp"
#include "service.hpp"

namespace svc {

// The page origins allowed to call the service from a browser: the shell's page and
// local development servers.
bool allowed_origin(std::string_view origin);

class http_session : public std::enable_shared_from_this<http_session> {
public:
    static constexpr std::size_t body_limit = 256 * 1024;

    http_session(tcp::socket&& socket, service& svc);
    void run();

private:
    void do_read();
    void on_header(beast::error_code ec, std::size_t n);
    void on_read(beast::error_code ec, std::size_t n);
    void upgrade(http::request<http::string_body>&& req);
    void respond(http::response<http::string_body> res, std::int64_t delay_ms);
    void on_write(bool keep_alive, beast::error_code ec, std::size_t n);

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    service& svc_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::string_body>> res_;
    net::steady_timer delay_;
    bool loopback_peer_ = false;
};

} // namespace svc
