// The second-instance message and the hand-over between two instances through
// the lock and the socket in a private runtime folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>

#include "support/fake_app.hpp"
#include "framework/page_protocol.hpp"
#include "lib/single_instance.hpp"

namespace si = orv::single_instance;
using orv::test::fake_app;

namespace {

// Copies the whole view, NUL bytes included. A bare literal converts to a view that ends at its
// first NUL, so texts with a NUL inside are built as strings with an explicit length.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct decode_case {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::string data;
    std::string cwd;
    std::vector<std::string> argv;
};

class decode_message : public testing::TestWithParam<decode_case> {};

// The part before the first bar is the working folder and each later part is one argument:
// "/w|prog|a|b" gives "/w" and three arguments.
TEST_P(decode_message, splits_on_every_bar) {
    const auto& c = GetParam();
    auto msg = si::decode_message(bytes_of(c.data));
    EXPECT_EQ(msg.cwd, c.cwd);
    EXPECT_EQ(msg.argv, c.argv);
}

// The explicit lengths count the closing NUL: "/w|a", a NUL and "|b" make 7 bytes, of which only
// the first 4 are read. In the last case the literal is split after \xff because the b would
// otherwise be read as part of the hex escape; the cut-off pair E2 82 becomes a single U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    cases, decode_message,
    testing::Values(
        decode_case{"plain", std::string("/home/u|/usr/bin/orvendal|--x\0", 30), "/home/u", {"/usr/bin/orvendal", "--x"}},
        // An argument holding "|" arrives as two; an empty one as nothing between two bars.
        decode_case{"bar_in_arg", std::string("/w|prog|a|b\0", 12), "/w", {"prog", "a", "b"}},
        decode_case{"empty_arg", std::string("/w|prog||z\0", 11), "/w", {"prog", "", "z"}},
        decode_case{"no_bar", std::string("/only/cwd\0", 10), "/only/cwd", {}},
        decode_case{"empty", std::string("\0", 1), "", {}},
        decode_case{"stops_at_first_nul", std::string("/w|a\0|b", 7), "/w", {"a"}},
        decode_case{"no_nul_reads_to_end", "/w|a", "/w", {"a"}},
        decode_case{"invalid_utf8_replaced", std::string("/w|a\xff" "b|\xe2\x82\0", 10), "/w",
                    {"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD"}}),
    [](const auto& info) { return info.param.name; });

TEST(encode_message, joins_without_escaping_and_ends_with_one_nul) {
    std::vector<std::string> args{"/usr/bin/orvendal", "a|b", "", "ü"};
    auto text = si::encode_message("/home/ü", args);
    // 35 bytes: 8 for the folder (ü takes two), 17 for the program, 3 for "a|b", none for the
    // empty argument, 2 for the last ü, 4 joining bars and the NUL.
    EXPECT_EQ(text, std::string("/home/ü|/usr/bin/orvendal|a|b||ü\0", 35));
    auto back = si::decode_message(bytes_of(text));
    EXPECT_EQ(back.cwd, "/home/ü");
    // The round trip loses information: four arguments went in and five come out, since the bar
    // inside "a|b" looks like a joining one.
    EXPECT_EQ(back.argv, (std::vector<std::string>{"/usr/bin/orvendal", "a", "b", "", "ü"}));
}

