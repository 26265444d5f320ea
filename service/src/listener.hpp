// Accepts connections and hands each to an http_session. Past the connection cap, or its
// address's share of it, a new connection is closed at once; after a failed accept (out of file descriptors, say) it
// waits before accepting again, longer after each failure in a row.
#pragma once

#include <chrono>
#include <memory>

#include "net.hpp"
#include "service.hpp"

namespace svc {

class listener : public std::enable_shared_from_this<listener> {
public:
    static constexpr std::chrono::milliseconds first_pause{50};
    static constexpr std::chrono::milliseconds longest_pause{2000};

    listener(net::io_context& ioc, tcp::endpoint endpoint, service& svc, beast::error_code& ec);
    void run();
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    void do_accept();
    void on_accept(beast::error_code ec, tcp::socket socket);

    net::io_context& ioc_;
    tcp::acceptor acceptor_;
    service& svc_;
    net::steady_timer pause_;
    std::chrono::milliseconds next_pause_ = first_pause;
};

} // namespace svc
