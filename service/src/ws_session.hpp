// One team socket: accepts the upgrade, hands each text frame to `handle_frame`, and
// writes the hub's frames one at a time from a bounded outbox.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "dispatch.hpp"
#include "hub.hpp"
#include "net.hpp"
#include "service.hpp"

namespace svc {

class ws_session : public socket_sink, public std::enable_shared_from_this<ws_session> {
public:
    // Frames above max_frame_bytes are answered with an error frame; above
    // max_read_bytes the socket is closed (1009) without reading them whole.
    static constexpr std::size_t max_frame_bytes = 64 * 1024;
    static constexpr std::size_t max_read_bytes = 1024 * 1024;
    static constexpr std::size_t max_outbox = 1024;
    // A socket that has sent nothing (not even the answer to a ping the service sends
    // halfway through) for this long is closed.
    static constexpr std::chrono::seconds heartbeat_timeout{60};

    ws_session(tcp::socket&& socket, service& svc, socket_identity who, connection_slot slot);
    ~ws_session() override;

    void start(http_request upgrade);
    void send(std::shared_ptr<const std::string> frame) override;
    void send_later(std::shared_ptr<const std::string> frame, std::int64_t delay_ms) override;
    void close_after_flush() override;

private:
    void on_accept(beast::error_code ec);
    void do_read();
    void on_read(beast::error_code ec, std::size_t n);
    void reply(const json& frame);
    void do_write();
    void on_write(beast::error_code ec, std::size_t n);
    void do_close();
    bool take_token();

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    service& svc_;
    socket_identity who_;
    connection_slot slot_;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    bool open_ = false, writing_ = false, closing_ = false, joined_ = false;
    double tokens_ = 0;
    std::int64_t refilled_at_ = 0;
};

} // namespace svc
