/*
 * Scans the walked files with the first clamd whose answer can be used, out of several clamd.conf
 * files. pool_confs splits and turns the list, and pool_scan goes through it, handing each daemon
 * to try_daemon until one is used, the scan is stopped or the deadline has passed. A daemon
 * without a fresh trust note gets the canaries in the same session as the files, ahead of them,
 * and its answers to them decide whether it is trusted. The reasons for passing daemons over pile
 * up in the verdict along the way.
 */
#include "chain/clamd_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "chain/canaries.h"
#include "chain/clamd_connect.h"
#include "chain/clamd_notes.h"
#include "chain/clamd_session.h"
#include "chain/runner.h"

namespace {

// The part of a clamd answer after the name it gives the file ("fd[7]",
// "stream"): the answer itself.
std::string answer_of(const std::string& text) {
    if (text.rfind("fd[", 0) == 0 || text.rfind("stream: ", 0) == 0) {
        // The first ": " ends the name, so "fd[7]: OK" gives "OK" and a later ": " stays part of
        // the answer.
        const size_t colon = text.find(": ");
        if (colon != std::string::npos) return text.substr(colon + 2);
    }
    return text;
}

// What one try of a daemon came to.
enum class try_end { passed_over, used, stopped };

// conf is a reference, so the clamd_conf must outlive the try; pool_scan keeps both within one
// turn of its loop.
struct daemon_try {
    const clamd_conf& conf;
    clamd_address address;
    std::string name;
    std::string engine;
    bool have_cache;
    std::string cache;
    note_clock now;
};

// Says why a daemon was passed over.
void pass_over(pool_verdict* verdict, const std::string& why) {
    verdict->reasons.push_back(why);
}

// The key a trust is noted under: the canaries' version and what the
// canaries were made for.
std::string trust_key(const daemon_try& d) {
    // A change in any part, such as another MaxRecursion in the clamd.conf, gives another key, so
    // the old trust no longer applies and the canaries are sent again.
    return std::to_string(canaries_version) + " " + d.engine + " " +
           std::to_string(d.conf.max_recursion) + " " + d.name;
}

// The socket whose age tells a restarted daemon; none for TCP.
std::string socket_of(const daemon_try& d) {
    return d.address.local ? d.address.path : "";
}

// Notes that the daemon did not answer; a trust noted for it goes.
void note_down(const daemon_try& d) {
    if (!d.have_cache) return;
    notes_write(d.cache, "down", "down " + d.name, d.now);
    // Without this, a trust note still fresh could let the daemon skip the canaries once it
    // answers again.
    notes_remove(d.cache, "trusted", trust_key(d));
}

// Tries one daemon: the verdict into *verdict when its answer counts.
try_end try_daemon(const daemon_try& d, const std::vector<std::string>& targets,
                   const walk_outcome& walk, const pool_timeouts& timeouts, double deadline,
                   pool_verdict* verdict) {
    const std::string who = "clamd at " + d.name;
    // Asked before connecting, so that a daemon known to be silent does not cost the connect
    // timeout on each scan.
    if (d.have_cache && notes_fresh(d.cache, "down", "down " + d.name, socket_of(d), d.now)) {
        pass_over(verdict, who + " does not answer (passed over for a minute)");
        return try_end::passed_over;
    }
    connect_failure failure;
    std::string why;
    const int fd = clamd_connect(d.address, timeouts.connect_ms, &failure, &why);
    if (fd < 0) {
        // A missing socket costs no waiting, so it is not noted, and a daemon started a moment
        // later is tried at once.
        if (failure != connect_failure::missing) note_down(d);
        pass_over(verdict, who + " does not answer");
        return try_end::passed_over;
    }
    const bool trusted =
        d.have_cache && notes_fresh(d.cache, "trusted", trust_key(d), socket_of(d), d.now);
    std::vector<canary> canaries;
    if (!trusted)
        canaries = canaries_make(std::to_string(getpid()) + "." + std::to_string(chain_now()),
                                 d.conf.max_recursion);
    std::vector<session_item> items;
    // The items point into canaries, so that vector must not change until the session is over; the
    // loop takes c by reference for the same reason.
    for (const canary& c : canaries) items.push_back({&c.bytes, ""});
    for (const walked_file& f : walk.files) items.push_back({nullptr, f.path});
    session_result session;
    clamd_session_run(fd, items, {d.address.local, timeouts.answer_ms, deadline}, &session);
    close(fd);
    if (session.stopped) {
        verdict->stopped = true;
        return try_end::stopped;
    }
    // The connection was made but nothing came back, which counts like a failed connect: noted as
    // down, and the next daemon gets its turn.
    if (!session.answered) {
        note_down(d);
        pass_over(verdict, who + " does not answer");
        return try_end::passed_over;
    }
    std::vector<std::string> distrust;
    if (!trusted) {
        std::map<std::string, std::string> answers;
        // Only canaries that got an answer go into the map, so the judge sees a missing one as
        // absent rather than as an empty answer.
        for (size_t i = 0; i < canaries.size(); ++i)
            if (session.got[i]) answers[canaries[i].name] = answer_of(session.answers[i]);
        const canary_judgement j = canaries_judge(answers, d.name, d.conf.max_recursion);
        distrust = j.distrust;
        if (!j.answered) distrust.push_back(who + " answers no canary: " + session.lost);
    }
    // Results are gathered aside, because a daemon found untrustworthy must not leave its lines in
    // the caller's verdict.
    pool_verdict mine;
    for (size_t i = 0; i < walk.files.size(); ++i) {
        // Answers come in the order of the items, canaries first: with 3 canaries, the first file
        // is item 3. For a trusted daemon the offset is 0.
        const size_t item = canaries.size() + i;
        const std::string text =
            session.got[item]
                ? answer_of(session.answers[item])
                : "no answer (" + (session.lost.empty() ? "none" : session.lost) + ")";
        tally_add(&mine.tally, answer_parse(text), text);
        const walked_file& f = walk.files[i];
        std::string shown = f.relative;
        // Several targets may hold the same relative name, so the target's number, counted from 1,
        // goes in front: target 0 shows as "1:name".
        if (targets.size() > 1) shown = std::to_string(f.target + 1) + ":" + shown;
        mine.lines.push_back(targets_shown(shown) + ": " + text);
    }
    if (!distrust.empty()) {
        if (d.have_cache) notes_remove(d.cache, "trusted", trust_key(d));
        for (const std::string& line : distrust) pass_over(verdict, line);
        // A virus found counts even from a daemon that failed its canaries, and the verdict then
        // says trusted is false. Any other result from it is dropped and the next daemon tried.
        if (!mine.tally.virus) return try_end::passed_over;
    } else if (!trusted && d.have_cache) {
        // Written only after the canaries were really sent. Renewing it on a trusted scan would
        // let frequent scans put the canaries off for good.
        notes_write(d.cache, "trusted", trust_key(d), d.now);
    }
    // The fields are set one by one, since assigning mine whole would wipe the reasons left by
    // daemons tried earlier.
    verdict->used = true;
    verdict->trusted = distrust.empty();
    verdict->engine = d.engine;
    verdict->daemon = d.name;
    verdict->version = session.version;
    verdict->conf = d.conf;
    verdict->tally = mine.tally;
    verdict->lines = mine.lines;
    return try_end::used;
}

}  // namespace

