// Names from drop files: the one test of UTF-8 or code page 437, and the
// name made from it for the local screen and for the record.
#include <gtest/gtest.h>

#include <string>

#include "host/dos.h"
#include "host/dos/cp437.h"
#include "tests/support/shown_bytes.h"

namespace {

TEST(names, utf8_with_a_character_of_several_bytes_is_utf8_and_all_else_code_page_437) {
    const struct {
        const char* what;
        std::string name;
        bool utf8;
        std::string screen;  // in code page 437
        std::string record;  // in UTF-8
    } cases[] = {
        {"plain ASCII", "Jane Caller", false, "Jane Caller", "Jane Caller"},
        {"UTF-8 umlauts", "J\xC3\xB6rg M\xC3\xBCller", true, "J\x94rg M\x81ller", "J\xC3\xB6rg M\xC3\xBCller"},
        {"UTF-8 without a PC glyph", "\xC5\x81ukasz", true, "?ukasz", "\xC5\x81ukasz"},
        {"UTF-8 of four bytes", "Ann \xF0\x9F\x98\x80", true, "Ann ?", "Ann \xF0\x9F\x98\x80"},
        {"code page 437 umlauts", "J\x94rg M\x81ller", false, "J\x94rg M\x81ller", "J\xC3\xB6rg M\xC3\xBCller"},
        // Code page 437's "\xC3\xA9" is a box corner and a Greek letter, but also
        // UTF-8 for e-acute: as valid UTF-8 it is taken as that.
        {"a code page 437 pair that is UTF-8", "Ren\xC3\xA9", true, "Ren\x82", "Ren\xC3\xA9"},
        {"cut short", "Ren\xC3", false, "Ren\xC3", "Ren\xE2\x94\x9C"},
        {"a sequence broken by a letter", "J\xC3x", false, "J\xC3x", "J\xE2\x94\x9Cx"},
        {"overlong", "A\xC0\xAF", false, "A\xC0\xAF", "A\xE2\x94\x94\xC2\xBB"},
        {"a surrogate", "A\xED\xA0\x80", false, "A\xED\xA0\x80", "A\xCF\x86\xC3\xA1\xC3\x87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_is_utf8(c.name.c_str()), c.utf8);
        char screen[64];
        name_to_cp437(c.name.c_str(), screen, sizeof screen);
        EXPECT_EQ(shown(screen), shown(c.screen));
        char record[128];
        dos_name_to_utf8(c.name.c_str(), record, sizeof record);
        EXPECT_EQ(shown(record), shown(c.record));
    }
}

// A UTF-8 name too long for where it goes is cut between characters.
TEST(names, utf8_cut_to_fit_keeps_whole_characters) {
    const std::string name = "\xC3\xB6\xC3\xB6\xC3\xB6";  // three o-umlauts, six bytes
    const struct {
        int capacity;
        std::string record;
    } cases[] = {{7, name}, {6, "\xC3\xB6\xC3\xB6"}, {5, "\xC3\xB6\xC3\xB6"}, {2, ""}, {1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        char record[8];
        EXPECT_EQ(dos_name_to_utf8(name.c_str(), record, c.capacity), static_cast<int>(c.record.size()));
        EXPECT_EQ(shown(record), shown(c.record));
        char screen[8];
        name_to_cp437(name.c_str(), screen, c.capacity);
        EXPECT_EQ(shown(screen), shown(std::string(std::min<size_t>(3, c.capacity - 1), '\x94')));
    }
}

}  // namespace
