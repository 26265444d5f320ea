// The sockets of every team: fan-out of frames, presence bookkeeping and closing the
// sockets of removed members. Frames are serialised once and shared by all receivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api.hpp"
#include "service.hpp"

namespace svc {

// What a socket must offer the hub; ws_session implements it, tests use fakes.
class socket_sink {
public:
    virtual ~socket_sink() = default;
    virtual void send(std::shared_ptr<const std::string> frame) = 0;
    // Sends the frame after the delay; frames sent meanwhile may overtake it.
    virtual void send_later(std::shared_ptr<const std::string> frame, std::int64_t /*delay_ms*/) { send(std::move(frame)); }
    virtual void close_after_flush() = 0;
};

// What the control API does to the `new_message` frames of one socket.
struct socket_faults {
    std::int64_t drop_new_message = 0;      // the next n are not sent
    std::int64_t duplicate_new_message = 0; // the next n are sent twice
    std::int64_t delay_new_message_ms = 0;  // each is sent this much later
    json to_json() const;
    // Sets the switches present in `j` (and closes the socket for "close": true, by the
    // caller); an error text names the first mistyped one.
    std::string apply(const json& j);
};

// Presence transitions; each returns the frame to publish when the user's state changed.
std::optional<outbound> presence_join(state& st, const std::string& team_id, const std::string& user_id);
std::optional<outbound> presence_leave(state& st, const std::string& team_id, const std::string& user_id, std::int64_t now);

class hub {
public:
    explicit hub(service& svc) : svc_(svc) {}

    void join(const std::shared_ptr<socket_sink>& s, const std::string& team_id, const std::string& user_id,
              const std::string& session_id = {});
    void leave(const socket_sink* s);

    // Publishes the frames, closes kicked sockets (and all of them on a reset).
    void apply(const outcome& o);
    std::size_t publish(const outbound& o);
    std::size_t sockets(const std::string& team_id) const;
    // The user's open sockets over every team.
    std::size_t sockets_of_user(const std::string& user_id) const;

    // The control API's view: every socket with its number, team, user, session and faults.
    json list() const;
    // Changes one socket's faults, or closes it; false when no socket has that number.
    std::expected<json, std::string> control_socket(std::uint64_t id, const json& change);

private:
    struct entry {
        std::weak_ptr<socket_sink> sink;
        const socket_sink* key;
        std::string user_id;
        std::string session_id;
        std::uint64_t id = 0;
        socket_faults faults;
    };
    void deliver(entry& e, socket_sink& s, const std::shared_ptr<const std::string>& text, bool new_message);
    void close(const kick& k);
    void close_all();

    service& svc_;
    std::map<std::string, std::vector<entry>> teams_;
    std::uint64_t next_id_ = 1;
};

} // namespace svc