// A run of bytes that could still begin a valid character counts as one error, and any other bad
// byte counts alone. F0 9F 98 only lacks its last byte, so it gives one mark; ED cannot be
// followed by A0, so ED A0 80 gives three.
TEST(utf8_lossy, replaces_each_maximal_invalid_subpart) {
    struct row {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    for (const auto& [in, out] : std::vector<row>{
             {"abc", "abc"},
             {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
             {"\x80", r},                                  // lone continuation byte
             {"\xC0\xAF", r + r},                          // overlong: two bad bytes
             {"\xE2\x82" "A", r + "A"},                    // truncated sequence is one subpart
             {"\xED\xA0\x80", r + r + r},                  // surrogate
             {"\xF4\x90\x80\x80", r + r + r + r},          // beyond U+10FFFF
             {"\xF0\x9F\x98", r},                          // truncated at the end
         })
        EXPECT_EQ(orv::fw::utf8_lossy(in), out) << testing::PrintToString(in);
}

// The socket and lock names are also file names in the runtime folder, and the tests below spell
// them out, so a changed suffix has to be changed there too.
TEST(names, derive_from_the_identifier) {
    auto n = si::names_for("com.orvendal.app");
    EXPECT_EQ(n.window_class, "com.orvendal.app-sic");
    EXPECT_EQ(n.socket, "com.orvendal.app-siw");
    EXPECT_EQ(n.lock, "com.orvendal.app-sim");
}

// Two "processes" in one: plugins sharing a private runtime folder.
class hand_over : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orv-si-XXXXXX").string();
        // mkdtemp fills in the X's in place, hence the writable string, and creates the folder
        // with access for its owner only.
        dir_ = ::mkdtemp(tmpl.data());
    }
    void TearDown() override {
        std::error_code ec;
        // The error code overload does not throw, so a failed removal does not fail the test.
        std::filesystem::remove_all(dir_, ec);
    }

    // Held by pointer because the plugin's callbacks keep its address: handing the unique_ptr to
    // the test leaves the object where it is.
    struct launch {
        std::unique_ptr<orv::fw::plugin> plugin;
        std::vector<int> exits;
        std::mutex mutex;
        std::vector<std::pair<std::vector<std::string>, std::string>> received;
    };

    // Runs a whole launch within the test process: setup either becomes the first instance, hands
    // over to it, or carries on alone. The lock therefore has to conflict between two holders in
    // one process, which a classic fcntl record lock would not do.
    std::unique_ptr<launch> start(fake_app& app, std::vector<std::string> args, std::string cwd = "/start/dir") {
        auto l = std::make_unique<launch>();
        si::environment env;
        env.runtime_dir = [d = dir_] { return std::optional(d); };
        env.current_dir = [cwd] { return cwd; };
        env.arguments = [args] { return args; };
        // Records the code and returns, so setup carries on after a call that would end a real
        // process.
        env.exit_process = [l = l.get()](int code) { l->exits.push_back(code); };
        l->plugin = si::make_plugin(
            [l = l.get()](orv::fw::app&, std::vector<std::string> argv, std::string c) {
                // During a hand-over the test's thread is busy in the second launch's setup, so
                // this callback runs on another thread.
                std::scoped_lock lock(l->mutex);
                l->received.emplace_back(std::move(argv), std::move(c));
            },
            std::move(env));
        EXPECT_EQ(l->plugin->name(), "single-instance");
        EXPECT_TRUE(l->plugin->setup(app).has_value());
        return l;
    }

    // Hides the system call of the same name inside the fixture, which is why the tests write
    // ::socket for that one. The name follows from the identifier that fake_app sets.
    std::filesystem::path socket() const { return dir_ / "com.orvendal.app-siw"; }
    std::filesystem::path dir_;
};

TEST_F(hand_over, second_launch_hands_over_and_exits_zero) {
    fake_app first_app, second_app;
    auto first = start(first_app, {"/usr/bin/orvendal"});
    ASSERT_TRUE(std::filesystem::exists(socket()));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "com.orvendal.app-sim"));

    auto second = start(second_app, {"/usr/bin/orvendal", "x|y", ""}, "/other");
    // Exactly one exit, with code 0: handing over counts as success.
    EXPECT_EQ(second->exits, std::vector<int>{0});
    // The answer came only after the callback ran.
    ASSERT_EQ(first->received.size(), 1u);
    EXPECT_EQ(first->received[0].second, "/other");
    EXPECT_EQ(first->received[0].first, (std::vector<std::string>{"/usr/bin/orvendal", "x", "y", ""}));
    EXPECT_TRUE(first->exits.empty());
}

