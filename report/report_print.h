// The summary tormali-report prints for a sysop from the sums of the
// records, with one bar per day.
#pragma once
#include <cstdio>
#include <string>

#include "report/record_tally.h"

// Longest bar, in columns, for the busiest day.
constexpr int report_bar_width = 40;
// How many of the archives tested most are listed.
constexpr int report_archive_count = 10;

// The bar for count tests of a day whose busiest day had most: eighth
// blocks on a UTF-8 terminal, '#' on any other (at least one for a day
// with tests).
std::string report_bar(long count, long most, bool utf8);

// Writes the summary: the totals, the reasons of the tests not checked,
// the days and the nodes (tests, clean, virus, not checked, and each day's
// bar), the viruses with their counts and the archives tested most.
void report_print(const record_tally& tally, const std::string& since, bool utf8, std::FILE* out);
