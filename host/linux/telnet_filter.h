// The telnet protocol (RFC 854, RFC 855) between the caller's raw connection
// and the door: commands taken out of what arrives, 255 doubled on what
// leaves. No I/O and no negotiation of its own: the options are the BBS's.
#pragma once
#include <cstdint>

// Telnet bytes (RFC 854).
enum : uint8_t {
    telnet_se = 240,  // end of subnegotiation
    telnet_sb = 250,  // start of subnegotiation (RFC 855)
    telnet_will = 251,
    telnet_wont = 252,
    telnet_do = 253,
    telnet_dont = 254,
    telnet_iac = 255,  // interpret as command
};

// Where the input decoder stands between two bytes, so that a sequence
// split over two reads decodes as if it came whole.
enum class telnet_state : uint8_t {
    data,                // plain bytes
    after_cr,            // a CR went to the door; NUL or LF after it is dropped
    command,             // IAC seen
    option,              // IAC WILL/WONT/DO/DONT seen; the option byte is next
    subnegotiation,      // inside IAC SB ... IAC SE
    subnegotiation_iac,  // IAC inside a subnegotiation
};

// Takes one byte from the connection. Answers true and sets *door_byte
// when the byte (or the sequence it ends) is data for the door.
bool telnet_filter_input(telnet_state* state, uint8_t in, uint8_t* door_byte);

// Capacity of what one door byte becomes on the connection.
constexpr int telnet_output_capacity = 2;

// Puts one door byte in its wire form into wire; answers how many bytes.
int telnet_filter_output(uint8_t door_byte, uint8_t wire[telnet_output_capacity]);
