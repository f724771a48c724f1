// The canaries a clamd must answer right before its answer is trusted: an
// encrypted ZIP and one nested past its recursion limit, which it must
// alert on, and EICAR on its own and inside each kind of content a clamd
// can be set to skip, which it must find. And what its answers mean.
// They are made in memory and go to the daemon with the scan, so nothing
// of them is ever written to disk.
#pragma once
#include <map>
#include <string>
#include <vector>

// The version of the set: a trust noted for another set is not used. It
// changes whenever the canaries or their judging do.
constexpr int canaries_version = 3;

struct canary {
    std::string name;   // names it in the judgement ("doc.pdf")
    std::string bytes;  // what is scanned
};

// The whole set. The encrypted and deep ZIPs hold text (new on every scan:
// clamd remembers files it found clean, and a deep canary seen before
// would read clean again without being opened); deep.zip lies one ZIP
// deeper than max_recursion. The EICAR carriers never change.
std::vector<canary> canaries_make(const std::string& text, int max_recursion);

// What a daemon's answers to the canaries say.
struct canary_judgement {
    bool answered = false;      // it answered some canary
    bool eicar_missed = false;  // it missed a canary that carries EICAR
    // Why it is not trusted, one line each ("clamd at D does not find
    // EICAR in a PDF (ScanPDF yes)"); none when it passed them all.
    std::vector<std::string> distrust;
};

// Judges the daemon's answers ("NAME FOUND", "OK", ...) by canary name; a
// canary missing from answers got none.
canary_judgement canaries_judge(const std::map<std::string, std::string>& answers,
                                const std::string& daemon, int max_recursion);
