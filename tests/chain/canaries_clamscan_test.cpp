// Each canary that carries EICAR, as the real clamscan sees it: found with
// the test database, passed as clean with the setting it proves turned
// off; found by its hash alone, but for the two that prove a signature for
// the text anywhere in a file is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "chain/canaries.h"

namespace fs = std::filesystem;

namespace {

// What clamscan prints for the files of dir, with the switch given.
std::string clamscan_output(const std::string& database, const std::string& option,
                            const std::string& dir) {
    const std::string command = "clamscan --no-summary --database='" + database + "' " + option +
                                " '" + dir + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
}

TEST(canaries_clamscan, each_carrier_is_found_only_where_its_setting_is_on) {
    if (std::system("command -v clamscan >/dev/null 2>&1") != 0) GTEST_SKIP() << "no clamscan here";
    char made[] = "/tmp/tormali-canaries-clamscan.XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    const std::string make_db = std::string("sh '") + TORMALI_SOURCE_DIR +
                                "/tools/make-eicar-db' '" + dir + "/eicar' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_db.c_str()), 0);
    const std::string full = dir + "/eicar/clamav";
    const std::string hash_only = dir + "/hash-only";
    fs::create_directory(hash_only);
    fs::copy_file(full + "/eicar.hdb", hash_only + "/eicar.hdb");
    const std::string set = dir + "/set";
    fs::create_directory(set);
    for (const canary& c : canaries_make("x", 3)) {
        if (c.name == "encrypted.zip" || c.name == "deep.zip") continue;
        std::ofstream(set + "/" + c.name, std::ios::binary) << c.bytes;
    }
    const struct {
        const char* option;
        const std::string& database;
        std::set<std::string> missed;
    } cases[] = {
        {"--scan-mail=yes", full, {}},
        {"--scan-mail=no", full, {"mail.eml", "page.html"}},
        {"--scan-pdf=no", full, {"doc.pdf"}},
        {"--scan-ole2=no", full, {"ole2.doc"}},
        {"--scan-html=no", full, {"page.html"}},
        {"--scan-archive=no", full, {"archive.zip"}},
        {"--scan-xmldocs=no", full, {"word.xml"}},
        {"--scan-swf=no", full, {"flash.swf"}},
        {"--scan-mail=yes", hash_only, {"body.txt", "flash.swf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.database);
        const std::string out = clamscan_output(c.database, c.option, set);
        for (const auto& entry : fs::directory_iterator(set)) {
            const std::string name = entry.path().filename();
            const bool found = out.find(set + "/" + name + ": ") != std::string::npos &&
                               out.find(set + "/" + name + ": OK") == std::string::npos;
            EXPECT_EQ(found, c.missed.count(name) == 0) << name << "\n" << out;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
