/*
 * Stores C strings in JSON records and reads them back byte for byte. The put functions write the
 * text as it is and, when utf8_is_valid rejects it, add a base64 copy under the key that bytes_key
 * makes. The get functions look up both fields and leave the choice to exact_text, where a copy
 * that decodes wins over the readable text. Writers and readers are tied by that key and, for
 * lists, by the index, so the two sides must change together.
 */
#include "chain/json_text.h"

#include <cstdint>

#include "chain/utf8.h"

namespace {

// A character's index here must equal what base64_value returns for it: 'a' is 26, '0' is 52.
constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of one base64 character, -1 for one outside the alphabet.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string bytes_key(const char* key) {
    return std::string(key) + json_text_bytes_suffix;
}

}  // namespace

std::string json_text_base64(const char* bytes, size_t length) {
    // Read as unsigned, since a negative char would widen with its high bits set and spill over
    // the rest of the group.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t at = 0; at < length; at += 3) {
        const size_t left = length - at;
        // Missing bytes count as zero: the single byte 0x41 makes 0x410000, whose first two sixes
        // of bits are both 16, giving "QQ==".
        const uint32_t group = static_cast<uint32_t>(in[at]) << 16 |
                               (left > 1 ? static_cast<uint32_t>(in[at + 1]) << 8 : 0) |
                               (left > 2 ? in[at + 2] : 0);
        out += base64_alphabet[group >> 18 & 63];
        out += base64_alphabet[group >> 12 & 63];
        out += left > 1 ? base64_alphabet[group >> 6 & 63] : '=';
        out += left > 2 ? base64_alphabet[group & 63] : '=';
    }
    return out;
}

// The caller's string is assigned only after every group has decoded, so a false return leaves it
// as it was. Empty text succeeds with no bytes.
bool json_text_from_base64(const std::string& text, std::string* bytes) {
    if (text.size() % 4 != 0) return false;
    std::string out;
    for (size_t at = 0; at < text.size(); at += 4) {
        // Padding ends the last group only: "xx==" or "xxx=".
        int padding = 0;
        if (at + 4 == text.size() && text[at + 3] == '=') padding = text[at + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (int i = 0; i < 4 - padding; ++i) {
            const int value = base64_value(text[at + static_cast<size_t>(i)]);
            // This also refuses a '=' anywhere but in the counted padding, as in "x===".
            if (value < 0) return false;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // Lifts a short group to the full 24 bits: "QQ==" gives 0x410, shifted by 12 to 0x410000,
        // whose top byte is 0x41.
        group <<= 6 * padding;
        out += static_cast<char>(group >> 16 & 0xFF);
        if (padding < 2) out += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1) out += static_cast<char>(group & 0xFF);
    }
    *bytes = std::move(out);
    return true;
}

void json_text_put(nlohmann::ordered_json& record, const char* key, const char* text) {
    if (text == nullptr || text[0] == '\0') {
        record[key] = nullptr;
        return;
    }
    const size_t length = std::char_traits<char>::length(text);
    // The library's dump shows each bad byte as U+FFFD.
    record[key] = text;
    if (!utf8_is_valid(text, length)) record[bytes_key(key)] = json_text_base64(text, length);
}

// No entry may be null, as each is measured unchecked; an empty one stays an empty string.
void json_text_put_list(nlohmann::ordered_json& record, const char* key, const char* const* texts,
                        int count) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
    bool any_bad = false;
    for (int i = 0; i < count; ++i) {
        const size_t length = std::char_traits<char>::length(texts[i]);
        list.push_back(texts[i]);
        if (utf8_is_valid(texts[i], length)) {
            // The null keeps both lists in step, so one index serves for both.
            bytes.push_back(nullptr);
        } else {
            bytes.push_back(json_text_base64(texts[i], length));
            any_bad = true;
        }
    }
    record[key] = std::move(list);
    if (any_bad) record[bytes_key(key)] = std::move(bytes);
}

namespace {

// The exact bytes of a text value with the bytes field beside it (or not).
std::string exact_text(const nlohmann::json& value, const nlohmann::json* bytes) {
    std::string decoded;
    if (bytes != nullptr && bytes->is_string() &&
        json_text_from_base64(bytes->get<std::string>(), &decoded))
        return decoded;
    // Anything but a string gives empty text here, where get would throw.
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

std::string json_text_get(const nlohmann::json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto value = record.find(key);
    if (value == record.end()) return {};
    const auto bytes = record.find(bytes_key(key));
    return exact_text(*value, bytes != record.end() ? &*bytes : nullptr);
}

std::string json_text_get_entry(const nlohmann::json& record, const char* key, size_t index) {
    if (!record.is_object()) return {};
    const auto list = record.find(key);
    if (list == record.end() || !list->is_array() || index >= list->size()) return {};
    const auto bytes = record.find(bytes_key(key));
    const nlohmann::json* entry_bytes = nullptr;
    // The index is checked against this list too, because operator[] on a const array does no
    // bounds check.
    if (bytes != record.end() && bytes->is_array() && index < bytes->size())
        entry_bytes = &(*bytes)[index];
    return exact_text((*list)[index], entry_bytes);
}
