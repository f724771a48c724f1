// The serial driver as the door reaches it: one software-interrupt call.
#pragma once
#include <cstdint>

// Function numbers (AH).
enum fossil_function : uint8_t {
    fossil_fn_set_baud = 0x00,
    fossil_fn_send_char = 0x01,
    fossil_fn_receive_char = 0x02,
    fossil_fn_status = 0x03,
    fossil_fn_init = 0x04,
    fossil_fn_deinit = 0x05,
    fossil_fn_set_dtr = 0x06,
    // Not one of the FOSSIL interface's own: the BBS's drop file handed the
    // door the caller's connection as a descriptor. AL says how it is
    // spoken (fossil_hand_over_serial or _telnet), BX is the descriptor;
    // fossil_hand_over_none when the drop file's handle is no descriptor
    // at all. Made before init; answers fossil_signature when the port will
    // use it, or has a configuration of its own, which goes first whatever
    // the handle; 0 when the descriptor is no connection.
    fossil_fn_hand_over = 0x40,
    // Not one of the FOSSIL interface's own either: the caller's character
    // set, for a hand-off that cannot say it. AL fossil_character_set_ask
    // answers fossil_signature when the port's configuration leaves it open
    // (a connection that is no serial line, with neither ",utf8" nor
    // ",cp437"), so the door may ask the terminal; 0 otherwise, as any
    // driver that does not know the call answers. AL
    // fossil_character_set_utf8, on such a port, speaks UTF-8 from then on.
    fossil_fn_character_set = 0x41,
};

// What the character set call is asked (AL).
enum fossil_character_set : uint8_t {
    fossil_character_set_ask = 0,
    fossil_character_set_utf8 = 1,
};

// How a handed-over connection is spoken (AL of the hand-over).
enum fossil_hand_over_kind : uint8_t {
    fossil_hand_over_none = 0,    // no descriptor to hand over (BX 0)
    fossil_hand_over_serial = 1,  // a serial line
    fossil_hand_over_telnet = 2,  // a socket with raw telnet on it
};

// What init answers when a driver is there.
constexpr uint16_t fossil_signature = 0x1954;

// Bits of the status answer: AH line status, AL modem status.
constexpr uint16_t fossil_status_carrier = 0x0080;          // AL bit 7: carrier detect
constexpr uint16_t fossil_status_byte_waiting = 0x0100;     // AH bit 0: a received byte
constexpr uint16_t fossil_status_transmit_room = 0x2000;    // AH bit 5: room to send
constexpr uint16_t fossil_status_transmit_empty = 0x4000;   // AH bit 6: all sent

// Calls the FOSSIL driver (INT 14h) with AH, AL, BX and DX; answers AX.
// What a port is (socket, terminal, serial line) is the driver's business.
uint16_t fossil_driver_call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t dx);
