// The three schemes the web view uses: "orvendal" serves the embedded page,
// "asset" serves files inside the asset scope, "ipc" carries raw-body bridge calls.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <exception>
#include <map>

#include "bytes_stream.hpp"
#include "file_range_stream.hpp"
#include "framework/asset_server.hpp"
#include "framework/page_origin.hpp"
#include "framework/page_protocol.hpp"
#include "gtk_platform.hpp"
#include "gtk_window.hpp"
#include "framework/unique_fd.hpp"

namespace orv::gtk {
namespace {

using soup_headers = std::unique_ptr<SoupMessageHeaders, glib_free<soup_message_headers_unref>>;

// Only the phrase is looked up here. A status outside the list, such as one passed on from the
// development page server, is still sent with its own number, under the default phrase.
const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 502: return "Bad Gateway";
        default: return "Internal Server Error";
    }
}

using held_request = std::shared_ptr<WebKitURISchemeRequest>;

// WebKit only lends the request for the length of the callback. The extra reference keeps it alive
// until a worker and the main thread are done; copies of the pointer share that one reference, and
// the last copy drops it.
held_request hold(WebKitURISchemeRequest* request) {
    return {WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), [](WebKitURISchemeRequest* r) { g_object_unref(r); }};
}

// The last step of every answer, streamed or in memory. `length` must be the exact number of bytes
// the stream will give, and `headers` may be null when the answer needs nothing beyond its type.
void finish_stream(WebKitURISchemeRequest* request, int status, GInputStream* stream, std::uint64_t length,
                   const std::string& mime, soup_headers headers) {
    // The response takes its own reference to the stream, so callers may drop theirs as soon as
    // this returns.
    gobj<WebKitURISchemeResponse> response{webkit_uri_scheme_response_new(stream, static_cast<gint64>(length))};
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason_of(status));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    if (!headers) headers.reset(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    // The page reads the type from the headers (fetch), not from the response's own field.
    soup_message_headers_replace(headers.get(), "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // transfer full
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers from memory without copying the body: the vector moves to the heap, the GBytes points
// into it, and the free function deletes the vector when the last reference to the GBytes goes.
void finish(WebKitURISchemeRequest* request, int status, fw::bytes body, const std::string& mime,
            soup_headers headers) {
    auto* heap = new fw::bytes(std::move(body));
    gbytes data{g_bytes_new_with_free_func(heap->data(), heap->size(),
                                           [](gpointer p) { delete static_cast<fw::bytes*>(p); }, heap)};
    gobj<GInputStream> stream{bytes_stream_new(data.get())};
    finish_stream(request, status, stream.get(), g_bytes_get_size(data.get()), mime, std::move(headers));
}

// Runs `work` on GLib's worker threads; it hands its result back with platform.post.
void off_main(std::move_only_function<void()> work) {
    using job = std::move_only_function<void()>;
    // g_task_run_in_thread takes its own reference, so the task outlives this function. The job
    // belongs to the task and is deleted with it, together with what the closure captured.
    gobj<GTask> task{g_task_new(nullptr, nullptr, nullptr, nullptr)};
    g_task_set_task_data(task.get(), new job(std::move(work)), [](gpointer p) { delete static_cast<job*>(p); });
    g_task_run_in_thread(task.get(), [](GTask*, gpointer, gpointer data, GCancellable*) {
        // An exception must not unwind through GLib's C code on the worker, so it ends here as a
        // line on stderr. The catch in `guarded` cannot see it, because that call has long
        // returned.
        try {
            (*static_cast<job*>(data))();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "page schemes: %s\n", e.what());
        }
    });
}

// Adds the content security policy only when the response carries one. The other headers are left
// to finish_stream.
void finish_page(WebKitURISchemeRequest* request, fw::page_response r) {
    soup_headers headers{soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)};
    if (r.content_security_policy)
        soup_message_headers_append(headers.get(), "Content-Security-Policy", r.content_security_policy->c_str());
    finish(request, r.status, std::move(r.body), r.mime_type, std::move(headers));
}

// Finds the window by the web view that sent the request. The result can be null, and both
// on_asset and on_ipc answer that with 403.
gtk_window* requesting_window(gtk_platform& platform, WebKitURISchemeRequest* request) {
    return platform.window_of(webkit_uri_scheme_request_get_web_view(request));
}

