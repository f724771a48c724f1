// A sweep's tally and its closing summary: the files, how many were clean,
// the infected ones with their viruses, the ones not checked with their
// reasons, the skipped, the time; as text or as a last JSON object.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "check/check_one.h"

struct sweep_summary {
    int files = 0;
    int clean = 0;
    int skipped = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> infected;     // path, viruses
    std::vector<std::pair<std::string, std::vector<std::string>>> not_checked;  // path, reasons
    double seconds = 0;
};

// Counts one file's answer.
void sweep_summary_add(sweep_summary* summary, const std::string& path, const check_answer& answer);

// The exit status of the whole sweep: 1 for any virus, else 2 for any file
// not checked, else 0.
int sweep_summary_status(const sweep_summary& summary);

// Writes the summary: lines for the sysop, names shown harmless, or one
// JSON object {"summary": {...}}.
void sweep_summary_print(const sweep_summary& summary, bool json, std::FILE* out);
