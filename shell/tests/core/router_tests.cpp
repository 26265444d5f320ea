/*
 * Tests the way of a command from the page to its handler and back. Text from the bridge may come
 * in pieces, which are joined and then parsed into a command name and arguments; the router picks
 * a handler or refuses, and the result is encoded as a reply. Handlers answer through a responder,
 * and the tests require exactly one answer for each call, whether the handler succeeds, throws or
 * says nothing. Argument decoding is tested apart, because its error texts name the argument and
 * the command.
 */
#include "framework/ipc.hpp"
#include "framework/router.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace orv;

namespace {

// Collects what a responder delivers. The responder keeps a pointer to this object, so the log has
// to stay in place and outlive each responder taken from it.
struct answer_log {
    std::vector<fw::result<fw::response>> answers;
    fw::responder responder() {
        return fw::responder([this](fw::result<fw::response> r) { answers.push_back(std::move(r)); });
    }
};

// Requests come from the shell's own page in the main window, so a refusal in these tests is due
// to the command and not to the caller.
fw::request call(std::string command, fw::json args = fw::json::object()) {
    fw::request r;
    r.command = std::move(command);
    r.args = std::move(args);
    r.from = {"main", "main", "orvendal://localhost", true};
    return r;
}

std::string error_of(const fw::result<fw::response>& r) { return r ? "" : r.error().message; }

}  // namespace

TEST(Router, DispatchesOwnCommandsAndRefusesTheRest) {
    fw::router router;
    bool plugin_ran = false;
    router.add_own("notify_message", fw::sync([](const fw::request& r) -> fw::result<fw::response> {
                       // Adds 1 to the argument so that the expected 2 shows that x, sent as 1,
                       // really reached the handler.
                       return fw::json(r.args.value("x", 0) + 1);
                   }));
    router.add_plugin("plugin:demo|run", [&](fw::request, fw::responder out) {
        plugin_ran = true;
        out.resolve(fw::json(true));
    });
    // The exception must not leave dispatch; its text becomes the error of the answer.
    router.add_own("throws", [](fw::request, fw::responder) { throw std::runtime_error("boom"); });
    // Drops the responder unused. The page would otherwise wait forever, so the router must still
    // produce an error.
    router.add_own("silent", [](fw::request, fw::responder) {});
    // An authority over an empty table refuses every plugin command.
    fw::permission_authority authority(std::make_shared<const fw::permission_table>(), fw::base_dirs{});

    // The missing plugin command is refused with the same words as the existing one, so the answer
    // does not tell whether a command exists. Unknown own commands do get a not found error.
    const struct {
        std::string command;
        std::optional<fw::json> value;
        std::string error;  // substring
    } cases[] = {
        {"notify_message", fw::json(2), ""},
        {"plugin:demo|run", std::nullopt, "not allowed"},
        {"plugin:demo|missing", std::nullopt, "not allowed"},
        {"nope", std::nullopt, "command nope not found"},
        {"throws", std::nullopt, "boom"},
        {"silent", std::nullopt, "without an answer"},
    };
    for (const auto& c : cases) {
        answer_log log;
        router.dispatch(call(c.command, {{"x", 1}}), log.responder(), authority);
        // Checked before answers[0] is read, and it catches both a lost answer and a second one.
        ASSERT_EQ(log.answers.size(), 1u) << c.command;
        if (c.value) {
            ASSERT_TRUE(log.answers[0]) << c.command << ": " << error_of(log.answers[0]);
            EXPECT_EQ(std::get<fw::json>(*log.answers[0]), *c.value);
        } else {
            EXPECT_NE(error_of(log.answers[0]).find(c.error), std::string::npos)
                << c.command << ": " << error_of(log.answers[0]);
        }
    }
    EXPECT_FALSE(plugin_ran) << "a refused command never runs";
}

TEST(Router, ResponderAnswersOnce) {
    answer_log log;
    {
        // Both responders are destroyed at the end of this block, before the log is read, so an
        // extra answer sent on destruction would be counted too.
        auto out = log.responder();
        // Copies share one answered state: after out resolves, the copy reports itself answered
        // and its reject is ignored.
        auto copy = out;
        out.resolve(fw::json(1));
        copy.reject("late");
        EXPECT_TRUE(copy.answered());
    }
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(std::get<fw::json>(*log.answers[0]), fw::json(1));
}

