#pragma once
// The one path every page call takes: own commands run directly, plugin commands
// only after the permission authority allowed them for this caller, anything else
// is refused. Each call gets exactly one answer.

#include <map>
#include <string>
#include <string_view>

#include "command.hpp"
#include "permissions.hpp"

namespace orv::fw {

class router {
public:
    void add_own(std::string name, command_handler handler);
    void add_plugin(std::string id, command_handler handler);  // "plugin:<name>|<command>"
    bool has(std::string_view id) const;

    // Never throws; a handler that throws is answered with the exception's text.
    void dispatch(request call, responder out, const permission_authority& authority) const;

private:
    std::map<std::string, command_handler, std::less<>> own_;
    std::map<std::string, command_handler, std::less<>> plugins_;
};

// The JSON text the page's bridge posts: {"cmd": "...", "args": {...}}.
struct bridge_call {
    std::string cmd;
    json args;
};
result<bridge_call> parse_bridge_message(std::string_view text);

// The JSON text that settles the page's promise: {"ok": value}, {"bin": base64}
// (raw bytes, handed to the page as an ArrayBuffer), the row_set's text, whose
// "values" key no other answer has (handed to the page as a list of row objects),
// or {"err": text}.
std::string encode_bridge_reply(result<response> answer);

}  // namespace orv::fw
