// The real binary on a loopback port: sign-in over HTTP, the team socket, the control
// API's fault switches, CORS and refusals. Every test stops the process it started.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "auth.hpp"
#include "net.hpp"
#include "util.hpp"

namespace svc {
namespace {

using json = nlohmann::json;

// Runs the service binary as a child process for as long as the object lives. The constructor
// returns once the child has announced its port, so a test can connect straight away; the
// destructor ends the child and waits for it to go.
class running_service {
public:
    // The extra arguments follow the fixed ones. Port 0 leaves the choice of a free port to the
    // system, which is why the real number has to be read back from the child's first line of
    // output.
    explicit running_service(std::vector<std::string> extra) {
        std::vector<std::string> args{ORVENDAL_SERVICE_BINARY, "--port", "0", "--seed", ORVENDAL_SERVICE_FIXTURE};
        args.insert(args.end(), extra.begin(), extra.end());
        int fds[2];
        // The pipe has to exist before fork, so that parent and child hold the two ends of the
        // same one.
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // Descriptor 1 of the child becomes the write end and survives execv, so the two
            // original descriptors are no longer needed there.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            // These pointers refer to the strings in args, which stay in place until execv
            // replaces the process. execv needs the null pointer at the end of the list.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers copied
            // from the test process, and the exit closes the pipe, so the parent reads end of file
            // and throws.
            _exit(127);
        }
        // The parent must give up its own write end. While it held one, a child that died before
        // printing would never show up as end of file in the loop below.
        close(fds[1]);
        out_ = fds[0];
        // Collects one byte at a time up to the newline. End of file or a read error also ends the
        // loop, and the prefix check then rejects the short line.
        std::string line;
        char ch;
        while (read(out_, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        auto colon = line.rfind(':');
        if (!line.starts_with("listening on http://127.0.0.1:") || colon == std::string::npos)
            throw std::runtime_error("unexpected first line: " + line);
        port_ = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    }
    ~running_service() {
        // Asks the child to stop and then reaps it, so that no process is left over when the next
        // test starts its own.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
    }
    unsigned short port() const { return port_; }

private:
    pid_t pid_ = -1;
    // Read end of the child's standard output. It stays open until the child has exited, because a
    // write to a pipe without a reader would raise SIGPIPE in the child.
    int out_ = -1;
    unsigned short port_ = 0;
};

// The parsed answer next to the raw one: tests read status and body for most checks, and raw where
// a header matters, as with CORS.
struct reply {
    unsigned status = 0;
    json body;
    http::response<http::string_body> raw;
};

// One blocking HTTP/1.1 exchange on a connection of its own (11 is how Beast writes version 1.1).
// An empty token or origin leaves its header out, and a network error throws and so fails the
// test.
reply request(unsigned short port, http::verb method, const std::string& target, const json& body = nullptr,
              const std::string& token = {}, const std::string& origin = {}) {
    net::io_context ioc;
    tcp::socket sock(ioc);
    sock.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!origin.empty()) req.set(http::field::origin, origin);
    // Null means no content at all, whereas json::object() is sent as the two characters {}.
    if (!body.is_null()) {
        req.set(http::field::content_type, "application/json");
        req.body() = body.dump();
    }
    // Derives Content-Length from the body, so it has to come after the body is set and before the
    // write.
    req.prepare_payload();
    http::write(sock, req);
    beast::flat_buffer buf;
    reply r;
    http::read(sock, buf, r.raw);
    r.status = r.raw.result_int();
    // With exceptions switched off, an answer that is not JSON becomes a discarded value instead
    // of a throw, and the status and headers can still be checked.
    r.body = r.raw.body().empty() ? json(nullptr) : json::parse(r.raw.body(), nullptr, false);
    return r;
}

reply post(unsigned short port, const std::string& target, const json& body, const std::string& token = {}) {
    return request(port, http::verb::post, target, body, token);
}

// Signs in with the fixture's known authenticator secret.
json sign_in(unsigned short port, const std::string& user_id, const std::string& secret) {
    auto key = *auth::base32_decode(secret);
    // The code is worked out from the secret and the current time in seconds, so the secret must
    // be the one the service holds for this user.
    auto r = post(port, "/auth/verify_totp", {{"user_id", user_id}, {"code", auth::totp(key, now_ms() / 1000)}});
    // Throws instead of recording a failure, because callers go on to read the token out of the
    // returned body.
    if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.body.dump());
    return r.body;
}
// Secrets passed to sign_in together with the users owner and outsider; they have to agree with
// the fixture.
const char* owner_secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const char* outsider_secret = "OR9IL1PYZF4JE4RCFO3EO3EAKQ0TF5YS";

// A blocking WebSocket client. Call open first and go on to send and next only if it returned no
// error.
class socket_client {
public:
    // A refused handshake is a result the tests look for, so it comes back as an error code
    // instead of an exception. The code is false on success: ASSERT_FALSE means accepted,
    // EXPECT_TRUE means refused.
    beast::error_code open(unsigned short port, const std::string& team, const std::string& token, const std::string& origin = {}) {
        beast::error_code ec;
        ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (ec) return ec;
        timeval tv{5, 0}; // a missing frame fails the read instead of hanging the test
        setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The decorator edits the upgrade request, so it must be set before the handshake.
        if (!origin.empty())
            ws_.set_option(websocket::stream_base::decorator(
                [origin](websocket::request_type& r) { r.set(http::field::origin, origin); }));
        // The token travels in the query string and is encoded so that none of its characters can
        // be taken for query syntax.
        ws_.handshake("127.0.0.1", "/ws/team/" + team + "?token=" + url_encode(token), ec);
        return ec;
    }
    // The temporary string lives until the end of the statement, which is long enough because the
    // write blocks until it is done.
    void send(const json& f) { ws_.write(net::buffer(f.dump())); }
    void send_raw(const std::string& text) { ws_.write(net::buffer(text)); }
    // The next frame that is not a presence change; nullopt when the socket closed or timed out.
    std::optional<json> next() {
        // Presence frames are passed over because other sockets opening and closing can cause them
        // at moments a test does not control. A new buffer for each read keeps the frames apart.
        while (true) {
            beast::flat_buffer buf;
            beast::error_code ec;
            ws_.read(buf, ec);
            if (ec) return std::nullopt;
            auto f = json::parse(beast::buffers_to_string(buf.data()));
            if (f["type"] != "presence") return f;
        }
    }

private:
    // Declared before ws_, which is built on it and must be destroyed first.
    net::io_context ioc_;
    websocket::stream<tcp::socket> ws_{ioc_};
};

// Sends a recognisable frame to a team. A test uses it to show that something did not arrive: if
// the marker is the next frame read, nothing else was waiting before it. Needs a service started
// with --control.
json broadcast_marker(unsigned short port, const std::string& team, const std::string& mark) {
    return post(port, "/_control/broadcast", {{"team_id", team}, {"frame", {{"type", "marker"}, {"payload", {{"m", mark}}}}}}).body;
}

TEST(Loopback, EnrolmentSignInAndControlCodes) {
    // Fixing the authenticator secret for this number lets the test look for it in the
    // provisioning URL.
    running_service svc({"--control", "--totp-secret-for", "+85510000004=JBFHX9CSUMMI2IFV", "--open-enrolment", "+85510000004"});
    auto p = svc.port();
    EXPECT_EQ(post(p, "/auth/otp", {{"phone", "+85510000004"}}).body, json::object()); // no debug code without the flag
    auto start = post(p, "/auth/start", {{"phone", "+85510000004"}});
    ASSERT_EQ(start.status, 200u);
    EXPECT_NE(start.body["provisioning_url"].get<std::string>().find("secret=JBFHX9CSUMMI2IFV"), std::string::npos);
    // The plus sign is written as %2B because a bare plus in a query can be read as a space.
    auto code = request(p, http::verb::get, "/_control/totp?phone=%2B85510000004").body["code"];
    const json id = start.body["user_id"];
    // The letter keeps this from matching a numeric code by chance.
    EXPECT_EQ(post(p, "/auth/verify_totp", {{"user_id", id}, {"code", "999999x"}}).body["code"], "invalid_code");
    auto login = post(p, "/auth/verify_totp", {{"user_id", id}, {"code", code}});
    ASSERT_EQ(login.status, 200u);
    // A protected route accepts the new token, which shows that the sign-in produced a working
    // session.
    EXPECT_EQ(request(p, http::verb::get, "/teams", nullptr, login.body["token"]).status, 200u);
}

TEST(Loopback, SendIsEchoedWithTempIdToTheTeamOnly) {
    running_service svc({"--control"});
    auto p = svc.port();
    std::string owner = sign_in(p, "owner", owner_secret)["token"];
    std::string outsider = sign_in(p, "outsider", outsider_secret)["token"];
    // a and b are two sockets of the same user in one team, while other belongs to a different
    // user and team.
    socket_client a, b, other;
    ASSERT_FALSE(a.open(p, "t1", owner));
    ASSERT_FALSE(b.open(p, "t1", owner));
    ASSERT_FALSE(other.open(p, "t2", outsider));

    // The pong shows that a is being read and answered before the first message goes out.
    a.send({{"type", "ping"}, {"attentive", true}});
    EXPECT_EQ((*a.next())["type"], "pong");

    a.send({{"type", "send_message"}, {"payload", {{"channel_id", "general"}, {"content", "hi"}, {"temp_id", "local-1-aaaaaa"}}}});
    // Both sockets get the message, the sending one included. The temp_id comes back with it, so a
    // client can match the stored message to its local copy.
    for (auto* s : {&a, &b}) {
        auto f = s->next();
        ASSERT_TRUE(f);
        EXPECT_EQ((*f)["type"], "new_message");
        EXPECT_EQ((*f)["payload"]["temp_id"], "local-1-aaaaaa");
        EXPECT_EQ((*f)["payload"]["content"], "hi");
    }
    // Sent after a and b have received the message, so a copy that went to the other team would
    // have been queued ahead of this marker.
    broadcast_marker(p, "t2", "after-send");
    EXPECT_EQ((*other.next())["type"], "marker"); // nothing of team 1 came before it

    a.send({{"type", "send_message"}, {"payload", {{"channel_id", "archive"}, {"content", "x"}, {"temp_id", "local-2-bbbbbb"}}}});
    // The temp_id tells the client which send failed. The refusal goes to a alone: the next frame
    // b reads further down is the admin's message.
    auto refused = a.next();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["type"], "error");
    EXPECT_EQ((*refused)["payload"]["temp_id"], "local-2-bbbbbb");

