// The named bytes and key codes: the control characters by their names,
// the AVATAR/0 codes, and the PC's 16-bit key codes (scan code high,
// character low) as the BIOS keyboard service answers them. One list for
// the door, the hosts and the tests; telnet's bytes are the protocol's, in
// host/linux/telnet_filter.h.
#pragma once
#include <cstdint>

// C0 control characters (ECMA-48).
constexpr uint8_t c0_nul = 0x00;
constexpr uint8_t c0_bel = 0x07;
constexpr uint8_t c0_bs = 0x08;
constexpr uint8_t c0_ht = 0x09;
constexpr uint8_t c0_lf = 0x0A;
constexpr uint8_t c0_ff = 0x0C;  // form feed: clears the caller's screen
constexpr uint8_t c0_cr = 0x0D;
constexpr uint8_t c0_can = 0x18;  // cancels a sequence under way
constexpr uint8_t c0_esc = 0x1B;
constexpr uint8_t c0_del = 0x7F;

// AVATAR/0: ^V starts a code; ^V ^A a sets the attribute to a.
constexpr uint8_t avt_ctrl_v = 0x16;
constexpr uint8_t avt_set_attribute = 0x01;

// Key codes the door, the hosts and the tests name.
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
    key_alt_x = 0x2D00,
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
