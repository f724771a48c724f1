#include "check/check_output.h"

#include <string>

namespace {

std::string shown(const char* text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

void check_output_line(const test_facts& facts, std::FILE* out) {
    std::string line = shown(facts.archive) + ": ";
    const tool_report& report = facts.report;
    switch (verdict_of(facts)) {
        case verdict_clean: line += "clean"; break;
        case verdict_virus:
            line += "virus";
            for (int i = 0; i < report.virus_count; ++i)
                line += (i == 0 ? " " : ", ") + shown(report.viruses[i]);
            break;
        default:
            line += "not checked: ";
            if (report.reason_count == 0) {
                char reason[64];
                fallback_reason(facts, reason, sizeof reason);
                line += reason;
            }
            for (int i = 0; i < report.reason_count; ++i)
                line += (i == 0 ? "" : "; ") + shown(report.reasons[i]);
            break;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
}
