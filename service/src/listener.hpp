// Accepts connections and hands each to an http_session.
#pragma once

#include <memory>

#include "net.hpp"
#include "service.hpp"

namespace svc {

class listener : public std::enable_shared_from_this<listener> {
public:
    listener(net::io_context& ioc, tcp::endpoint endpoint, service& svc, beast::error_code& ec);
    void run();
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    void do_accept();
    void on_accept(beast::error_code ec, tcp::socket socket);

    net::io_context& ioc_;
    tcp::acceptor acceptor_;
    service& svc_;
};

} // namespace svc
