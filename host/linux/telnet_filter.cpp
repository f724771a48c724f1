// Telnet input decoding and output escaping, byte by byte.
#include "host/linux/telnet_filter.h"

namespace {

constexpr uint8_t c0_nul = 0;
constexpr uint8_t c0_lf = 10;
constexpr uint8_t c0_cr = 13;

// A byte in the data stream: CR goes through and makes a following NUL or
// LF part of it (RFC 854 "CR NUL" and "CR LF" both mean the Enter key).
bool data_byte(telnet_state* state, uint8_t in, uint8_t* door_byte) {
    if (in == telnet_iac) {
        *state = telnet_state::command;
        return false;
    }
    *state = in == c0_cr ? telnet_state::after_cr : telnet_state::data;
    *door_byte = in;
    return true;
}

// The byte after IAC: an escaped 255, a negotiation, a subnegotiation or a
// two-byte command (NOP, GA, AYT, ...), none of which the door sees.
bool command_byte(telnet_state* state, uint8_t in, uint8_t* door_byte) {
    if (in == telnet_iac) {
        *state = telnet_state::data;
        *door_byte = telnet_iac;
        return true;
    }
    if (in >= telnet_will)
        *state = telnet_state::option;
    else if (in == telnet_sb)
        *state = telnet_state::subnegotiation;
    else
        *state = telnet_state::data;
    return false;
}

}  // namespace

bool telnet_filter_input(telnet_state* state, uint8_t in, uint8_t* door_byte) {
    switch (*state) {
        case telnet_state::data:
            return data_byte(state, in, door_byte);
        case telnet_state::after_cr:
            if (in == c0_nul || in == c0_lf) {
                *state = telnet_state::data;
                return false;
            }
            return data_byte(state, in, door_byte);
        case telnet_state::command:
            return command_byte(state, in, door_byte);
        case telnet_state::option:
            *state = telnet_state::data;
            return false;
        case telnet_state::subnegotiation:
            if (in == telnet_iac) *state = telnet_state::subnegotiation_iac;
            return false;
        case telnet_state::subnegotiation_iac:
            if (in == telnet_se) {
                *state = telnet_state::data;
                return false;
            }
            if (in == telnet_iac) {  // an escaped 255 inside the parameters
                *state = telnet_state::subnegotiation;
                return false;
            }
            // A command inside a subnegotiation means the peer never closed
            // it; taking the command keeps the rest of the input from being
            // swallowed as parameters.
            return command_byte(state, in, door_byte);
    }
    return false;
}

int telnet_filter_output(uint8_t door_byte, uint8_t wire[telnet_output_capacity]) {
    wire[0] = door_byte;
    if (door_byte != telnet_iac) return 1;
    wire[1] = telnet_iac;
    return 2;
}