// No exception may leave a GLib callback: a failing request is answered with 500.
template <void (*Handle)(WebKitURISchemeRequest*, gtk_platform&)>
void guarded(WebKitURISchemeRequest* request, gpointer self) {
    // The handler is a template argument, so each scheme gets a plain function with the signature
    // WebKit expects. This covers only what the handler does before it returns; work passed to
    // off_main is caught there.
    try {
        Handle(request, *static_cast<gtk_platform*>(self));
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        finish(request, 500, fw::bytes(what.begin(), what.end()), "text/plain", nullptr);
    }
}

// Builds the 502 answers of fetch_from_page_server, which carry no content security policy of
// their own.
fw::page_response text_page(int status, std::string_view text) {
    return {status, fw::bytes(text.begin(), text.end()), "text/plain; charset=utf-8", std::nullopt};
}

// One request forwarded to the development page server: its answer's status, type and
// body. Worker thread (the session is made and used here only).
fw::page_response fetch_from_page_server(const std::string& url, const std::string& method, const std::string& accept) {
    // The timeout, in seconds, keeps a server that accepts the connection and then stays silent
    // from holding the worker forever.
    gobj<SoupSession> session{soup_session_new_with_options("timeout", 30u, nullptr)};
    gobj<SoupMessage> message{soup_message_new(method.c_str(), url.c_str())};
    if (!message) return text_page(502, "not a page server address: " + url);
    // The server answers a page or a module by what the request accepts (a style sheet
    // linked from the page, or the same file imported by a script).
    if (!accept.empty()) soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", accept.c_str());
    GError* raw = nullptr;
    // Blocks until the whole body is in. Null means the exchange itself failed; an error status
    // such as 404 still has a body and is passed on below with that status.
    gbytes body{soup_session_send_and_read(session.get(), message.get(), nullptr, &raw)};
    gerr error{raw};
    if (!body)
        return text_page(502, fmt::format("the development page server did not answer {}: {}", url,
                                          error ? error->message : "no answer"));
    fw::page_response r;
    r.status = static_cast<int>(soup_message_get_status(message.get()));
    const char* type = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Content-Type");
    r.mime_type = type ? type : "application/octet-stream";
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(body.get(), &size));
    // For an empty body g_bytes_get_data may return null, so the pointer is used only when there
    // are bytes.
    if (size > 0) r.body.assign(data, data + size);
    return r;
}

// "orvendal://localhost/a/b?q" -> "a/b?q": what follows the origin, query included.
std::string path_and_query(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    const auto slash = uri.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
    return slash == std::string_view::npos ? std::string() : std::string(uri.substr(slash + 1));
}

// The embedded page is answered at once, on the calling thread. With a page server set, the
// request is kept, fetched on a worker and answered from a posted job.
void on_page(WebKitURISchemeRequest* request, gtk_platform& platform) {
    if (!platform.host()) return finish(request, 404, {}, "text/plain", nullptr);
    std::string server = platform.host()->page_server();
    if (server.empty()) return finish_page(request, platform.host()->serve_page(webkit_uri_scheme_request_get_path(request)));
    // A development build: the page and everything under its origin come from the
    // development page server, while the origin (and with it the bridge) stays the shell's.
    if (!server.ends_with('/')) server.push_back('/');
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* accept = in ? soup_message_headers_get_one(in, "Accept") : nullptr;
    // The method, address and Accept value point into the request's own memory, so they are copied
    // into strings before the worker starts. A null or empty method becomes GET.
    off_main([&platform, held = hold(request), url = server + path_and_query(webkit_uri_scheme_request_get_uri(request)),
              method = std::string(method && *method ? method : "GET"), accept = std::string(accept ? accept : "")] {
        // Behind a shared pointer the response can still be moved out by the posted closure, which
        // is not mutable.
        auto fetched = std::make_shared<fw::page_response>(fetch_from_page_server(url, method, accept));
        platform.post([&platform, held, fetched] {
            // The host is looked up again because it may have gone while the fetch was running.
            if (!platform.host()) return finish(held.get(), 404, {}, "text/plain", nullptr);
            finish_page(held.get(), platform.host()->served_by_page_server(std::move(*fetched)));
        });
    });
}

using fw::unique_fd;
soup_headers cors_headers(const std::string& origin);

// What a worker found out about one asset request.
struct asset_reply {
    // Only 200 and 206 lead to a streamed file. on_asset answers any other value with an empty
    // text/plain body.
    int status = 200;
    // Given up only when the file is streamed. After a 416 it is still held here and goes with the
    // reply.
    unique_fd fd;
    // The size of the whole file, not of the part sent; Content-Range needs it for 206 and 416
    // alike.
    std::uint64_t size = 0;
    fw::range_answer range;
    std::string mime = "text/plain";
};

