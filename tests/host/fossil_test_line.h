// What the tests of the Linux serial driver stand on: the driver's call
// with named functions, a port configured through its DOOR_COM variable,
// and reading the caller's end of a connection without sleeping.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/fossil_driver.h"
#include "host/linux/fossil_port.h"
#include "host/linux/linux_host.h"
#include "tests/support/waits.h"

// Calls the driver for a port number as the door passes it (-1 is COM0).
inline uint16_t fossil(uint8_t ah, int port = 0, uint8_t al = 0) {
    return fossil_driver_call(ah, al, 0, static_cast<uint16_t>(port));
}

inline bool carrier(int port = 0) {
    return (fossil(fossil_fn_status, port) & fossil_status_carrier) != 0;
}

// A pass of the door's that waits, as the line sees it: what is buffered
// written out (host_idle does that first), a wait that tells the driver
// bytes may have come, then the status call, which takes in what arrived
// and writes nothing.
inline uint16_t wait_pass(int port = 0) {
    linux_fossil_flush();
    linux_fossil_waited(nullptr, 0);
    return fossil(fossil_fn_status, port);
}

inline void send_text(const std::string& bytes, int port = 0) {
    for (unsigned char c : bytes) fossil(fossil_fn_send_char, port, c);
}

// Every byte the driver says is waiting, taken as the door's poll takes
// them after a wait.
inline std::string take_received(int port = 0) {
    linux_fossil_waited(nullptr, 0);
    std::string got;
    while (fossil(fossil_fn_status, port) & fossil_status_byte_waiting)
        got += static_cast<char>(fossil(fossil_fn_receive_char, port) & 0xFF);
    return got;
}

// Reads fd until it has given `count` bytes, it ends, or the failure guard
// of a few seconds runs out.
inline std::string read_bytes(int fd, size_t count) {
    std::string got;
    while (got.size() < count && readable_within(fd, 5)) {
        char buffer[4096];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// True when reading fd now would not wait: bytes or its end are there.
inline bool has_input(int fd) {
    return readable_within(fd, 0);
}

// Waits until reading fd would not wait; false at the failure guard.
inline bool wait_readable(int fd) {
    return readable_within(fd, 5);
}

// True when fd has ended: its end of file (or an error) after any bytes.
inline bool reaches_end(int fd) {
    std::string ignored;
    return read_to_end(fd, 5, &ignored);
}

inline bool is_open(int fd) {
    return fcntl(fd, F_GETFD) >= 0;
}

// One port configured by its variable for the length of a test; at the end
// the driver is as at load again, whatever the test left open.
class fossil_port_test : public ::testing::Test {
   protected:
    void configure(const std::string& value, int port = 0) {
        name_ = "DOOR_COM" + std::to_string(port + 1);
        setenv(name_.c_str(), value.c_str(), 1);
    }

    void TearDown() override {
        if (!name_.empty()) unsetenv(name_.c_str());
        linux_host_reset();
    }

   private:
    std::string name_;
};
