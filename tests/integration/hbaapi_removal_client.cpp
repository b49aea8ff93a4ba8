// An application of the common HBA API library that registers and removes
// port event callbacks in a loop while another thread makes the simulated
// link flap, and then has a callback remove itself and another one from
// the delivery thread. The common library frees its own record of a
// callback as soon as the vendor's removal returns; the tests run this with
// freed memory poisoned, so a callback reached through a freed record
// crashes. A call still running, or starting, after its removal returned is
// counted as late.
//
// Usage: hbaapi_removal_client ADAPTER-NAME SIM-ADAPTER-INDEX ROUNDS
// Prints "late N of M calls" and "removed from the callback"; exits 0 only
// if no call was late and nothing hung.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "korvan/hba.h"
#include "pqdsim/control.h"

namespace {

// Long enough that a removal racing a delivery overlaps the call.
constexpr auto kCallLength = std::chrono::microseconds(30);
constexpr auto kEventWait = std::chrono::seconds(10);

struct Listener {
    std::atomic<bool> removed{false};
};

std::atomic<long> calls{0};
std::atomic<long> late{0};

void heard(void *data, HBA_WWN, HBA_UINT32, HBA_UINT32) {
    auto *listener = static_cast<Listener *>(data);
    calls.fetch_add(1);
    bool before = listener->removed.load();
    auto until = std::chrono::steady_clock::now() + kCallLength;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (before || listener->removed.load())
        late.fetch_add(1);
}

// From the delivery thread: the first callback removes itself and the
// second.
struct SelfRemoval {
    HBA_CALLBACKHANDLE self = nullptr;
    HBA_CALLBACKHANDLE other = nullptr;
    std::atomic<int> status{-1};
};

void removeBoth(void *data, HBA_WWN, HBA_UINT32, HBA_UINT32) {
    auto *s = static_cast<SelfRemoval *>(data);
    if (s->status.load() != -1)
        return;
    HBA_STATUS first = HBA_RemoveCallback(s->other);
    HBA_STATUS second = HBA_RemoveCallback(s->self);
    s->status = first == HBA_STATUS_OK && second == HBA_STATUS_OK ? 0 : 1;
}

void ignore(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) {}

int fail(const char *what, HBA_STATUS status) {
    std::fprintf(stderr, "hbaapi_removal_client: %s: status %u\n", what, static_cast<unsigned>(status));
    return 1;
}

int removeFromTheCallback(HBA_HANDLE handle) {
    HBA_WWN anyPort{};
    static SelfRemoval s; // the delivery thread may still look at it
    if (HBA_STATUS st = HBA_RegisterForAdapterPortEvents(removeBoth, &s, handle, anyPort, &s.self);
        st != HBA_STATUS_OK)
        return fail("HBA_RegisterForAdapterPortEvents", st);
    if (HBA_STATUS st = HBA_RegisterForAdapterPortEvents(ignore, nullptr, handle, anyPort, &s.other);
        st != HBA_STATUS_OK)
        return fail("HBA_RegisterForAdapterPortEvents", st);
    auto until = std::chrono::steady_clock::now() + kEventWait;
    while (s.status.load() == -1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (s.status.load() != 0)
        return fail(s.status.load() == -1 ? "no event within 10 s" : "HBA_RemoveCallback from the callback",
                    HBA_STATUS_ERROR);
    std::printf("removed from the callback\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hbaapi_removal_client ADAPTER-NAME SIM-ADAPTER-INDEX ROUNDS\n");
        return 2;
    }
    const auto simAdapter = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const long rounds = std::strtol(argv[3], nullptr, 10);
    if (HBA_STATUS s = HBA_LoadLibrary(); s != HBA_STATUS_OK)
        return fail("HBA_LoadLibrary", s);
    if (HBA_GetNumberOfAdapters() == 0)
        return fail("HBA_GetNumberOfAdapters", HBA_STATUS_ERROR);
    HBA_HANDLE handle = HBA_OpenAdapter(argv[1]);
    if (handle == 0)
        return fail("HBA_OpenAdapter", HBA_STATUS_ERROR);
    // Each listener outlives every delivery: a late call is counted, not a
    // crash of the test's own making.
    auto listeners = std::make_unique<Listener[]>(static_cast<std::size_t>(rounds));
    std::atomic<bool> stop{false};
    std::thread flapping([&] {
        for (int i = 0; !stop; ++i)
            pqdsim_set_link(simAdapter, 0, i % 2);
    });
    HBA_WWN anyPort{};
    int status = 0;
    for (long i = 0; i < rounds && status == 0; ++i) {
        HBA_CALLBACKHANDLE callback = nullptr;
        if (HBA_STATUS s = HBA_RegisterForAdapterPortEvents(heard, &listeners[i], handle, anyPort, &callback);
            s != HBA_STATUS_OK)
            status = fail("HBA_RegisterForAdapterPortEvents", s);
        else if (HBA_STATUS r = HBA_RemoveCallback(callback); r != HBA_STATUS_OK)
            status = fail("HBA_RemoveCallback", r);
        listeners[i].removed = true;
    }
    if (status == 0)
        status = removeFromTheCallback(handle);
    stop = true;
    flapping.join();
    std::printf("late %ld of %ld calls\n", late.load(), calls.load());
    HBA_CloseAdapter(handle);
    HBA_FreeLibrary();
    return status != 0 ? status : late.load() != 0;
}
