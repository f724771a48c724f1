// Which extractor opens which format: ZIP and ARJ their own, the archives
// of many members by listing first, the streams one to one file.
#include "chain/extractor.h"

#include "chain/extract_kinds.h"

// Chooses by format alone and passes every argument on unchanged; outcome is not touched here, so
// starting and filling it is left to the function chosen.
void extract_archive(archive_format format, const char* archive, uint64_t offset,
                     const char* origin, const char* dest, const extract_budget& budget,
                     extract_outcome* outcome) {
    switch (format) {
        case archive_format::zip:
            extract_zip(format, archive, offset, origin, dest, budget, outcome);
            return;
        case archive_format::arj:
            extract_arj(format, archive, offset, origin, dest, budget, outcome);
            return;
        // Each format of this group needs a row in extract_listed's own table as well; without one
        // it fails there with "no extractor is known".
        case archive_format::lzh:
        case archive_format::arc:
        case archive_format::zoo:
        case archive_format::rar:
        case archive_format::sevenzip:
        case archive_format::cab:
        case archive_format::tar:
            extract_listed(format, archive, offset, origin, dest, budget, outcome);
            return;
        case archive_format::gzip:
        case archive_format::bzip2:
        case archive_format::xz:
        case archive_format::lzip:
        case archive_format::compress:
        case archive_format::zstd:
        case archive_format::lz4:
        case archive_format::lzop:
            extract_stream(format, archive, offset, origin, dest, budget, outcome);
            return;
    }
    // Reached only by a value no case names. With no default label above, a compiler can warn of a
    // format left out of the switch.
    extract_stream(format, archive, offset, origin, dest, budget, outcome);
}
