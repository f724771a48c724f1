// Terminal key sequences into the PC's 16-bit key codes (scan code in the
// high byte, character in the low byte), as the BIOS keyboard service would
// have answered for the same key. Pure: bytes in, codes out; the caller
// keeps the clock for the escape time.
#pragma once
#include <cstdint>

#include "host/dos/cp437.h"
#include "host/pc_keys.h"

// Longest escape sequence held while it may still grow; a longer control
// sequence is skipped to its end.
constexpr int key_sequence_capacity = 16;

// Time after which an escape sequence that has not grown is taken as what
// it is so far (a lone ESC as the Esc key).
constexpr long key_escape_time_ms = 50;

struct key_decoder {
    uint8_t pending[key_sequence_capacity];  // an escape sequence so far
    int length;
    bool skipping;  // inside an over-long or unknown control sequence
    bool after_cr;  // an LF right after CR (within the escape time) is the same Enter
    utf8_reader utf8;
};

// Feeds one byte; answers true and sets *key when a key is complete. No
// byte completes more than one key.
bool key_decoder_feed(key_decoder& decoder, uint8_t byte, uint16_t* key);

// True while what comes next is read differently once the escape time has
// passed (an escape sequence or a UTF-8 character begun, or a CR whose LF
// may follow): the caller runs key_decoder_timeout then.
bool key_decoder_waiting(const key_decoder& decoder);

// Nothing came within the escape time: what waits is taken as it stands (a
// lone ESC is Esc, ESC O is Alt-O) or dropped. True and *key set for a key.
bool key_decoder_timeout(key_decoder& decoder, uint16_t* key);
