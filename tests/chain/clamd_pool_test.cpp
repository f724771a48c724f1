// The notes about daemons in the private cache, and the pool of daemons
// against fake ones on unix sockets in a temporary directory: one that
// answers as a sound clamd would, one that never answers.
#include "chain/clamd_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chain/canaries.h"
#include "chain/clamd_notes.h"
#include "chain/runner.h"

namespace fs = std::filesystem;

namespace {

// A private HOME for the notes, removed at the end.
class cache_home : public ::testing::Test {
   protected:
    // With XDG_RUNTIME_DIR unset, the cache falls under HOME, here a new directory, so notes of
    // the user or of an earlier test cannot decide a result.
    void SetUp() override {
        // A writable array, since mkdtemp puts the name it chose over the X's.
        char made[] = "/tmp/tormali-clamd-test.XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        dir = made;
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

// Returns a bound, listening socket that the caller must close, or -1. Nothing accepts on it: the
// kernel still completes connections up to the backlog, which is all the silent daemon needs.
int listening_socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The zeroed addr and the one byte held back keep the path NUL-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // A failed socket() needs no check of its own: bind fails on -1 and the function returns -1 as
    // well.
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A clamd stand-in: answers VERSION, and each FILDES by what the file
// holds, as a sound daemon answers the canaries; "VIRUS" in a file is a
// finding. Counts the files it was sent.
struct fake_clamd {
    int listener = -1;
    bool alerts = true;  // false: passes encrypted files as clean
    // Atomic because the serving thread counts while the test's thread resets and reads it.
    std::atomic<int> files{0};
    std::thread thread;

    // Compares whole contents with canaries made from "x" and 1, which works only while these
    // canaries have the same bytes for every text and depth. The two ZIPs that vary are left out
    // and known by their marks below.
    std::string answer_for(const std::string& bytes) const {
        for (const canary& c : canaries_make("x", 1))
            if (c.name != "encrypted.zip" && c.name != "deep.zip" && c.bytes == bytes)
                return "Eicar FOUND";
        // Must come before the "PK" test: this mark contains "tormali-canary" too, so the
        // encrypted ZIP would otherwise be answered as the deep one.
        if (bytes.find("0123456789abtormali-canary") != std::string::npos)
            return alerts ? "Heuristics.Encrypted.Zip FOUND" : "OK";
        if (bytes.rfind("PK", 0) == 0 && bytes.find("tormali-canary") != std::string::npos)
            return "Heuristics.Limits.Exceeded.MaxRecursion FOUND";
        if (bytes.find("VIRUS") != std::string::npos) return "Test.Virus FOUND";
        return "OK";
    }

    // Reads more of the connection: every read takes the descriptors
    // passed with its bytes, as clamd's does, so none is lost.
    static bool read_more(int fd, std::string* in, std::vector<int>* passed) {
        char buffer[512];
        struct iovec iov = {buffer, sizeof buffer};
        // Aligned because the CMSG macros read it as a cmsghdr; it has room for four descriptors
        // in one read.
        alignas(struct cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        struct msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, 0);
        if (n <= 0) return false;
        in->append(buffer, static_cast<size_t>(n));
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            // The payload length without its header, in ints: a message of CMSG_LEN(8) with 4-byte
            // ints holds two descriptors.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int each;
                std::memcpy(&each, CMSG_DATA(c) + i * sizeof(int), sizeof each);
                passed->push_back(each);
            }
        }
        return true;
    }

    // Serves one connection, to its END.
    void serve(int fd) {
        // Bytes and descriptors are queued apart, as one read may bring several commands or only
        // part of one. Both queues are emptied from the front, which pairs the oldest FILDES with
        // the oldest descriptor.
        std::string in;
        std::vector<int> passed;
        unsigned id = 0;
        for (;;) {
            const size_t end = in.find('\0');
            if (end == std::string::npos) {
                if (!read_more(fd, &in, &passed)) return;
                continue;
            }
            const std::string command = in.substr(0, end);
            in.erase(0, end + 1);
            // The byte a descriptor comes with reads as an empty command.
            if (command.empty() || command == "zIDSESSION") continue;
            if (command == "zEND") return;
            // Only commands that get a reply take a number: after zIDSESSION, the first zVERSION
            // is answered "1: ClamAV fake".
            std::string reply = std::to_string(++id) + ": ";
            if (command == "zVERSION") {
                reply += "ClamAV fake";
            } else if (command == "zFILDES") {
                // The command can be complete before its descriptor has arrived, so this reads on
                // until one is there.
                while (passed.empty())
                    if (!read_more(fd, &in, &passed)) return;
                const int file = passed.front();
                passed.erase(passed.begin());
                std::string bytes;
                char buffer[4096];
                for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
                    bytes.append(buffer, static_cast<size_t>(n));
                // A received descriptor is this process's own copy and would leak with each file
                // if left open; the number in the reply below is only a label.
                close(file);
                // Counted before the reply is sent, so a test that holds all its answers sees the
                // full count.
                ++files;
                reply += "fd[" + std::to_string(file) + "]: " + answer_for(bytes);
            } else {
                reply += "UNKNOWN COMMAND";
            }
            // The extra byte is the NUL that ends a reply. MSG_NOSIGNAL turns a client that has
            // hung up into an error instead of a SIGPIPE that would end the test program.
            send(fd, reply.c_str(), reply.size() + 1, MSG_NOSIGNAL);
        }
    }