// Does the blocking file work for on_asset, on a worker. The result is either an error status with
// no descriptor, or an open regular file with its size, type and range answer.
asset_reply open_asset(fw::webview_host& host, const std::string& path, const std::string& range_header) {
    asset_reply out;
    // The error value of resolve_asset is itself the HTTP status to send, so it is passed on
    // unchanged.
    auto file = host.resolve_asset(path);
    if (!file) {
        out.status = file.error();
        return out;
    }
    out.fd.reset(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    // The checks use the open descriptor, not the path, so the file examined is the very one
    // streamed later, even if the path is replaced meanwhile. Directories and devices end as 404.
    if (!out.fd || ::fstat(out.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.fd.reset();
        out.status = 404;
        return out;
    }
    out.size = static_cast<std::uint64_t>(st.st_size);
    std::array<std::uint8_t, 512> head{};
    // pread leaves the file offset where it was. A short file gives fewer bytes, and a failed read
    // gives an empty span, which leaves only the name to judge the type by.
    const ssize_t n = ::pread(out.fd.get(), head.data(), head.size(), 0);
    out.mime = fw::mime_type_for(file->string(), std::span(head.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
    // An empty `range_header` stands for a request without Range. The range answer then decides
    // the status, so it has to be worked out after the size is known.
    out.range = fw::parse_range(range_header, out.size);
    out.status = out.range.status();
    return out;
}

// Files are opened and sniffed on a worker and streamed by GLib's workers, with
// Range answered, so a large video or voice note neither freezes the window nor
// stops it from seeking.
void on_asset(WebKitURISchemeRequest* request, gtk_platform& platform) {
    auto* window = requesting_window(platform, request);
    // The test is on the window's committed document, so a page from elsewhere shown in the same
    // web view gets 403 before any path is resolved.
    if (!platform.host() || !window || !window->shows_own_page())
        return finish(request, 403, {}, "text/plain", cors_headers(std::string(fw::own_page_origin)));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A preflight needs only the headers, so it is answered without opening the file.
    if (method && std::strcmp(method, "OPTIONS") == 0)
        return finish(request, 204, {}, "text/plain", cors_headers(std::string(fw::own_page_origin)));
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = in ? soup_message_headers_get_one(in, "Range") : nullptr;
    off_main([&platform, held = hold(request), path = std::string(webkit_uri_scheme_request_get_path(request)),
              range = std::string(range ? range : "")]() mutable {
        auto reply = std::make_shared<asset_reply>(open_asset(*platform.host(), path, range));
        // The request reference moves from the worker's closure into the posted one, which is why
        // the outer lambda is mutable.
        platform.post([held = std::move(held), reply] {
            auto headers = cors_headers(std::string(fw::own_page_origin));
            soup_message_headers_replace(headers.get(), "Accept-Ranges", "bytes");
            // Replaces the shorter list set by cors_headers; without these names a script on the
            // page could not read the range and length of what it fetched.
            soup_message_headers_replace(headers.get(), "Access-Control-Expose-Headers",
                                         "Content-Type, Content-Range, Content-Length, Accept-Ranges");
            if (reply->status != 200 && reply->status != 206) {
                // For a range that cannot be met, Content-Range tells the page the real size, so
                // it can ask again within it.
                if (reply->status == 416)
                    soup_message_headers_replace(headers.get(), "Content-Range",
                                                 reply->range.content_range(reply->size).c_str());
                return finish(held.get(), reply->status, {}, "text/plain", std::move(headers));
            }
            // An empty file has no first and last byte to count between, so its length is set
            // directly. For bytes=200-499 of a 1000-byte file the length is 300, and the stream
            // starts at offset 200.
            const auto length = reply->size == 0 ? 0 : reply->range.range.length();
            if (reply->status == 206)
                soup_message_headers_replace(headers.get(), "Content-Range",
                                             reply->range.content_range(reply->size).c_str());
            soup_message_headers_replace(headers.get(), "Content-Length", std::to_string(length).c_str());
            // release() gives up the descriptor, so from here on it is the stream's and no longer
            // the reply's.
            gobj<GInputStream> stream{file_range_stream_new(reply->fd.release(), reply->range.range.first, length)};
            finish_stream(held.get(), reply->status, stream.get(), length, reply->mime, std::move(headers));
        });
    });
}

// Names one fixed origin and does not echo the caller's, so the web view withholds these answers
// from scripts of any other origin.
soup_headers cors_headers(const std::string& origin) {
    soup_headers headers{soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)};
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    // Lets the bridge's own request headers, Orvendal-Invoke-Key and Orvendal-Headers, through the
    // preflight they cause.
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers.get(), "Access-Control-Expose-Headers", "Content-Type");
    return headers;
}

// Reads the whole body; worker thread (the stream is ours alone once taken).
fw::bytes read_body(GInputStream* stream) {
    fw::bytes out;
    if (!stream) return out;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (;;) {
        // A read may return less than the buffer holds before the body has ended, so only the `n`
        // bytes received are appended and the loop goes on.
        const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
        if (n <= 0) break;
        out.insert(out.end(), buffer.data(), buffer.data() + n);
    }
    return out;
}

// Runs in three steps: the checks and header parsing on the calling thread, the body read on a
// worker, and the call into the host from a posted job. The host answers through a callback.
void on_ipc(WebKitURISchemeRequest* request, gtk_platform& platform) {
    auto* window = requesting_window(platform, request);
    auto text = [](std::string_view s) { return fw::bytes(s.begin(), s.end()); };
    const std::string own(fw::own_page_origin);
    if (!platform.host() || !window) return finish(request, 403, text("no window"), "text/plain", nullptr);

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // This comes before the key check because a preflight never carries the key itself, only the
    // names of the headers to follow.
    if (method && std::strcmp(method, "OPTIONS") == 0) return finish(request, 204, {}, "text/plain", cors_headers(own));

    // Only the shell's own documents hold the key; a request that names another
    // origin is refused even with it.
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* key = in ? soup_message_headers_get_one(in, "Orvendal-Invoke-Key") : nullptr;
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    // The key is required, while Origin is compared only if the request has one. The null test has
    // to come first, since the comparison reads the key as a string.
    if (!key || platform.bridge_key() != key || (origin && own != origin))
        return finish(request, 403, text("not the shell's bridge"), "text/plain", cors_headers(own));

    std::map<std::string, std::string> headers;
    // `in` cannot be null here, because the key would then be null too and the request already
    // refused.
    if (const char* packed = soup_message_headers_get_one(in, "Orvendal-Headers")) {
        // Parsing is told not to throw: malformed text gives a discarded value, which is not an
        // object, so the call goes on with no extra headers. In {"a":"x","b":5} the values become
        // x, without quotes, and 5.
        auto parsed = fw::json::parse(fw::percent_decode_lossy(packed), nullptr, false);
        if (parsed.is_object())
            for (auto& [name, value] : parsed.items())
                headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    std::string path = fw::percent_decode_lossy(webkit_uri_scheme_request_get_path(request));
    // Removes a single leading slash, so "/name" reaches the host as "name".
    if (!path.empty() && path.front() == '/') path.erase(0, 1);

    gobj<GInputStream> body{webkit_uri_scheme_request_get_http_body(request)};
    // The caller is settled now, while the document just checked is still the window's. The window
    // itself is not captured, as it may be closed or show another page once the body is read.
    off_main([&platform, held = hold(request), body = std::shared_ptr<GInputStream>(body.release(), g_object_unref),
              caller = window->own_page_caller(), path = std::move(path), headers = std::move(headers)]() mutable {
        auto raw = read_body(body.get());
        platform.post([&platform, held = std::move(held), caller = std::move(caller), path = std::move(path),
                       headers = std::move(headers), raw = std::move(raw)]() mutable {
            if (!platform.host()) return;
            // The answer callback holds the request, so the host may reply long after this job has
            // ended.
            platform.host()->on_ipc_binary(caller, path, std::move(raw), std::move(headers),
                                           [held](int status, fw::bytes out, std::string mime) {
                                               finish(held.get(), status, std::move(out), mime,
                                                      cors_headers(std::string(fw::own_page_origin)));
                                           });
        });
    });
}

}  // namespace

void register_page_schemes(gtk_platform& platform) {
    WebKitWebContext* context = platform.web_context();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure keeps the web view from treating these schemes as mixed content; CORS-enabled lets
    // the page's scripts send cross-origin requests to "asset" and "ipc".
    for (const char* scheme : {"orvendal", "asset", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // The platform is passed as a bare pointer with no destroy notify, so it must live for as long
    // as the context can call these handlers.
    webkit_web_context_register_uri_scheme(context, "orvendal", guarded<on_page>, &platform, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", guarded<on_asset>, &platform, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", guarded<on_ipc>, &platform, nullptr);
}

}  // namespace orv::gtk
