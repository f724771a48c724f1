// Colour codes for the caller's terminal: the pure part of door_set_attrib.
#pragma once
#include <cstdint>

#include "door/door_control.h"

constexpr int avatar_code_length = 3;  // ^V ^A attribute

// What one change of attribute sends and leaves behind.
struct attribute_codes {
    char avatar[avatar_code_length];    // AVATAR/0 set-attribute code
    int avatar_length;                  // 0 or avatar_code_length
    char ansi[ansi_sequence_capacity];  // ECMA-48 SGR sequence, no NUL
    int ansi_length;                    // 0 when nothing changed
    uint8_t attribute_after;            // what the caller's terminal is taken to show
};

// The codes that move a terminal showing current (255: unknown) to the
// requested attribute, in AVATAR and/or ANSI as the caller's flags allow;
// only the parts that change are sent.
attribute_codes encode_attribute(uint8_t current, uint8_t requested, uint8_t ansi, uint8_t avatar);
