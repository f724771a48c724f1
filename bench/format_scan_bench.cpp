// How fast format_scan looks through a file's bytes: random bytes (a
// candidate every few hundred bytes), zeros (none) and any files named on
// the command line; and, for each, the look for signature starts alone
// (sweep_find, the part of the scan that reads every byte). The best of a
// few rounds, since other work on the machine only slows a round. Built by
// hand beside a build of the chain:
//   g++ -std=c++20 -O2 -I. bench/format_scan_bench.cpp build/libtest_chain.a -o
//   /tmp/format_scan_bench /tmp/format_scan_bench [FILE...]
//
// Measured here (an AVX2 machine shared with other builds; the lowest and
// highest of three runs, each the best of 9 rounds; MB/s):
//                        scan before   scan after   starts before  starts after
//   random 64 MiB          720-780     2600-2880     1000-1080      3000-6000
//   zeros 64 MiB          1040-1060    3700-19000    1190-1260      8100-20000
//   /usr/bin/gdb           880-960     6800-7500     1150-1190     10000-12000
//   /usr/bin/7zz           790-940     7300-8000      840-1160     11300-13600
//   libstdc++.so.6         740-930     7500-8100      790-1190     12800-14000
// "before" tested 8 positions at a time through the exact pair table. A
// 1 MiB random member now costs the scan about 0.4 ms, was 1.3-1.6 ms.
// Random bytes stay the slowest: every 0x1A begins an ARC candidate, one
// each 256 bytes, checked one by one; zeros are bound by the memory, which
// the machine's other work shares. Without AVX2 the look for starts runs
// 16 bytes a step at about 2300 (random) and 3000 (zeros).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "chain/format.h"
#include "chain/format_sweep.h"

namespace {

constexpr size_t sample_size = 64u << 20;
constexpr int rounds = 9;

// The best time of the rounds of work, in seconds.
template <typename Work>
double best_of_rounds(Work work) {
    double best = 0;
    for (int i = 0; i < rounds; i++) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i == 0 || seconds < best) best = seconds;
    }
    return best;
}

// Scans the bytes, then looks for the starts alone, and prints both rates.
void bench(const char* what, const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 2) return;
    format_hit hits[format_hit_capacity];
    bool more = false;
    int count = 0;
    const double scan = best_of_rounds(
        [&] { count = format_scan(bytes.data(), bytes.size(), hits, format_hit_capacity, &more); });
    size_t starts = 0;
    const double look = best_of_rounds([&] {
        starts = 0;
        const size_t limit = bytes.size() - 1;
        for (size_t q = sweep_find(format_sweep_starts(), bytes.data(), 0, limit); q < limit;
             q = sweep_find(format_sweep_starts(), bytes.data(), q + 1, limit))
            ++starts;
    });
    std::printf("%-24s %10zu bytes %3d hits %8.0f MB/s   %8zu starts %8.0f MB/s\n", what,
                bytes.size(), count, static_cast<double>(bytes.size()) / scan / 1e6, starts,
                static_cast<double>(bytes.size()) / look / 1e6);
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
