// The sums of a sysop's records that the report shows: the tests by
// verdict, per day and per node, the reasons of those not checked, the
// viruses and the archives.
#pragma once
#include <cstdint>
#include <map>
#include <string>

struct verdict_counts {
    long tests = 0;
    long clean = 0;
    long virus = 0;
    long not_checked = 0;
};

struct record_tally {
    verdict_counts all;
    std::map<std::string, verdict_counts> days;  // YYYY-MM-DD, local to the record
    std::map<int64_t, verdict_counts> nodes;     // 0: the record named no node
    std::map<std::string, long> reasons;         // of the tests not checked
    std::map<std::string, long> viruses;
    std::map<std::string, long> archives;  // exact bytes, as the record keeps them
    long without_time = 0;                 // records whose time is unknown
    long left_out = 0;                     // before --since, or without a time then
    long damaged = 0;
};

// The day a record without a readable time is counted under.
constexpr char tally_no_day[] = "no date";

// Adds one line of a record file: true when it was a record (or a blank
// line, which is nothing), false for a damaged one, which adds nothing but
// to damaged. With since (YYYY-MM-DD) set, a record of an earlier day or of
// no known day is left out.
bool tally_line(const std::string& line, const std::string& since, record_tally* tally);