TEST_F(hand_over, other_tags_are_answered_and_ignored) {
    fake_app app;
    auto first = start(app, {"prog"});
    // True means that an answer came, not that the message was used: the callback stays silent for
    // this tag.
    EXPECT_TRUE(si::send_message(socket(), 7, std::string("/w|a\0", 5)));
    EXPECT_TRUE(first->received.empty());
    EXPECT_TRUE(si::send_message(socket(), si::copydata_tag, std::string("/no/bars\0", 9)));
    ASSERT_EQ(first->received.size(), 1u);
    EXPECT_EQ(first->received[0].second, "/no/bars");
    EXPECT_TRUE(first->received[0].first.empty());
}

TEST_F(hand_over, exit_releases_so_the_next_launch_is_first) {
    fake_app a, b, c;
    auto first = start(a, {"prog"});
    first->plugin->on_run_event(a, {orv::fw::run_event_kind::exit_requested, 0});
    EXPECT_TRUE(std::filesystem::exists(socket())) << "only the exit event releases";
    first->plugin->on_run_event(a, {orv::fw::run_event_kind::exit, 0});
    EXPECT_FALSE(std::filesystem::exists(socket()));
    // With the socket gone there is nobody to answer, and sending reports false.
    EXPECT_FALSE(si::send_message(socket(), si::copydata_tag, "x"));

    auto next = start(b, {"prog"});
    EXPECT_TRUE(next->exits.empty());
    // Handing over to the new first instance shows that it took both the lock and the socket.
    auto third = start(c, {"prog", "again"});
    EXPECT_EQ(third->exits, std::vector<int>{0});
    EXPECT_EQ(next->received.size(), 1u);
}

TEST_F(hand_over, unreachable_first_instance_means_an_independent_one) {
    fake_app a, b, c;
    auto first = start(a, {"prog"});
    // The first instance holds the lock but cannot be reached (still starting).
    std::filesystem::remove(socket());
    auto independent = start(b, {"prog"});
    EXPECT_TRUE(independent->exits.empty());
    EXPECT_FALSE(std::filesystem::exists(socket())) << "an independent instance listens nowhere";
    // Its exit releases nothing: the first still holds the lock.
    independent->plugin->on_run_event(b, {orv::fw::run_event_kind::exit, 0});
    // This start is the probe: had the independent instance released the lock, this one would
    // become first and create a socket.
    auto later = start(c, {"prog"});
    EXPECT_TRUE(later->exits.empty());
    EXPECT_FALSE(std::filesystem::exists(socket()));
}

TEST_F(hand_over, a_lock_that_cannot_be_had_lets_the_start_carry_on) {
    // The lock's name is a folder (it cannot be opened), and a socket file is there
    // that may belong to a live instance: the launch starts and leaves the socket be.
    std::filesystem::create_directory(dir_ / "com.orvendal.app-sim");
    { std::ofstream(socket()) << "a live instance"; }
    fake_app a, b;
    auto launch = start(a, {"prog"});
    EXPECT_TRUE(launch->exits.empty());
    // Reading the content back shows that the file was neither replaced nor emptied, which its
    // mere existence would not.
    EXPECT_EQ((std::stringstream() << std::ifstream(socket()).rdbuf()).str(), "a live instance");
    launch->plugin->on_run_event(a, {orv::fw::run_event_kind::exit, 0});
    EXPECT_TRUE(std::filesystem::exists(socket()));

    // No private runtime folder at all: the same.
    si::environment env;
    env.runtime_dir = [] { return std::optional<std::filesystem::path>(); };
    // Fails the test if setup tries to exit, since without a folder it has to carry on.
    env.exit_process = [](int) { ADD_FAILURE() << "nothing to hand over to"; };
    auto plugin = si::make_plugin([](orv::fw::app&, std::vector<std::string>, std::string) {}, std::move(env));
    EXPECT_TRUE(plugin->setup(b).has_value());
}

