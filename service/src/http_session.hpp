// One HTTP connection: reads requests (keep-alive), decides from each header how much
// body it may bring, hands the request to `serve` and socket upgrades to a ws_session.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch.hpp"
#include "net.hpp"
#include "service.hpp"

namespace svc {

class http_session : public std::enable_shared_from_this<http_session> {
public:
    // A new connection brings its first request head whole within `head_timeout`; between
    // requests a connection that has been answered may wait `idle_timeout` for the next
    // one, whose head then has `head_timeout` from its first byte.
    static constexpr std::chrono::seconds head_timeout{5};
    static constexpr std::chrono::seconds idle_timeout{30};
    static constexpr std::size_t head_limit = 16 * 1024;      // larger heads are answered 431
    static constexpr std::chrono::seconds body_pause{10};     // longest pause inside an upload body
    static constexpr std::chrono::minutes body_timeout{5};    // a whole upload body
    // An upload body keeps at least this pace after a short start, so that a trickle gives
    // its slot back within seconds.
    static constexpr std::size_t min_body_bytes_per_second = 8 * 1024;
    static constexpr std::chrono::seconds body_grace{5};

    http_session(tcp::socket&& socket, service& svc, connection_slot slot);
    void run();

private:
    void do_read();
    void read_header();
    void read_body_piece();
    void on_header(beast::error_code ec, std::size_t n);
    void on_read(beast::error_code ec, std::size_t n);
    void upgrade(http_request&& req);
    void refuse(const outcome& o, unsigned version);
    void respond(http_response res, std::int64_t delay_ms);
    void on_write(bool keep_alive, beast::error_code ec, std::size_t n);
    void drain();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    service& svc_;
    connection_slot slot_; // this connection, in the service's counts
    connection_slot large_body_; // held while an upload body is read
    std::chrono::steady_clock::time_point body_deadline_{};
    std::chrono::steady_clock::time_point body_started_{};
    std::size_t body_bytes_ = 0;
    bool answered_ = false; // a request of this connection has been answered
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http_response> res_;
    net::steady_timer delay_;
    peer_info peer_;
    bool unread_body_ = false;  // a refusal went out before the request's body was read
    std::vector<char> discard_; // what drain() reads and drops
};

} // namespace svc
