// The ARJ format's own numbers, for the two readers of its headers: the
// format table's recognition and the records the extractor checks.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr unsigned char arj_header_id[2] = {0x60, 0xEA};
// The longest basic header arj accepts, and the least size of its fixed
// part (the first byte of the basic header).
constexpr size_t arj_header_max = 2600;
constexpr size_t arj_first_header_min = 30;
// Fields of a basic header, as offsets from its first byte.
constexpr size_t arj_at_flags = 4;
constexpr size_t arj_at_type = 6;
constexpr size_t arj_at_compressed_size = 12;
constexpr size_t arj_at_original_size = 16;
constexpr size_t arj_at_first_chapter = 28;
constexpr size_t arj_at_last_chapter = 29;

constexpr uint8_t arj_type_main = 2;
constexpr uint8_t arj_file_type_max = 4;
constexpr uint8_t arj_flag_garbled = 0x01;
constexpr uint8_t arj_flag_volume = 0x04;   // continues in the next volume
constexpr uint8_t arj_flag_extfile = 0x08;  // continued from the volume before
