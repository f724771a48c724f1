/*
 * Turns the scan's caps into a list of settings that a clamd must have, merges the sysop's own
 * settings into it, and rewrites a clamd.conf's text to match. clamd_needs makes the list,
 * clamd_needs_add checks a setting against it and replaces or appends an entry, and
 * clamd_conf_edit applies the finished list. One test, fits, judges both the sysop's values and
 * the lines already in the text, so the two are held to the same rule. It all works on strings in
 * memory; reading and writing the file is left to the caller.
 */
#include "chain/clamd_conf_edit.h"

#include <strings.h>

#include <set>
#include <string_view>

#include "chain/clamd_conf.h"

namespace {

constexpr uint64_t mebibyte = 1048576;
constexpr uint64_t kibibyte = 1024;
constexpr uint64_t ms_per_second = 1000;
constexpr char added_comment[] = "# Set by tormali-clamd-conf for the tormali scan adapter.";

// The whole number the text is, with at most one suffix of the units
// allowed; false for anything else.
bool whole_number(std::string_view text, bool units, uint64_t* value) {
    uint64_t unit = 1;
    if (units && !text.empty()) {
        const char last = text.back();
        if (last == 'k' || last == 'K') unit = kibibyte;
        if (last == 'm' || last == 'M') unit = mebibyte;
        if (unit != 1) text.remove_suffix(1);
    }
    // A lone "M" is empty by now and is refused, while "25M" has become "25" with a unit of
    // 1048576 and comes to 26214400.
    if (text.empty() || text.size() > 15) return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = number * unit;
    return true;
}

bool is_word(std::string_view value, const char* a, const char* b) {
    // strcasecmp needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string text(value);
    return strcasecmp(text.c_str(), a) == 0 || strcasecmp(text.c_str(), b) == 0;
}

// True when value fits what a key of this need must have.
bool fits(const clamd_need& need, std::string_view value) {
    uint64_t have = 0, want = 0;
    switch (need.kind) {
        case clamd_need_kind::yes: return is_word(value, "yes", "true");
        case clamd_need_kind::on: return !is_word(value, "no", "false");
        case clamd_need_kind::size:
            // Only the value under test may carry a suffix; clamd_needs writes the need itself as
            // plain bytes. A value that is no number does not fit, so its line gets rewritten or
            // the sysop's pair refused.
            return whole_number(value, true, &have) && whole_number(need.value, false, &want) && have >= want;
        case clamd_need_kind::count:
            return whole_number(value, false, &have) && whole_number(need.value, false, &want) && have >= want;
        case clamd_need_kind::set: return value == need.value;
    }
    return false;
}

// The need's value as written into the file: sizes in whole MiB where
// they are.
std::string written(const clamd_need& need) {
    uint64_t bytes = 0;
    // 104857600 is written as 100M, while 1000000 is no multiple of 1048576 and stays in bytes. A
    // need of kind set keeps the sysop's own spelling.
    if (need.kind == clamd_need_kind::size && whole_number(need.value, false, &bytes) &&
        bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + "M";
    return need.value;
}

// The pointer goes into needs and holds only while that vector is unchanged; null means the key is
// not one to set.
const clamd_need* need_of(const std::vector<clamd_need>& needs, std::string_view key) {
    for (const clamd_need& need : needs)
        if (need.key == key) return &need;
    return nullptr;
}

}  // namespace

std::vector<clamd_need> clamd_needs(const clamd_caps& caps) {
    using kind = clamd_need_kind;
    std::vector<clamd_need> needs = {{kind::yes, "AlertEncrypted", "yes"}, {kind::yes, "AlertExceedsMax", "yes"}};
    for (const char* key : {"MaxFileSize", "MaxScanSize", "StreamMaxLength", "PCREMaxFileSize"})
        needs.push_back({kind::size, key, std::to_string(caps.size)});
    needs.push_back({kind::count, "MaxFiles", std::to_string(caps.files)});
    needs.push_back({kind::count, "MaxRecursion", std::to_string(caps.depth)});
    // Milliseconds: clamd must not give up on a file before the scan does.
    needs.push_back({kind::count, "MaxScanTime", std::to_string(caps.time_cap_s * ms_per_second)});
    for (const char* key : {"ScanMail", "ScanPDF", "ScanOLE2", "ScanHTML", "ScanArchive", "ScanXMLDOCS", "ScanSWF"})
        needs.push_back({kind::on, key, "yes"});
    return needs;
}

bool clamd_needs_add(std::vector<clamd_need>* needs, const std::string& key, const std::string& value,
                     std::string* why) {
    for (clamd_need& need : *needs) {
        if (need.key != key) continue;
        if (!fits(need, value)) {
            *why = key + " " + value + " undoes what the scan adapter needs (" + written(need) + ")";
            return false;
        }
        // The kind becomes set, so the file must now hold this very value: with 20000 given for a
        // MaxFiles need of 10000, a line saying 30000 is changed to 20000. A key given twice
        // therefore passes only with the same value both times.
        need = {clamd_need_kind::set, key, value};
        return true;
    }
    needs->push_back({clamd_need_kind::set, key, value});
    return true;
}

std::string clamd_conf_edit(const std::string& text, const std::vector<clamd_need>& needs,
                            std::vector<std::string>* changes) {
    std::string out;
    std::set<std::string, std::less<>> seen;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        // After a last line without a newline the rest must become empty: npos + 1 is 0, and
        // substr(0) would start the same line over without end.
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        std::string_view key, value;
        // Comments, blank lines and keys without a need all come out as null here and are copied
        // as they stand.
        const clamd_need* need = clamd_conf_line(line, &key, &value) ? need_of(needs, key) : nullptr;
        if (need == nullptr) {
            out.append(line).push_back('\n');
        } else if (!seen.emplace(key).second) {
            changes->push_back(std::string(key) + ": the later line \"" + std::string(line) +
                               "\" removed (clamd reads only the first)");
        } else if (fits(*need, value)) {
            out.append(line).push_back('\n');
        } else {
            out += need->key + " " + written(*need) + "\n";
            changes->push_back(need->key + " " + std::string(value) + " -> " + written(*need));
        }
    }
    bool added = false;
    for (const clamd_need& need : needs) {
        // seen holds the needed keys met in the text, whether their line was kept or rewritten, so
        // only absent ones are added.
        if (seen.count(need.key) != 0 || need.kind == clamd_need_kind::on) continue;
        if (!added) out += std::string(added_comment) + "\n";
        added = true;
        out += need.key + " " + written(need) + "\n";
        changes->push_back(need.key + " added: " + written(need));
    }
    return out;
}
