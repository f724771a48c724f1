// The adapter is picked by what a file holds, never by its name.
#include "check/archive_type.h"

#include "tests/check/check_run.h"

namespace {

class archive_type_test : public check_test {
   protected:
    // The adapter for a file of these bytes, as tormali-check picks one.
    static archive_type type_of(const std::string& bytes) {
        format_hit hits[format_hit_capacity];
        bool more = false;
        const int count = format_scan(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), hits, format_hit_capacity, &more);
        return archive_type_of(hits, count);
    }
};

TEST_F(archive_type_test, the_first_archive_in_the_bytes_picks_the_adapter) {
    const std::string zip = read_file(archive("CLEAN.ZIP"));
    const std::string arj = read_file(archive("CLEAN.ARJ"));
    // A program in front, as a self-extracting archive has.
    const std::string program = "MZ" + std::string(3000, '\x90');
    const struct {
        const char* what;
        std::string bytes;
        archive_type type;
    } cases[] = {
        {"ZIP", zip, archive_type::zip},
        {"ARJ", arj, archive_type::arj},
        {"self-extracting ZIP", program + zip, archive_type::zip},
        {"self-extracting ARJ", program + arj, archive_type::arj},
        {"ARJ with a ZIP appended: arj, which unpacks both", arj + zip, archive_type::arj},
        {"a program holding no archive", program, archive_type::other},
        {"text", "hello\r\n", archive_type::other},
        {"nothing", "", archive_type::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(type_of(c.bytes), c.type);
    }
}

}  // namespace
