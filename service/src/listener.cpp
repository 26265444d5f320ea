/*
 * Listens on one endpoint and runs a chain of accepts: on_accept starts the next one, directly or
 * through the pause timer, until an accept is aborted. The pending handlers hold a shared_ptr to
 * the listener, so a shared_ptr must own it before run() is called. The constructor stops at its
 * first failure and leaves it in ec, which the caller checks before run().
 */
#include "listener.hpp"

#include "http_session.hpp"

namespace svc {

listener::listener(net::io_context& ioc, tcp::endpoint endpoint, service& svc, beast::error_code& ec)
    : ioc_(ioc), acceptor_(ioc), svc_(svc), pause_(ioc) {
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
    if (ec) {
        // Accepting again at once would fail again at once: the loop would spin.
        pause_.expires_after(next_pause_);
        // Failures in a row wait 50, 100, 200, 400, 800, 1600 and then 2000 ms.
        next_pause_ = std::min(next_pause_ * 2, longest_pause);
        pause_.async_wait([self = shared_from_this()](beast::error_code e) {
            if (!e) self->do_accept();
        });
        return;
    }
    next_pause_ = first_pause;
    auto peer = socket.remote_endpoint(ec);
    std::optional<counted> by_address;
    if (!ec && svc_.connections < service::max_connections)
        by_address = take_unit(svc_.connections_by_address, peer.address().to_string(), service::max_connections_per_address);
    // Also empty when the peer's address could not be read, as when it has already hung up.
    if (!by_address) {
        socket.close(ec);
    } else {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<http_session>(std::move(socket), svc_,
                                       connection_slot{counted(svc_.connections), std::move(*by_address)})
            ->run();
    }
    do_accept();
}

} // namespace svc
