// What the chain's tests share: fresh directories removed at the end,
// files read and written, and ZIP archives built byte by byte where zip
// cannot make the fault.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zip_fixture {

// The directories made for the tests, removed when the program ends.
struct made_dirs {
    std::vector<std::string> paths;
    ~made_dirs() {
        for (const std::string& p : paths)
            if (std::system(("rm -rf '" + p + "'").c_str()) != 0) continue;
    }
};
inline made_dirs made;

// A fresh directory for one test.
inline std::string fresh_dir(const char* what) {
    const char* base = std::getenv("TMPDIR");
    std::string path =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + what + ".XXXXXX";
    if (mkdtemp(path.data()) == nullptr) return std::string();
    made.paths.push_back(path);
    return path;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command line made by the test itself; true when it exits 0.
inline bool shell(const std::string& command) {
    return std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str()) == 0;
}

inline uint32_t crc32_of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFU;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320U ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFU;
}

inline void put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put32(std::string* out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A stored member: its local entry, and its central entry unless unlisted.
struct member {
    std::string name;
    std::string data;
    bool listed = true;
};

// Builds a stored ZIP of the members, behind prefix; a central entry named
// in nowhere points at an offset where no local header lies.
inline std::string build(const std::vector<member>& members, const std::string& prefix = "",
                         const std::string& nowhere = "") {
    std::string locals;
    std::string central;
    uint32_t listed = 0;
    auto central_entry = [&](const std::string& name, const std::string& data, uint32_t offset) {
        central += "PK\1\2";
        put16(&central, 20);
        put16(&central, 20);
        put16(&central, 0);
        put16(&central, 0);
        put32(&central, 0);
        put32(&central, crc32_of(data));
        put32(&central, static_cast<uint32_t>(data.size()));
        put32(&central, static_cast<uint32_t>(data.size()));
        put16(&central, static_cast<uint32_t>(name.size()));
        put16(&central, 0);
        put16(&central, 0);
        put16(&central, 0);
        put16(&central, 0);
        put32(&central, 0);
        put32(&central, offset);
        central += name;
        ++listed;
    };
    for (const member& m : members) {
        const uint32_t offset = static_cast<uint32_t>(locals.size());
        locals += "PK\3\4";
        put16(&locals, 20);
        put16(&locals, 0);
        put16(&locals, 0);
        put32(&locals, 0);
        put32(&locals, crc32_of(m.data));
        put32(&locals, static_cast<uint32_t>(m.data.size()));
        put32(&locals, static_cast<uint32_t>(m.data.size()));
        put16(&locals, static_cast<uint32_t>(m.name.size()));
        put16(&locals, 0);
        locals += m.name + m.data;
        if (m.listed) central_entry(m.name, m.data, offset);
    }
    if (!nowhere.empty()) central_entry(nowhere, "", static_cast<uint32_t>(locals.size()) + 7);
    std::string end = "PK\5\6";
    put16(&end, 0);
    put16(&end, 0);
    put16(&end, listed);
    put16(&end, listed);
    put32(&end, static_cast<uint32_t>(central.size()));
    put32(&end, static_cast<uint32_t>(locals.size()));
    put16(&end, 0);
    return prefix + locals + central + end;
}

}  // namespace zip_fixture
