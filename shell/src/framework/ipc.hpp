#pragma once
// Decoding page calls from the two transports into requests, and encoding the
// answers the binary transport sends back. No GTK here.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "command.hpp"
#include "error.hpp"

namespace orv::fw {

// A call over the script message handler: the text {"cmd": "...", "args": {...}}.
result<request> decode_message_call(const caller& from, std::string_view text);

// A call too long for one small script message comes in pieces sent back to back:
// "\x02<piece>" for each but the last, then "\x03<piece>". (WebKit carries a
// message above 4 KiB through a shared-memory region of its own, which costs more
// than several small messages.) Messages of one page arrive in the order sent, and
// the page sends a call's pieces in one go, so one buffer per page suffices.
class message_pieces {
public:
    explicit message_pieces(std::size_t max_call = 256u << 20) : max_call_(max_call) {}
    // A whole message, or the last piece: the call's text (valid until the next
    // add or clear). An earlier piece: nullopt. Too long: an error, and the pieces
    // so far are dropped.
    result<std::optional<std::string_view>> add(std::string_view message);
    void clear();  // the page was replaced: its unfinished call is gone

private:
    std::size_t max_call_;
    std::string pending_;
    std::string last_;  // the call last handed out
    bool overflow_ = false;
};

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
