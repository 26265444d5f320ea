// libFuzzer target: whatever reaches the service goes through its dispatch with a
// signed-in user. The first byte picks the road: an HTTP request (raw bytes through
// Beast's parser, then `serve`, control API on, from loopback or not), a frame of that
// user's team socket, or a body for the control API's "act". "$TOKEN" in the input
// stands for the user's access token. State grows with the inputs and is put back to
// the signed-in seed every few hundred runs, and whenever an input ended the session.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch.hpp"
#include "hub.hpp"
#include "json_text.hpp"
#include "router.hpp"
#include "routes/routes.hpp"
#include "util.hpp"

using namespace svc;

namespace {

// A team socket that takes every frame and checks that it is JSON.
struct checking_socket : socket_sink {
    void send(std::shared_ptr<const std::string> frame) override {
        if (!parse_json(*frame)) std::abort();
    }
    void close_after_flush() override {}
};

struct harness {
    harness() {
        svc.seed_path = ORVENDAL_SERVICE_FIXTURE;
        auto seeded = load_seed_file(svc.seed_path, now);
        if (!seeded) std::abort();
        svc.st = std::move(*seeded);
        svc.cfg.jwt_key = "fuzz-signing-key-of-32-bytes-----";
        // Calls answer 503 without a media server; with one named they reach their handlers.
        svc.cfg.media_url = "wss://media.fuzz";
        svc.cfg.media_key = "fuzz-key";
        svc.cfg.media_secret = "fuzz-media-secret";
        svc.control_enabled = true;
        svc.hub = std::make_shared<hub>(svc);
        auto code = routes::unused_totp_code(svc.st.users.at("owner"), now);
        raw_request login{"POST", "/auth/verify_totp", dump_json(json{{"user_id", "owner"}, {"code", *code}}), ""};
        auto out = handle_rest(login, svc, now);
        if (out.ans.status != 200) std::abort();
        token = out.ans.body["token"];
        who = socket_identity{"t1", "owner", svc.st.sessions.begin()->first};
        svc.hub->join(socket, "t1", "owner", who.session_id);
        pristine = svc.st;
    }

    void restore_when_due() {
        if (++runs % 256 == 0 || !svc.st.sessions.contains(who.session_id)) {
            svc.st = pristine;
            svc.flt = faults{};
        }
    }

    std::int64_t now = now_ms();
    service svc;
    std::string token;
    socket_identity who;
    std::shared_ptr<checking_socket> socket = std::make_shared<checking_socket>();
    state pristine;
    std::uint64_t runs = 0;
};

harness& instance() {
    static harness h;
    return h;
}

std::string with_token(std::string_view in, const std::string& token) {
    std::string out;
    constexpr std::string_view mark = "$TOKEN";
    std::size_t pos = 0;
    while (true) {
        auto at = in.find(mark, pos);
        out.append(in.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
        if (at == std::string_view::npos) return out;
        out += token;
        pos = at + mark.size();
    }
}

void http_road(harness& h, const std::string& bytes, bool loopback) {
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(1024 * 1024);
    beast::error_code ec;
    parser.put(net::buffer(bytes), ec);
    if (!ec && !parser.is_done()) parser.put_eof(ec);
    if (ec || !parser.is_done()) return;
    auto req = parser.release();
    if (websocket::is_upgrade(req)) {
        (void)admit_socket(req, h.svc, h.now);
        return;
    }
    std::int64_t delay = 0;
    auto res = serve(std::move(req), h.svc, peer_info{loopback ? "127.0.0.1" : "192.0.2.1", loopback}, h.now, delay);
    // A handler that threw is answered 500 "internal" and the service goes on, but the
    // fuzzer counts it as the crash it would have been.
    if (res.result_int() == 500 && res.body().find("\"internal\"") != std::string::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto& h = instance();
    h.restore_when_due();
    const std::string text = with_token(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), h.token);
    switch (data[0] % 4) {
    case 0: http_road(h, text, true); break;
    case 1: http_road(h, text, false); break;
    case 2:
        for (const auto& reply : handle_frame(text, h.svc, h.who, h.now))
            if (!parse_json(dump_json(reply))) std::abort();
        break;
    default: {
        http_request req{http::verb::post, "/_control/act", 11};
        req.body() = text;
        req.prepare_payload();
        std::int64_t delay = 0;
        (void)serve(std::move(req), h.svc, peer_info{"127.0.0.1", true}, h.now, delay);
    }
    }
    return 0;
}
