#include "chain/json_text.h"

#include <cstdint>

namespace {

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The length of the UTF-8 sequence starting at text[at], 0 when none
// starts there.
size_t sequence_length(const unsigned char* text, size_t length, size_t at) {
    const unsigned char lead = text[at];
    if (lead < 0x80) return 1;
    // The lead byte's count and the range its second byte must lie in, so
    // overlong forms, surrogates and code points past U+10FFFF fail.
    size_t count = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length - at < count) return 0;
    if (text[at + 1] < low || text[at + 1] > high) return 0;
    for (size_t i = 2; i < count; ++i)
        if ((text[at + i] & 0xC0) != 0x80) return 0;
    return count;
}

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

bool json_text_is_utf8(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0; at < length;) {
        const size_t count = sequence_length(bytes, length, at);
        if (count == 0) return false;
        at += count;
    }
    return true;
}

std::string json_text_base64(const char* bytes, size_t length) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t at = 0; at < length; at += 3) {
        const size_t left = length - at;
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
            if (value < 0) return false;
            group = group << 6 | static_cast<uint32_t>(value);
        }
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
    if (!json_text_is_utf8(text, length)) record[bytes_key(key)] = json_text_base64(text, length);
}

void json_text_put_list(nlohmann::ordered_json& record, const char* key, const char* const* texts,
                        int count) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
    bool any_bad = false;
    for (int i = 0; i < count; ++i) {
        const size_t length = std::char_traits<char>::length(texts[i]);
        list.push_back(texts[i]);
        if (json_text_is_utf8(texts[i], length)) {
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
    if (bytes != record.end() && bytes->is_array() && index < bytes->size())
        entry_bytes = &(*bytes)[index];
    return exact_text((*list)[index], entry_bytes);
}
