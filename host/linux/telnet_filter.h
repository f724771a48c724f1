// The telnet protocol (RFC 854, RFC 855) between the caller's raw connection
// and the door: commands taken out of what arrives, 255 doubled on what
// leaves, and the door's end of option negotiation (RFC 1143). No I/O: the
// answers are handed back for the driver to send.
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

// Options the door takes part in; every other one is refused.
enum : uint8_t {
    telnet_option_binary = 0,  // RFC 856: the door's bytes are 8-bit anyway
    telnet_option_echo = 1,    // RFC 857: the door echoes what the caller types
    telnet_option_suppress_go_ahead = 3,  // RFC 858: character at a time
};

// Where the input decoder stands between two bytes, so that a sequence
// split over two reads decodes as if it came whole.
enum class telnet_state : uint8_t {
    data,                // plain bytes
    after_cr,            // a CR went to the door; a NUL after it is dropped
    command,             // IAC seen
    option,              // IAC WILL/WONT/DO/DONT seen; the option byte is next
    subnegotiation,      // inside IAC SB ... IAC SE
    subnegotiation_iac,  // IAC inside a subnegotiation
};

// One side of one option, as RFC 1143 keeps it. The door never asks to
// switch an option off, so the method's want-no state and its queue never
// arise.
enum class telnet_option_state : uint8_t {
    no,
    yes,
    want_yes,  // asked for, answer still to come
};

// Bytes after IAC SB that a subnegotiation may take; one not closed by
// then is abandoned, and what follows is data again.
constexpr int telnet_subnegotiation_limit = 256;

// What the door offers at the start: it echoes, and both ends go without
// go-ahead (IAC WILL ECHO, IAC WILL SGA, IAC DO SGA).
constexpr int telnet_offer_length = 9;
// One negotiation answered: IAC, verb, option.
constexpr int telnet_answer_capacity = 3;

// The telnet end of one connection; all zero is a fresh connection.
struct telnet_session {
    telnet_state state;
    uint8_t verb;                   // WILL/WONT/DO/DONT waiting for its option
    uint16_t subnegotiation_bytes;  // taken since IAC SB
    telnet_option_state us[256];    // options on the door's side
    telnet_option_state him[256];   // options on the caller's side
};

// What one byte from the connection gave.
struct telnet_step {
    bool data;          // door_byte is data for the door
    uint8_t door_byte;
    int answer_length;  // bytes of answer to send back, 0 for none
    uint8_t answer[telnet_answer_capacity];
};

// The door's opening offer into out; marks the options as asked for.
void telnet_offer(telnet_session* session, uint8_t out[telnet_offer_length]);

// Takes one byte from the connection.
telnet_step telnet_filter_input(telnet_session* session, uint8_t in);

// Capacity of what one door byte becomes on the connection.
constexpr int telnet_output_capacity = 2;

// Puts one door byte in its wire form into wire; answers how many bytes.
int telnet_filter_output(uint8_t door_byte, uint8_t wire[telnet_output_capacity]);
