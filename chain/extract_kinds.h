// The extractors of each kind of archive, one per format family, each with
// extract_archive's parameters; extract_archive dispatches to them.
#pragma once
#include <cstdint>

#include "chain/extractor.h"

// ZIP with unzip: its local headers and central directory read first.
void extract_zip(archive_format format, const char* archive, uint64_t offset, const char* origin,
                 const char* dest, const extract_budget& budget, extract_outcome* outcome);

// ARJ with arj: every chapter, and a volume set with its later volumes.
void extract_arj(archive_format format, const char* archive, uint64_t offset, const char* origin,
                 const char* dest, const extract_budget& budget, extract_outcome* outcome);

// LZH, ARC, ZOO and RAR listed by lsar and unpacked by lhasa, nomarch or
// unar; 7z, CAB and tar listed and unpacked by 7zz. The listing is read
// before anything is written.
void extract_listed(archive_format format, const char* archive, uint64_t offset, const char* origin,
                    const char* dest, const extract_budget& budget, extract_outcome* outcome);

// gzip, bzip2, xz, lzip, compress, zstd, lz4 and lzop: the one stream,
// read from the offset, to one file in dest.
void extract_stream(archive_format format, const char* archive, uint64_t offset, const char* origin,
                    const char* dest, const extract_budget& budget, extract_outcome* outcome);