    // Acting as another user goes through the same path and reaches both sockets.
    auto act = post(p, "/_control/act", {{"as", "admin"}, {"action", "send_message"}, {"channel_id", "general"}, {"content", "from admin"}});
    EXPECT_EQ(act.body["ok"], true);
    EXPECT_EQ((*b.next())["payload"]["sender_id"], "admin");
    EXPECT_EQ((*a.next())["payload"]["sender_id"], "admin");
    // Malformed text is answered with an error frame, so the socket is still open afterwards.
    a.send_raw("not json");
    EXPECT_EQ((*a.next())["type"], "error");
}

TEST(Loopback, HandshakeChecksTokenTeamAndOrigin) {
    // The low frame rate makes the forty pings below exceed the limit. --control is left out on
    // purpose, as the 404 check depends on it.
    running_service svc({"--frame-rate", "5"});
    auto p = svc.port();
    std::string owner = sign_in(p, "owner", owner_secret)["token"];
    std::string outsider = sign_in(p, "outsider", outsider_secret)["token"];
    // Each temporary client lasts for one statement, and a true result means the handshake was
    // refused.
    EXPECT_TRUE(socket_client{}.open(p, "t1", outsider)); // another team's token
    EXPECT_TRUE(socket_client{}.open(p, "t1", owner + "x"));
    EXPECT_TRUE(socket_client{}.open(p, "t1", owner, "https://evil.example"));
    socket_client ok;
    // Same token and team as the refusal above; only the origin differs, so the origin decides.
    ASSERT_FALSE(ok.open(p, "t1", owner, "orvendal://localhost"));

    // A flood is answered with rate_limited errors, and the service keeps serving.
    for (int i = 0; i < 40; ++i) ok.send({{"type", "ping"}});
    bool limited = false;
    // One answer is read for each of the forty pings, and none may be missing. Which ones are
    // limited depends on timing, so a single rate_limited error is enough.
    for (int i = 0; i < 40; ++i) {
        auto f = ok.next();
        ASSERT_TRUE(f);
        limited |= (*f)["type"] == "error" && (*f)["payload"]["code"] == "rate_limited";
    }
    EXPECT_TRUE(limited);
    socket_client big;
    ASSERT_FALSE(big.open(p, "t1", owner));
    // The content is 102,400 characters long. It goes over a new socket, so the answer is not
    // mixed up with what the flood left on the first one.
    big.send({{"type", "send_message"}, {"payload", {{"channel_id", "general"}, {"content", std::string(100 * 1024, 'a')}}}});
    EXPECT_EQ((*big.next())["payload"]["code"], "too_large");
    EXPECT_EQ(request(p, http::verb::get, "/teams", nullptr, owner).status, 200u);
    // The control API is off without --control.
    EXPECT_EQ(post(p, "/_control/reset", json::object()).status, 404u);
    // Oversized bodies are refused.
    EXPECT_EQ(post(p, "/teams/t1/channels", {{"name", std::string(300 * 1024, 'a')}}, owner).status, 413u);
    // An upload is refused from its header alone when the token is not good; the client
    // still gets the 401 (not a reset connection) while it sends the body.
    EXPECT_EQ(post(p, "/teams/t1/upload/file", std::string(3 * 1024 * 1024, 'x'), owner + "x").status, 401u);
    // Here the token is good but the user is not in team t2, hence 403 and not 401. The helper
    // writes the whole body before it reads, so a connection reset during the upload would throw.
    EXPECT_EQ(post(p, "/teams/t2/upload/file", std::string(3 * 1024 * 1024, 'x'), owner).status, 403u);
}

