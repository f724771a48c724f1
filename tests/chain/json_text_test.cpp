// Outside text in the records: what counts as UTF-8, the base64 of the
// bytes, and a name that is no UTF-8 read back exactly from a record line.
#include "chain/json_text.h"
#include "chain/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ojson = nlohmann::ordered_json;

struct utf8_case {
    const char* what;
    std::string bytes;
    bool valid;
};

const utf8_case utf8_cases[] = {
    {"empty", "", true},
    {"ascii", "GAMES.ZIP", true},
    {"two bytes", "J\xC3\xB6rg", true},
    {"three bytes", "\xE2\x96\x88", true},
    {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", true},
    {"a lone continuation byte", "A\x80", false},
    {"code page 437 o-umlaut", "J\x94rg", false},
    {"FF", "\xFF", false},
    {"overlong slash", "\xC0\xAF", false},
    {"overlong three bytes", "\xE0\x80\xAF", false},
    {"a surrogate", "\xED\xA0\x80", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    {"cut short at the end", "AB\xE2\x96", false},
    {"cut short by a new lead", "\xE2\x41\x41", false},
};

TEST(json_text, tells_utf8_from_other_bytes) {
    for (const utf8_case& c : utf8_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8_is_valid(c.bytes.data(), c.bytes.size()), c.valid);
    }
}

// RFC 4648's own vectors, and bytes of every value.
TEST(json_text, base64_is_the_standard_one_both_ways) {
    const struct {
        std::string bytes;
        const char* text;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"},
                   {std::string("\0\xFF\xFE", 3), "AP/+"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(json_text_base64(v.bytes.data(), v.bytes.size()), v.text);
        std::string back;
        ASSERT_TRUE(json_text_from_base64(v.text, &back)) << v.text;
        EXPECT_EQ(back, v.bytes);
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string back;
    ASSERT_TRUE(json_text_from_base64(json_text_base64(all.data(), all.size()), &back));
    EXPECT_EQ(back, all);
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "=Zg=", "Zm9v Yg==", "Zm9-", "Zg==Zg=="}) {
        EXPECT_FALSE(json_text_from_base64(bad, &back)) << bad;
    }
}

// The line as the record file holds it, parsed back as a sysop's tool reads
// it: readable with U+FFFD, and the exact bytes from the field beside it.
TEST(json_text, a_name_that_is_no_utf8_is_readable_and_recoverable) {
    const struct {
        const char* what;
        std::string name;
        const char* shown;
        bool has_bytes;
    } cases[] = {
        {"utf8 stays alone", "J\xC3\xB6rg.ZIP", "J\u00F6rg.ZIP", false},
        {"code page 437", "J\x94rg.ZIP", "J\uFFFDrg.ZIP", true},
        {"a newline and a quote are JSON's to escape", "A\n\"B", "A\n\"B", false},
        {"bytes of a path", "/up/\xFF\xFE/X.ARJ", "/up/\uFFFD\uFFFD/X.ARJ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ojson record;
        json_text_put(record, "archive", c.name.c_str());
        const std::string line = record.dump(-1, ' ', false, ojson::error_handler_t::replace);
        const nlohmann::json parsed = nlohmann::json::parse(line);
        EXPECT_EQ(parsed["archive"], c.shown);
        EXPECT_EQ(parsed.contains("archive_bytes"), c.has_bytes) << line;
        EXPECT_EQ(json_text_get(parsed, "archive"), c.name);
    }
    ojson empty;
    json_text_put(empty, "caller", "");
    EXPECT_EQ(empty.dump(), R"({"caller":null})");
    EXPECT_EQ(json_text_get(nlohmann::json::parse(empty.dump()), "caller"), "");
}

// A list gets a list of bytes only when one of its names needs it, with
// null for the names that are UTF-8 already.
TEST(json_text, a_list_keeps_each_name_recoverable_in_its_place) {
    const char* const good[] = {"Eicar", "Win.Test.EICAR_HDB-1"};
    ojson record;
    json_text_put_list(record, "viruses", good, 2);
    EXPECT_EQ(record.dump(), R"({"viruses":["Eicar","Win.Test.EICAR_HDB-1"]})");

    const char* const mixed[] = {"Eicar", "Bad\xFFName"};
    ojson with_bad;
    json_text_put_list(with_bad, "viruses", mixed, 2);
    const nlohmann::json parsed =
        nlohmann::json::parse(with_bad.dump(-1, ' ', false, ojson::error_handler_t::replace));
    EXPECT_EQ(parsed["viruses_bytes"], nlohmann::json::parse(R"([null,"QmFk/05hbWU="])"));
    EXPECT_EQ(json_text_get_entry(parsed, "viruses", 0), "Eicar");
    EXPECT_EQ(json_text_get_entry(parsed, "viruses", 1), "Bad\xFFName");
    EXPECT_EQ(json_text_get_entry(parsed, "viruses", 2), "");
}

}  // namespace
