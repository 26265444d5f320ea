/*
 * Looks up, changes and renders the in-memory chat state, and builds that state from a JSON seed.
 * A channel's messages live in a map by seq, with a second map from message id to seq; append and
 * erase change the two together, and lookups by id go through both. The render functions take the
 * state as const and turn records into JSON, filling in names, avatars and activity from the user
 * and team maps at that moment. Seeding runs users, teams, channels, messages and boards in that
 * order, because the later steps look up what the earlier ones stored. Generated messages go
 * through append, and errors thrown on the way come out of load_seed as text.
 */
#include "store.hpp"

#include <algorithm>
#include <limits>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "auth.hpp"
#include "util.hpp"

namespace svc {

// Goes from id to seq and from seq to message; null when either step misses. The pointer refers to
// a std::map node, so adding other messages leaves it valid, and erasing this message ends it.
message* channel::find(std::string_view message_id) {
    auto it = seq_of.find(std::string(message_id));
    if (it == seq_of.end()) return nullptr;
    auto m = messages.find(it->second);
    return m == messages.end() ? nullptr : &m->second;
}

// The non-const overload changes nothing, so the cast just lets both share one body; the result is
// const again on the way out.
const message* channel::find(std::string_view message_id) const {
    return const_cast<channel*>(this)->find(message_id);
}

// One counter serves all prefixes: on a fresh state new_id("m") gives "m1", and a following call
// with "x" gives "x2".
std::string state::new_id(std::string_view prefix) { return fmt::format("{}{}", prefix, next_id++); }

user* state::find_user(std::string_view id) {
    auto it = users.find(std::string(id));
    return it == users.end() ? nullptr : &it->second;
}
const user* state::find_user(std::string_view id) const { return const_cast<state*>(this)->find_user(id); }

team* state::find_team(std::string_view id) {
    auto it = teams.find(std::string(id));
    return it == teams.end() ? nullptr : &it->second;
}

channel* state::find_channel(std::string_view id) {
    auto it = channels.find(std::string(id));
    return it == channels.end() ? nullptr : &it->second;
}

// Three things must hold: the team lists the user, that membership is active, and the user record
// exists and is not deactivated. A caller that gets a non-null result may therefore rely on
// find_user succeeding for the same id.
const membership* state::active_member(const std::string& team_id, const std::string& user_id) const {
    auto t = teams.find(team_id);
    if (t == teams.end()) return nullptr;
    auto m = t->second.members.find(user_id);
    if (m == t->second.members.end() || !m->second.active) return nullptr;
    auto u = users.find(user_id);
    if (u == users.end() || u->second.deactivated) return nullptr;
    return &m->second;
}

std::string state::default_team_of(const std::string& user_id) const {
    for (const auto& id : team_order)
        if (active_member(id, user_id)) return id;
    return {};
}

// Keeps the channel's member order. Channel members whose team membership or account is inactive
// stay in member_order and are just skipped here.
std::vector<std::string> state::audience(const channel& c) const {
    std::vector<std::string> out;
    for (const auto& id : c.member_order)
        if (active_member(c.team_id, id)) out.push_back(id);
    return out;
}

// The seq comes from last_seq, which erase leaves alone, so a deleted message's number is not
// handed out again: with last_seq 4 the new message gets 5, even if 4 was erased. An id that is
// already set is kept. The returned reference stays valid while further messages are appended,
// because std::map does not move its nodes.
message& state::append(channel& c, message m) {
    m.seq = ++c.last_seq;
    if (m.id.empty()) m.id = new_id("m");
    m.channel_id = c.id;
    // Has to come before the emplace below, which moves the message and its id away.
    c.seq_of[m.id] = m.seq;
    return c.messages.emplace(m.seq, std::move(m)).first->second;
}

// An unknown seq is ignored.
void state::erase(channel& c, std::int64_t seq) {
    auto it = c.messages.find(seq);
    if (it == c.messages.end()) return;
    // The id is read from the stored message for both the index and the pins, so the message
    // itself must go last.
    c.seq_of.erase(it->second.id);
    std::erase(c.pins, it->second.id);
    c.messages.erase(it);
}

// Deactivated users keep their name here; an unknown id gives an empty string.
std::string display_name_of(const state& st, const std::string& user_id) {
    auto u = st.find_user(user_id);
    return u ? u->display_name : std::string();
}

// Looks at the membership without checking that it is active, so people who were switched off keep
// their picture on old messages. Unknown team, unknown member and no picture all give nullopt.
std::optional<std::string> avatar_of(const state& st, const std::string& team_id, const std::string& user_id) {
    auto t = st.teams.find(team_id);
    if (t == st.teams.end()) return std::nullopt;
    auto m = t->second.members.find(user_id);
    return m == t->second.members.end() ? std::nullopt : m->second.avatar_url;
}

static json nullable(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
static json nullable_time(const std::optional<std::int64_t>& t) { return t ? json(iso_time(*t)) : json(nullptr); }

static bool sender_active(const state& st, const channel& c, const std::string& user_id) {
    return st.active_member(c.team_id, user_id) != nullptr;
}

// An "everyone" mention matches whichever user is asked about; a "card" mention matches nobody.
bool mentions_user(const message& m, const std::string& user_id) {
    for (const auto& x : m.mentions)
        if (x.kind == "everyone" || (x.kind == "user" && x.user_id == user_id)) return true;
    return false;
}

// Counts thread replies as well as roots, since they share the map, but not the user's own
// messages. A message that mentions the user twice counts once.
std::int64_t unread_mentions(const channel& c, const std::string& user_id) {
    auto mem = c.members.find(user_id);
    std::int64_t from = mem == c.members.end() ? 0 : mem->second.last_read_seq;
    std::int64_t n = 0;
    // upper_bound starts strictly after the last read seq: with last_read_seq 7 and messages 6, 7
    // and 9, the scan begins at 9. For someone who is not a member it starts after 0, which covers
    // all seqs append gives out.
    for (auto it = c.messages.upper_bound(from); it != c.messages.end(); ++it)
        if (it->second.sender_id != user_id && mentions_user(it->second, user_id)) ++n;
    return n;
}

// Gathers reactions by emoji, sorts the groups and lists at most max_users people in each, while
// count still gives the full number: five reactions with one emoji and a limit of 3 give count 5
// and three users.
json render_reaction_groups(const state& st, const channel& c, const message& m, const std::string& viewer,
                            std::size_t max_users) {
    struct group {
        std::string emoji;
        std::vector<const reaction*> by;
    };
    // The groups hold pointers into m.reactions, which must stay unchanged until the output is
    // built.
    std::vector<group> groups;
    for (const auto& r : m.reactions) {
        auto g = std::find_if(groups.begin(), groups.end(), [&](const group& x) { return x.emoji == r.emoji; });
        if (g == groups.end()) groups.push_back(group{r.emoji, {&r}});
        else g->by.push_back(&r);
    }
    // Largest group first, ties by the emoji's bytes. No two groups share an emoji, so the order
    // is fully determined although std::sort is not stable.
    std::sort(groups.begin(), groups.end(), [](const group& a, const group& b) {
        if (a.by.size() != b.by.size()) return a.by.size() > b.by.size();
        return a.emoji < b.emoji;
    });
    json out = json::array();
    for (const auto& g : groups) {
        json users = json::array();
        bool reacted = false;
        for (const auto* r : g.by) {
            // Checked before the limit applies, so a viewer who reacted too late to be listed
            // still gets reacted = true.
            reacted |= r->user_id == viewer;
            if (users.size() < max_users)
                users.push_back({{"id", r->user_id},
                                 {"name", display_name_of(st, r->user_id)},
                                 {"avatar_url", nullable(avatar_of(st, c.team_id, r->user_id))}});
        }
        out.push_back({{"emoji", g.emoji}, {"count", g.by.size()}, {"reacted", reacted}, {"users", std::move(users)}});
    }
    return out;
}

// Each key is present in the result, null where the message lacks it. The contains checks are
// needed because operator[] on a const json must not be given a missing key.
json preview_fields(const message& m) {
    const json& md = m.media;
    json out{{"attachment_count", md.contains("attachments") ? md["attachments"].size() : 0}};
    for (const char* k : {"voice_url", "file_url", "file_name", "file_mime_type", "file_thumbnail_url"})
        out[k] = md.contains(k) ? md[k] : json(nullptr);
    return out;
}

// Takes the first member who is not the viewer, so for a viewer outside the channel it gives the
// first member.
std::string direct_peer(const channel& c, const std::string& viewer) {
    for (const auto& id : c.member_order)
        if (id != viewer) return id;
    return {};
}

// Leaves out the target's own reply_to, so a chain of replies is rendered one level deep.
static json reply_preview(const state& st, const message& target) {
    json j = preview_fields(target);
    j["id"] = target.id;
    j["sender_name"] = display_name_of(st, target.sender_id);
    j["content"] = target.content;
    return j;
}

// Builds the fixed fields first, then adds the optional ones by what the message holds. The viewer
// affects just two things: the reacted flag of the reaction groups and whether temp_id is shown.
json render_message(const state& st, const channel& c, const message& m, const std::string& viewer) {
    json j{{"id", m.id},
           {"channel_id", c.id},
           {"seq", m.seq},
           {"sender_id", m.sender_id},
           {"sender_name", display_name_of(st, m.sender_id)},
           {"sender_is_active", sender_active(st, c, m.sender_id)},
           {"sender_avatar_url", nullable(avatar_of(st, c.team_id, m.sender_id))},
           {"content", m.content},
           {"created_at", iso_time(m.created_at)},
           {"kind", m.kind},
           {"read_by", m.read_by},
           {"reactions", render_reaction_groups(st, c, m, viewer, 3)},
           {"pinned_at", nullable_time(m.pinned_at)},
           {"pinned_by", m.pinned_by.empty() ? json(nullptr) : json(m.pinned_by)}};
    // Media fields land at the top level of the message. One with the same name as a field set
    // above replaces it, while the assignments further down win over media.
    for (const auto& [k, v] : m.media.items()) j[k] = v;
    if (!m.link_url.empty()) {
        j["link_url"] = m.link_url;
        if (!m.link_preview.is_null()) j["link_preview"] = m.link_preview;
    }
    if (!m.event_user_id.empty()) {
        j["event_user_id"] = m.event_user_id;
        j["event_user_name"] = display_name_of(st, m.event_user_id);
    }
    // The id is sent even when the target has been erased; in that case reply_to is absent, which
    // tells a lost target from a message that is no reply.
    if (!m.reply_to_id.empty()) {
        j["reply_to_id"] = m.reply_to_id;
        if (auto target = c.find(m.reply_to_id)) j["reply_to"] = reply_preview(st, *target);
    }
    // A message is either a thread reply, carrying its root's id, or a root, carrying the reply
    // count. The two sets of keys do not appear together.
    if (!m.thread_root_id.empty()) {
        j["thread_root_id"] = m.thread_root_id;
    } else {
        j["reply_count"] = m.reply_count;
        if (m.last_reply_at) j["last_reply_at"] = iso_time(*m.last_reply_at);
    }
    json mentions = json::array();
    for (const auto& x : m.mentions) {
        json mj{{"kind", x.kind}, {"start_offset", x.start_offset}, {"length", x.length}};
        if (x.kind == "user") {
            mj["user_id"] = x.user_id;
            mj["display_name"] = display_name_of(st, x.user_id);
            mj["is_active"] = sender_active(st, c, x.user_id);
        } else if (x.kind == "card") {
            mj["card_id"] = x.card_id;
            // The reader opens the card on its board; null when no board of the team holds it (any more).
            const std::string board_id = board_of_card(st, c.team_id, x.card_id);
            mj["board_id"] = board_id.empty() ? json(nullptr) : json(board_id);
        } else {
            mj["display_name"] = "everyone";
        }
        mentions.push_back(std::move(mj));
    }
    j["mentions"] = std::move(mentions);
    // The sender's own copies name the temporary id of the send, so that a client whose
    // echo was lost finds its pending copy in any page that brings the message.
    if (!m.temp_id.empty() && !viewer.empty() && viewer == m.sender_id) j["temp_id"] = m.temp_id;
    return j;
}

// Walks back from the highest seq past thread replies: with a root at 1 and its replies at 2 and 3
// it returns message 1. Null when no root is left.
static const message* last_root(const channel& c) {
    for (auto it = c.messages.rbegin(); it != c.messages.rend(); ++it)
        if (it->second.thread_root_id.empty()) return &it->second;
    return nullptr;
}

json render_channel(const state& st, const channel& c, const std::string& viewer) {
    // Clients count unread messages up to this seq, so it names the newest message that
    // still exists: the counter behind new seqs keeps running past deleted ones.
    const std::int64_t last_message_seq = c.messages.empty() ? 0 : c.messages.rbegin()->first;
    auto mem = c.members.find(viewer);
    bool is_member = mem != c.members.end();
    // The per-member settings start with the values a non-member sees, so their keys exist in both
    // cases. The block below overwrites them for members and adds last_read_seq, which non-members
    // do not get.
    json j{{"id", c.id},
           {"team_id", c.team_id},
           {"name", c.name},
           {"description", c.description},
           {"created_by", c.created_by},
           {"created_at", iso_time(c.created_at)},
           {"is_default", c.is_default},
           {"is_archived", c.is_archived},
           {"is_member", is_member},
           {"last_message_seq", last_message_seq},
           {"member_count", c.members.size()},
           {"role", is_member ? mem->second.role : std::string("member")},
           {"kind", c.kind},
           {"pinned_at", nullptr},
           {"pin_position", nullptr},
           {"hidden_at", nullptr},
           {"notify_level", "all"},
           {"unread_mentions", is_member ? unread_mentions(c, viewer) : 0}};
    if (is_member) {
        const auto& s = mem->second;
        j["last_read_seq"] = s.last_read_seq;
        j["pinned_at"] = nullable_time(s.pinned_at);
        j["pin_position"] = s.pin_position ? json(*s.pin_position) : json(nullptr);
        j["hidden_at"] = nullable_time(s.hidden_at);
        j["notify_level"] = s.notify_level;
    }
    // Only members read a channel's messages, its newest one included.
    if (auto last = is_member ? last_root(c) : nullptr) {
        // Read means that somebody other than the sender has read it, whoever the viewer is.
        bool read = std::any_of(last->read_by.begin(), last->read_by.end(),
                                [&](const std::string& r) { return r != last->sender_id; });
        json lm = preview_fields(*last);
        lm.update(json{{"id", last->id},
                       {"seq", last->seq},
                       {"created_at", iso_time(last->created_at)},
                       {"sender_id", last->sender_id},
                       {"sender_name", display_name_of(st, last->sender_id)},
                       {"content", last->content},
                       {"kind", last->kind},
                       {"event_user_name",
                        last->event_user_id.empty() ? json(nullptr) : json(display_name_of(st, last->event_user_id))},
                       {"is_read", read}});
        j["last_message"] = std::move(lm);
    }
    // When the viewer is the sole member, direct_peer returns an empty id, and the peer is still
    // sent, with an empty name, a null avatar and is_active false.
    if (c.kind == "direct") {
        auto peer = direct_peer(c, viewer);
        j["peer"] = {{"id", peer},
                     {"display_name", display_name_of(st, peer)},
                     {"avatar_url", nullable(avatar_of(st, c.team_id, peer))},
                     {"is_active", st.active_member(c.team_id, peer) != nullptr}};
    }
    return j;
}

// The user must have an entry in the team, active or not, because at() throws otherwise. A missing
// user record is tolerated and gives empty texts and is_active false.
json render_team_member(const state& st, const team& t, const std::string& user_id) {
    const auto& m = t.members.at(user_id);
    const auto* u = st.find_user(user_id);
    return json{{"id", user_id},
                {"display_name", u ? u->display_name : ""},
                {"phone", u ? u->phone : ""},
                {"role", m.role},
                {"is_active", m.active && u && !u->deactivated},
                {"avatar_url", nullable(m.avatar_url)}};
}

json render_channel_members(const state& st, const channel& c) {
    json out = json::array();
    // active_member has already found the user record, so u needs no null check. The at() on the
    // role relies on member_order and members holding the same ids.
    for (const auto& id : c.member_order) {
        if (!st.active_member(c.team_id, id)) continue;
        const auto* u = st.find_user(id);
        out.push_back({{"user_id", id},
                       {"display_name", u->display_name},
                       {"phone", u->phone},
                       {"avatar_url", nullable(avatar_of(st, c.team_id, id))},
                       {"role", c.members.at(id).role}});
    }
    return out;
}

// Role and picture come from the user's default team. A user active in no team gets an empty
// team_id, role "member" and is_active false.
json render_session_user(const state& st, const user& u) {
    auto team_id = st.default_team_of(u.id);
    const membership* m = team_id.empty() ? nullptr : st.active_member(team_id, u.id);
    return json{{"id", u.id},
                {"display_name", u.display_name},
                {"phone", u.phone},
                {"avatar_url", m ? nullable(m->avatar_url) : json(nullptr)},
                {"role", m ? m->role : std::string("member")},
                {"is_active", m != nullptr},
                {"team_id", team_id}};
}

json render_pins(const channel& c) {
    json out = json::array();
    for (const auto& id : c.pins) {
        auto m = c.find(id);
        // Pins whose message cannot be found are left out instead of being sent with empty fields.
        if (!m) continue;
        out.push_back({{"message_id", id},
                       {"pinned_at", nullable_time(m->pinned_at)},
                       {"pinned_by", m->pinned_by.empty() ? json(nullptr) : json(m->pinned_by)}});
    }
    return out;
}

// ---- seed ----------------------------------------------------------------------------

namespace {

// A small generator whose whole state is one number, so the same start value and the same order of
// calls reproduce the same data. An added, removed or reordered draw changes what is generated
// after it.
struct lcg {
    std::uint64_t s;
    std::uint32_t next() {
        // Unsigned arithmetic wraps at 2^64, and that wrap is the generator's modulus. The shift
        // keeps the top 31 bits, because the low bits of such a generator repeat after short
        // periods.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s >> 33);
    }
    // With n = 0 it returns 0 without drawing, and 0 is no valid index into an empty list; callers
    // make sure their lists are filled.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// Checks presence, then type, then form, and throws on the first failure; load_seed turns the
// exception into its error text.
std::string need_id(const json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_string() || !valid_id(j[key].get<std::string>()))
        throw std::runtime_error(fmt::format("seed: missing or invalid id '{}'", key));
    return j[key].get<std::string>();
}

// A value of the wrong type counts as missing and gives the fallback, not an error.
std::string text_or(const json& j, const char* key, std::string fallback = {}) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : fallback;
}

// The shared vocabulary of generated messages.
struct seed_words {
    std::vector<std::string> phrases, emojis;
    std::int64_t span_ms = 0;
};

// Both lists come back with at least one entry, which phrase() and react() need when they index
// with pick.
seed_words read_words(const json& desc) {
    seed_words w;
    for (const auto& p : desc.value("phrases", json::array())) w.phrases.push_back(p.get<std::string>());
    if (w.phrases.empty()) w.phrases.push_back("Hello");
    for (const auto& e : desc.value("emojis", json::array())) w.emojis.push_back(e.get<std::string>());
    if (w.emojis.empty()) w.emojis.push_back("\xF0\x9F\x91\x8D");
    // The LL factor makes the product 64 bits wide; in 32 bits it would overflow from 597 hours
    // on. The default of 72 hours gives 259,200,000 ms.
    w.span_ms = desc.value("span_hours", 72) * 3600'000LL;
    return w;
}

// How one channel's messages are generated.
struct channel_plan {
    // Zero turns off the matching *_every feature; the tests below check for it before dividing.
    int count = 0, thread_every = 0, replies = 2, react_every = 0, mention_every = 0;
    std::int64_t unread = 0;
    std::vector<int> pin_at;

    explicit channel_plan(const json& cs)
        : count(cs.value("count", 0)), thread_every(cs.value("thread_every", 0)), replies(cs.value("replies", 2)),
          react_every(cs.value("react_every", 0)), mention_every(cs.value("mention_every", 0)),
          unread(cs.value("unread", 0)) {
        for (const auto& p : cs.value("pins", json::array())) pin_at.push_back(p.get<int>());
    }
    // Must equal the number of messages run() produces, since the time step is derived from it.
    // With count 10, thread_every 4 and 2 replies, 10 / 4 = 2 threads add 4 messages, 14 in all.
    int total() const { return count + (thread_every > 0 ? count / thread_every * replies : 0); }
    // Picks the last root of each full block, so thread_every 4 gives i = 3 and 7 out of 10,
    // matching the whole-number division in total(). Reactions below start at i = 0 instead.
    bool threads(int i) const { return thread_every > 0 && i % thread_every == thread_every - 1; }
    bool mentions(int i) const { return mention_every > 0 && i % mention_every == mention_every - 1; }
    bool reacts(int i) const { return react_every > 0 && i % react_every == 0; }
    bool pins(int i) const { return std::find(pin_at.begin(), pin_at.end(), i) != pin_at.end(); }
};

// Generates the messages of one channel, spread evenly over the span ending at `now`.
class channel_writer {
public:
    channel_writer(state& st, channel& c, const seed_words& w, const channel_plan& plan, lcg& rng, std::int64_t now)
        : st_(st), c_(c), w_(w), plan_(plan), rng_(rng), members_(c.member_order), start_(now - w.span_ms) {
        const int total = plan.total();
        // Holding back five minutes keeps generated times before now, including the reactions and
        // pins stamped one and two minutes after their message. With 72 hours and 14 messages the
        // step is 258,900,000 / 14 = 18,492,857 ms.
        step_ = total > 0 ? (w.span_ms - 300'000) / total : 0;
    }

    // Returns early without members, because anyone() needs somebody to pick. Replies are appended
    // right after their root, so they take the seqs that follow it.
    void run() {
        if (members_.empty()) return;
        for (int i = 0; i < plan_.count; ++i) {
            auto& root = st_.append(c_, root_message(i));
            const std::string root_id = root.id;
            if (plan_.reacts(i)) react(root, i);
            if (plan_.pins(i)) pin(root);
            if (plan_.threads(i)) thread(root_id);
        }
    }

private:
    // Roots and replies share this counter and are stamped in the order they are appended, so
    // times rise together with seqs.
    std::int64_t stamp() { return start_ + step_ * produced_++; }
    const std::string& anyone() { return members_[rng_.pick(members_.size())]; }
    const std::string& phrase() { return w_.phrases[rng_.pick(w_.phrases.size())]; }

    message root_message(int i) {
        message m;
        // The draw happens for announcements too, where the creator then replaces the result, so a
        // channel's kind does not shift the random sequence.
        m.sender_id = anyone();
        if (c_.kind == "announcement") m.sender_id = c_.created_by;
        m.created_at = stamp();
        std::string body = phrase();
        if (!plan_.mentions(i) || members_.size() < 2) {
            m.content = body;
            return m;
        }
        // Someone other than the sender, named at the start of the text.
        std::string target = anyone();
        if (target == m.sender_id) {
            // The draw hit the sender, so the next member in order is taken, wrapping at the end:
            // in a list of three, index 2 becomes (2 + 1) % 3 = 0.
            auto at = static_cast<std::size_t>(std::find(members_.begin(), members_.end(), target) - members_.begin());
            target = members_[(at + 1) % members_.size()];
        }
        std::string label = "@" + display_name_of(st_, target);
        // The range starts at offset 0 and covers the "@" and the name but not the space added
        // after them: "@Ann" has length 4.
        m.mentions.push_back(mention{"user", target, "", 0, static_cast<std::int64_t>(*utf16_length(label))});
        m.content = label + " " + body;
        return m;
    }

    // Takes one to three neighbouring members starting at index i, capped at the member count so
    // that the walk does not come round to the same place. With i = 4, five members and three
    // reactors these are members 4, 0 and 1.
    void react(message& root, int i) {
        int reactors = 1 + static_cast<int>(rng_.pick(3));
        for (int r = 0; r < reactors && r < static_cast<int>(members_.size()); ++r) {
            const auto& who = members_[(static_cast<std::size_t>(i) + static_cast<std::size_t>(r)) % members_.size()];
            root.reactions.push_back(reaction{who, w_.emojis[rng_.pick(w_.emojis.size())], root.created_at + 60'000});
        }
    }

    void pin(message& root) {
        root.pinned_at = root.created_at + 120'000;
        root.pinned_by = c_.created_by;
        // Roots are produced oldest first, so inserting at the front leaves the newest pin first.
        c_.pins.insert(c_.pins.begin(), root.id);
    }

    void thread(const std::string& root_id) {
        for (int r = 0; r < plan_.replies; ++r) {
            message reply;
            reply.sender_id = anyone();
            reply.created_at = stamp();
            reply.content = phrase();
            reply.thread_root_id = root_id;
            reply.reply_to_id = root_id;
            auto& stored = st_.append(c_, std::move(reply));
            // The root was appended by run() just before, so the lookup finds it. Its count and
            // last reply time are kept in step with each reply, as append does not touch the root.
            auto* root = c_.find(root_id);
            root->reply_count += 1;
            root->last_reply_at = stored.created_at;
        }
    }

    state& st_;
    channel& c_;
    const seed_words& w_;
    const channel_plan& plan_;
    lcg& rng_;
    std::vector<std::string> members_;
    std::int64_t start_, step_ = 0;
    int produced_ = 0;
};

// All channels draw from one generator, so reordering the channel list or changing one plan also
// changes the messages of later channels.
void generate_messages(state& st, const json& desc, std::int64_t now) {
    const seed_words words = read_words(desc);
    lcg rng{desc.value("rng_seed", 7ULL)};
    for (const auto& cs : desc.value("channels", json::array())) {
        auto* c = st.find_channel(need_id(cs, "channel"));
        if (!c) throw std::runtime_error("seed: messages for an unknown channel");
        const channel_plan plan(cs);
        channel_writer(st, *c, words, plan, rng, now).run();
        if (c->member_order.empty()) continue;
        for (auto& [id, mem] : c->members) {
            // Sets the same read position for all members of the channel: last_seq 14 with 3
            // unread gives 11. The max keeps it at 0 when unread exceeds the number of messages.
            // Thread replies count towards unread, as they have seqs too.
            mem.last_read_seq = std::max<std::int64_t>(0, c->last_seq - plan.unread);
            mem.read_at = now - 600'000;
        }
    }
}

// Throws at the first problem, and the half-built state is dropped. The users, teams and channels
// keys are required, since at() throws without them; messages and boards are optional.
state build(const json& seed, std::int64_t now) {
    state st;
    st.demo_phone = text_or(seed, "demo_phone");
    for (const auto& u : seed.at("users")) {
        user x;
        x.id = need_id(u, "id");
        x.phone = text_or(u, "phone");
        if (!valid_phone(x.phone)) throw std::runtime_error("seed: invalid phone for " + x.id);
        x.display_name = text_or(u, "display_name", x.id);
        x.deactivated = u.value("deactivated", false);
        x.totp_secret = text_or(u, "totp_secret");
        if (!x.totp_secret.empty() && !auth::base32_decode(x.totp_secret))
            throw std::runtime_error("seed: invalid totp secret for " + x.id);
        // Backup codes are stored as hashes; the plain codes from the seed are not kept in the
        // user.
        for (const auto& b : u.value("backup_codes", json::array())) x.backup_hashes.push_back(auth::sha256_hex(b.get<std::string>()));
        // A seeded enrolment stays open until it is used: the demo hands it to whoever
        // signs in first with that number, as an admin would hand over the QR code.
        if (x.totp_secret.empty() && text_or(u, "enrolment") == "open")
            x.enrolment = enrolment{{}, {}, std::numeric_limits<std::int64_t>::max()};
        st.user_by_phone[x.phone] = x.id;
        // The key is copied before the record is moved, because a pair builds its first part
        // first. Afterwards x is emptied, so whatever needs its id has to come earlier, as with
        // the phone index here and the order lists below.
        st.users.emplace(x.id, std::move(x));
    }
    for (const auto& t : seed.at("teams")) {
        team x;
        x.id = need_id(t, "id");
        x.name = text_or(t, "name", x.id);
        for (const auto& m : t.at("members")) {
            auto uid = need_id(m, "user");
            if (!st.users.contains(uid)) throw std::runtime_error("seed: unknown member " + uid);
            membership mem;
            mem.role = text_or(m, "role", "member");
            mem.active = m.value("active", true);
            if (m.contains("avatar_url") && m["avatar_url"].is_string()) mem.avatar_url = m["avatar_url"].get<std::string>();
            x.member_order.push_back(uid);
            x.members.emplace(uid, mem);
        }
        st.team_order.push_back(x.id);
        st.teams.emplace(x.id, std::move(x));
    }
    // 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL.
    std::int64_t created = now - 30LL * 24 * 3600'000;
    for (const auto& c : seed.at("channels")) {
        channel x;
        x.id = need_id(c, "id");
        x.team_id = need_id(c, "team");
        auto* t = st.find_team(x.team_id);
        if (!t) throw std::runtime_error("seed: channel of an unknown team");
        x.kind = text_or(c, "kind", "standard");
        x.name = text_or(c, "name");
        x.description = text_or(c, "description");
        x.is_default = c.value("is_default", false);
        x.is_archived = c.value("is_archived", false);
        x.created_at = created;
        x.created_by = text_or(c, "created_by", t->member_order.front());
        const json& members = c.at("members");
        // "all" takes the team's active members in team order. An explicit list is taken as
        // written, inactive members included, but anyone outside the team is refused in the loop
        // below.
        if (members.is_string() && members == "all") {
            for (const auto& uid : t->member_order)
                if (t->members[uid].active) x.member_order.push_back(uid);
        } else {
            for (const auto& m : members) x.member_order.push_back(m.get<std::string>());
        }
        std::vector<std::string> admins;
        for (const auto& a : c.value("admins", json::array())) admins.push_back(a.get<std::string>());
        for (const auto& uid : x.member_order) {
            if (!t->members.contains(uid)) throw std::runtime_error("seed: channel member outside the team");
            channel_member cm;
            // The creator and the listed admins become admins, except in direct conversations,
            // where both sides stay plain members.
            cm.role = (uid == x.created_by || std::find(admins.begin(), admins.end(), uid) != admins.end()) && x.kind != "direct"
                          ? "admin"
                          : "member";
            x.members.emplace(uid, cm);
        }
        t->channel_order.push_back(x.id);
        st.channels.emplace(x.id, std::move(x));
    }
    if (seed.contains("messages")) generate_messages(st, seed["messages"], now);
    if (seed.contains("boards")) load_board_seed(st, seed["boards"], now);
    return st;
}

} // namespace

// Exceptions end here: the seed checks' own errors and those of the JSON library, such as a
// missing key or a wrong type, both become the error text.
std::expected<state, std::string> load_seed(const json& seed, std::int64_t now) {
    try {
        return build(seed, now);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<state, std::string> load_seed_file(const std::string& path, std::int64_t now) {
    std::ifstream in(path);
    if (!in) return std::unexpected("cannot read seed file " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    // The last argument turns off exceptions, so bad JSON comes back as a discarded value that the
    // next line tests. Well-formed JSON of the wrong shape is reported by load_seed instead.
    auto doc = json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded()) return std::unexpected("seed file is not JSON: " + path);
    return load_seed(doc, now);
}

} // namespace svc