    // Serves one connection after another on a single thread, until accept fails. The thread holds
    // this, so the object must stay where it is once started.
    void start(const std::string& path) {
        listener = listening_socket(path);
        thread = std::thread([this] {
            for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0; close(fd)) serve(fd);
        });
    }

    // The order counts: shutdown wakes the thread out of accept, join waits until it is done with
    // the listener, and only then is the descriptor closed, so its number cannot be reused under
    // the thread.
    ~fake_clamd() {
        if (listener >= 0) shutdown(listener, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
};

// Replaces any earlier text; the temporary stream closes at the end of the statement, so the next
// call reads the whole file.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

using clamd_notes = cache_home;

TEST_F(clamd_notes, a_note_counts_only_as_written_fresh_and_newer_than_the_socket) {
    std::string cache;
    ASSERT_TRUE(notes_open_cache(&cache));
    EXPECT_EQ(cache, dir + "/.cache/tormali");
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);
    // Taken once, so the ages in the cases are exact however long the test runs.
    const note_clock now = notes_clock();
    const std::string key = "3 local clamd 17 /run/clamd.ctl";
    const std::string note = notes_path(cache, "trusted", key);
    const std::string sock = dir + "/clamd.sock";
    // Made before any note is written, so in the cases the socket's age gives no reason to refuse
    // one.
    const int listener = listening_socket(sock);
    ASSERT_GE(listener, 0);

    // The edges: a note exactly notes_seconds old is already stale, and one from 5 seconds ahead
    // is refused, not taken as very fresh. Each case overwrites the same note file.
    const struct {
        const char* what;
        std::string text;  // the note's text; empty: written by notes_write
        bool fresh;
    } cases[] = {
        {"just written", "", true},
        {"another key", notes_text("3 local clamd 18 /run/clamd.ctl", now), false},
        {"a minute old", notes_text(key, {now.boot, now.seconds - notes_seconds}), false},
        {"from the future", notes_text(key, {now.boot, now.seconds + 5}), false},
        {"another boot", notes_text(key, {"another-boot", now.seconds}), false},
        {"not a note", "garbage\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text.empty())
            notes_write(cache, "trusted", key, now);
        else
            write_text(note, c.text);
        EXPECT_EQ(notes_fresh(cache, "trusted", key, sock, now), c.fresh);
    }
    // A socket made after the note: a daemon started anew.
    notes_write(cache, "trusted", key, now);
    // Sets the note's file time to one second after the epoch, before the socket's, while its text
    // stays fresh. Only the file time can then refuse it, and with no socket path to compare, the
    // same note counts again.
    const struct timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, note.c_str(), old, 0), 0);
    EXPECT_FALSE(notes_fresh(cache, "trusted", key, sock, now));
    EXPECT_TRUE(notes_fresh(cache, "trusted", key, "", now));
    // A link is never read, nor a cache open to others.
    fs::rename(note, cache + "/elsewhere");
    // The link leads to the valid note just moved, so a refusal is due to the link and not to what
    // it holds.
    fs::create_symlink("elsewhere", note);
    EXPECT_FALSE(notes_fresh(cache, "trusted", key, "", now));
    notes_remove(cache, "trusted", key);
    // Looks at the link itself, as the note it points to is still in the cache.
    EXPECT_FALSE(fs::exists(fs::symlink_status(note)));
    chmod(cache.c_str(), 0755);
    EXPECT_FALSE(notes_open_cache(&cache));
    close(listener);
}

using clamd_pool = cache_home;

