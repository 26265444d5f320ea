// A few plain web pages the service serves itself, and the link previews built from
// them. Links to anywhere else are never fetched: their preview is "failed", so that
// nothing leaves the machine.
#include <algorithm>
#include <array>
#include <string_view>

#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// Both views point at string literals, so an entry owns nothing, and views and pointers into the
// table stay valid for the whole run.
struct page {
    std::string_view name;
    std::string_view html;
};

// Previews read this HTML by plain text search, not with a parser, so its form matters: attributes
// are double-quoted, and `property` or `name` comes before `content` in the same tag. The second
// page has no og:title, og:description or og:image, so it exercises the fallbacks in
// link_preview_for.
constexpr std::array pages = {
    page{"welcome", R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<title>Welcome to the demo team</title>
<meta property="og:site_name" content="Orvendal demo">
<meta property="og:title" content="Welcome to the demo team">
<meta property="og:description" content="How the demo team works: channels, threads and boards.">
<meta property="og:image" content="/pages/welcome.png">
<link rel="icon" href="/pages/favicon.png">
</head><body><h1>Welcome to the demo team</h1><p>How the demo team works: channels, threads and boards.</p></body></html>
)"},
    page{"release-notes", R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<title>Release notes</title>
<meta property="og:site_name" content="Orvendal demo">
<meta name="description" content="What changed in this week's build.">
</head><body><h1>Release notes</h1><p>What changed in this week's build.</p></body></html>
)"},
};

// The name must match exactly, case included. The result points into the constant table, so
// callers may keep it but must test for nullptr.
const page* find_page(std::string_view name) {
    auto it = std::find_if(pages.begin(), pages.end(), [&](const page& p) { return p.name == name; });
    return it == pages.end() ? nullptr : &*it;
}

// The value of the content attribute of the first <meta> whose `attr` is `key`.
std::string meta(std::string_view html, std::string_view attr, std::string_view key) {
    // The quotes are part of the needle, so the whole attribute value has to match: og:title does
    // not match a longer value such as og:title:alt.
    const std::string needle = std::string(attr) + "=\"" + std::string(key) + "\"";
    auto at = html.find(needle);
    if (at == std::string_view::npos) return {};
    auto tag_end = html.find('>', at);
    auto content = html.find("content=\"", at);
    // The search for `content` starts at the matched attribute, so one written earlier in the tag
    // is not seen. A hit beyond the closing `>` belongs to a later tag and counts as absent.
    if (content == std::string_view::npos || content > tag_end) return {};
    // Skips the 9 characters of `content="`, so the value starts just after the opening quote.
    content += 9;
    auto end = html.find('"', content);
    return end == std::string_view::npos ? std::string() : std::string(html.substr(content, end - content));
}

// Takes the text from the first `open` to the nearest `close` after it, without the markers. If
// either is missing the result is empty, which callers treat as "not given".
std::string between(std::string_view html, std::string_view open, std::string_view close) {
    auto a = html.find(open);
    if (a == std::string_view::npos) return {};
    a += open.size();
    auto b = html.find(close, a);
    return b == std::string_view::npos ? std::string() : std::string(html.substr(a, b - a));
}

std::string link_href(std::string_view html, std::string_view rel) {
    auto at = html.find("rel=\"" + std::string(rel) + "\"");
    if (at == std::string_view::npos) return {};
    // The search starts at the `rel` attribute, so `href` must come after it, as in the table's
    // icon link.
    return between(html.substr(at), "href=\"", "\"");
}

outcome get_page(const api_request& req, state&, const config&) {
    const page* p = find_page(req.param("name"));
    if (!p) return not_found("page");
    outcome out = ok(nullptr);
    out.ans.content_type = "text/html; charset=utf-8";
    // HEAD shares this handler and gets the same status and headers as GET, but no page text.
    if (req.method != "HEAD") out.ans.raw = std::string(p->html);
    out.ans.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // The policy blocks scripts, styles and frames and lets images load from this origin only; a
    // page that needs more has to have it changed here.
    out.ans.headers.emplace_back("Content-Security-Policy", "default-src 'none'; img-src 'self'");
    return out;
}

} // namespace

std::string first_link(std::string_view text) {
    std::size_t best = std::string_view::npos;
    // The earlier of the two schemes wins, whatever their order in the list. npos is the largest
    // value, so a scheme that does not occur never beats one that does.
    for (std::string_view scheme : {"https://", "http://"}) best = std::min(best, text.find(scheme));
    if (best == std::string_view::npos) return {};
    auto end = text.find_first_of(" \t\r\n<>\"'`", best);
    // Without a delimiter the link runs to the end of the text. The loop below then strips a whole
    // run of punctuation: a link ending in `x).` loses the dot, then the bracket, and ends in `x`.
    std::string url(text.substr(best, end == std::string_view::npos ? std::string_view::npos : end - best));
    // Sentence punctuation after a link is not part of it.
    while (!url.empty() && std::string_view(".,;:!?)").find(url.back()) != std::string_view::npos) url.pop_back();
    // Only the first candidate is tried: if valid_link refuses it, the result is empty even when
    // another link follows.
    return valid_link(url) ? url : std::string();
}

json link_preview_for(const config& cfg, const std::string& url) {
    // The slash after the origin is added here, so public_origin has to be configured without one
    // at its end for the prefix to match.
    const std::string prefix = cfg.public_origin + "/pages/";
    std::string name = url.starts_with(prefix) ? url.substr(prefix.size()) : std::string();
    // A query or fragment does not change which page is meant: `release-notes?x=1#top` is looked
    // up as `release-notes`.
    if (auto cut = name.find_first_of("?#"); cut != std::string::npos) name.resize(cut);
    const page* p = name.empty() ? nullptr : find_page(name);
    if (!p) return json{{"status", "failed"}, {"url", url}};
    std::string title = meta(p->html, "property", "og:title");
    if (title.empty()) title = between(p->html, "<title>", "</title>");
    std::string description = meta(p->html, "property", "og:description");
    if (description.empty()) description = meta(p->html, "name", "description");
    json preview{{"status", "ready"},
                 {"url", url},
                 {"site_name", meta(p->html, "property", "og:site_name")},
                 {"title", title},
                 {"description", description}};
    // Page markup holds root-relative paths, while a preview is shown away from the page, so the
    // origin is put in front. Values not starting with a slash pass unchanged.
    auto absolute = [&](const std::string& path) { return path.starts_with("/") ? cfg.public_origin + path : path; };
    // The image and favicon keys are left out when the page has none, unlike site_name, title and
    // description, which are present even when empty.
    if (auto image = meta(p->html, "property", "og:image"); !image.empty()) preview["image"] = absolute(image);
    if (auto icon = link_href(p->html, "icon"); !icon.empty()) preview["favicon"] = absolute(icon);
    return preview;
}

// The table is static because the returned span only refers to it. Both entries are open, so a
// page loads without an access token.
std::span<const route> page_routes() {
    static const route table[] = {
        {"GET", "pages/:name", get_page, access::open},
        {"HEAD", "pages/:name", get_page, access::open},
    };
    return table;
}

} // namespace svc::routes
