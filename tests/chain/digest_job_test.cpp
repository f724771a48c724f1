// The archive's digest made on a thread beside the tools: the same SHA-256
// as a digest made in place, a wake descriptor that turns readable once it
// is done, and a start that forgets the job before it.
#include "chain/digest_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "chain/file_digest.h"
#include "zip_fixture.h"

namespace {

using zip_fixture::fresh_dir;

// A file holding text, open for reading.
int open_with(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return -1;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(DigestJob, GivesTheDigestOfTheWholeFileAndWakesWhenDone) {
    const std::string dir = fresh_dir("digest-job-test");
    // Several reads' worth, not a multiple of the buffer.
    std::string big(3 * 65536 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    char in_place[sha256_hex_length + 1];
    digest_bytes(big.data(), big.size(), in_place);
    const struct {
        const char* name;
        std::string text;
        std::string sha256;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"big", big, in_place},
    };
    for (const auto& c : cases) {
        const int fd = open_with(dir + "/" + c.name, c.text);
        ASSERT_GE(fd, 0);
        digest_job_start(fd);
        const int wake = digest_job_wake_fd();
        ASSERT_GE(wake, 0) << c.name;
        uint64_t size = 0;
        char sha256[sha256_hex_length + 1] = {};
        ASSERT_TRUE(digest_job_wait(&size, sha256)) << c.name;
        EXPECT_TRUE(digest_job_done()) << c.name;
        EXPECT_TRUE(readable(wake)) << c.name;
        EXPECT_EQ(size, c.text.size()) << c.name;
        EXPECT_EQ(sha256, c.sha256) << c.name;
    }
    digest_job_reset();
}

TEST(DigestJob, NoneStartedOrAFileThatCannotBeReadGivesNoDigest) {
    digest_job_reset();
    uint64_t size = 0;
    char sha256[sha256_hex_length + 1] = {};
    EXPECT_FALSE(digest_job_done());
    EXPECT_EQ(digest_job_wake_fd(), -1);
    EXPECT_FALSE(digest_job_wait(&size, sha256));

    // A directory opens, but reads fail.
    const int directory = open(fresh_dir("digest-job-test").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    digest_job_start(directory);
    EXPECT_FALSE(digest_job_wait(&size, sha256));
    EXPECT_TRUE(digest_job_done());
    digest_job_reset();
    EXPECT_FALSE(digest_job_done());
}

}  // namespace