TEST_F(clamd_pool, one_that_never_answers_is_passed_over_and_then_left_alone) {
    const std::string area = dir + "/area";
    fs::create_directories(area);
    write_text(area + "/clean.txt", "clean\n");
    write_text(area + "/bad.com", "VIRUS\n");
    walk_outcome walk;
    targets_walk({area}, &walk);

    // A socket that takes connections and never reads a byte.
    const std::string silent = dir + "/silent.sock";
    // Kept open to the end of the test: a connection succeeds, but no answer follows, so only a
    // timeout can get the pool past it.
    const int silent_fd = listening_socket(silent);
    ASSERT_GE(silent_fd, 0);
    fake_clamd sound;
    sound.start(dir + "/sound.sock");
    write_text(dir + "/silent.conf", "LocalSocket " + silent + "\n");
    write_text(dir + "/sound.conf", "LocalSocket " + dir + "/sound.sock\nMaxRecursion 4\n");
    write_text(dir + "/none.conf", "# no daemon here\n");
    const std::vector<std::string> confs = pool_confs(
        dir + "/missing.conf::" + dir + "/none.conf:" + dir + "/silent.conf:" + dir + "/sound.conf",
        0);
    // Five entries, four kept: the empty one between the two colons goes, while missing.conf stays
    // and is later passed over without a reason in the verdict.
    ASSERT_EQ(confs.size(), 4u);
    const pool_timeouts quick = {200, 100};

    const int canary_count = static_cast<int>(canaries_make("x", 4).size());
    // The runs build on each other: the second finds the notes the first left in the cache, so
    // they cannot be reordered or run alone.
    const struct {
        const char* what;
        std::vector<std::string> reasons;
        int files_sent;  // canaries and the two files
    } runs[] = {
        {"first: the silent one is waited for, briefly; the canaries go",
         {dir + "/none.conf names no LocalSocket or TCPSocket",
          "clamd at " + silent + " does not answer"},
         canary_count + 2},
        {"then: it is noted down, and the sound one trusted",
         {dir + "/none.conf names no LocalSocket or TCPSocket",
          "clamd at " + silent + " does not answer (passed over for a minute)"},
         2},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        sound.files = 0;
        pool_verdict verdict;
        const double started = chain_now();
        pool_scan(confs, {area}, walk, quick, chain_now() + 30, &verdict);
        // Far below the 30 seconds of the deadline, so it is the short timeouts that end the wait
        // for the silent daemon.
        EXPECT_LT(chain_now() - started, 5.0);
        EXPECT_EQ(verdict.reasons, run.reasons);
        ASSERT_TRUE(verdict.used);
        EXPECT_TRUE(verdict.trusted);
        EXPECT_EQ(verdict.daemon, dir + "/sound.sock");
        EXPECT_EQ(verdict.engine, "local clamd");
        EXPECT_EQ(verdict.version, "ClamAV fake");
        EXPECT_EQ(verdict.lines,
                  (std::vector<std::string>{"bad.com: Test.Virus FOUND", "clean.txt: OK"}));
        EXPECT_EQ(verdict.tally.viruses, std::vector<std::string>{"Test.Virus"});
        // With the eleven canaries, the first run sends 13 files; the second sends only the 2 of
        // the area, which shows that the trusted note spared the canaries.
        EXPECT_EQ(sound.files, run.files_sent);
    }

    // Spread over the pool: a caller's N starts the list further on.
    pool_verdict spread;
    // Starting at 1 puts sound.conf first. The silent daemon is already noted down and would give
    // a reason if it were looked at, so empty reasons show it was never reached.
    pool_scan(pool_confs(dir + "/silent.conf:" + dir + "/sound.conf", 1), {area}, walk, quick,
              chain_now() + 30, &spread);
    EXPECT_TRUE(spread.reasons.empty());
    EXPECT_EQ(spread.daemon, dir + "/sound.sock");
    close(silent_fd);
}

TEST_F(clamd_pool, a_daemon_that_fails_the_canaries_counts_only_for_a_virus) {
    const std::string area = dir + "/area";
    fs::create_directories(area);
    write_text(area + "/clean.txt", "clean\n");
    walk_outcome walk;
    targets_walk({area}, &walk);
    fake_clamd lax;
    // Set before start, since the serving thread reads it without a lock.
    lax.alerts = false;
    lax.start(dir + "/lax.sock");
    write_text(dir + "/lax.conf", "LocalSocket " + dir + "/lax.sock\n");
    pool_verdict verdict;
    pool_scan({dir + "/lax.conf"}, {area}, walk, {200, 100}, chain_now() + 30, &verdict);
    EXPECT_FALSE(verdict.used);
    // One complaint only: the fake still alerts on the deep ZIP and finds the EICAR canaries, so
    // nothing else is held against it.
    EXPECT_EQ(verdict.reasons,
              std::vector<std::string>{
                  "clamd at " + dir +
                  "/lax.sock does not alert on encrypted files (AlertEncrypted yes)"});

    write_text(area + "/bad.com", "VIRUS\n");
    // Walked again because the earlier outcome was made before bad.com existed.
    targets_walk({area}, &walk);
    pool_scan({dir + "/lax.conf"}, {area}, walk, {200, 100}, chain_now() + 30, &verdict);
    // A finding counts even from a daemon that failed the canaries, whereas its clean answer for
    // the same area above did not.
    EXPECT_TRUE(verdict.used);
    EXPECT_FALSE(verdict.trusted);
    EXPECT_TRUE(verdict.tally.virus);
    // Never trusted: the canaries go again next time.
    std::string cache;
    ASSERT_TRUE(notes_open_cache(&cache));
    // The key must be spelled as the pool spells it, or the missing file would prove nothing; the
    // 17 stands where a recursion limit goes, and lax.conf sets none.
    EXPECT_FALSE(fs::exists(notes_path(cache, "trusted", "3 local clamd 17 " + dir + "/lax.sock")));
}

}  // namespace
