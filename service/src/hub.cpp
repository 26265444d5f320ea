/*
 * Keeps the open sockets listed by team and sends frames to them. join and leave update these
 * lists together with the presence and session counts in the service state, and publish a presence
 * frame when a user's first socket in a team opens or the last one closes. apply carries out an
 * outcome through publish, close and close_all, which collect their targets before acting because
 * a send or close can change the lists. Entries hold their sinks weakly, so a sink is locked
 * before use. Fault switches can drop, double or delay frames on the way.
 */
#include "hub.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "util.hpp"

namespace svc {

// Counts sockets per user and team, and only the step from 0 to 1 yields a frame: a second tab
// raises the count to 2 and gives nullopt. While the user is online there is no last_seen entry.
std::optional<outbound> presence_join(state& st, const std::string& team_id, const std::string& user_id) {
    if (++st.online[team_id][user_id] != 1) return std::nullopt;
    st.last_seen[team_id].erase(user_id);
    return outbound{team_id, {}, frame("presence", {{"user_id", user_id}, {"online", true}}), {}};
}

std::optional<outbound> presence_leave(state& st, const std::string& team_id, const std::string& user_id, std::int64_t now) {
    auto& n = st.online[team_id][user_id];
    // A leave without a matching join must not push the count below zero, or the next join would
    // not reach 1 and would go unannounced.
    if (n <= 0) return std::nullopt;
    if (--n > 0) return std::nullopt;
    // This ends the life of the reference n, so the count must not be read after it.
    st.online[team_id].erase(user_id);
    st.last_seen[team_id][user_id] = now;
    return outbound{team_id, {}, frame("presence", {{"user_id", user_id}, {"online", false}, {"last_seen_at", iso_time(now)}}), {}};
}

void hub::join(const std::shared_ptr<socket_sink>& s, const std::string& team_id, const std::string& user_id,
               const std::string& session_id) {
    // Listed before presence is published, so the joining socket is itself among the receivers of
    // its online frame. Ids only count up, so an id names one socket for the hub's lifetime.
    teams_[team_id].push_back(entry{s, s.get(), user_id, session_id, next_id_++, {}});
    if (!session_id.empty()) ++svc_.st.session_sockets[session_id];
    if (auto f = presence_join(svc_.st, team_id, user_id)) publish(*f);
}

void hub::leave(const socket_sink* s) {
    for (auto& [team_id, list] : teams_) {
        // Compares the raw address kept as key, which works even when the weak sink can no longer
        // be locked.
        auto it = std::find_if(list.begin(), list.end(), [&](const entry& e) { return e.key == s; });
        if (it == list.end()) continue;
        // Copied because the erase below destroys the entry, while the presence step still needs
        // the name.
        std::string user_id = it->user_id;
        // A socket without a session id was not counted by join, so nothing is found for it. When
        // a session's last socket goes, its counter is removed and the time recorded.
        if (auto n = svc_.st.session_sockets.find(it->session_id); n != svc_.st.session_sockets.end() && --n->second <= 0) {
            svc_.st.session_sockets.erase(n);
            svc_.st.session_gone_at[it->session_id] = now_ms();
        }
        list.erase(it);
        if (auto f = presence_leave(svc_.st, team_id, user_id, now_ms())) publish(*f);
        return;
    }
}

std::size_t hub::sockets_of_user(const std::string& user_id) const {
    std::size_t n = 0;
    for (const auto& [team_id, list] : teams_)
        n += static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const entry& e) { return e.user_id == user_id; }));
    return n;
}

std::size_t hub::publish(const outbound& o) {
    auto it = teams_.find(o.team_id);
    if (it == teams_.end()) return 0;
    // Serialized once and shared, so the receivers and delayed sends use the same text.
    auto text = std::make_shared<const std::string>(dump_json(o.frame));
    const bool new_message = o.frame.is_object() && o.frame.value("type", "") == "new_message";
    // Copy the receivers first: a send may close a socket, which leaves the hub.
    std::vector<std::pair<std::shared_ptr<socket_sink>, std::uint64_t>> targets;
    for (const auto& e : it->second) {
        // The exclusion wins over the users list, and an empty users list means the whole team.
        if (!o.except_user.empty() && e.user_id == o.except_user) continue;
        if (!o.users.empty() && std::find(o.users.begin(), o.users.end(), e.user_id) == o.users.end()) continue;
        if (auto s = e.sink.lock()) targets.emplace_back(std::move(s), e.id);
    }
    std::size_t sent = 0;
    for (auto& [s, id] : targets) {
        // The switch counts deliveries, not published frames: at 3, with five receivers, the first
        // three miss the frame, the other two get it and the result is 2.
        if (svc_.flt.drop_frames > 0) {
            --svc_.flt.drop_frames;
            continue;
        }
        auto& list = teams_[o.team_id];
        // Looked up again by id, since an earlier send in this loop may have removed entries and
        // shifted the vector; a socket that has left is skipped.
        auto e = std::find_if(list.begin(), list.end(), [&](const entry& x) { return x.id == id; });
        if (e == list.end()) continue;
        // A frame with its own delay bypasses deliver, so the per-socket switches neither affect
        // it nor are used up by it.
        if (o.delay_ms > 0) s->send_later(text, o.delay_ms);
        else deliver(*e, *s, text, new_message);
        ++sent;
    }
    return sent;
}

