// The update host of the desktop client, for tests and the demo: with --updates DIR,
// "desktop/latest.json" and the files beside it in DIR (a manifest and a build signed
// by whoever prepared the folder). Without it every update path answers 404, as a
// host with no update published would.
#include <cctype>
#include <fstream>
#include <iterator>

#include "updates.hpp"

#include "common.hpp"

namespace svc::routes {

namespace {

// Set once by main before the service starts; read by the handlers on the I/O thread.
std::string& updates_dir() {
    static std::string dir;
    return dir;
}

// Plain names only: nothing outside the folder, no hidden files.
bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

outcome serve(const std::string& name, const char* content_type) {
    if (updates_dir().empty() || !plain_name(name)) return fail(404, "not_found", "no such update file");
    std::ifstream in(updates_dir() + "/" + name, std::ios::binary);
    if (!in) return fail(404, "not_found", "no such update file");
    outcome out = ok(nullptr);
    out.ans.raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out.ans.content_type = content_type;
    out.ans.headers.emplace_back("Cache-Control", "no-store");
    return out;
}

outcome get_manifest(const api_request&, state&, const config&) { return serve("latest.json", "application/json"); }

outcome get_file(const api_request& req, state&, const config&) {
    return serve(req.params.at("name"), "application/octet-stream");
}

} // namespace

void set_updates_dir(std::string dir) { updates_dir() = std::move(dir); }

std::span<const route> update_routes() {
    static const route table[] = {
        {"GET", "desktop/latest.json", get_manifest, access::open},
        {"GET", "desktop/files/*name", get_file, access::open},
    };
    return table;
}

} // namespace svc::routes
