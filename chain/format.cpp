// The format table and the scan of a file's bytes for every format in it.
#include "chain/format.h"

#include <cstring>

#include "chain/format_check.h"
#include "chain/format_sweep.h"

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

// The farthest a signature lies into its header (tar's, 257 bytes in).
constexpr size_t farthest_signature() {
    size_t farthest = 0;
    for (const format_entry& entry : format_table)
        if (entry.signature_at > farthest) farthest = entry.signature_at;
    return farthest;
}
constexpr size_t signature_reach = farthest_signature();

// Which formats' signatures begin with each byte: what the sweep looks up
// where a start of one is found.
struct first_bytes {
    uint32_t by_first[256];
};

constexpr first_bytes make_first_bytes() {
    first_bytes table{};
    for (int i = 0; i < archive_format_count; i++) {
        const format_entry& entry = format_table[i];
        if (entry.only_at_start) continue;
        table.by_first[static_cast<unsigned char>(entry.signature[0])] |= 1u << i;
    }
    return table;
}
constexpr first_bytes sweep = make_first_bytes();
static_assert(archive_format_count <= 32, "a format is one bit of a mask");

// The starts of every signature the sweep looks for, from the same rows.
constexpr sweep_starts make_sweep_starts() {
    sweep_starts starts{};
    for (const format_entry& entry : format_table)
        if (!entry.only_at_start) sweep_starts_add(starts, entry.signature, entry.signature_length);
    return starts;
}
constexpr sweep_starts starts_of_table = make_sweep_starts();
static_assert(!starts_of_table.overflow, "sweep_start_capacity holds every start");

// The distances of signatures into their headers, each once, and the one
// of each format's: the sweep keeps a line of waiting candidates per
// distance.
struct distance_table {
    size_t distance[archive_format_count];
    int count;
    int of_format[archive_format_count];
};

constexpr distance_table make_distance_table() {
    distance_table table{};
    for (int i = 0; i < archive_format_count; i++) {
        int found = -1;
        for (int d = 0; d < table.count; d++)
            if (table.distance[d] == format_table[i].signature_at) found = d;
        if (found < 0) {
            found = table.count++;
            table.distance[found] = format_table[i].signature_at;
        }
        table.of_format[i] = found;
    }
    return table;
}
constexpr distance_table distances = make_distance_table();

// Candidates found by the sweep and not yet checked, for the formats whose
// signature lies one distance into their header: header offsets in
// increasing order, each with its formats. The sweep never runs more than
// signature_reach + 1 bytes past the smallest offset waiting, so that many
// fit.
constexpr size_t waiting_capacity = 512;
static_assert(waiting_capacity > signature_reach + 2);
struct waiting_line {
    size_t at[waiting_capacity];
    uint32_t formats[waiting_capacity];
    size_t head;
    size_t count;
};

// One pass over the bytes, in signature positions, handing out candidate
// header offsets in increasing order however far into its header each
// format's signature lies.
struct format_sweep {
    const unsigned char* data;
    size_t size;
    size_t next;   // the next signature position to look at
    size_t floor;  // offsets below it lie inside an archive found
    waiting_line lines[distances.count];
};

// Queues the candidates whose whole signature begins at position q.
void note_signatures(format_sweep& s, size_t q) {
    uint32_t formats = sweep.by_first[s.data[q]];
    while (formats != 0) {
        const int i = __builtin_ctz(formats);
        formats &= formats - 1;
        const format_entry& entry = format_table[i];
        if (q < entry.signature_at || q - entry.signature_at < s.floor) continue;
        if (s.size - q < entry.signature_length ||
            memcmp(s.data + q, entry.signature, entry.signature_length) != 0)
            continue;
        const size_t at = q - entry.signature_at;
        waiting_line* line = &s.lines[distances.of_format[i]];
        const size_t last = (line->head + line->count + waiting_capacity - 1) % waiting_capacity;
        if (line->count > 0 && line->at[last] == at) {
            line->formats[last] |= 1u << i;
        } else {
            const size_t slot = (line->head + line->count) % waiting_capacity;
            line->at[slot] = at;
            line->formats[slot] = 1u << i;
            ++line->count;
        }
    }
}

