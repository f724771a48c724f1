// Terminal key sequences into the PC's 16-bit key codes (scan code in the
// high byte, character in the low byte), as the BIOS keyboard service would
// have answered for the same key. Pure: bytes in, codes out; the caller
// keeps the clock for the escape time.
#pragma once
#include <cstdint>

#include "host/dos/cp437.h"

// Key codes the door and the tests name.
enum key_code : uint16_t {
    key_esc = 0x011B,
    key_backspace = 0x0E08,
    key_tab = 0x0F09,
    key_shift_tab = 0x0F00,
    key_enter = 0x1C0D,
    key_ctrl_2 = 0x0300,  // NUL, as Ctrl-2 or Ctrl-Space types it
    key_alt_d = 0x2000,
    key_alt_h = 0x2300,
    key_alt_k = 0x2500,
    key_alt_l = 0x2600,
    key_alt_n = 0x3100,
    key_alt_o = 0x1800,
    key_alt_1 = 0x7800,  // Alt-1 to Alt-9 follow, then Alt-0
    key_alt_0 = 0x8100,
    key_alt_minus = 0x8200,
    key_alt_equals = 0x8300,
    key_f1 = 0x3B00,  // F1 to F10 follow one by one
    key_f10 = 0x4400,
    key_f11 = 0x8500,
    key_f12 = 0x8600,
    key_home = 0x4700,
    key_up = 0x4800,
    key_page_up = 0x4900,
    key_left = 0x4B00,
    key_right = 0x4D00,
    key_end = 0x4F00,
    key_down = 0x5000,
    key_page_down = 0x5100,
    key_insert = 0x5200,
    key_delete = 0x5300,
};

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
