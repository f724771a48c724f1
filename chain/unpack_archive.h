// The door's extractor call, as the adapters pkunzip, arj and unpack make
// it once they have read the door's DOS command line: every archive found
// in the file's bytes is unpacked into a directory by the extractor of its
// format, everything they held is walked and unpacked in turn, and
// whatever keeps the whole from being known complete leaves the mark the
// scan looks for. tormali-unpack runs it for the adapters; tormali-check
// calls it itself.
//
// The caps and the tools' paths come from the environment (TORMALI_SIZE_CAP,
// TORMALI_UNZIP, ...), the reasons go to the report TORMALI_REPORT names,
// the scratch space under TMPDIR.
#pragma once

// Not a result any adapter gives: a stop request (chain_request_stop) ended
// the call, the extraction so far left marked.
constexpr int unpack_stopped = -2;
// Not a result any adapter gives: no adapter of that name.
constexpr int unpack_unknown_adapter = -3;

// True for "pkunzip", "arj" and "unpack".
bool unpack_adapter_known(const char* adapter);

// Unpacks the file at archive into the directory dest (made when missing)
// as the adapter of that name would, and answers the exit status the door
// knows for the adapter's program: unzip's for pkunzip and unpack, arj's
// for arj; or one of the two above.
int unpack_archive(const char* adapter, const char* archive, const char* dest);