std::vector<std::string> pool_confs(const std::string& setting, unsigned long spread) {
    std::vector<std::string> confs;
    size_t at = 0;
    while (at <= setting.size()) {
        size_t end = setting.find(':', at);
        if (end == std::string::npos) end = setting.size();
        // Empty pieces are skipped, so "a::b" gives a and b.
        if (end > at) confs.push_back(setting.substr(at, end - at));
        at = end + 1;
    }
    // Turning an empty list would divide by zero in the remainder below.
    if (confs.empty()) return confs;
    std::vector<std::string> turned;
    // With a, b, c and a spread of 1 the order is b, c, a: each conf is still there once, only the
    // starting point moves.
    for (size_t i = 0; i < confs.size(); ++i) turned.push_back(confs[(i + spread) % confs.size()]);
    return turned;
}

void pool_scan(const std::vector<std::string>& confs, const std::vector<std::string>& targets,
               const walk_outcome& walk, const pool_timeouts& timeouts, double deadline,
               pool_verdict* verdict) {
    *verdict = pool_verdict{};
    std::string cache;
    const bool have_cache = notes_open_cache(&cache);
    // Read once for all daemons, so a note's minute runs from the start of the scan, not from the
    // end of a long session.
    const note_clock now = notes_clock();
    for (const std::string& path : confs) {
        struct stat st;
        // No clamd.conf there at all is a machine without that clamd.
        if (stat(path.c_str(), &st) != 0) continue;
        clamd_conf conf;
        if (!clamd_conf_read(path, &conf)) {
            pass_over(verdict, "cannot read " + path);
            continue;
        }
        clamd_address address;
        std::string engine;
        // When a clamd.conf names both, the unix socket is taken and the TCP port is not tried.
        if (!conf.local_socket.empty()) {
            address.local = true;
            address.path = conf.local_socket;
            engine = "local clamd";
        } else if (conf.tcp_port != 0) {
            address.host = conf.tcp_addr;
            address.port = conf.tcp_port;
            engine = "remote clamd";
        } else {
            pass_over(verdict, path + " names no LocalSocket or TCPSocket");
            continue;
        }
        // The members are filled by position, and name and engine are both strings, so swapping
        // them would compile and mix up the note keys.
        const daemon_try d{conf,  address, clamd_address_name(address), engine, have_cache,
                           cache, now};
        if (try_daemon(d, targets, walk, timeouts, deadline, verdict) != try_end::passed_over)
            return;
        // With the time used up, the remaining daemons are left untried; used stays false and the
        // reasons so far remain.
        if (chain_now() >= deadline) return;
    }
}
