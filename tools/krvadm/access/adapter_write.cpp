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

} // namespace

AdapterWrite::AdapterWrite(std::string what) : what_(std::move(what)) {
    heldSignal = 0;
    struct sigaction held {};
    held.sa_handler = hold;
    held.sa_flags = SA_RESTART; // the library's calls go on as if nothing came
    sigemptyset(&held.sa_mask);
    for (const HeldSignal &s : kHeldSignals)
        sigaddset(&held.sa_mask, s.number);
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
        sigaction(kHeldSignals[i].number, nullptr, &previous_[i]);
        // A signal the caller ignores (nohup) stays ignored.
        if (previous_[i].sa_handler != SIG_IGN)
            sigaction(kHeldSignals[i].number, &held, nullptr);
    }
}

AdapterWrite::~AdapterWrite() {
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i)
        sigaction(kHeldSignals[i].number, &previous_[i], nullptr);
    int signal = heldSignal;
    for (const HeldSignal &s : kHeldSignals) {
        if (s.number != signal)
            continue;
        diagnostic(std::string(s.name) + " came during " + what_ + "; krvadm finished it first and stops now");
        flushResults();
        // Stopped by the signal itself, so that the caller (a shell, a
        // script) sees what stopped it.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        _exit(kExitBySignal + signal);
    }
}

} // namespace krvadm
