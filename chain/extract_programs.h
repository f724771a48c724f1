// The programs the extractors run, each named by the setting that gives
// another path for it and the Debian path it defaults to. One table: the
// extractors take their program from it and kept verdicts are keyed by
// every setting in it, so what a verdict was found with and what runs can
// never part.
#pragma once
#include <cstdint>

struct extract_program {
    const char* setting;
    const char* default_path;
};

enum class extract_tool : uint8_t {
    unzip,
    arj,
    lhasa,
    nomarch,
    unar,
    lsar,
    sevenzip,
    gzip,
    bzip2,
    xz,
    lzip,
    compress,
    zstd,
    lz4,
    lzop,
};

// In the order of the enum (checked below).
constexpr extract_program extract_programs[] = {
    {"TORMALI_UNZIP", "/usr/bin/unzip"},    {"TORMALI_ARJ", "/usr/bin/arj"},
    {"TORMALI_LHA", "/usr/bin/lhasa"},      {"TORMALI_NOMARCH", "/usr/bin/nomarch"},
    {"TORMALI_UNAR", "/usr/bin/unar"},      {"TORMALI_LSAR", "/usr/bin/lsar"},
    {"TORMALI_7Z", "/usr/bin/7zz"},         {"TORMALI_GZIP", "/usr/bin/gzip"},
    {"TORMALI_BZIP2", "/usr/bin/bzip2"},    {"TORMALI_XZ", "/usr/bin/xz"},
    {"TORMALI_LZIP", "/usr/bin/lzip"},      {"TORMALI_COMPRESS", "/usr/bin/compress"},
    {"TORMALI_ZSTD", "/usr/bin/zstd"},      {"TORMALI_LZ4", "/usr/bin/lz4"},
    {"TORMALI_LZOP", "/usr/bin/lzop"},
};
constexpr int extract_program_count = sizeof extract_programs / sizeof extract_programs[0];
static_assert(extract_program_count == static_cast<int>(extract_tool::lzop) + 1);

constexpr const extract_program& extract_program_of(extract_tool tool) {
    return extract_programs[static_cast<int>(tool)];
}