// A raw connection from a loopback address of our choice, with a read time-out.
struct raw_connection {
    net::io_context ioc;
    tcp::socket sock{ioc};
    beast::error_code open(unsigned short port, const char* from = "127.0.0.1") {
        beast::error_code ec;
        sock.open(tcp::v4(), ec);
        sock.bind(tcp::endpoint(net::ip::make_address(from), 0), ec);
        if (!ec) sock.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        timeval tv{20, 0};
        setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return ec;
    }
    // True when the service closed the connection (end of stream) before the time-out.
    bool closed_by_service() {
        char c;
        beast::error_code ec;
        sock.read_some(net::buffer(&c, 1), ec);
        // A reset counts as closed too, because closing a socket that still holds unread bytes can
        // send one. If a byte arrives instead, ec is clear and the result is false.
        return ec == net::error::eof || ec == net::error::connection_reset;
    }
    // Whether a GET /config on this connection is answered.
    bool served() {
        beast::error_code ec;
        net::write(sock, net::buffer(std::string("GET /config HTTP/1.1\r\nHost: x\r\n\r\n")), ec);
        // The service may already have closed the connection, in which case the write can fail and
        // there is no answer to read.
        if (ec) return false;
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(sock, buf, res, ec);
        return !ec && res.result_int() == 200;
    }
};

