/*
 * Builds the text shown for a finished test and appends its record to a file. The lists of reasons
 * and viruses are returned raw, and check_output_line passes each entry through check_shown as it
 * joins them. A record that fails to be written is reported on standard error only, as the caller
 * gets no result back.
 */
#include "check/check_output.h"

#include <cerrno>
#include <cstring>

#include "chain/record_file.h"
#include "chain/utf8_terminal.h"
#include "chain/visible_name.h"
#include "check/record_place.h"

std::string check_shown(const std::string& text) {
    // Static, so the terminal is asked once, at the first call, and the answer holds for the whole
    // run.
    static const bool utf8 = utf8_terminal();
    return visible_name_of(text, utf8);
}

std::vector<std::string> check_reasons(const test_facts& facts) {
    const tool_report& report = facts.report;
    std::vector<std::string> reasons;
    for (int i = 0; i < report.reason_count; ++i) reasons.push_back(report.reasons[i]);
    // With no reported reason one is made from the facts, so the list always has an entry.
    if (reasons.empty()) {
        char reason[64];
        fallback_reason(facts, reason, sizeof reason);
        reasons.push_back(reason);
    }
    return reasons;
}

std::vector<std::string> check_viruses(const test_facts& facts) {
    std::vector<std::string> viruses;
    for (int i = 0; i < facts.report.virus_count; ++i) viruses.push_back(facts.report.viruses[i]);
    return viruses;
}

std::string check_output_line(const test_facts& facts) {
    std::string line = check_shown(facts.archive) + ": ";
    switch (verdict_of(facts)) {
        case verdict_clean: line += "clean"; break;
        case verdict_virus: {
            line += "virus";
            // The separator changes after the first name: A and B give " A, B", and no names leave
            // just "virus".
            const char* separator = " ";
            for (const std::string& name : check_viruses(facts)) {
                line += separator + check_shown(name);
                separator = ", ";
            }
            break;
        }
        default: {
            line += "not checked: ";
            const char* separator = "";
            for (const std::string& reason : check_reasons(facts)) {
                line += separator + check_shown(reason);
                separator = "; ";
            }
            break;
        }
    }
    return line + '\n';
}

void check_record_append(const check_settings& settings, const test_facts& facts) {
    std::string place = settings.record;
    std::string why;
    // The default place takes precedence over the record setting.
    if (settings.record_by_default && !record_place_default(&place, &why)) {
        std::fprintf(stderr, "tormali-check: %s\n", why.c_str());
        return;
    }
    if (place.empty()) return;
    std::FILE* file = record_file_open(place.c_str());
    bool written = file != nullptr;
    if (written) {
        // This must come before anything is written to the stream. Without a buffer, output is not
        // held back until fclose.
        std::setvbuf(file, nullptr, _IONBF, 0);
        written = put_test_record(facts, file);
        // The file is closed even after a failed write, and an error from fclose also counts as a
        // record not written.
        if (std::fclose(file) != 0) written = false;
    }
    if (!written)
        std::fprintf(stderr, "tormali-check: cannot write the record to %s: %s\n",
                     check_shown(place).c_str(), std::strerror(errno));
}
