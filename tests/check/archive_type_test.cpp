// The extractor is picked by what a file holds; its name only breaks a tie.
#include "check/archive_type.h"

#include "tests/check/check_run.h"

namespace {

class archive_type_test : public check_test {
   protected:
    // The type of a file of these bytes under this name, read as
    // tormali-check reads one: its head and its tail.
    static archive_type type_of(const std::string& bytes, const std::string& name) {
        const size_t tail = bytes.size() < archive_tail_size ? bytes.size() : archive_tail_size;
        return archive_type_of(bytes.substr(0, archive_head_size), bytes.substr(bytes.size() - tail),
                               name);
    }
};

TEST_F(archive_type_test, reads_the_content_and_takes_the_name_as_a_hint_only) {
    const std::string zip = read_file(archive("CLEAN.ZIP"));
    const std::string arj = read_file(archive("CLEAN.ARJ"));
    // A program in front, as a self-extracting archive has.
    const std::string program = "MZ" + std::string(3000, '\x90');
    std::string bad_header = arj;
    bad_header[12] ^= 0x40;  // the main header's date: only its CRC tells
    std::string long_comment = zip;
    long_comment[long_comment.size() - 2] = 9;  // the end record's comment length passes the end
    const struct {
        const char* what;
        std::string bytes;
        const char* name;
        archive_type type;
    } cases[] = {
        {"ZIP", zip, "X.ZIP", archive_type::zip},
        {"ZIP named ARJ", zip, "X.ARJ", archive_type::zip},
        {"ARJ named ZIP", arj, "X.ZIP", archive_type::arj},
        {"self-extracting ZIP", program + zip, "X.EXE", archive_type::zip},
        {"self-extracting ARJ", program + arj, "X.EXE", archive_type::arj},
        {"self-extracting ARJ, its header damaged", program + bad_header, "X.ARJ", archive_type::neither},
        {"ARJ header at the start, damaged further on", bad_header, "X.ZIP", archive_type::arj},
        {"end record whose comment passes the end", program + long_comment, "X.ZIP", archive_type::neither},
        {"both read as either: the name's ARJ", program + arj + zip, "X.ARJ", archive_type::arj},
        {"both read as either: an ARJ volume's name", program + arj + zip, "x.a01", archive_type::arj},
        {"both read as either: any other name", program + arj + zip, "X.EXE", archive_type::zip},
        {"ARJ's end of archive alone", std::string("\x60\xEA\0\0", 4), "X.ARJ", archive_type::neither},
        {"text", "hello\r\n", "X.ZIP", archive_type::neither},
        {"nothing", "", "X.ARJ", archive_type::neither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(type_of(c.bytes, c.name), c.type);
    }
}

}  // namespace
