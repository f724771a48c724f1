/*
 * Lays out a filled record_tally as text in fixed columns, section by section, without changing
 * it. number and label set the column widths while the heading strings carry their own spacing, so
 * a change of width has to be made in both. Names from the records pass through visible_name_of
 * before they are written, and each day's bar is scaled to the day with the most tests.
 */
#include "report/report_print.h"

#include <algorithm>
#include <vector>

#include "chain/visible_name.h"

namespace {

// U+2588 FULL BLOCK, then U+2589 to U+258F, seven eighths down to one.
const char* const eighth_blocks[8] = {"\u2588", "\u2589", "\u258A", "\u258B",
                                      "\u258C", "\u258D", "\u258E", "\u258F"};

void put(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// A count, right-aligned in width columns.
std::string number(long value, int width) {
    std::string text = std::to_string(value);
    // A value wider than its column is printed whole. The test also keeps the unsigned subtraction
    // from wrapping.
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string counts_columns(const verdict_counts& c) {
    return number(c.tests, 7) + number(c.clean, 7) + number(c.virus, 7) + number(c.not_checked, 13);
}

// A label padded to the first column's width.
std::string label(const std::string& text) {
    std::string padded = "  " + text;
    // The 14 includes the two leading blanks: a date of 10 characters gets two blanks after it,
    // and a longer label is not cut.
    if (padded.size() < 14) padded.append(14 - padded.size(), ' ');
    return padded;
}

// Names with their counts, most first, then by name; at most limit of them.
void print_counted(const std::map<std::string, long>& names, size_t limit, bool utf8,
                   std::FILE* out) {
    std::vector<std::pair<std::string, long>> sorted(names.begin(), names.end());
    // The map yields its names in order, and a stable sort keeps that order among equal counts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > limit) sorted.resize(limit);
    if (sorted.empty()) put(out, "  none\n");
    for (const auto& [name, count] : sorted)
        put(out, number(count, 7) + "  " + visible_name_of(name, utf8) + "\n");
}

}  // namespace

std::string report_bar(long count, long most, bool utf8) {
    if (count <= 0 || most <= 0) return "";
    if (!utf8) {
        // Adding half of most rounds to the nearest column: 1 test of 3 gives (40 + 1) / 3 = 13.
        const long columns = std::max(1L, (count * report_bar_width + most / 2) / most);
        return std::string(static_cast<size_t>(columns), '#');
    }
    // The same scaling in eighths of a column: 1 of 3 gives (320 + 1) / 3 = 107, which is 13 full
    // blocks and 3 eighths.
    const long eighths = std::max(1L, (count * report_bar_width * 8 + most / 2) / most);
    std::string bar;
    for (long i = 0; i < eighths / 8; ++i) bar += eighth_blocks[0];
    // The table runs from full down to one eighth, so a remainder of 3 picks entry 5, U+258D. A
    // remainder of 0 would index past its end and is left out.
    if (eighths % 8 != 0) bar += eighth_blocks[8 - eighths % 8];
    return bar;
}

void report_print(const record_tally& tally, const std::string& since, bool utf8, std::FILE* out) {
    const verdict_counts& all = tally.all;
    if (!since.empty()) put(out, "Since " + since + "\n");
    put(out, "Tests          " + number(all.tests, 6) + "\n");
    put(out, "  clean        " + number(all.clean, 6) + "\n");
    put(out, "  virus        " + number(all.virus, 6) + "\n");
    put(out, "  not checked  " + number(all.not_checked, 6) + "\n");
    if (tally.left_out > 0)
        put(out, "Left out       " + number(tally.left_out, 6) + " (before " + since +
                     " or of no known day)\n");
    if (tally.damaged > 0) put(out, "Damaged lines  " + number(tally.damaged, 6) + " (skipped)\n");

    put(out, "\nNot checked, by reason\n");
    // The map's own size as the limit means that no reason is cut off.
    print_counted(tally.reasons, tally.reasons.size(), utf8, out);

    long busiest = 0;
    // Needed before the first row is written, since every bar is measured against it.
    for (const auto& [day, counts] : tally.days) busiest = std::max(busiest, counts.tests);
    put(out, "\nPer day          tests  clean  virus  not checked\n");
    if (tally.days.empty()) put(out, "  none\n");
    for (const auto& [day, counts] : tally.days)
        put(out, label(day) + counts_columns(counts) + "  " +
                     report_bar(counts.tests, busiest, utf8) + "\n");

    put(out, "\nPer node         tests  clean  virus  not checked\n");
    if (tally.nodes.empty()) put(out, "  none\n");
    for (const auto& [node, counts] : tally.nodes)
        put(out, label(node == 0 ? "no node" : "node " + std::to_string(node)) +
                     counts_columns(counts) + "\n");

    put(out, "\nViruses\n");
    print_counted(tally.viruses, tally.viruses.size(), utf8, out);

    put(out, "\nArchives tested most\n");
    print_counted(tally.archives, report_archive_count, utf8, out);
}
