#include "listener.hpp"

#include "http_session.hpp"

namespace svc {

listener::listener(net::io_context& ioc, tcp::endpoint endpoint, service& svc, beast::error_code& ec)
    : ioc_(ioc), acceptor_(ioc), svc_(svc) {
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return;
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (ec) return;
    acceptor_.bind(endpoint, ec);
    if (ec) return;
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
}

void listener::run() { do_accept(); }

void listener::do_accept() {
    acceptor_.async_accept(ioc_, beast::bind_front_handler(&listener::on_accept, shared_from_this()));
}

void listener::on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<http_session>(std::move(socket), svc_)->run();
    }
    do_accept();
}

} // namespace svc
