/*
 * Turns one line of JSON text into additions to a record_tally. tally_line parses the line, takes
 * a known verdict as the sign that it is a record, applies the date limit, and only then adds to
 * the sums. A line that is not blank is therefore either counted as a test or adds to just one of
 * damaged and left_out.
 */
#include "report/record_tally.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "chain/json_text.h"

namespace {

using json = nlohmann::json;

enum class verdict { clean, virus, not_checked, none };

// Matches the exact text. A missing, non-string or unknown verdict gives none, which makes
// tally_line call the line damaged.
verdict verdict_of(const json& record) {
    const auto found = record.find("verdict");
    if (found == record.end() || !found->is_string()) return verdict::none;
    const std::string& text = found->get_ref<const std::string&>();
    if (text == "clean") return verdict::clean;
    if (text == "virus") return verdict::virus;
    if (text == "not checked") return verdict::not_checked;
    return verdict::none;
}

// The local date of a record's time, empty when it has none that reads as
// one (2026-03-05T14:02:33+01:00 is 2026-03-05).
std::string day_of(const json& record) {
    const auto time = record.find("time");
    if (time == record.end() || !time->is_string()) return "";
    const std::string& text = time->get_ref<const std::string&>();
    // The size test comes first because the fixed indexes after it need ten characters.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return "";
    for (const size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return "";
    return text.substr(0, 10);
}

void count(verdict v, verdict_counts* counts) {
    ++counts->tests;
    if (v == verdict::clean) ++counts->clean;
    if (v == verdict::virus) ++counts->virus;
    if (v == verdict::not_checked) ++counts->not_checked;
}

// Each entry of a list of names, by its exact bytes.
void count_names(const json& record, const char* key, std::map<std::string, long>* names) {
    const auto list = record.find(key);
    if (list == record.end() || !list->is_array()) return;
    for (size_t i = 0; i < list->size(); ++i) {
        // A name listed twice in one record counts twice; an empty one is passed over.
        const std::string name = json_text_get_entry(record, key, i);
        if (!name.empty()) ++(*names)[name];
    }
}

}  // namespace

bool tally_line(const std::string& line, const std::string& since, record_tally* tally) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return true;
    // A line that is no JSON parses as a discarded value, not an exception.
    const json record = json::parse(line, nullptr, false);
    // An array, a bare number or a discarded value is no object, so it never reaches the lookup by
    // key.
    const verdict v = record.is_object() ? verdict_of(record) : verdict::none;
    if (v == verdict::none) {
        ++tally->damaged;
        return false;
    }
    const std::string day = day_of(record);
    // Dates written YYYY-MM-DD sort as text in calendar order, so 2026-03-05 is less than
    // 2026-03-10. A record of the since day itself is kept.
    if (!since.empty() && (day.empty() || day < since)) {
        ++tally->left_out;
        return true;
    }
    if (day.empty()) ++tally->without_time;
    count(v, &tally->all);
    // Each counted record enters one day and one node, so either map sums to the totals.
    count(v, &tally->days[day.empty() ? tally_no_day : day]);
    const auto node = record.find("node");
    count(v, &tally->nodes[node != record.end() && node->is_number_integer() ? node->get<int64_t>()
                                                                             : 0]);
    if (v == verdict::not_checked) count_names(record, "why", &tally->reasons);
    count_names(record, "viruses", &tally->viruses);
    const std::string archive = json_text_get(record, "archive");
    if (!archive.empty()) ++tally->archives[archive];
    return true;
}
