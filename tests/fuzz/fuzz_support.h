// What the fuzz targets share: the libFuzzer entry point, a check that
// aborts (so the fuzzer keeps the input) and a scratch directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Aborts with the condition's text when it does not hold; unlike assert,
// it stays in every build type.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : fuzz_failure(#condition, __FILE__, __LINE__))

[[noreturn]] void fuzz_failure(const char* condition, const char* file, int line);

// Makes a temporary directory the current one, once per process; it is
// removed when the process ends normally.
void fuzz_enter_scratch_directory();

// A file of the scratch directory with exactly these bytes, or its contents.
void fuzz_write_file(const char* name, const std::string& bytes);
std::string fuzz_read_file(const char* name);
