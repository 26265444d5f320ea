// The sockets of every team: fan-out of frames, presence bookkeeping and closing the
// sockets of removed members. Frames are serialised once and shared by all receivers.
#pragma once

#include <cstddef>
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
    virtual void close_after_flush() = 0;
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

private:
    struct entry {
        std::weak_ptr<socket_sink> sink;
        const socket_sink* key;
        std::string user_id;
        std::string session_id;
    };
    void close(const kick& k);
    void close_all();

    service& svc_;
    std::map<std::string, std::vector<entry>> teams_;
};

} // namespace svc
