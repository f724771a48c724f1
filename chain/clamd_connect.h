// Reaching a clamd: its unix socket or its TCP address, within a short
// time, so that a daemon that does not answer costs seconds, not the test.
#pragma once
#include <string>

// How long a connection may take to be made.
constexpr int clamd_connect_timeout_ms = 2000;

struct clamd_address {
    bool local = false;
    std::string path;  // the LocalSocket
    std::string host;  // the TCPAddr (localhost when none)
    unsigned port = 0;
};

// How the daemon is named on the console and in the record: its socket's
// path, or host:port.
std::string clamd_address_name(const clamd_address& address);

enum class connect_failure {
    none,
    missing,  // no unix socket there: no daemon, and no time spent
    refused,  // refused at once
    timeout,  // no connection within the time
    other,    // no such host, ...
};

// Connects within timeout_ms; the descriptor (non-blocking, close-on-exec),
// or -1 with *failure and *why set.
int clamd_connect(const clamd_address& address, int timeout_ms, connect_failure* failure,
                  std::string* why);