TEST(Loopback, OneAddressOrOneUserCannotTakeEveryConnection) {
    running_service svc({});
    auto p = svc.port();
    std::string owner = sign_in(p, "owner", owner_secret)["token"];
    std::string outsider = sign_in(p, "outsider", outsider_secret)["token"];
    // A user has a few devices, not hundreds of sockets.
    std::vector<std::unique_ptr<socket_client>> sockets;
    // The clients are kept in the vector because destroying one would close its socket. With
    // sixteen open, the seventeenth is refused, while another user can still connect.
    for (int i = 0; i < 16; ++i) {
        sockets.push_back(std::make_unique<socket_client>());
        ASSERT_FALSE(sockets.back()->open(p, "t1", owner)) << i;
    }
    EXPECT_TRUE(socket_client{}.open(p, "t1", owner));
    EXPECT_FALSE(socket_client{}.open(p, "t2", outsider));
    sockets.clear();

    // 128 silent connections from each of four addresses, and half-sent heads: each address
    // fills its own share only, and a fresh client is served at once.
    std::vector<std::unique_ptr<raw_connection>> silent;
    for (const char* from : {"127.0.0.3", "127.0.0.5", "127.0.0.6", "127.0.0.7"})
        for (int i = 0; i < 128; ++i) {
            silent.push_back(std::make_unique<raw_connection>());
            ASSERT_FALSE(silent.back()->open(p, from));
            // Odd entries send a head that breaks off in the middle of a header name and even ones
            // stay silent, which makes 64 of each per address and 512 connections altogether.
            if (i % 2) net::write(silent.back()->sock, net::buffer(std::string("GET /config HTTP/1.1\r\nHo")));
        }
    // This address has opened nothing so far, so its own share is still free.
    raw_connection other;
    ASSERT_FALSE(other.open(p, "127.0.0.4"));
    EXPECT_TRUE(other.served());
    EXPECT_TRUE(silent.back()->closed_by_service()); // past the address's share: closed at once
    // Without a whole head within a few seconds, silent and half-sent alike are closed.
    const auto began = std::chrono::steady_clock::now();
    // Entry 0 is silent and entry 1 is half-sent, both from 127.0.0.3. They were the first ones
    // opened, and the fifteen seconds cover the waits for both.
    EXPECT_TRUE(silent.front()->closed_by_service());
    EXPECT_TRUE(silent[1]->closed_by_service());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    // The first address is served again, so closing idle connections gives its share back.
    raw_connection again;
    ASSERT_FALSE(again.open(p, "127.0.0.3"));
    EXPECT_TRUE(again.served());
    // A head over 16 KiB is answered, not reset.
    raw_connection big;
    ASSERT_FALSE(big.open(p));
    // The padding alone is 17,408 bytes, above the 16,384 of 16 KiB.
    net::write(big.sock, net::buffer("GET /config HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(17 * 1024, 'a') + "\r\n\r\n"));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(big.sock, buf, res);
    EXPECT_EQ(res.result_int(), 431u);
}

// Slow uploads: each holds an upload slot while its body trickles in.
TEST(Loopback, SlowUploadsNeitherTakeEverySlotNorHoldOne) {
    running_service svc({});
    auto p = svc.port();
    const std::string boundary = "b0undary";
    // Builds the head only, so a test can declare one length and send another.
    auto upload_head = [&](const std::string& token, std::size_t length, const std::string& team = "t1") {
        return "POST /teams/" + team + "/upload/file HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // Three members start six uploads each that declare 20 MB and send almost nothing.
    std::vector<std::unique_ptr<raw_connection>> slow;
    int refused = 0;
    for (const auto& [user, secret] : {std::pair{"owner", owner_secret}, {"admin", "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U"},
                                       {"member", "ONSWG4TFOQYTEMZUGU3DOOBZGAYTEMZU"}}) {
        const std::string token = sign_in(p, user, secret)["token"];
        for (int i = 0; i < 6; ++i) {
            slow.push_back(std::make_unique<raw_connection>());
            ASSERT_FALSE(slow.back()->open(p));
            // Two bytes of the declared twenty million are sent. The connection is kept in slow so
            // that the upload stays unfinished.
            net::write(slow.back()->sock, net::buffer(upload_head(token, 20'000'000) + "--"));
        }
    }
    for (auto& c : slow) {
        // Refused uploads are answered at once (503); the others wait for their body.
        timeval tv{0, 300'000};
        setsockopt(c->sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char ch;
        beast::error_code ec;
        if (c->sock.read_some(net::buffer(&ch, 1), ec) == 1) ++refused;
        tv = {20, 0};
        setsockopt(c->sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // Eighteen uploads were started, so at least six of them must have received an answer.
    EXPECT_GE(refused, 6);
    // Someone else's small upload goes through meanwhile.
    const std::string outsider = sign_in(p, "outsider", outsider_secret)["token"];
    // The delimiter is the boundary with two dashes in front, and the last one has two more behind
    // it. The declared length is the exact size of this text, so the upload is complete once it is
    // written.
    const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                             "Content-Type: text/plain\r\n\r\nhello\r\n--" + boundary + "--\r\n";
    raw_connection small;
    // A different address, user and team from the slow uploads.
    ASSERT_FALSE(small.open(p, "127.0.0.9"));
    net::write(small.sock, net::buffer(upload_head(outsider, body.size(), "t2") + body));
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(small.sock, buf, res);
    EXPECT_EQ(res.result_int(), 200u) << res.body();
    // A body that keeps trickling a byte a second is cut within seconds.
    const auto began = std::chrono::steady_clock::now();
    auto& trickle = *slow.front();
    bool closed = false;
    // Each round adds one byte to the body, so the connection is never idle for long and has to be
    // cut for taking too much time overall.
    for (int i = 0; i < 20 && !closed; ++i) {
        beast::error_code ec;
        net::write(trickle.sock, net::buffer(std::string("x")), ec);
        timeval tv{1, 0};
        setsockopt(trickle.sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char ch;
        trickle.sock.read_some(net::buffer(&ch, 1), ec);
        closed = ec == net::error::eof || ec == net::error::connection_reset;
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(12));
}

TEST(Loopback, CorsAnswersTheAppOriginsOnly) {
    running_service svc({});
    auto p = svc.port();
    for (std::string origin : {"orvendal://localhost", "http://localhost:5174", "http://127.0.0.1:43210"}) {
        // Browsers send the preflight without credentials, so it has to succeed without a token.
        auto pre = request(p, http::verb::options, "/teams", nullptr, {}, origin);
        EXPECT_EQ(pre.status, 204u);
        EXPECT_EQ(pre.raw[http::field::access_control_allow_origin], origin);
        EXPECT_NE(pre.raw[http::field::access_control_allow_headers].find("Authorization"), std::string::npos);
        // The ordinary answer needs the header as well, or the browser keeps it from the page.
        EXPECT_EQ(request(p, http::verb::get, "/config", nullptr, {}, origin).raw[http::field::access_control_allow_origin], origin);
    }
    auto evil = request(p, http::verb::options, "/teams", nullptr, {}, "https://evil.example");
    // Leaving the header out is the refusal: the browser then blocks the page from reading the
    // answer.
    EXPECT_EQ(evil.raw.count(http::field::access_control_allow_origin), 0u);
    EXPECT_EQ(request(p, http::verb::get, "/config", nullptr, {}, "http://localhost.evil:80").raw.count(http::field::access_control_allow_origin), 0u);
}

TEST(Loopback, FaultSwitches) {
    running_service svc({"--control"});
    auto p = svc.port();
    auto login = sign_in(p, "owner", owner_secret);
    std::string token = login["token"];
    auto faults = [&](json j) { return post(p, "/_control/faults", j); };

    // A switch for one request: the first call fails and the second passes with the same token.
    faults({{"unauthorized_once", true}});
    EXPECT_EQ(request(p, http::verb::get, "/teams", nullptr, token).status, 401u);
    EXPECT_EQ(request(p, http::verb::get, "/teams", nullptr, token).status, 200u);

    faults({{"refuse_refresh", true}});
    EXPECT_EQ(post(p, "/auth/refresh", {{"refresh_token", login["refresh_token"]}}).status, 401u);
    faults({{"refuse_refresh", false}});
    // The same refresh token works now, so the refusal before it did not use it up.
    EXPECT_EQ(post(p, "/auth/refresh", {{"refresh_token", login["refresh_token"]}}).status, 200u);

    socket_client s;
    ASSERT_FALSE(s.open(p, "t1", token));
    faults({{"drop_pongs", true}});
    s.send({{"type", "ping"}});
    broadcast_marker(p, "t1", "1");
    // The marker is the next frame where the pong would otherwise have been.
    EXPECT_EQ((*s.next())["type"], "marker");
    // drop_frames is a count: 1 swallows the first marker and lets the second through.
    faults({{"drop_pongs", false}, {"drop_frames", 1}});
    broadcast_marker(p, "t1", "dropped");
    broadcast_marker(p, "t1", "kept");
    EXPECT_EQ((*s.next())["payload"]["m"], "kept");

    faults({{"close_after_open", true}});
    socket_client closed;
    ASSERT_FALSE(closed.open(p, "t1", token)); // accepted...
    EXPECT_FALSE(closed.next());               // ...and closed at once
    faults({{"close_after_open", false}});

    faults({{"delay_ms", 150}});
    auto started = now_ms();
    EXPECT_EQ(request(p, http::verb::get, "/config").status, 200u);
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(now_ms() - started, 150);

    auto stored = faults({{"fail_chunk", 3}, {"delay_ms", 0}});
    EXPECT_EQ(stored.body["fail_chunk"], 3);
    // A value of the wrong type and an unknown switch are both refused with 400.
    EXPECT_EQ(faults({{"delay_ms", "soon"}}).status, 400u);
    EXPECT_EQ(faults({{"no_such_switch", true}}).status, 400u);

    // Reset: back to the seed, switches off, sessions gone, sockets closed.
    EXPECT_EQ(post(p, "/_control/reset", json::object()).status, 200u);
    // fail_chunk was 3 before the reset, so 0 shows that the switches were put back.
    EXPECT_EQ(request(p, http::verb::get, "/_control/faults").body["fail_chunk"], 0);
    EXPECT_EQ(request(p, http::verb::get, "/teams", nullptr, token).status, 401u);
    EXPECT_FALSE(s.next());
}

} // namespace
} // namespace svc
