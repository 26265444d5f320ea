#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for download tests. Each path is a route:
// a full body (sent in slices with pauses, so progress has steps to report), a
// status without body, or a body cut off after some bytes. Stopped and joined by
// its destructor.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace orv::test {

struct http_route {
    int status = 200;
    std::string body;
    std::size_t cut_after = std::string::npos;  // close the connection after this many body bytes
    std::size_t slice = 0;                       // send the body in slices of this size (0: at once)
    std::chrono::milliseconds pause{0};          // between slices
    bool endless = false;                        // no length stated; the body repeats until the client leaves
};
// A route with a 3xx status sends its body as the Location header too (a redirect).

class loopback_http {
public:
    explicit loopback_http(std::map<std::string, http_route> routes) : routes_(std::move(routes)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~loopback_http() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        auto it = routes_.find(path);
        const http_route route = it == routes_.end() ? http_route{404, "not found"} : it->second;
        const std::string length =
            route.endless ? "" : "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        const std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\n" + length +
                                 "Connection: close\r\n" +
                                 (route.status / 100 == 3 ? "Location: " + route.body + "\r\n" : "") + "\r\n";
        send_all(client, head);
        if (route.endless) {
            while (!stop_ && send_all(client, route.body)) {
            }
            return;
        }
        const std::size_t total = std::min(route.body.size(), route.cut_after);
        const std::size_t slice = route.slice ? route.slice : total;
        for (std::size_t at = 0; at < total && !stop_; at += slice) {
            if (!send_all(client, route.body.substr(at, std::min(slice, total - at)))) return;
            if (route.pause.count()) std::this_thread::sleep_for(route.pause);
        }
    }

    static bool send_all(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::map<std::string, http_route> routes_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace orv::test