// The smallest offset waiting in any line; no_candidate when none waits.
size_t smallest_waiting(const format_sweep& s) {
    size_t smallest = no_candidate;
    for (const waiting_line& line : s.lines) {
        if (line.count > 0 && line.at[line.head] < smallest) smallest = line.at[line.head];
    }
    return smallest;
}

// The next header offset at or past the floor where some format's
// signature lies, and those formats; false when there is none.
bool sweep_next(format_sweep& s, size_t* at, uint32_t* formats) {
    for (;;) {
        const size_t smallest = smallest_waiting(s);
        // Final once no signature still to be swept can lie before it.
        if (smallest != no_candidate && (s.next >= s.size || s.next > smallest + signature_reach)) {
            *at = smallest;
            *formats = 0;
            for (waiting_line& line : s.lines) {
                if (line.count == 0 || line.at[line.head] != smallest) continue;
                *formats |= line.formats[line.head];
                line.head = (line.head + 1) % waiting_capacity;
                --line.count;
            }
            return true;
        }
        if (s.next >= s.size) return false;
        const size_t until = smallest == no_candidate ? s.size : smallest + signature_reach + 1;
        const size_t limit = until < s.size ? until : s.size;
        // The tight part: most bytes begin no signature.
        const size_t pair_limit = limit < s.size ? limit : s.size - 1;
        size_t q = sweep_find(starts_of_table, s.data, s.next, pair_limit);
        if (q < limit) {
            note_signatures(s, q);
            ++q;
        }
        s.next = q;
    }
}

// After a hit: nothing before the cursor is checked again.
void sweep_skip_to(format_sweep& s, size_t cursor) {
    s.floor = cursor;
    if (s.next < cursor) s.next = cursor;
    for (waiting_line& line : s.lines) {
        while (line.count > 0 && line.at[line.head] < cursor) {
            line.head = (line.head + 1) % waiting_capacity;
            --line.count;
        }
    }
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

const sweep_starts& format_sweep_starts() {
    return starts_of_table;
}

const format_info& format_info_of(archive_format format) {
    return format_table[static_cast<int>(format)].info;
}

void format_extension(archive_format format, char* out, size_t capacity) {
    if (capacity == 0) return;
    size_t at = 0;
    for (const char* c = format_info_of(format).name; *c != '\0' && at + 1 < capacity; ++c)
        out[at++] = (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    out[at] = '\0';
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
    // One pass over the bytes hands out every offset where a signature
    // lies, in order; there the formats are tried in the table's order and
    // the first whose check holds wins, so the bytes inside a hit are
    // never searched again.
    format_sweep sweep_state;
    sweep_state.data = data;
    sweep_state.size = size;
    sweep_state.next = cursor;
    sweep_state.floor = cursor;
    for (waiting_line& line : sweep_state.lines) line.head = line.count = 0;
    size_t at = 0;
    uint32_t formats = 0;
    while (sweep_next(sweep_state, &at, &formats)) {
        bool found = false;
        while (formats != 0 && !found) {
            const int i = __builtin_ctz(formats);
            formats &= formats - 1;
            found = check_at(scan, format_table[i], at, &hit);
        }
        if (!found) continue;
        if (count == capacity) {
            *more = true;
            break;
        }
        hits[count++] = hit;
        cursor = past(hit);
        sweep_skip_to(sweep_state, cursor);
    }
    return count;
}

bool format_fills_file(const format_hit& hit, const unsigned char* data, size_t size) {
    if (hit.offset != 0) return false;
    for (size_t at = hit.end; at < size; ++at)
        if (data[at] != 0) return false;
    return true;
}
