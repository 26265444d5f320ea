#pragma once
// Decoding page calls from the two transports into requests, and encoding the
// answers the binary transport sends back. No GTK here.

#include <map>
#include <string>
#include <string_view>

#include "command.hpp"
#include "error.hpp"

namespace orv::fw {

// A call over the script message handler: the text {"cmd": "...", "args": {...}}.
result<request> decode_message_call(const caller& from, std::string_view text);

// A call over the ipc scheme: a raw body whose named arguments travel as headers
// (each a JSON value, or taken as a string), or a JSON call packed into the one
// header `json_args_header` that came this way only for its byte answer.
result<request> decode_binary_call(const caller& from, std::string_view command, bytes body,
                                   std::map<std::string, std::string> headers);

// The answer of a binary call: status, body and its MIME type.
struct binary_answer {
    int status = 200;
    bytes body;
    std::string mime;
};
binary_answer encode_binary_answer(result<response> answer);

}  // namespace orv::fw
