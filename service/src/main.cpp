// orvendal-service: the stand-in team-messaging service. See service/README.md.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "auth.hpp"
#include "hub.hpp"
#include "listener.hpp"
#include "routes/routes.hpp"
#include "routes/updates.hpp"
#include "util.hpp"

#ifndef ORVENDAL_SERVICE_DEFAULT_SEED
// A build may define its own path. This fallback is relative, so it depends on the directory the
// service is started from.
#define ORVENDAL_SERVICE_DEFAULT_SEED "service/seed/demo.json"
#endif

namespace {

// Returns 2 so that main can return the call directly; a bad seed file or a failed listen returns
// 1 instead.
int usage(const std::string& why) {
    std::cerr << "orvendal-service: " << why << "\n"
              << "usage: orvendal-service [--bind ADDR] [--port N] [--seed FILE] [--control] [--demo] [--debug-code] [--updates DIR]\n"
                 "                        [--token-ttl SECONDS] [--totp-secret-for PHONE=BASE32]... [--open-enrolment PHONE]...\n"
                 "                        [--frame-rate N]\n"
                 "                        [--public-origin URL] [--translation] [--media-url URL] [--media-key KEY] [--report-key HEX32]\n"
                 "  The media server's secret comes from the environment: ORVENDAL_MEDIA_SECRET.\n";
    return 2;
}

// Prints the demo user's current authenticator code at every 30-second step.
void print_demo_codes(std::shared_ptr<svc::net::steady_timer> timer, svc::service& s) {
    auto uid = s.st.user_by_phone.find(s.st.demo_phone);
    if (uid == s.st.user_by_phone.end()) return;
    auto key = svc::auth::base32_decode(s.st.users.at(uid->second).totp_secret);
    if (!key || key->empty()) return;
    auto now = svc::now_ms();
    fmt::print("demo: authenticator code for {} is {} (for {} more seconds)\n", s.st.demo_phone,
               svc::auth::totp(*key, now / 1000), 30 - (now / 1000) % 30);
    std::fflush(stdout);
    // Wakes 5 ms after the step ends, so the next code printed is the new one. At 95,000 ms the
    // step has 25 seconds left and the wait is 25,005 ms.
    timer->expires_after(std::chrono::milliseconds(30'000 - now % 30'000 + 5));
    // The handler's copy of the shared_ptr keeps the timer alive between rounds; the service is
    // held by reference and must outlive the io_context.
    timer->async_wait([timer, &s](boost::system::error_code ec) {
        if (!ec) print_demo_codes(timer, s);
    });
}

// Each round arms a one-shot wait and the handler starts the next, so sweeps never overlap. The
// hub must be set before the first one fires.
void sweep_calls_every_second(std::shared_ptr<svc::net::steady_timer> timer, svc::service& s) {
    timer->expires_after(std::chrono::seconds(1));
    timer->async_wait([timer, &s](const boost::system::error_code& ec) {
        if (ec) return;
        s.hub->apply(svc::routes::sweep_calls(s.st, svc::now_ms()));
        sweep_calls_every_second(timer, s);
    });
}

} // namespace

