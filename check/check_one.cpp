#include "check/check_one.h"

#include <cstdio>
#include <cstdlib>

#include "check/check_output.h"

namespace {

// The facts of the test in hand: large, so kept off the stack.
test_facts facts;

// The record's JSON line, as put_test_record writes it.
std::string json_line() {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    if (memory == nullptr) return "";
    put_test_record(facts, memory);
    std::fclose(memory);
    std::string line(text, size);
    std::free(text);
    return line;
}

}  // namespace

void check_one(const check_context& context, const check_settings& settings, bool json,
               const std::string& path, check_answer* answer) {
    answer->status = archive_check(context, path, &facts);
    if (facts.extractor != nullptr && context.failure.empty()) check_record_append(settings, facts);
    answer->output = json ? json_line() : check_output_line(facts);
    answer->viruses.clear();
    answer->reasons.clear();
    switch (verdict_of(facts)) {
        case verdict_clean: break;
        case verdict_virus: answer->viruses = check_viruses(facts); break;
        default: answer->reasons = check_reasons(facts); break;
    }
}
