// The format table and the scan of a file's bytes for every format in it.
#include "chain/format.h"

#include <cstring>

#include "chain/format_check.h"

namespace {

struct format_entry {
    format_info info;
    // Bytes every archive of the format has, signature_at bytes into its first
    // header: the scan looks for these and runs the check only there.
    const char* signature;
    size_t signature_length;
    size_t signature_at;
    // Looked for at the start of the file only: see the row.
    bool only_at_start;
    format_check check;
};

// Where each format's extractor finds it behind other bytes, as measured
// with random bytes before a real archive: unzip reads the end record from
// the file's end; arj looks through
// the first 16 MiB, 7zz (told -t7z) through 8 MiB, lhasa through 64 KiB.
// unar finds RAR 4 within 512 KiB but RAR 5 only at the start, so RAR is
// handed from its start. tar and the stream tools read from the start.
constexpr uint64_t arj_reach = 16777215;
constexpr uint64_t sevenzip_reach = 8388608;
constexpr uint64_t lzh_reach = 65536;

#define SIG(s) s, sizeof(s) - 1

// In the order of the enum (checked below); at one offset the first that
// matches wins.
// clang-format off
constexpr format_entry format_table[] = {
    // Archives of many members.
    {{archive_format::zip, "ZIP", true, format_reach_unlimited}, SIG("PK"), 0, false, format_check_zip},
    {{archive_format::arj, "ARJ", true, arj_reach}, SIG("\x60\xEA"), 0, false, format_check_arj},
    {{archive_format::lzh, "LZH", true, lzh_reach}, SIG("-l"), 2, false, format_check_lzh},
    {{archive_format::arc, "ARC", false, 0}, SIG("\x1A"), 0, false, format_check_arc},
    {{archive_format::zoo, "ZOO", false, 0}, SIG("ZOO "), 0, false, format_check_zoo},
    {{archive_format::rar, "RAR", false, 0}, SIG("Rar!\x1A\x07"), 0, false, format_check_rar},
    {{archive_format::sevenzip, "7z", true, sevenzip_reach}, SIG("7z\xBC\xAF\x27\x1C"), 0, false, format_check_sevenzip},
    {{archive_format::cab, "CAB", true, format_reach_unlimited}, SIG("MSCF"), 0, false, format_check_cab},
    {{archive_format::tar, "tar", false, 0}, SIG("ustar"), 257, false, format_check_tar},
    // Compressors of one stream.
    {{archive_format::gzip, "gzip", false, 0}, SIG("\x1F\x8B\x08"), 0, false, format_check_gzip},
    {{archive_format::bzip2, "bzip2", false, 0}, SIG("BZh"), 0, false, format_check_bzip2},
    {{archive_format::xz, "xz", false, 0}, SIG("\xFD" "7zXZ"), 0, false, format_check_xz},
    {{archive_format::lzip, "lzip", false, 0}, SIG("LZIP\x01"), 0, false, format_check_lzip},
    // Two bytes and a bit count are met by chance in any large file, and
    // compress reads a stream only from its start.
    {{archive_format::compress, "compress", false, 0}, SIG("\x1F\x9D"), 0, true, format_check_compress},
    {{archive_format::zstd, "zstd", false, 0}, SIG("\x28\xB5\x2F\xFD"), 0, false, format_check_zstd},
    {{archive_format::lz4, "lz4", false, 0}, SIG("\x04\x22\x4D\x18"), 0, false, format_check_lz4},
    {{archive_format::lzop, "lzop", false, 0}, SIG("\x89LZO\x00\x0D\x0A\x1A\x0A"), 0, false, format_check_lzop},
};
// clang-format on

#undef SIG

static_assert(sizeof(format_table) / sizeof(format_table[0]) == archive_format_count);

// Whether every row of the table sits at the index of its format.
constexpr bool format_table_in_order() {
    for (int i = 0; i < archive_format_count; i++)
        if (static_cast<int>(format_table[i].info.format) != i) return false;
    return true;
}
static_assert(format_table_in_order());

constexpr size_t no_candidate = SIZE_MAX;

// The first start of a header of the entry's format at or after from, as
// its signature shows; no_candidate when there is none.
size_t next_candidate(const format_scan_state& scan, const format_entry& entry, size_t from) {
    if (entry.only_at_start) return no_candidate;
    const size_t sig_from = from + entry.signature_at;
    if (sig_from >= scan.size || scan.size - sig_from < entry.signature_length) return no_candidate;
    // memchr for the first byte outruns memmem several times over on
    // signatures this short.
    const unsigned char* p = scan.data + sig_from;
    const unsigned char* const last = scan.data + scan.size - entry.signature_length;
    const auto first = static_cast<unsigned char>(entry.signature[0]);
    while (p <= last) {
        p = static_cast<const unsigned char*>(memchr(p, first, static_cast<size_t>(last - p) + 1));
        if (!p) return no_candidate;
        if (memcmp(p + 1, entry.signature + 1, entry.signature_length - 1) == 0)
            return static_cast<size_t>(p - scan.data) - entry.signature_at;
        p++;
    }
    return no_candidate;
}

// Runs the entry's check at offset at, filling a hit when it holds.
bool check_at(format_scan_state& scan, const format_entry& entry, size_t at, format_hit* hit) {
    // At the start every format is tried, so the signature is checked here.
    const size_t sig = at + entry.signature_at;
    if (sig > scan.size || scan.size - sig < entry.signature_length ||
        memcmp(scan.data + sig, entry.signature, entry.signature_length) != 0)
        return false;
    *hit = format_hit{entry.info.format, at, scan.size, false, false};
    if (!entry.check(scan, at, hit)) return false;
    // A hit always covers its own first byte, so the scan moves on.
    if (hit->end <= at || hit->end > scan.size) hit->end = scan.size;
    return true;
}

// Where the search goes on after a hit: past its end, so its members are
// not met twice; but a stream inside a larger file (a program's packed
// data) has no end its headers tell, and what lies after it is the file's
// own, where an archive may still hide.
size_t past(const format_hit& hit) {
    const bool embedded_stream = hit.format >= archive_format::gzip && hit.offset > 0;
    return embedded_stream ? hit.offset + 1 : hit.end;
}

}  // namespace

