// Query rows written as JSON text: what the page's bridge decodes must be the
// values a JSON answer of row objects would have carried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/command.hpp"
#include "framework/router.hpp"

namespace {

using orv::fw::json;
using orv::fw::row_set;

// What the page's bridge does with the text, in C++: the objects, block by block.
json decode(const std::string& text) {
    const json r = json::parse(text);
    json rows = json::array();
    std::size_t next = 0;
    for (std::size_t b = 0; b < r["columns"].size(); ++b)
        for (std::size_t i = 0; i < r["counts"][b].get<std::size_t>(); ++i) {
            json row = json::object();
            for (const auto& name : r["columns"][b]) row[name.get<std::string>()] = r["values"].at(next++);
            rows.push_back(std::move(row));
        }
    return rows;
}

TEST(RowSet, ValuesSurviveTheTextAsJsonWouldCarryThem) {
    row_set rows;
    rows.begin({"i", "r", "t", "b", "n"});
    rows.add_integer(-9007199254740991LL);
    rows.add_real(0.1);
    rows.add_text("tab\t \"quote\" back\\slash \x01 line\nend");
    const std::uint8_t blob[] = {0, 255, 16};
    rows.add_blob(blob);
    rows.add_null();
    rows.end_row();
    rows.add_integer(7);
    rows.add_real(std::numeric_limits<double>::infinity());  // JSON has no infinity
    rows.add_text("");
    rows.add_blob({});
    rows.add_real(std::nan(""));
    rows.end_row();
    const json expected = json::array(
        {{{"i", -9007199254740991LL}, {"r", 0.1}, {"t", "tab\t \"quote\" back\\slash \x01 line\nend"}, {"b", {0, 255, 16}}, {"n", nullptr}},
         {{"i", 7}, {"r", nullptr}, {"t", ""}, {"b", json::array()}, {"n", nullptr}}});
    EXPECT_EQ(decode(rows.to_text()), expected);
    EXPECT_EQ(rows.to_json(), expected);
    EXPECT_EQ(rows.size(), 2u);
}

TEST(RowSet, StatementsWithOtherColumnsAndRepeatedNames) {
    row_set rows;
    rows.begin({"a", "a"});  // SELECT 1 AS a, 2 AS a: the last one wins, as in an object
    rows.add_integer(1);
    rows.add_integer(2);
    rows.end_row();
    rows.begin({"__proto__", "b"});
    rows.add_text("x");
    rows.add_text("y");
    rows.end_row();
    const json expected = json::array({{{"a", 2}}, {{"__proto__", "x"}, {"b", "y"}}});
    EXPECT_EQ(decode(rows.to_text()), expected);
    EXPECT_EQ(rows.to_json(), expected);
    EXPECT_EQ(row_set().to_json(), json::array());
    EXPECT_EQ(decode(row_set().to_text()), json::array());
}

TEST(RowSet, TextIsAsciiWhileOtherCharactersAreFew) {
    struct text_case {
        std::string text;
        bool ascii;  // whether the whole answer comes out in ASCII
    };
    const std::string latin(200, 'a');
    const text_case cases[] = {
        {latin + "\xF0\x9F\x91\x8D caf\xC3\xA9", true},                  // an emoji and an accent among ASCII
        {"\xE1\x9E\x80\xE1\x9E\x81\xE1\x9E\x82\xE1\x9E\x83", false},  // Khmer only: stays UTF-8
        {std::string("a\xFF\xC3") + "b", true},                       // invalid bytes become U+FFFD
    };
    for (const auto& c : cases) {
        row_set rows;
        rows.begin({"t"});
        rows.add_text(c.text);
        rows.end_row();
        const std::string text = rows.to_text();
        const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        EXPECT_EQ(ascii, c.ascii) << text;
        // Either way the value is the text itself (invalid bytes replaced).
        const std::string expected = json(c.text).dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(decode(text)[0]["t"], json::parse(expected)) << text;
    }
}

// Plain text is passed over eight bytes at a time: a character that needs care must
// be found wherever it falls within or across those eight bytes. Texts are first
// written in ASCII and written back as UTF-8 when other characters are many (here,
// after a long Khmer text): both ways must keep every text.
TEST(RowSet, CharactersNeedingCareAtEveryPlaceOfAText) {
    const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x7f", " ", "\xC3\xA9",
                                    "\xF0\x9F\x91\x8D", "\xFF", "\\u00e9", "\\u"};
    std::string khmer;
    for (int i = 0; i < 3000; ++i) khmer += "\xE1\x9E\x80";
    for (const bool mostly_khmer : {false, true}) {
        row_set rows;
        rows.begin({"t"});
        json expected = json::array();
        const auto add = [&](const std::string& text) {
            rows.add_text(text);
            rows.end_row();
            expected.push_back({{"t", json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace))}});
        };
        if (mostly_khmer) add(khmer);
        for (const auto& special : specials) {
            for (std::size_t at = 0; at <= 17; ++at) {
                std::string text(20, 'a');
                text.insert(at, special);
                add(text);
            }
        }
        const std::string text = rows.to_text();
        const bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        EXPECT_EQ(ascii, !mostly_khmer);
        EXPECT_EQ(decode(text), expected);
        EXPECT_EQ(rows.to_json(), expected);
    }
}

TEST(RowSet, RepliesCarryRowsBesideOtherAnswers) {
    row_set rows;
    rows.begin({"k"});
    rows.add_text("v");
    rows.end_row();
    EXPECT_EQ(orv::fw::encode_bridge_reply(orv::fw::response(rows)),
              R"({"values":["v"],"columns":[["k"]],"counts":[1]})");
    EXPECT_EQ(orv::fw::response_json(rows), json::array({{{"k", "v"}}}));
}

}  // namespace
