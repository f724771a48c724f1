/*
 * Collects the answers of a sweep and turns them into an exit status and a closing report. Each
 * added answer raises the file count and lands in exactly one of three groups: clean ones are only
 * counted, while infected and unchecked ones keep their path and texts for the lists. Skipped
 * entries never pass through the adding; their number is set by the caller and changes neither the
 * file count nor the status.
 */
#include "check/sweep_summary.h"

#include <nlohmann/json.hpp>

#include "chain/json_text.h"
#include "check/check_output.h"

void sweep_summary_add(sweep_summary* summary, const std::string& path, const check_answer& answer) {
    ++summary->files;
    if (answer.status == check_clean)
        ++summary->clean;
    else if (answer.status == check_virus)
        summary->infected.emplace_back(path, answer.viruses);
    else
        summary->not_checked.emplace_back(path, answer.reasons);
}

int sweep_summary_status(const sweep_summary& summary) {
    // One infected file outweighs any number of unchecked ones: 1 infected and 5 not checked give
    // check_virus. A sweep that found no files is clean.
    if (!summary.infected.empty()) return check_virus;
    if (!summary.not_checked.empty()) return check_not_checked;
    return check_clean;
}

namespace {

// The files of one kind, each with its names, as JSON: texts that are not
// UTF-8 kept as the records keep them.
nlohmann::ordered_json json_list(const std::vector<std::pair<std::string, std::vector<std::string>>>& list,
                                 const char* names) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& [path, values] : list) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        json_text_put(item, "archive", path.c_str());
        std::vector<const char*> texts;
        // The pointers borrow from values, which outlives their use in this pass.
        for (const std::string& value : values) texts.push_back(value.c_str());
        json_text_put_list(item, names, texts.data(), static_cast<int>(texts.size()));
        out.push_back(item);
    }
    return out;
}

// The files of one kind, each on a line of its own with its names.
void text_list(const char* title, const std::vector<std::pair<std::string, std::vector<std::string>>>& list,
               const char* separator, std::FILE* out) {
    if (list.empty()) return;
    std::fprintf(out, "%s:\n", title);
    for (const auto& [path, values] : list) {
        std::string line = "  " + check_shown(path) + ":";
        // The first value follows a space and later ones the separator, giving "path: A, B".
        const char* between = " ";
        for (const std::string& value : values) {
            line += between + check_shown(value);
            between = separator;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace

void sweep_summary_print(const sweep_summary& summary, bool json, std::FILE* out) {
    const int infected = static_cast<int>(summary.infected.size());
    const int not_checked = static_cast<int>(summary.not_checked.size());
    if (json) {
        // A list of pairs that each start with a string becomes a JSON object, and ordered_json
        // keeps the members in the order written here.
        const nlohmann::ordered_json object = {
            {"summary",
             {{"files", summary.files},
              {"clean", summary.clean},
              {"infected", infected},
              {"not_checked", not_checked},
              {"skipped", summary.skipped},
              {"seconds", static_cast<double>(static_cast<long long>(summary.seconds * 1000)) / 1000},
              {"infected_files", json_list(summary.infected, "viruses")},
              {"not_checked_files", json_list(summary.not_checked, "why")}}}};
        // Indent -1 keeps the object on one line, and the replace handler puts a substitute
        // character for invalid UTF-8 where dump would otherwise throw.
        const std::string line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
        return;
    }
    std::fprintf(out, "Swept %d files in %.1f s: %d clean, %d infected, %d not checked, %d skipped\n",
                 summary.files, summary.seconds, summary.clean, infected, not_checked, summary.skipped);
    text_list("Infected", summary.infected, ", ", out);
    text_list("Not checked", summary.not_checked, "; ", out);
}
