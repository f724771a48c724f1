// Which extractor an archive needs, told by its content: the extension is
// a hint only, for a file that could be read either way.
#pragma once
#include <cstddef>
#include <string>

enum class archive_type { zip, arj, neither };

// Bytes read from the start of a file, and from its end, to tell its type.
constexpr size_t archive_head_size = 64 * 1024;
// The end of central directory record (22 bytes) and its longest comment.
constexpr size_t archive_tail_size = 22 + 65535;

// A file that begins with a ZIP or ARJ header is that; otherwise one with a
// ZIP end record near its end (a self-extracting or split ZIP), or with a
// whole ARJ main header in its first bytes (a self-extracting ARJ). When
// both of the latter hold, the name's extension decides.
archive_type archive_type_of(const std::string& head, const std::string& tail,
                             const std::string& name);
