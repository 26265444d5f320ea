// Benchmark: new_message fan-out of the stand-in service. Starts the service, opens
// `sockets` team sockets, spread over the four demo team members who can sign in
// (the service allows a person 16 sockets), all in one channel of their own; sends
// messages from the owner's first socket with at most `window` unanswered, and
// reports how many messages per second reach every socket. The same run with a
// single socket is the reference.
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net.hpp"

using namespace svc;
using json = nlohmann::json;

namespace {

// Owns the service process: the destructor sends SIGTERM and then waits, so no zombie is left
// behind. Pass it by reference, because a copy would signal and reap the same pid twice.
struct child {
    pid_t pid = -1;
    unsigned short port = 0;
    ~child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Forks the service with its stdout tied to a pipe and takes the port from the first line it
// prints, reading the digits after the last colon: a line ending in ":40123" gives port 40123. It
// blocks until that line or the end of the pipe. c.pid is set before anything below can throw, so
// the destructor of c still covers the process.
void start(child& c, const std::string& binary, const std::string& seed) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    c.pid = fork();
    if (c.pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(binary.c_str(), binary.c_str(), "--port", "0", "--control", "--frame-rate", "1000000", "--seed", seed.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; the pipe then ends without a line and the parent throws.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see end of file if the
    // service died before printing a newline.
    close(fds[1]);
    std::string line;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    close(fds[0]);
    auto colon = line.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("service did not start: " + line);
    c.port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
}

// One blocking request on a fresh connection. A null body sends none, and the status is not looked
// at: callers judge the parsed answer, usually through text_at. A body that is not JSON throws
// from parse.
json http_call(unsigned short port, http::verb method, const std::string& target, const json& body = nullptr,
               const std::string& token = {}) {
    net::io_context ioc;
    tcp::socket sock(ioc);
    sock.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!body.is_null()) req.body() = body.dump();
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    http::write(sock, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(sock, buf, res);
    return json::parse(res.body());
}

// The text at `key` of an answer; an answer without one stops the run, saying what came.
std::string text_at(const json& answer, const json::json_pointer& key) {
    // Presence is tested first because at() would throw its own error for a missing path, without
    // the answer's text.
    if (!answer.contains(key) || !answer.at(key).is_string())
        throw std::runtime_error(fmt::format("unexpected answer: {}", answer.dump()));
    return answer.at(key).get<std::string>();
}

// One receiving socket. Call read() once: each completed read starts the next, so at most one is
// pending. The handler's shared_ptr keeps the stream and buffer alive until it has run or been
// destroyed.
struct client : std::enable_shared_from_this<client> {
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buf;
    std::size_t received = 0;
    std::function<void()> on_message;
    explicit client(net::io_context& ioc) : ws(ioc) {}
    void read() {
        ws.async_read(buf, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            auto text = beast::buffers_to_string(self->buf.data());
            // async_read appends to the buffer, so without this the next frame would arrive behind
            // the old text and an old new_message would be counted again.
            self->buf.consume(self->buf.size());
            if (text.find("\"new_message\"") != std::string::npos) {
                ++self->received;
                if (self->on_message) self->on_message();
            }
            self->read();
        });
    }
};

struct result {
    double seconds;
};

// Socket i belongs to tokens[i % tokens.size()]; the first (the sender) to the owner.
result run(unsigned short port, const std::vector<std::string>& tokens, const std::string& channel, int sockets,
           int messages, int window) {
    // Each run's messages are new ones: a temp_id seen before is only echoed to its sender.
    static int runs = 0;
    // Makes temp_ids differ between runs: message 0 of the second run is "local-0-bench-2".
    ++runs;
    net::io_context ioc;
    std::vector<std::shared_ptr<client>> clients;
    for (int i = 0; i < sockets; ++i) {
        auto c = std::make_shared<client>(ioc);
        c->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        // With 50 sockets and four tokens, the first two people get 13 sockets and the other two
        // 12, within the limit of 16 each. Connecting is synchronous and finishes before the clock
        // starts.
        c->ws.handshake("127.0.0.1", "/ws/team/t_demo?token=" + tokens[static_cast<std::size_t>(i) % tokens.size()]);
        clients.push_back(c);
    }
    // Needs at least one socket, since front() of an empty vector is undefined.
    auto sender = clients.front();
    int sent = 0;
    bool writing = false;
    std::size_t done = 0;
    // Built ahead so that JSON work stays out of the timing. async_write does not copy the text,
    // so this vector must not change while the run is going.
    std::vector<std::string> frames;
    for (int i = 0; i < messages; ++i)
        frames.push_back(json{{"type", "send_message"},
                              {"payload", {{"channel_id", channel}, {"content", fmt::format("bench message {}", i)},
                                           {"temp_id", fmt::format("local-{}-bench-{}", i, runs)}}}}
                             .dump());
    // Sends the next frame if no write is in flight, as a Beast stream allows one async_write at a
    // time, and the window has room. With window 64, it stops at 64 sent and 0 received and goes
    // on once one comes back. A reply can be handled before its write's completion, making the
    // difference -1; the cast to int keeps that from wrapping to a huge unsigned value.
    std::function<void()> pump = [&] {
        if (writing || sent >= messages || sent - static_cast<int>(sender->received) >= window) return;
        writing = true;
        sender->ws.async_write(net::buffer(frames[static_cast<std::size_t>(sent)]), [&](beast::error_code ec, std::size_t) {
            writing = false;
            if (ec) return;
            ++sent;
            pump();
        });
    };
    for (auto& c : clients) {
        // raw is a plain pointer because a shared_ptr here would make the client own itself. The
        // equality test counts each client once, when its last message arrives, and the last
        // client to finish stops the loop. The sender's own deliveries reopen the window.
        c->on_message = [&, raw = c.get()] {
            if (raw->received == static_cast<std::size_t>(messages) && ++done == clients.size()) ioc.stop();
            if (raw == sender.get()) pump();
        };
        c->read();
    }
    auto t0 = std::chrono::steady_clock::now();
    pump();
    ioc.run();
    auto t1 = std::chrono::steady_clock::now();
    // Closes TCP directly, with no WebSocket closing handshake. The loop has stopped, so reads
    // still pending are destroyed with ioc and their handlers are not called.
    for (auto& c : clients) {
        beast::error_code ec;
        c->ws.next_layer().close(ec);
    }
    return result{std::chrono::duration<double>(t1 - t0).count()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvendal-service-fanout SERVICE_BINARY SEED [messages] [sockets]\n");
        return 2;
    }
    const int messages = argc > 3 ? std::stoi(argv[3]) : 2000;
    const int sockets = argc > 4 ? std::stoi(argv[4]) : 50;
    const int window = 64;
    child svc;
    start(svc, argv[1], argv[2]);
    // The owner first: the sender, and the channel's creator.
    std::vector<std::string> tokens;
    // %2B is an encoded '+', since a bare one in a query is commonly read as a space.
    for (const auto& [user, phone] : {std::pair{"u_owner", "%2B85512345678"}, {"u_admin", "%2B85512345679"},
                                      {"u_lina", "%2B85512345680"}, {"u_vuthy", "%2B85512345681"}}) {
        auto code = text_at(http_call(svc.port, http::verb::get, std::string("/_control/totp?phone=") + phone), "/code"_json_pointer);
        tokens.push_back(text_at(http_call(svc.port, http::verb::post, "/auth/verify_totp", {{"user_id", user}, {"code", code}}),
                                 "/token"_json_pointer));
    }
    // A channel of these four alone, so that every frame goes to the benchmark's sockets only.
    const std::string channel = text_at(
        http_call(svc.port, http::verb::post, "/teams/t_demo/channels", {{"name", "bench"}}, tokens[0]), "/channel/id"_json_pointer);
    for (const char* user : {"u_admin", "u_lina", "u_vuthy"})
        http_call(svc.port, http::verb::post, "/teams/t_demo/channels/" + channel + "/members", {{"user_id", user}}, tokens[0]);
    // A warm-up whose result is dropped, so that the reference is not measured on a cold service.
    run(svc.port, tokens, channel, 1, 200, window);
    auto ref = run(svc.port, tokens, channel, 1, messages, window);
    auto fan = run(svc.port, tokens, channel, sockets, messages, window);
    double ref_rate = messages / ref.seconds;
    double fan_rate = messages / fan.seconds;
    fmt::print("new_message fan-out, {} messages, at most {} unanswered:\n", messages, window);
    fmt::print("  1 socket (reference): {:.0f} messages/s\n", ref_rate);
    // Each message reaches every socket, so 2000 messages in 2 s over 50 sockets are 1000
    // messages/s and 50000 deliveries/s. Against a reference of 2000 messages/s that prints 0.50
    // and 25.0x.
    fmt::print("  {} sockets:           {:.0f} messages/s, {:.0f} deliveries/s\n", sockets, fan_rate, fan_rate * sockets);
    fmt::print("  message rate vs reference: {:.2f}; deliveries per second vs reference: {:.1f}x\n", fan_rate / ref_rate,
               fan_rate * sockets / ref_rate);
    return 0;
}