const format_info& format_info_of(archive_format format) {
    return format_table[static_cast<int>(format)].info;
}

int format_scan(const unsigned char* data, size_t size, format_hit* hits, int capacity,
                bool* more) {
    *more = false;
    int count = 0;
    if (size == 0) return 0;
    format_scan_state scan{data, size, {{}, 0, 0, 0}};
    // Where the next hit may start: past the end of the last one.
    size_t cursor = 0;
    format_hit hit;
    for (const format_entry& entry : format_table) {
        if (!check_at(scan, entry, 0, &hit)) continue;
        if (count == capacity) {
            *more = true;
            return count;
        }
        hits[count++] = hit;
        cursor = past(hit);
        break;
    }
    if (cursor == 0) cursor = 1;
    // The next candidate of each format at or after the cursor; the
    // smallest is checked next, so hits come in order of offset and the
    // bytes inside one are never searched again.
    size_t next[archive_format_count];
    for (int i = 0; i < archive_format_count; i++)
        next[i] = next_candidate(scan, format_table[i], cursor);
    for (;;) {
        int pick = -1;
        for (int i = 0; i < archive_format_count; i++)
            if (next[i] != no_candidate && (pick < 0 || next[i] < next[pick])) pick = i;
        if (pick < 0) break;
        const format_entry& entry = format_table[pick];
        const size_t at = next[pick];
        if (!check_at(scan, entry, at, &hit)) {
            next[pick] = next_candidate(scan, entry, at + 1);
            continue;
        }
        if (count == capacity) {
            *more = true;
            break;
        }
        hits[count++] = hit;
        cursor = past(hit);
        for (int i = 0; i < archive_format_count; i++)
            if (next[i] != no_candidate && next[i] < cursor)
                next[i] = next_candidate(scan, format_table[i], cursor);
    }
    return count;
}

bool format_fills_file(const format_hit& hit, const unsigned char* data, size_t size) {
    if (hit.offset != 0) return false;
    for (size_t at = hit.end; at < size; ++at)
        if (data[at] != 0) return false;
    return true;
}
