#include "hub.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "util.hpp"

namespace svc {

std::optional<outbound> presence_join(state& st, const std::string& team_id, const std::string& user_id) {
    if (++st.online[team_id][user_id] != 1) return std::nullopt;
    st.last_seen[team_id].erase(user_id);
    return outbound{team_id, {}, frame("presence", {{"user_id", user_id}, {"online", true}}), {}};
}

std::optional<outbound> presence_leave(state& st, const std::string& team_id, const std::string& user_id, std::int64_t now) {
    auto& n = st.online[team_id][user_id];
    if (n <= 0) return std::nullopt;
    if (--n > 0) return std::nullopt;
    st.online[team_id].erase(user_id);
    st.last_seen[team_id][user_id] = now;
    return outbound{team_id, {}, frame("presence", {{"user_id", user_id}, {"online", false}, {"last_seen_at", iso_time(now)}}), {}};
}

void hub::join(const std::shared_ptr<socket_sink>& s, const std::string& team_id, const std::string& user_id,
               const std::string& session_id) {
    teams_[team_id].push_back(entry{s, s.get(), user_id, session_id});
    if (auto f = presence_join(svc_.st, team_id, user_id)) publish(*f);
}

void hub::leave(const socket_sink* s) {
    for (auto& [team_id, list] : teams_) {
        auto it = std::find_if(list.begin(), list.end(), [&](const entry& e) { return e.key == s; });
        if (it == list.end()) continue;
        std::string user_id = it->user_id;
        list.erase(it);
        if (auto f = presence_leave(svc_.st, team_id, user_id, now_ms())) publish(*f);
        return;
    }
}

std::size_t hub::publish(const outbound& o) {
    auto it = teams_.find(o.team_id);
    if (it == teams_.end()) return 0;
    auto text = std::make_shared<const std::string>(dump_json(o.frame));
    // Copy the receivers first: a send may close a socket, which leaves the hub.
    std::vector<std::shared_ptr<socket_sink>> targets;
    for (const auto& e : it->second) {
        if (!o.except_user.empty() && e.user_id == o.except_user) continue;
        if (!o.users.empty() && std::find(o.users.begin(), o.users.end(), e.user_id) == o.users.end()) continue;
        if (auto s = e.sink.lock()) targets.push_back(std::move(s));
    }
    std::size_t sent = 0;
    for (auto& s : targets) {
        if (svc_.flt.drop_frames > 0) {
            --svc_.flt.drop_frames;
            continue;
        }
        s->send(text);
        ++sent;
    }
    return sent;
}

std::size_t hub::sockets(const std::string& team_id) const {
    auto it = teams_.find(team_id);
    return it == teams_.end() ? 0 : it->second.size();
}

void hub::close(const kick& k) {
    std::vector<std::shared_ptr<socket_sink>> targets;
    for (const auto& [team_id, list] : teams_)
        for (const auto& e : list) {
            const bool hit = k.session_id.empty() ? team_id == k.team_id && e.user_id == k.user_id
                                                  : e.session_id == k.session_id;
            if (hit)
                if (auto s = e.sink.lock()) targets.push_back(std::move(s));
        }
    for (auto& s : targets) s->close_after_flush();
}

void hub::close_all() {
    std::vector<std::shared_ptr<socket_sink>> targets;
    for (const auto& [team_id, list] : teams_)
        for (const auto& e : list)
            if (auto s = e.sink.lock()) targets.push_back(std::move(s));
    for (auto& s : targets) s->close_after_flush();
}

void hub::apply(const outcome& o) {
    for (const auto& f : o.frames) publish(f);
    for (const auto& k : o.kicks) close(k);
    if (o.close_all_sockets) close_all();
}

} // namespace svc
