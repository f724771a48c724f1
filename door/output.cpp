// Everything the caller sees: text with its local echo, screen clearing and
// colour, each run between two passes of the poll.
#include "door/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "door/fossil.h"
#include "host/console.h"
#include "host/pc_keys.h"

namespace {

constexpr uint8_t bright_bit = 0x08;
constexpr uint8_t blink_bit = 0x80;
constexpr uint8_t clear_screen_allowed = 0x02;  // user_attribute bit 1

// SGR parameters.
constexpr int sgr_reset = 0;
constexpr int sgr_bright = 1;
constexpr int sgr_blink = 5;
constexpr int sgr_background_offset = 10;

// ANSI foreground number of each PC colour 0-7 (black, blue, green, cyan,
// red, magenta, brown, white).
constexpr int colour_table[8] = {30, 34, 32, 36, 31, 35, 33, 37};

int foreground(uint8_t attribute) {
    return attribute & 0x07;
}
int background(uint8_t attribute) {
    return (attribute >> 4) & 0x07;
}

// Adds one SGR parameter: ESC [ before the first, ';' before the others.
void add_parameter(attribute_codes& codes, int parameter) {
    char text[8];
    int length =
        std::snprintf(text, sizeof text, "%s%d", codes.ansi_length == 0 ? "\x1b[" : ";", parameter);
    if (length <= 0 || codes.ansi_length + length > ansi_sequence_capacity - 1) return;
    std::memcpy(codes.ansi + codes.ansi_length, text, static_cast<size_t>(length));
    codes.ansi_length += length;
}

// The record as the program loads it.
constexpr output_state output_state_at_load = {attribute_unknown, {}};

}  // namespace

output_state door_output_state = output_state_at_load;

void door_output_reset() {
    door_output_state = output_state_at_load;
}

// Bright, blink, foreground and background as SGR parameters, or one
// AVATAR code for the whole attribute.
attribute_codes encode_attribute(uint8_t current, uint8_t requested, uint8_t ansi, uint8_t avatar) {
    attribute_codes codes{};
    codes.attribute_after = current;
    const uint8_t a = requested;

    if (avatar && a != current) {
        current = a;
        codes.avatar[0] = avt_ctrl_v;
        codes.avatar[1] = avt_set_attribute;
        codes.avatar[2] = static_cast<char>(a);
        codes.avatar_length = avatar_code_length;
        codes.attribute_after = a;
    }
    if (!ansi) return codes;

    // Bright, blink, foreground, background, each compared with what the
    // terminal shows by now. Parameter 0 resets everything, so after it
    // the terminal counts as unknown and every later part goes out.
    if (current == attribute_unknown || (a & bright_bit) != (current & bright_bit)) {
        if (a & bright_bit) {
            add_parameter(codes, sgr_bright);
        } else {
            add_parameter(codes, sgr_reset);
            current = attribute_unknown;
        }
    }
    if (current == attribute_unknown || (a & blink_bit) != (current & blink_bit)) {
        if (a & blink_bit) {
            add_parameter(codes, sgr_blink);
        } else {
            add_parameter(codes, sgr_reset);
            current = attribute_unknown;
            // The reset took bright away with blink: give it back.
            if (a & bright_bit) add_parameter(codes, sgr_bright);
        }
    }
    if (current == attribute_unknown || foreground(a) != foreground(current))
        add_parameter(codes, colour_table[foreground(a)]);
    if (current == attribute_unknown || background(a) != background(current))
        add_parameter(codes, colour_table[background(a)] + sgr_background_offset);
    if (codes.ansi_length > 0) codes.ansi[codes.ansi_length++] = 'm';

    codes.attribute_after = a;
    return codes;
}

// Bytes to the caller (and the local screen with echo) between two polls.
void door_send(const char* bytes, int length, uint8_t echo_local) {
    if (!session_started) door_init();
    door_poll();
    for (int i = 0; i < length; ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (echo_local) console_put_char(byte);
        if (door_control.baud_rate != 0) fossil_send_char(door_control.port_number, byte);
    }
    door_poll();
}

// Text to the caller, always echoed locally.
void door_puts(const char* text) {
    door_send(text, static_cast<int>(std::strlen(text)), 1);
}

// Formatted text to the caller, cut to the printf buffer.
void door_printf(const char* format, ...) {
    va_list values;
    va_start(values, format);
    // vsnprintf cuts what would not fit: at most 254 characters go out.
    std::vsnprintf(door_output_state.printf_buffer, printf_buffer_size, format, values);
    va_end(values);
    door_puts(door_output_state.printf_buffer);
}

// Clears the caller's screen and the local window, if the caller allows it.
void door_clear_screen() {
    if (!session_started) door_init();
    if (!(door_control.user_attribute & clear_screen_allowed)) return;
    const char form_feed = c0_ff;
    door_send(&form_feed, 1, 0);
    console_clear_window();
    // A form feed may reset an AVATAR terminal's colour: say it again.
    const uint8_t current = door_output_state.current_attribute;
    if (door_control.user_avatar && current != attribute_unknown) {
        const char code[avatar_code_length] = {avt_ctrl_v, avt_set_attribute,
                                               static_cast<char>(current)};
        door_send(code, avatar_code_length, 0);
    }
}

// Makes the caller's terminal and the local console use the attribute.
void door_set_attrib(int attribute) {
    const uint8_t a = static_cast<uint8_t>(attribute);
    const attribute_codes codes = encode_attribute(
        door_output_state.current_attribute, a, door_control.user_ansi, door_control.user_avatar);
    if (codes.avatar_length > 0) {
        door_output_state.current_attribute = codes.attribute_after;
        console_set_attrib(a);
        door_send(codes.avatar, codes.avatar_length, 0);
    }
    if (!door_control.user_ansi) return;
    if (codes.ansi_length > 0) door_send(codes.ansi, codes.ansi_length, 0);
    door_output_state.current_attribute = codes.attribute_after;
    console_set_attrib(a);
}