// Applies one socket's switches, which affect new_message frames only. Dropping comes first and
// uses up no duplicate; the delay is not a counter and stays until changed. With drop 1, duplicate
// 1 and delay 200, the first message is lost, the second goes out twice after 200 ms and the third
// once after 200 ms.
void hub::deliver(entry& e, socket_sink& s, const std::shared_ptr<const std::string>& text, bool new_message) {
    auto& f = e.faults;
    if (!new_message) return s.send(text);
    if (f.drop_new_message > 0) {
        --f.drop_new_message;
        return;
    }
    const int copies = f.duplicate_new_message > 0 ? 2 : 1;
    if (copies == 2) --f.duplicate_new_message;
    for (int i = 0; i < copies; ++i) {
        if (f.delay_new_message_ms > 0) s.send_later(text, f.delay_new_message_ms);
        else s.send(text);
    }
}

json socket_faults::to_json() const {
    return json{{"drop_new_message", drop_new_message},
                {"duplicate_new_message", duplicate_new_message},
                {"delay_new_message_ms", delay_new_message_ms}};
}

std::string socket_faults::apply(const json& j) {
    if (!j.is_object()) return "the body must be an object";
    // Changes go to a copy that is stored only after every key has passed, so a body with one good
    // and one bad key changes nothing. An empty result means success.
    socket_faults next = *this;
    for (const auto& [key, value] : j.items()) {
        std::int64_t socket_faults::*member = key == "drop_new_message"        ? &socket_faults::drop_new_message
                                              : key == "duplicate_new_message" ? &socket_faults::duplicate_new_message
                                              : key == "delay_new_message_ms"  ? &socket_faults::delay_new_message_ms
                                                                               : nullptr;
        // Checked here but not stored, because closing is a single act that control_socket
        // performs after this call.
        if (key == "close") {
            if (!value.is_boolean()) return "close must be a boolean";
            continue;
        }
        if (!member) return "unknown switch " + key;
        // The type test comes first because get throws on a non-number. Counts and delay share the
        // range 0 to 600,000, which for the delay means ten minutes.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 600'000)
            return key + " must be a non-negative integer";
        next.*member = value.get<std::int64_t>();
    }
    *this = next;
    return {};
}

json hub::list() const {
    json out = json::array();
    for (const auto& [team_id, list] : teams_)
        for (const auto& e : list) {
            json j = e.faults.to_json();
            j["id"] = e.id;
            j["team_id"] = team_id;
            j["user_id"] = e.user_id;
            j["session_id"] = e.session_id;
            out.push_back(std::move(j));
        }
    // Ids are given out in join order, so sorting lists the oldest socket first across teams.
    std::sort(out.begin(), out.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
    return out;
}

std::expected<json, std::string> hub::control_socket(std::uint64_t id, const json& change) {
    for (auto& [team_id, list] : teams_)
        for (auto& e : list) {
            if (e.id != id) continue;
            // Also establishes that change is an object and close a boolean, which the value call
            // below relies on. The error text here is never empty, while an unknown id gives an
            // empty one, so the caller can tell the two apart.
            if (auto err = e.faults.apply(change); !err.empty()) return std::unexpected(err);
            // Taken before the close, which may remove the entry that e refers to.
            json state = e.faults.to_json();
            state["id"] = id;
            if (change.value("close", false))
                if (auto s = e.sink.lock()) s->close_after_flush();
            return state;
        }
    return std::unexpected(std::string());
}

std::size_t hub::sockets(const std::string& team_id) const {
    auto it = teams_.find(team_id);
    return it == teams_.end() ? 0 : it->second.size();
}

void hub::close(const kick& k) {
    std::vector<std::shared_ptr<socket_sink>> targets;
    for (const auto& [team_id, list] : teams_)
        for (const auto& e : list) {
            // A session id closes that session's sockets in whatever team they are; without one,
            // only the user's sockets in the named team are hit.
            const bool hit = k.session_id.empty() ? team_id == k.team_id && e.user_id == k.user_id
                                                  : e.session_id == k.session_id;
            if (hit)
                if (auto s = e.sink.lock()) targets.push_back(std::move(s));
        }
    // Closed outside the loops above, as a socket that leaves the hub while being closed would
    // invalidate their iterators.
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
    // Frames go first, while sockets about to be kicked are still listed and can receive them.
    for (const auto& f : o.frames) publish(f);
    for (const auto& k : o.kicks) close(k);
    if (o.close_all_sockets) close_all();
}

} // namespace svc
