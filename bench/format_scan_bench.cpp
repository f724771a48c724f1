// How fast format_scan looks through a file's bytes: random bytes (a
// candidate every few hundred bytes), zeros (none) and any files named on
// the command line. Built by hand beside a build of the chain:
//   g++ -std=c++20 -O2 -I. bench/format_scan_bench.cpp build/libtest_chain.a -o
//   /tmp/format_scan_bench /tmp/format_scan_bench [FILE...]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "chain/format.h"

namespace {

constexpr size_t sample_size = 64u << 20;
constexpr int rounds = 5;

// Scans the bytes a few times and prints the rate in MB/s.
void bench(const char* what, const std::vector<unsigned char>& bytes) {
    format_hit hits[format_hit_capacity];
    bool more = false;
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        count = format_scan(bytes.data(), bytes.size(), hits, format_hit_capacity, &more);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    std::printf("%-24s %10zu bytes %3d hits %8.0f MB/s\n", what, bytes.size(), count,
                bytes.size() / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> bytes(sample_size);
    std::mt19937 generator(1);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(generator());
    bench("random", bytes);
    bench("zeros", std::vector<unsigned char>(sample_size));
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        bench(argv[i], std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
    }
    return 0;
}