int main(int argc, char** argv) {
    using namespace svc;
    std::string bind = "127.0.0.1";
    unsigned long port = 8080;
    bool demo = false;
    std::string public_origin;
    // Declared before the io_context, so it is destroyed after it: handlers still queued at exit
    // refer to this object.
    service s;
    s.seed_path = ORVENDAL_SERVICE_DEFAULT_SEED;

    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // At the end of the line it gives an empty string.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) return {};
            return argv[++i];
        };
        if (a == "--bind") bind = value();
        else if (a == "--port") {
            auto v = parse_int(value());
            if (!v || *v > 65535) return usage("--port needs a number from 0 to 65535");
            // Port 0 is accepted: the system then picks a free port, which l->port() reports
            // below.
            port = static_cast<unsigned long>(*v);
        } else if (a == "--seed") s.seed_path = value();
        else if (a == "--control") s.control_enabled = true;
        else if (a == "--demo") demo = s.cfg.debug_code = true;
        else if (a == "--debug-code") s.cfg.debug_code = true;
        else if (a == "--translation") s.cfg.translation = true;
        else if (a == "--updates") routes::set_updates_dir(value());
        else if (a == "--token-ttl") {
            auto v = parse_int(value());
            if (!v || *v < 1) return usage("--token-ttl needs a positive number of seconds");
            s.cfg.token_ttl_s = *v;
        } else if (a == "--frame-rate") {
            auto v = parse_int(value());
            if (!v || *v < 1) return usage("--frame-rate needs a positive number");
            s.cfg.frame_rate = static_cast<double>(*v);
        } else if (a == "--public-origin") {
            public_origin = value();
            while (public_origin.ends_with('/')) public_origin.pop_back();
            // The slashes were stripped first, so a value that is only a scheme has lost its "//"
            // by now and is refused here.
            if (!(public_origin.starts_with("http://") || public_origin.starts_with("https://")) ||
                public_origin.find_first_of(" \t\r\n?#") != std::string::npos)
                return usage("--public-origin needs an http(s) origin");
        } else if (a == "--media-url") {
            s.cfg.media_url = value();
            if (!(s.cfg.media_url.starts_with("ws://") || s.cfg.media_url.starts_with("wss://")))
                return usage("--media-url needs a ws(s) URL");
        } else if (a == "--media-key") {
            s.cfg.media_key = value();
        } else if (a == "--report-key") {
            s.cfg.report_key = value();
            // Uppercase digits are refused, not converted.
            if (s.cfg.report_key.size() != 32 ||
                s.cfg.report_key.find_first_not_of("0123456789abcdef") != std::string::npos)
                return usage("--report-key needs 32 lowercase hexadecimal digits");
        } else if (a == "--open-enrolment") {
            // Development only: the number's account sets up its own authenticator at sign-in.
            auto v = value();
            if (!valid_phone(v)) return usage("--open-enrolment needs a phone number");
            // The option may be repeated; auth_start lets a number in this set enrol itself.
            s.cfg.self_enrolment.insert(v);
        } else if (a == "--totp-secret-for") {
            auto v = value();
            auto eq = v.find('=');
            // The split is at the first '=', so any '=' padding stays with the secret. The size
            // test refuses an empty secret whatever the decoder makes of it.
            if (eq == std::string::npos || !valid_phone(v.substr(0, eq)) || !auth::base32_decode(v.substr(eq + 1)) ||
                v.size() == eq + 1)
                return usage("--totp-secret-for needs PHONE=BASE32");
            // enrolment_answer uses this secret for the number instead of a random one. Repeating
            // a phone keeps the last secret given.
            s.cfg.totp_secret_for[v.substr(0, eq)] = v.substr(eq + 1);
        } else {
            return usage(fmt::format("unknown argument {}", a));
        }
    }

    // Loaded after the whole command line is read, so --seed works in any position.
    auto seeded = load_seed_file(s.seed_path, now_ms());
    if (!seeded) {
        std::cerr << "orvendal-service: " << seeded.error() << "\n";
        return 1;
    }
    s.st = std::move(*seeded);
    // The key is new at each start, so access tokens signed by an earlier run no longer verify and
    // the ids from auth_start change. Sessions are signed out in effect, whatever their expiry.
    auto key = auth::random_bytes(32);
    s.cfg.jwt_key.assign(key.begin(), key.end());
    // Kept out of the arguments, which every user of the machine can read.
    if (const char* secret = std::getenv("ORVENDAL_MEDIA_SECRET")) s.cfg.media_secret = secret;

    // Only this thread calls run(), so this context's handlers run one at a time.
    net::io_context ioc{1};
    s.hub = std::make_shared<hub>(s);
    boost::system::error_code ec;
    auto address = net::ip::make_address(bind, ec);
    if (ec) return usage("--bind needs an IP address");
    auto l = std::make_shared<listener>(ioc, tcp::endpoint{address, static_cast<unsigned short>(port)}, s, ec);
    if (ec) {
        std::cerr << "orvendal-service: cannot listen on " << bind << ":" << port << ": " << ec.message() << "\n";
        return 1;
    }
    // This only queues the first accept. No handler runs before ioc.run(), so the public origin
    // set below is in place before a request is served.
    l->run();
    // An IPv6 address needs brackets in a URL, or its colons would be read as the port separator:
    // ::1 becomes [::1].
    const std::string host = address.is_v6() ? "[" + bind + "]" : bind;
    s.cfg.public_origin = public_origin.empty() ? fmt::format("http://{}:{}", host, l->port()) : public_origin;
    fmt::print("listening on http://{}:{}\n", host, l->port());
    // Output to a pipe is buffered in blocks; without the flush, a process waiting for this line
    // might not see it.
    std::fflush(stdout);
    // Unanswered calls end on time even when nobody touches the calls API.
    auto call_timer = std::make_shared<net::steady_timer>(ioc);
    sweep_calls_every_second(call_timer, s);
    if (demo) {
        fmt::print("demo: sign in with the phone number {} and the code of its authenticator\n", s.st.demo_phone);
        print_demo_codes(std::make_shared<net::steady_timer>(ioc), s);
    }

    net::signal_set signals(ioc, SIGINT, SIGTERM);
    // Stopping the context makes run() return normally, which ends the loop below with exit code
    // 0.
    signals.async_wait([&](const boost::system::error_code&, int) { ioc.stop(); });
    // Requests and frames are guarded where they are dispatched; this catches what
    // escapes a connection's own handlers, and the service goes on serving.
    while (true) {
        // An exception thrown by a handler leaves the context unstopped, so run() can be called
        // again without restart() and the other pending work goes on.
        try {
            ioc.run();
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "orvendal-service: " << e.what() << "\n";
        }
    }
}
