#include "check/check_output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "chain/record_file.h"
#include "check/record_place.h"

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

void check_record_append(const check_settings& settings, const test_facts& facts) {
    std::string place = settings.record;
    std::string why;
    if (settings.record_by_default && !record_place_default(&place, &why)) {
        std::fprintf(stderr, "tormali-check: %s\n", why.c_str());
        return;
    }
    if (place.empty()) return;
    std::FILE* file = record_file_open(place.c_str());
    bool written = file != nullptr;
    if (written) {
        std::setvbuf(file, nullptr, _IONBF, 0);
        written = put_test_record(facts, file);
        if (std::fclose(file) != 0) written = false;
    }
    if (!written)
        std::fprintf(stderr, "tormali-check: cannot write the record to %s: %s\n",
                     shown(place.c_str()).c_str(), std::strerror(errno));
}