TEST(Router, DecodesArgumentsWithNamedErrors) {
    // rid has the wrong type and len is null. A null counts as missing: an error for a required
    // argument, an empty value for an optional one.
    auto r = call("plugin:fs|read", {{"path", "/tmp/x"}, {"rid", "seven"}, {"len", nullptr}});
    EXPECT_EQ(*fw::arg<std::string>(r, "path"), "/tmp/x");
    EXPECT_EQ(fw::arg<int>(r, "rid").error().message,
              "invalid args `rid` for command `plugin:fs|read`: unexpected value of type string");
    EXPECT_EQ(fw::arg<int>(r, "len").error().message,
              "invalid args `len` for command `plugin:fs|read`: missing required key");
    EXPECT_EQ(*fw::optional_arg<int>(r, "len"), std::nullopt);
    // Optional means that the argument may be absent, not that it may be wrong: a string where a
    // number is expected is still an error.
    EXPECT_FALSE(fw::optional_arg<int>(r, "rid"));
    // Arguments that are an array and not an object are treated as having no keys.
    EXPECT_EQ(fw::arg<int>(call("x", fw::json::array()), "a").error().message,
              "invalid args `a` for command `x`: missing required key");
}

TEST(Router, BridgeMessagesAndReplies) {
    auto ok = fw::parse_bridge_message(R"({"cmd":"plugin:a|b","args":{"k":1}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->cmd, "plugin:a|b");
    EXPECT_EQ(ok->args, (fw::json{{"k", 1}}));
    // In turn: no text, not an object, no command, a command that is not a string, and JSON that
    // breaks off.
    for (const char* bad : {"", "[]", "{\"args\":{}}", "{\"cmd\":3}", "{\"cmd\":"})
        EXPECT_FALSE(fw::parse_bridge_message(bad)) << bad;

    EXPECT_EQ(fw::encode_bridge_reply(fw::response(fw::json{{"a", "</script>"}})), R"({"ok":{"a":"</script>"}})");
    // Binary answers travel as base64 under bin, apart from JSON values under ok: the bytes 00 01
    // FF become AAH/.
    EXPECT_EQ(fw::encode_bridge_reply(fw::response(fw::bytes{0, 1, 255})), R"({"bin":"AAH/"})");
    EXPECT_EQ(fw::encode_bridge_reply(fw::fail("no \"way\"")), R"({"err":"no \"way\""})");
    // Invalid UTF-8 in an answer must not break the reply.
    EXPECT_EQ(fw::encode_bridge_reply(fw::response(fw::json("a\xFF"))), "{\"ok\":\"a\xEF\xBF\xBD\"}");
}

TEST(Router, CallsInPiecesAreJoinedInOrder) {
    // The limit of 64 holds for the joined call. add has two layers: the outer result tells
    // whether the call failed, the inner optional whether a message is complete. A leading byte 2
    // marks a piece with more to follow, and 3 marks the last one.
    fw::message_pieces pieces(64);
    // A whole message passes as it is.
    EXPECT_EQ(**pieces.add(R"({"cmd":"a"})"), R"({"cmd":"a"})");
    // Pieces are kept until the last one, which answers the joined call.
    EXPECT_FALSE(*pieces.add("\x02{\"cmd\":"));
    EXPECT_FALSE(*pieces.add("\x02\"plugin:a|b\","));
    EXPECT_EQ(**pieces.add("\x03\"args\":{}}"), R"({"cmd":"plugin:a|b","args":{}})");
    // The next call starts afresh; a replaced page drops its unfinished call.
    EXPECT_FALSE(*pieces.add("\x02stale"));
    pieces.clear();
    EXPECT_EQ(**pieces.add("\x03{}"), "{}");
    // A call beyond the limit fails once its last piece arrives, then calls work again.
    const std::string big(33, ' ');
    // Each piece of 33 fits on its own, but 33 + 33 = 66 exceeds 64. The pieces still report no
    // error, because the failure is held back for the last one, where the call gets its single
    // answer.
    EXPECT_FALSE(*pieces.add("\x02" + big));
    EXPECT_FALSE(*pieces.add("\x02" + big));
    EXPECT_FALSE(pieces.add("\x03}").has_value());
    // The failure has to reset the joined text and the overrun, or this next call would fail as
    // well.
    EXPECT_EQ(**pieces.add("\x03{}"), "{}");
}
