// The three schemes the web view uses: "orvendal" serves the embedded page,
// "asset" serves files inside the asset scope, "ipc" carries raw-body bridge calls.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include <array>
#include <cstring>
#include <exception>
#include <map>

#include "framework/page_protocol.hpp"
#include "gtk_platform.hpp"
#include "gtk_window.hpp"

namespace orv::gtk {
namespace {

using soup_headers = std::unique_ptr<SoupMessageHeaders, glib_free<soup_message_headers_unref>>;

const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        default: return "Internal Server Error";
    }
}

void finish(WebKitURISchemeRequest* request, int status, fw::bytes body, const std::string& mime,
            soup_headers headers) {
    auto* heap = new fw::bytes(std::move(body));
    gbytes data{g_bytes_new_with_free_func(heap->data(), heap->size(),
                                           [](gpointer p) { delete static_cast<fw::bytes*>(p); }, heap)};
    gobj<GInputStream> stream{g_memory_input_stream_new_from_bytes(data.get())};
    gobj<WebKitURISchemeResponse> response{
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(data.get())))};
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason_of(status));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    if (!headers) headers.reset(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    // The page reads the type from the headers (fetch), not from the response's own field.
    soup_message_headers_replace(headers.get(), "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // transfer full
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_page(WebKitURISchemeRequest* request, fw::page_response r) {
    soup_headers headers{soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)};
    if (r.content_security_policy)
        soup_message_headers_append(headers.get(), "Content-Security-Policy", r.content_security_policy->c_str());
    finish(request, r.status, std::move(r.body), r.mime_type, std::move(headers));
}

gtk_window* requesting_window(gtk_platform& platform, WebKitURISchemeRequest* request) {
    return platform.window_of(webkit_uri_scheme_request_get_web_view(request));
}

// No exception may leave a GLib callback: a failing request is answered with 500.
template <void (*Handle)(WebKitURISchemeRequest*, gtk_platform&)>
void guarded(WebKitURISchemeRequest* request, gpointer self) {
    try {
        Handle(request, *static_cast<gtk_platform*>(self));
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        finish(request, 500, fw::bytes(what.begin(), what.end()), "text/plain", nullptr);
    }
}

void on_page(WebKitURISchemeRequest* request, gtk_platform& platform) {
    if (!platform.host()) return finish(request, 404, {}, "text/plain", nullptr);
    finish_page(request, platform.host()->serve_page(webkit_uri_scheme_request_get_path(request)));
}

void on_asset(WebKitURISchemeRequest* request, gtk_platform& platform) {
    auto* window = requesting_window(platform, request);
    if (!platform.host() || !window || !window->current_caller().local)
        return finish(request, 403, {}, "text/plain", nullptr);
    finish_page(request, platform.host()->serve_asset(webkit_uri_scheme_request_get_path(request)));
}

soup_headers cors_headers(const std::string& origin) {
    soup_headers headers{soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE)};
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Methods", "POST, OPTIONS");
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers.get(), "Access-Control-Expose-Headers", "Content-Type");
    return headers;
}

fw::bytes read_body(WebKitURISchemeRequest* request) {
    fw::bytes out;
    gobj<GInputStream> stream{webkit_uri_scheme_request_get_http_body(request)};
    if (!stream) return out;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (;;) {
        const gssize n = g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, nullptr);
        if (n <= 0) break;
        out.insert(out.end(), buffer.data(), buffer.data() + n);
    }
    return out;
}

void on_ipc(WebKitURISchemeRequest* request, gtk_platform& platform) {
    auto* window = requesting_window(platform, request);
    const auto caller = window ? window->current_caller() : fw::caller{};
    auto text = [](std::string_view s) { return fw::bytes(s.begin(), s.end()); };
    if (!platform.host() || !window) return finish(request, 403, text("no window"), "text/plain", nullptr);

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "OPTIONS") == 0)
        return finish(request, 204, {}, "text/plain", cors_headers(caller.origin));

    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* key = in ? soup_message_headers_get_one(in, "Orvendal-Invoke-Key") : nullptr;
    if (!key || platform.bridge_key() != key)
        return finish(request, 403, text("not the shell's bridge"), "text/plain", cors_headers(caller.origin));

    std::map<std::string, std::string> headers;
    if (const char* packed = soup_message_headers_get_one(in, "Orvendal-Headers")) {
        auto parsed = fw::json::parse(fw::percent_decode_lossy(packed), nullptr, false);
        if (parsed.is_object())
            for (auto& [name, value] : parsed.items())
                headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    std::string path = fw::percent_decode_lossy(webkit_uri_scheme_request_get_path(request));
    if (!path.empty() && path.front() == '/') path.erase(0, 1);

    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                 [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    platform.host()->on_ipc_binary(caller, path, read_body(request), std::move(headers),
                                   [held, origin = caller.origin](int status, fw::bytes body, std::string mime) {
                                       finish(held.get(), status, std::move(body), mime, cors_headers(origin));
                                   });
}

}  // namespace

void register_page_schemes(gtk_platform& platform) {
    WebKitWebContext* context = platform.web_context();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"orvendal", "asset", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, "orvendal", guarded<on_page>, &platform, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", guarded<on_asset>, &platform, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", guarded<on_ipc>, &platform, nullptr);
}

}  // namespace orv::gtk
