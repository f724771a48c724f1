// Waiting in a test: on a descriptor, a process's end or a stub at a gate,
// never on a clock. Each wait has a generous limit that only keeps a fault
// from hanging the suite; it is no measure of speed (bench/ measures).
#pragma once
#include <sys/types.h>

#include <string>

// True once reading fd would not wait (bytes or its end are there), waiting
// at most seconds; 0 looks without waiting.
bool readable_within(int fd, double seconds);
// Reads from fd into *seen until it holds needle; false when the limit
// passes or the descriptor ends first.
bool read_until(int fd, const std::string& needle, double seconds, std::string* seen);
// Reads what comes next on fd into *seen; false when the limit passes or
// the descriptor ends first.
bool read_more(int fd, double seconds, std::string* seen);
// Reads from fd until it ends (EOF or error); false when the limit passes.
bool read_to_end(int fd, double seconds, std::string* seen);
void write_all(int fd, const std::string& bytes);

// A process's end as a descriptor (a pidfd), opened while the process is
// known to run, so a later process with its pid cannot answer for it.
class process_end {
   public:
    explicit process_end(pid_t pid);
    ~process_end();
    process_end(const process_end&) = delete;
    process_end& operator=(const process_end&) = delete;
    // True once the process has ended (gone already when opened counts),
    // waiting at most seconds for it.
    bool within(double seconds);

   private:
    int fd_ = -1;
};

// The same for a process looked at only once.
bool ended_within(pid_t pid, double seconds);

// A gate a stub program waits at: a fifo this test holds open, so the
// stub's read blocks until the test lets it through, and for ever (until
// the stub is killed) when it never does. Gone with the test, it lets every
// stub still waiting go on, so none outlives a failed test.
class stub_gate {
   public:
    // The fifo at path, which must not exist yet.
    explicit stub_gate(const std::string& path);
    ~stub_gate();
    stub_gate(const stub_gate&) = delete;
    stub_gate& operator=(const stub_gate&) = delete;
    // Shell words that wait at the gate: a read of one line.
    std::string wait_command() const;
    // Lets that many stubs through, waiting now or later.
    void let_through(int stubs = 1) const;

   private:
    std::string path_;
    int fd_ = -1;
};
