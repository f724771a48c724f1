// One session with a clamd over its own protocol: IDSESSION, VERSION, then
// each file by FILDES (its descriptor passed over a unix socket) or
// INSTREAM (its bytes, every one of them), a few in flight at once, the
// answers matched to the files by the session's ids.
//
// Written by hand because no Debian package has a library that speaks
// clamd's client side (libclamav is the engine itself, and loads the whole
// database); clamdscan as a process per scan cost more than the scan.
#pragma once
#include <string>
#include <vector>

// Files sent before their answers are read back.
constexpr int clamd_session_window = 8;
// Longest reply taken; a longer one ends the session as an error.
constexpr size_t clamd_reply_capacity = 64 * 1024;
// Bytes of a file in one INSTREAM chunk.
constexpr size_t clamd_chunk_size = 64 * 1024;

// What goes to the daemon: bytes made in memory (a canary), or a file.
struct session_item {
    const std::string* bytes = nullptr;  // when set, these
    std::string path;                    // else the file here, opened without following a link
};

struct session_settings {
    bool fildes;            // pass descriptors (a unix socket), else stream
    int answer_timeout_ms;  // the VERSION answer must come within this
    double deadline;        // chain_now() time the whole session ends by
};

struct session_result {
    bool answered = false;  // VERSION was answered in time
    std::string version;    // its answer, "ClamAV 1.4.6/27000/..."
    // Each item's answer, "fd[7]: OK", or what kept it from one (a file
    // that could not be opened, ...); got false for an item left without.
    std::vector<std::string> answers;
    std::vector<bool> got;
    std::string lost;  // why the session ended before every answer came
    bool timed_out = false;
    bool stopped = false;  // a stop request (chain_request_stop) came
};

// Runs the session over the connected, non-blocking descriptor fd (which
// it leaves open).
void clamd_session_run(int fd, const std::vector<session_item>& items,
                       const session_settings& settings, session_result* result);
