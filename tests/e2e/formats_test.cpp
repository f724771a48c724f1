// The built door with TORMALI_FORMATS in the adapters.conf beside its
// pkunzip: an enabled LZH archive goes to a stub unpack with pkunzip's
// arguments and the ZIP test's texts with its own extension.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/door_run.h"

namespace {

namespace fs = std::filesystem;

const std::string closing = "<Press any key to return to the BBS>";

// A node whose stub adapters sit beside the adapters' loader and an
// adapters.conf that enables LZH.
struct lzh_node : door_node {
    lzh_node() {
        fs::create_symlink(std::string(TORMALI_SOURCE_DIR) + "/tools/adapter-lib.sh",
                           bin_dir + "/adapter-lib.sh");
        write("bin/adapters.conf", "TORMALI_FORMATS=\"ZIP ARJ LZH\"\n");
        stub("unpack", "exit 0");
        write("files/E.LZH", "  -lh5- not really an archive");
    }
};

// The caller types name; answers what the caller saw and what the local
// console got.
void run_caller(const lzh_node& node, const std::string& name, std::string* seen,
                std::string* console) {
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    const std::string console_file = node.root + "/console.txt";
    const int console_fd = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(console_fd, 0);
    door_process door;
    door.start(node, {{1, console_fd}, {3, line[0]}}, {"DOOR_COM1=fd:3"});
    close(line[0]);
    close(console_fd);
    EXPECT_TRUE(read_until(line[1], "want to test: ", 20, seen)) << shown(*seen);
    write_all(line[1], name + "\r");
    EXPECT_TRUE(read_until(line[1], closing, 20, seen)) << shown(*seen);
    write_all(line[1], " ");
    EXPECT_EQ(door.wait_exit(20), 0);
    close(line[1]);
    *console = node.read("console.txt");
}

TEST(formats, an_enabled_extension_goes_to_unpack_with_pkunzip_s_arguments) {
    lzh_node node;
    std::string seen, console;
    run_caller(node, "e.lzh", &seen, &console);
    EXPECT_EQ(node.read("unpack.args"),
              "-q-\n" + node.file_area + "/E.LZH\n" + node.work_dir + "\n");
    EXPECT_EQ(node.read("pkunzip.args"), "");
    EXPECT_NE(seen.find("No errors in LZH file..."), std::string::npos) << shown(seen);
    EXPECT_NE(seen.find("viruses in this LZH file!"), std::string::npos) << shown(seen);
    EXPECT_EQ(console.find("could not be read"), std::string::npos) << console;
    EXPECT_NE(node.read("TORMALI.LOG").find("E.LZH"), std::string::npos);
}

}  // namespace
