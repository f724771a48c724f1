// TORMALI_FORMATS: which extensions the door lets a caller test, the
// refusal that names them, the ZIP test's path with unpack for the others,
// and the setting read from the adapters' adapters.conf.
#include "app/formats.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/app_state.h"
#include "tests/app/app_fixture.h"

namespace {

// Every refusal is expected to end with this line; the tests append it to the line that names the
// extensions.
const std::string other_extensions =
    "\n\r The file name you entered does NOT have one of these extensions.\n\r";

// The helpers are public because the arrange functions of the adapters.conf test reach them
// through a formats&, which protected access from the test's own derived class would not allow.
class formats : public app_test {
   public:
    // The setting as the environment gives it.
    void enable(const char* value) { setenv("TORMALI_FORMATS", value, 1); }
    // adapters.conf beside the stub adapters.
    void write_adapters_conf(const std::string& text) {
        write_file(bin_dir + "/adapters.conf", text);
    }
    // What the caller saw after typing name and Enter.
    std::string after_name(const std::string& typed) const {
        const std::string& seen = fake_host.caller_received;
        const size_t at = seen.find(typed);
        // An empty result when the name was not echoed makes the comparison fail readably. Without
        // it npos plus the length would wrap round: for "x.lzh" to offset 4, giving text from the
        // start of the session.
        return at == std::string::npos ? "" : seen.substr(at + typed.size());
    }
};

struct refusal_case {
    const char* name;
    const char* setting;  // null: not set
    const char* typed;
    std::string line;  // after the colour
};
// GoogleTest finds this through argument-dependent lookup and prints the case by its name instead
// of dumping its bytes.
void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

// The first two cases expect the same text, as an unset variable and "ZIP ARJ" must come to one
// list. In the last, the first line fills 77 columns: 36 before the first dot, then seven entries
// of five characters with six blanks between them. An eighth entry would bring it to 83.
const refusal_case refusal_cases[] = {
    {"default", nullptr, "x.lzh", "\n\r This version of TORMALI tests only .ZIP or .ARJ files."},
    {"the_default_written_out", "ZIP ARJ", "x.lzh",
     "\n\r This version of TORMALI tests only .ZIP or .ARJ files."},
    {"four_in_the_sysops_order", "ZIP ARJ LZH 7Z", "x.rar",
     "\n\r This version of TORMALI tests only .ZIP, .ARJ, .LZH or .7Z files."},
    {"one", "ZIP", "x.arj", "\n\r This version of TORMALI tests only .ZIP files."},
    {"zip_left_out", "LZH ARJ", "x.zip",
     "\n\r This version of TORMALI tests only .LZH or .ARJ files."},
    {"a_part_of_an_enabled_extension", "ZIP ARJ", "x.zi",
     "\n\r This version of TORMALI tests only .ZIP or .ARJ files."},
    {"an_extension_that_holds_an_enabled_one", "Z", "x.zip",
     "\n\r This version of TORMALI tests only .Z files."},
    // Twelve at their longest pass the screen's 79 columns: the line breaks
    // after a comma.
    {"twelve_on_two_lines", "ZIP ARJ LZH ARC ZOO RAR CAB TAR TGZ BZ2 TXZ ZST", "x.7z",
     "\n\r This version of TORMALI tests only .ZIP, .ARJ, .LZH, .ARC, .ZOO, .RAR, .CAB,"
     "\n\r .TAR, .TGZ, .BZ2, .TXZ or .ZST files."},
};

class refusals : public formats, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(refusals, name_the_enabled_extensions_in_the_setting_s_order) {
    const refusal_case& c = GetParam();
    // A null setting leaves the environment as it is, so the default case depends on
    // TORMALI_FORMATS being unset when the test starts.
    if (c.setting != nullptr) enable(c.setting);
    // The test writes no archive of that name, so the refusal has to come from the extension and
    // not from a failed lookup. No key follows the Enter, unlike in the runs that go on to test an
    // archive.
    EXPECT_EQ(run_door(std::string(c.typed) + "\r"), 0);
    // Compared for equality, so the refusal must also be the last thing the caller receives. The
    // first colour belongs to the end of the typed line, the second to the refusal itself.
    EXPECT_EQ(shown(after_name(c.typed)),
              shown("\n\r" + csi + "36m" + csi + "34m" + c.line + other_extensions));
    EXPECT_EQ(seconds_paused(), 6);
    EXPECT_FALSE(ran("pkunzip") || ran("arj") || ran("unpack"));
    // Each setting here is usable as it stands, "Z" included, so the sysop's console must stay
    // silent.
    EXPECT_EQ(fake_host.stdout_text, "");
    for (size_t start = 0, end; start < c.line.size(); start = end + 2) {
        end = c.line.find("\n\r", start + 2);
        if (end == std::string::npos) end = c.line.size();
        EXPECT_LE(end - start - 2, 79u) << "a line wider than the screen";
    }
}

INSTANTIATE_TEST_SUITE_P(formats, refusals, ::testing::ValuesIn(refusal_cases), case_name());

// An enabled extension beside ZIP and ARJ: the ZIP test's path, with the
// unpack adapter given pkunzip's arguments and the extension in the texts.
struct unpack_case {
    int extract_result;  // -1: no unpack on PATH
    int scan_result;
    std::string extraction_text;
    // Looked for with contains, so the tail of a sentence is enough, as long as the extension in
    // it reads LZH.
    std::string verdict_text;
};
void PrintTo(const unpack_case& c, std::ostream* out) {
    *out << "unpack " << c.extract_result << ", scan " << c.scan_result;
}

// Both results vary together, so success, a warning, an unexpected end of file and a missing
// program are each seen to lead on to the scan.
const unpack_case unpack_cases[] = {
    {0, 0, "\n\r No errors in LZH file...\n\r", "viruses in this LZH file!\n\r"},
    {2, 1, "\n\r Warning - Error in LZH file.  Please notify your sysop.\n\r",
     "\n\r SCAN has detected one or more viruses in this LZH file!\n\r"},
    {51, 0, "\n\r Unexpected EOF in LZH file!\n\r Please notify your sysop.\n\r",
     "viruses in this LZH file!\n\r"},
    {-1, 2,
     "\n\rAn error has occurred!  Please tell your sysop that there\n\rnot enough RAM available to "
     "run UNPACK.\n\r",
     "\n\r An error has occurred while running SCAN!\n\r"},
};

class unpack_tests : public formats, public ::testing::WithParamInterface<unpack_case> {};

TEST_P(unpack_tests, take_the_zip_path_with_their_own_extension_in_the_texts) {
    const unpack_case& c = GetParam();
    // LZH is not among the defaults, so without this the name would be refused before any
    // extractor started.
    enable("ZIP ARJ LZH");
    // Fixes the day that the start of the log line is compared with below.
    fake_host.date = {1992, 3, 5};
    write_file(file_area + "/E.LZH", "-lh5-");
    if (c.extract_result < 0)
        remove_stub("unpack");
    else
        stub("unpack", c.extract_result);
    stub("scan", c.scan_result);

    EXPECT_EQ(run_door("e.lzh\r "), 0);
    const std::string& seen = fake_host.caller_received;
    // The extractor's text and the scan's announcement are matched as one piece, which proves that
    // the scan follows at once whatever unpack returned.
    EXPECT_TRUE(contains(seen, "Please stand by..." + c.extraction_text + "\n\r Scanning "))
        << shown(seen);
    EXPECT_TRUE(contains(seen, c.verdict_text)) << shown(seen);
    // This covers the whole session, so it catches ZIP wording left in any text as well as a
    // refusal, which would list .ZIP.
    EXPECT_FALSE(contains(seen, "ZIP")) << shown(seen);
    EXPECT_FALSE(ran("pkunzip"));
    // With unpack removed from PATH, nothing ran that could have recorded its arguments.
    if (c.extract_result >= 0) {
        EXPECT_EQ(arguments_of("unpack"), "-q-\n" + file_area + "/E.LZH\n" + work_dir + "\n");
    }
    EXPECT_TRUE(ends_with(seen, closing_prompt));

    // The log line keeps the ZIP and ARJ lines' layout, the name telling
    // the kind; the record names the program that ran.
    const std::string log = read_file(path("TORMALI.LOG"));
    // The 27 characters are nine of date with the day padded to two places, two blanks, the five
    // of E.LZH and eleven blanks.
    EXPECT_EQ(log.substr(0, 27), " 5-MAR-92  E.LZH" + std::string(9 + 2, ' ')) << log;
    // This is the size of the whole file, so a second entry would fail here too.
    EXPECT_EQ(log.size(), 72u) << log;
    // parse takes the text as a single JSON value and throws on an empty file or a second record.
    const auto record = nlohmann::json::parse(read_file(path("TORMALI.JSONL")));
    EXPECT_EQ(record["extractor"], "unpack");
    EXPECT_EQ(record["archive"], "E.LZH");
    // In the case without unpack the record must hold -1, the same value that marks a missing
    // program in the table.
    EXPECT_EQ(record["extractor_exit"], c.extract_result);
}

INSTANTIATE_TEST_SUITE_P(formats, unpack_tests, ::testing::ValuesIn(unpack_cases));

// ZIP and ARJ keep their own programs and texts beside other extensions.
TEST_F(formats, zip_and_arj_keep_their_programs_beside_others) {
    // LZH stands first so that ZIP and ARJ are not in their default places; a program chosen by
    // position in the list would be the wrong one.
    enable("LZH ZIP ARJ");
    write_file(file_area + "/X.ZIP", "PK");
    write_file(file_area + "/X.ARJ", "`\xEA");
    EXPECT_EQ(run_door("x.zip\r "), 0);
    EXPECT_TRUE(ran("pkunzip"));
    EXPECT_TRUE(contains(fake_host.caller_received, "No errors in ZIP file..."));
    // The door works on global state, so the second run in the same test has to start from a
    // reset.
    reset_program_state();
    EXPECT_EQ(run_door("x.arj\r "), 0);
    EXPECT_TRUE(ran("arj"));
    EXPECT_TRUE(contains(fake_host.caller_received, "No errors in ARJ file..."));
    EXPECT_FALSE(ran("unpack"));
}

// The sysop's value: words of 1 to 3 letters or digits, upper-cased,
// each once, twelve at most; the sysop hears of every word left out.
struct parse_case {
    const char* name;
    const char* value;
    std::vector<std::string> extensions;
    // The complete console text, compared for equality; empty means that the sysop must hear
    // nothing.
    std::string console;
};
void PrintTo(const parse_case& c, std::ostream* out) {
    *out << c.name;
}

const std::string default_taken = "\nTORMALI_FORMATS names no extension; the door tests ZIP ARJ.\n";
// Takes the word as the console shows it, not as it was set: an escape character appears as "?",
// and the 26-letter word as its first 24 letters and three dots.
std::string left_out(const std::string& word) {
    return "\nTORMALI_FORMATS: \"" + word +
           "\" is no extension of 1 to 3 letters or digits; left out.\n";
}

// Words are compared after upper-casing, so "zip" after "ZIP" is dropped without a message. A
// comma does not separate: "ZIPX," is one word. In the last case the thirteenth word, "a", is
// already in the list as A, so the duplicate test must come before the limit of twelve or the
// sysop would get a needless line.
const parse_case parse_cases[] = {
    {"upper_cased", "lzh 7z Arj", {"LZH", "7Z", "ARJ"}, ""},
    {"any_blanks_between", "\tZIP  \n LZH ", {"ZIP", "LZH"}, ""},
    {"duplicates_once_in_first_place", "ZIP lzh zip LZH ARJ", {"ZIP", "LZH", "ARJ"}, ""},
    {"junk_left_out",
     "ZIP .LZH ARJX A-J 7Z \x1b[2J",
     {"ZIP", "7Z"},
     left_out(".LZH") + left_out("ARJX") + left_out("A-J") + left_out("?[2J")},
    {"a_long_word_shown_cut",
     "ZIP ABCDEFGHIJKLMNOPQRSTUVWXYZ",
     {"ZIP"},
     left_out("ABCDEFGHIJKLMNOPQRSTUVWX...")},
    {"empty", "", {"ZIP", "ARJ"}, default_taken},
    {"nothing_usable",
     "ZIPX, ;",
     {"ZIP", "ARJ"},
     left_out("ZIPX,") + left_out(";") + default_taken},
    {"more_than_twelve",
     "A B C D E F G H I J K L M N",
     {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"},
     "\nTORMALI_FORMATS: .M left out: a caller may test 12 extensions at most.\n"
     "\nTORMALI_FORMATS: .N left out: a caller may test 12 extensions at most.\n"},
    {"a_duplicate_past_twelve_changes_nothing",
     "A B C D E F G H I J K L a",
     {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"},
     ""},
};

class parsing : public formats, public ::testing::WithParamInterface<parse_case> {};

TEST_P(parsing, keeps_the_usable_words_and_tells_the_sysop_of_the_rest) {
    const parse_case& c = GetParam();
    // parse_formats is called directly, without a run of the door, so the list and the console
    // text are its whole result here.
    format_list list{};
    parse_formats(c.value, &list);
    std::vector<std::string> extensions(list.extensions, list.extensions + list.count);
    EXPECT_EQ(extensions, c.extensions);
    EXPECT_EQ(shown(fake_host.stdout_text), shown(c.console));
}

INSTANTIATE_TEST_SUITE_P(formats, parsing, ::testing::ValuesIn(parse_cases), case_name());

// The setting comes from the adapters.conf the adapters read (beside the
// pkunzip the door runs, or the one TORMALI_ADAPTERS_CONF names), the
// environment winning; a file that cannot be read gives the default and
// one line on the sysop's console.
TEST_F(formats, are_read_from_the_adapters_conf_the_adapters_read) {
    // Where a case offers two sources, they name different lists, so the line the caller sees
    // tells which one was read.
    const std::string lzh_only = "\n\r This version of TORMALI tests only .LZH files.";
    const std::string zip_lzh = "\n\r This version of TORMALI tests only .ZIP or .LZH files.";
    const std::string the_default = "\n\r This version of TORMALI tests only .ZIP or .ARJ files.";
    // The reason in the parentheses differs from case to case, so just the text on either side of
    // it is checked.
    const std::string unreadable_start = "\nadapters.conf could not be read (";
    const std::string unreadable_end = "); the door tests ZIP ARJ.\n";
    struct {
        const char* name;
        // Null where the plain layout is the case itself; the loop tests for that before calling.
        std::function<void(formats&)> arrange;
        std::string line;
        bool console_line;
    } const cases[] = {
        {"beside_pkunzip", [](formats& t) { t.write_adapters_conf("TORMALI_FORMATS=LZH\n"); },
         lzh_only, false},
        {"the_environment_wins",
         [](formats& t) {
             t.write_adapters_conf("TORMALI_FORMATS=LZH\n");
             t.enable("ZIP LZH");
         },
         zip_lzh, false},
        {"named_by_TORMALI_ADAPTERS_CONF",
         [](formats& t) {
             t.write_adapters_conf("TORMALI_FORMATS=ARJ\n");
             write_file(t.path_of("other.conf"), "TORMALI_FORMATS='ZIP LZH'\n");
             setenv("TORMALI_ADAPTERS_CONF", t.path_of("other.conf").c_str(), 1);
         },
         zip_lzh, false},
        {"through_a_link_to_the_adapter",
         [](formats& t) {
             // The real adapter, its loader and its adapters.conf sit in one directory, with a
             // link to the adapter left in bin_dir. The ARJ setting written beside the link is a
             // decoy: the file beside the link's target has to win.
             std::filesystem::create_directory(t.path_of("real"));
             std::filesystem::rename(t.bin_dir + "/pkunzip", t.path_of("real/pkunzip"));
             std::filesystem::create_symlink(adapters_loader(), t.path_of("real/adapter-lib.sh"));
             std::filesystem::create_symlink(t.path_of("real/pkunzip"), t.bin_dir + "/pkunzip");
             write_file(t.path_of("real/adapters.conf"), "TORMALI_FORMATS=LZH\n");
             t.write_adapters_conf("TORMALI_FORMATS=ARJ\n");
         },
         lzh_only, false},
        {"no_file_the_default", nullptr, the_default, false},
        {"a_file_the_adapters_refuse",
         [](formats& t) { t.write_adapters_conf("TORMALI_FORMATS=LZH\nTORMALI_SIZE_CAP=lots\n"); },
         the_default, true},
        {"no_loader_beside_pkunzip",
         [](formats& t) { std::filesystem::remove(t.bin_dir + "/adapter-lib.sh"); }, the_default,
         true},
        {"no_pkunzip", [](formats& t) { t.remove_stub("pkunzip"); }, the_default, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        // Earlier cases move pkunzip, remove the loader or leave an adapters.conf behind, so the
        // directory is rebuilt for each case.
        std::filesystem::remove_all(bin_dir);
        std::filesystem::create_directory(bin_dir);
        for (const char* program : {"pkunzip", "arj", "scan"}) stub(program, 0);
        std::filesystem::create_symlink(adapters_loader(), bin_dir + "/adapter-lib.sh");
        std::filesystem::remove_all(path_of("real"));
        // Both variables outlive the case that set them; the environment's "ZIP LZH" would
        // otherwise decide every case after it.
        unsetenv("TORMALI_FORMATS");
        unsetenv("TORMALI_ADAPTERS_CONF");
        // Comes after the rebuilding, because the cases alter the layout made above.
        if (c.arrange) c.arrange(*this);

        // No case enables RAR, so each run ends in the refusal, which shows the list in force.
        EXPECT_EQ(run_door("x.rar\r"), 0);
        EXPECT_TRUE(contains(after_name("x.rar"), c.line + other_extensions))
            << shown(after_name("x.rar"));
        const std::string& console = fake_host.stdout_text;
        if (c.console_line) {
            // rfind with position 0 can match only at the very start, so this is a test for the
            // prefix.
            EXPECT_EQ(console.rfind(unreadable_start, 0), 0u) << shown(console);
            EXPECT_TRUE(ends_with(console, unreadable_end)) << shown(console);
            // The search starts at 1 to pass over the leading newline; the next one found must be
            // the last character, or there is more than one line.
            EXPECT_EQ(console.find('\n', 1), console.size() - 1) << "one line: " << shown(console);
        } else {
            // A file that is merely absent is no error: the default applies without a word to the
            // sysop.
            EXPECT_EQ(console, "");
        }
    }
}

}  // namespace
