#include "access/adapter_write.h"

#include <unistd.h>

#include "print/output.h"

namespace krvadm {

namespace {

struct HeldSignal {
    int number;
    const char *name;
};
constexpr HeldSignal kHeldSignals[] = {{SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGTERM, "SIGTERM"}};
constexpr int kExitBySignal = 128;

volatile std::sig_atomic_t heldSignal = 0;

void hold(int signal) {
    if (heldSignal == 0)
        heldSignal = signal;
}

sigset_t heldSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const HeldSignal &s : kHeldSignals)
        sigaddset(&set, s.number);
    return set;
}

} // namespace

AdapterWrite::AdapterWrite(std::string what) : what_(std::move(what)) {
    sigset_t held = heldSet();
    sigprocmask(SIG_BLOCK, &held, &previousMask_);
    heldSignal = 0;
    struct sigaction holding {};
    holding.sa_handler = hold;
    holding.sa_flags = SA_RESTART; // the library's calls go on as if nothing came
    holding.sa_mask = held;
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
        sigaction(kHeldSignals[i].number, nullptr, &previous_[i]);
        // A signal the caller ignores (nohup) stays ignored.
        if (previous_[i].sa_handler != SIG_IGN)
            sigaction(kHeldSignals[i].number, &holding, nullptr);
    }
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

int AdapterWrite::end() {
    if (ended_)
        return 0;
    ended_ = true;
    // No signal comes between the handlers' return and the reading of the
    // one held: one that comes now waits for the mask to be restored, and
    // then meets the handler in force before, as a later signal should.
    sigset_t held = heldSet();
    sigprocmask(SIG_BLOCK, &held, nullptr);
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i)
        sigaction(kHeldSignals[i].number, &previous_[i], nullptr);
    int signal = heldSignal;
    heldSignal = 0;
    // A signal held meanwhile stops the tool only through stop(): until
    // then the others stay blocked, so that none stops it first.
    if (signal == 0)
        sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    return signal;
}

void AdapterWrite::stop(int signal, const std::string &what) {
    for (const HeldSignal &s : kHeldSignals) {
        if (s.number != signal)
            continue;
        diagnostic(std::string(s.name) + " came during " + what + "; krvadm finished it first and stops now");
        flushResults();
        // Stopped by the signal itself, so that the caller (a shell, a
        // script) sees what stopped it; only that signal is let through.
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigfillset(&only);
        sigdelset(&only, signal);
        std::raise(signal);
        sigsuspend(&only);
        _exit(kExitBySignal + signal);
    }
}

AdapterWrite::~AdapterWrite() {
    if (!ended_)
        stop(end(), what_);
}

} // namespace krvadm
