// A name from an archive or the file system made harmless for a terminal:
// every control byte shown as text, so that no name can move the cursor,
// recolour the screen, retitle the window or make a line of its own. Used
// wherever such a name reaches a screen (tormali-check's lines, its
// progress and summary; the door's local view).
#pragma once
#include <cstddef>
#include <string>

// Each byte of a name takes at most this many bytes shown.
constexpr size_t visible_name_growth = 4;

// Writes text, NUL-terminated, into out (capacity bytes, at least 1):
//   C0 controls (0x00-0x1F), DEL (0x7F)      as \xHH
//   C1 controls, as UTF-8 (C2 80 - C2 9F)    as \xC2\xHH
//   bytes that are not UTF-8 (0x9B, the
//   8-bit CSI, among them)                   as \xHH
//   on a terminal that is not a UTF-8 one,
//   every byte above ASCII                   as \xHH
//   the backslash                            as \\ (so a shown name reads back one way)
// Everything else, UTF-8 characters on a UTF-8 terminal too, as it is. A
// name too long for out is cut before the character or escape that does
// not fit. Answers the length written.
size_t visible_name(const char* text, bool utf8_terminal, char* out, size_t capacity);

// The same, whole.
std::string visible_name_of(const std::string& text, bool utf8_terminal);
