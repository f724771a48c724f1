// The canaries a clamd must answer right before its answer is trusted: an
// encrypted ZIP and one nested past its recursion limit, which it must
// alert on, and EICAR on its own and inside each kind of content a clamd
// can be set to skip, which it must find. And what its answers mean.
#pragma once
#include <string>
#include <vector>

// Writes encrypted.zip and deep.zip into dir, holding text (new on every
// scan: clamd remembers files it found clean, and a deep canary seen
// before would read clean again without being opened). deep.zip lies one
// ZIP deeper than max_recursion. False when they could not be written.
bool canaries_make_fresh(const std::string& dir, const std::string& text, int max_recursion);

// Writes the canaries that carry EICAR into the empty directory dir. They
// never change, so one set can be kept.
bool canaries_make_eicar(const std::string& dir);

// The file names of the EICAR canaries.
std::vector<std::string> canaries_eicar_names();

// Makes sure the directory set holds every EICAR canary, making a missing
// or partial set anew aside and renaming it into place, so no scan sees
// half a set; a link is never taken. False when that cannot be done.
bool canaries_keep_eicar(const std::string& set);

// What a daemon's answers to the canaries say.
struct canary_judgement {
    bool answered = false;     // it answered some canary
    bool eicar_missed = false;  // it missed a canary that carries EICAR
    // Why it is not trusted, one line each ("clamd at D does not find
    // EICAR in a PDF (ScanPDF yes)"); none when it passed them all.
    std::vector<std::string> distrust;
};

// Judges the scanner's report lines ("PATH: ANSWER"): those of files in
// fresh_dir (the two fresh canaries) or eicar_dir are the canaries'. A
// second answer for one canary is a scanned file whose name imitates one.
canary_judgement canaries_judge(const std::vector<std::string>& report, const std::string& fresh_dir,
                                const std::string& eicar_dir, const std::string& daemon,
                                int max_recursion);
