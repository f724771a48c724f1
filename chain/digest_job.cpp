#include "chain/digest_job.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "chain/file_digest.h"

namespace {

// What the thread hands back. Plain data only: a program may end while
// the thread still reads, and nothing here has a destructor to run then.
struct digest_job_state {
    std::thread* worker;  // never destroyed while it may run
    std::atomic<bool> done;
    bool started;
    bool digested;
    uint64_t size;
    char sha256[sha256_hex_length + 1];
    int wake[2];  // the thread writes one byte to wake[1] when done
};
digest_job_state job = {nullptr, {false}, false, false, 0, {}, {-1, -1}};

// The thread's work; also run in place when no thread can be had.
void digest_and_wake(int fd) {
    job.digested = digest_descriptor(fd, &job.size, job.sha256);
    close(fd);
    job.done.store(true, std::memory_order_release);
    const char byte = 1;
    const ssize_t ignored = write(job.wake[1], &byte, 1);
    (void)ignored;
}

void join_worker() {
    if (job.worker == nullptr) return;
    job.worker->join();
    delete job.worker;
    job.worker = nullptr;
}

void close_wake() {
    for (int& end : job.wake) {
        if (end >= 0) close(end);
        end = -1;
    }
}

}  // namespace

void digest_job_start(int fd) {
    digest_job_reset();
    job.started = true;
    if (pipe2(job.wake, O_CLOEXEC | O_NONBLOCK) != 0) job.wake[0] = job.wake[1] = -1;
    // The thread takes no signal: a stop must reach the thread that runs
    // the door's tools.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        job.worker = new std::thread(digest_and_wake, fd);
    } catch (...) {
        job.worker = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (job.worker == nullptr) digest_and_wake(fd);
}

int digest_job_wake_fd() {
    return job.wake[0];
}

bool digest_job_done() {
    return job.started && job.done.load(std::memory_order_acquire);
}

bool digest_job_wait(uint64_t* size, char* sha256_hex) {
    if (!job.started) return false;
    join_worker();
    if (!job.digested) return false;
    *size = job.size;
    for (int i = 0; i <= sha256_hex_length; ++i) sha256_hex[i] = job.sha256[i];
    return true;
}

void digest_job_reset() {
    join_worker();
    close_wake();
    job.done.store(false);
    job.started = job.digested = false;
    job.size = 0;
    job.sha256[0] = '\0';
}