TEST_F(hand_over, stale_socket_of_a_crashed_instance_is_replaced) {
    // A socket file nobody listens on, and a free lock: the launch becomes first.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket().c_str());
    // Binding creates the socket file and closing the descriptor leaves it behind, as a crash
    // does.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);

    fake_app a, b;
    auto first = start(a, {"prog"});
    EXPECT_TRUE(first->exits.empty());
    // The second launch gets through only if the first put a listening socket in place of the dead
    // file.
    auto second = start(b, {"prog"});
    EXPECT_EQ(second->exits, std::vector<int>{0});
    EXPECT_EQ(first->received.size(), 1u);
}

TEST_F(hand_over, the_xdg_runtime_dir_is_used_only_when_it_is_ours_alone) {
    namespace fs = std::filesystem;
    // The values are copied into strings because setenv may invalidate what getenv returned;
    // afterwards the pointers only tell whether the variable was set.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    const char* saved_cache = std::getenv("XDG_CACHE_HOME");
    const std::string keep_cache = saved_cache ? saved_cache : "";
    const fs::path own = dir_ / "run-own", shared = dir_ / "run-shared", foreign = dir_ / "run-foreign";
    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all);
    fs::create_directory(shared);
    // Mode 1777, as on a shared temporary folder.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms::owner_all);
    // Giving a folder away normally takes root. Where it fails, the folder stays ours and private,
    // so the table expects it to be used.
    const bool can_give_away = ::chown(foreign.c_str(), ::geteuid() + 1, ::getegid()) == 0;
    fs::create_directory_symlink(own, dir_ / "run-link");
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    const struct {
        fs::path runtime;
        bool used;
    } cases[] = {
        {own, true},
        {shared, false},            // a shared folder: another user could hold the lock
        {dir_ / "run-link", false},  // a link can be pointed elsewhere
        {dir_ / "missing", false},
        {foreign, !can_give_away},  // another owner (only when this test may give it away)
    };
    for (const auto& c : cases) {
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        const auto dir = si::runtime_dir();
        ASSERT_TRUE(dir.has_value()) << c.runtime;
        EXPECT_EQ(*dir == c.runtime, c.used) << c.runtime << " -> " << *dir;
        if (!c.used) {
            struct stat st{};
            // lstat does not follow links, so owner and mode are those of the returned path
            // itself. The mask 077 keeps the group and other bits: 0700 leaves 0, while 0750 would
            // leave 050.
            ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid()) << *dir;
            EXPECT_EQ(st.st_mode & 077, 0u) << *dir;
        }
    }
    // A missing XDG folder is passed over, not created.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    if (saved_cache) ::setenv("XDG_CACHE_HOME", keep_cache.c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(hand_over, fallback_folder_must_be_private) {
    namespace fs = std::filesystem;
    auto fresh = si::private_folder(dir_ / "new");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fs::status(*fresh).permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_directory(dir_ / "open");
    fs::permissions(dir_ / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Mode 0750 lets the group in, so an existing folder is refused even though it is ours.
    EXPECT_FALSE(si::private_folder(dir_ / "open").has_value());

    fs::create_directory_symlink(*fresh, dir_ / "link");
    // Refused although its target has just passed: the link itself is what is judged.
    EXPECT_FALSE(si::private_folder(dir_ / "link").has_value());

    // A folder someone else left at the first name (here one others can enter, or a
    // link to ours) passes the choice to the next, created with its parents.
    const fs::path taken[] = {dir_ / "open", dir_ / "link", dir_ / "cache/deeper/orvendal-1"};
    EXPECT_EQ(si::first_private_folder(taken), dir_ / "cache/deeper/orvendal-1");
    EXPECT_EQ(fs::status(dir_ / "cache/deeper/orvendal-1").permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path none[] = {dir_ / "open", dir_ / "link"};
    // With each candidate refused the result is empty; there is no fallback to a folder that
    // others can enter.
    EXPECT_FALSE(si::first_private_folder(none).has_value());
}

}  // namespace
