// The one reader of adapters.conf the door and tormali-check share: the
// adapters' own loader runs, the environment wins, and a file the loader
// refuses, or a directory without the loader, is no settings at all.
#include "chain/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test runs the source tree's own adapter-lib.sh from a temporary directory, with an
// adapters.conf written beside it and an environment cleared of the names involved. The tests set
// up a file and perhaps some variables, then call read, which passes both settings to
// settings_read and flattens each into text. "=" followed by the value means set and "unset" means
// not set, so a setting that is set but empty, "=", stays distinct from one nobody gave.
class settings_reader : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tormali-settings.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A link and not a copy: the tests follow the loader as it is now, and removing it from
        // dir later takes away only the link.
        fs::create_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools/adapter-lib.sh",
                           dir + "/adapter-lib.sh");
        // The environment wins over the file, so a value left in the developer's shell would
        // decide the results.
        for (const char* name : names) unsetenv(name);
        unsetenv("TORMALI_ADAPTERS_CONF");
    }
    void TearDown() override {
        for (const char* name : names) unsetenv(name);
        unsetenv("TORMALI_ADAPTERS_CONF");
        fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir + "/" + name) << text;
    }
    // Reads the two test settings from dir; the values as "=value" or "unset".
    bool read(std::string* first, std::string* second, char (&why)[settings_why_length + 1]) {
        // Both start as not set, in the order of names: first in a test is TORMALI_FORMATS, second
        // is TORMALI_CHECK_RECORD.
        setting values[] = {{names[0], false, ""}, {names[1], false, ""}};
        const bool ok = settings_read(dir.c_str(), values, 2, true, why);
        *first = values[0].set ? std::string("=") + values[0].value : "unset";
        *second = values[1].set ? std::string("=") + values[1].value : "unset";
        return ok;
    }

    static constexpr const char* names[] = {"TORMALI_FORMATS", "TORMALI_CHECK_RECORD"};
    std::string dir;
};

TEST_F(settings_reader, takes_the_file_as_the_loader_reads_it_and_the_environment_over_it) {
    struct {
        const char* name;
        std::string conf;       // adapters.conf beside the loader; empty: none
        const char* first_env;  // null: not in the environment
        std::string first, second;
    } const cases[] = {
        {"from_the_file", "TORMALI_FORMATS='ZIP LZH'\nTORMALI_CHECK_RECORD=\n", nullptr, "=ZIP LZH",
         "="},
        {"the_environment_wins", "TORMALI_FORMATS='ZIP LZH'\n", "ARJ", "=ARJ", "unset"},
        {"set_but_empty_in_the_environment", "TORMALI_FORMATS=LZH\n", "", "=", "unset"},
        {"no_file", "", nullptr, "unset", "unset"},
        // What the file prints is no value.
        {"the_file_s_own_output", "echo noise; printf 'x\\0y\\0'\nTORMALI_FORMATS=7Z\n", nullptr,
         "=7Z", "unset"},
        {"sh_quoting_kept", "TORMALI_FORMATS=\"a  'b'\\$c\"\n", nullptr, "=a  'b'$c", "unset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory. Without this, no_file would still find the adapters.conf
        // of the case before it.
        fs::remove(dir + "/adapters.conf");
        if (!c.conf.empty()) write("adapters.conf", c.conf);
        // Null and "" are different cases: "" puts an empty variable in the environment, which
        // still beats the file's LZH and reads as "=".
        if (c.first_env != nullptr)
            setenv(names[0], c.first_env, 1);
        else
            unsetenv(names[0]);
        std::string first, second;
        char why[settings_why_length + 1];
        EXPECT_TRUE(read(&first, &second, why)) << why;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

// TORMALI_ADAPTERS_CONF names the file, as for the adapters; with every
// setting in the environment the file is not read at all.
TEST_F(settings_reader, reads_the_file_the_adapters_read) {
    write("adapters.conf", "TORMALI_FORMATS=BESIDE\n");
    // The two files hold different values, so the answer tells which of them was read.
    write("named.conf", "TORMALI_FORMATS=NAMED\n");
    setenv("TORMALI_ADAPTERS_CONF", (dir + "/named.conf").c_str(), 1);
    std::string first, second;
    char why[settings_why_length + 1];
    EXPECT_TRUE(read(&first, &second, why)) << why;
    EXPECT_EQ(first, "=NAMED");

    // The loader refuses this cap, as the next test shows, so a read that succeeds now cannot have
    // gone through the file.
    write("named.conf", "TORMALI_SIZE_CAP=lots\n");
    setenv(names[0], "ZIP", 1);
    // Empty but set. Were it left unset, one setting would still have to come from the file and
    // the bad cap would fail the read.
    setenv(names[1], "", 1);
    EXPECT_TRUE(read(&first, &second, why)) << why;
    EXPECT_EQ(first, "=ZIP");
    EXPECT_EQ(second, "=");
}

TEST_F(settings_reader, fails_where_the_adapters_would_not_run) {
    struct {
        const char* name;
        std::string conf;
        bool loader;
        const char* why;
    } const cases[] = {
        {"a_cap_the_loader_refuses", "TORMALI_FORMATS=LZH\nTORMALI_SIZE_CAP=lots\n", true,
         "the adapters' loader refused adapters.conf"},
        {"a_file_sh_cannot_read", "TORMALI_FORMATS=(\n", true,
         "the adapters' loader refused adapters.conf"},
        {"a_value_too_long", "TORMALI_FORMATS=" + std::string(setting_value_length + 1, 'Z') + "\n",
         true, "a value in adapters.conf is longer than 4095 bytes"},
        {"no_loader", "TORMALI_FORMATS=LZH\n", false,
         "no adapter-lib.sh to read adapters.conf with in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("adapters.conf", c.conf);
        // Nothing puts the link back, so the case without a loader has to stay last in the table.
        if (!c.loader) fs::remove(dir + "/adapter-lib.sh");
        std::string first, second;
        char why[settings_why_length + 1];
        EXPECT_FALSE(read(&first, &second, why));
        // rfind from position 0 is a test of the prefix: the message about the missing loader goes
        // on after "in ", past what the table holds.
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
    }
}

}  // namespace
