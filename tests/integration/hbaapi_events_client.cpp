// An application of the common HBA API library: it registers a port event
// callback on the named adapter, makes the simulated link go down, waits
// for the event, and then frees the common library with the callback still
// registered while link events keep flowing. The tests run it in a mount
// namespace whose /etc/hba.conf names our library.
//
// Usage: hbaapi_events_client ADAPTER-NAME SIM-ADAPTER-INDEX
// Prints "received 0x201 <wwn>" and "freed"; exits 0 only if all went well.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "korvan/hba.h"
#include "pqdsim/control.h"

namespace {

struct Heard {
    std::mutex lock;
    std::condition_variable signal;
    int count = 0;
    HBA_UINT32 firstType = 0;
    HBA_WWN firstWwn{};
};

void heard(void *data, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32) {
    auto *h = static_cast<Heard *>(data);
    std::lock_guard guard(h->lock);
    if (h->count++ == 0) {
        h->firstType = type;
        h->firstWwn = wwn;
    }
    h->signal.notify_all();
}

int fail(const char *what, HBA_STATUS status) {
    std::fprintf(stderr, "hbaapi_events_client: %s: status %u\n", what, static_cast<unsigned>(status));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hbaapi_events_client ADAPTER-NAME SIM-ADAPTER-INDEX\n");
        return 2;
    }
    const auto simAdapter = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (HBA_STATUS s = HBA_LoadLibrary(); s != HBA_STATUS_OK)
        return fail("HBA_LoadLibrary", s);
    // The common library learns the adapters' names here.
    if (HBA_GetNumberOfAdapters() == 0)
        return fail("HBA_GetNumberOfAdapters", HBA_STATUS_ERROR);
    HBA_HANDLE handle = HBA_OpenAdapter(argv[1]);
    if (handle == 0)
        return fail("HBA_OpenAdapter", HBA_STATUS_ERROR);
    static Heard h; // outlives every delivery, whatever happens
    HBA_CALLBACKHANDLE callback = nullptr;
    HBA_WWN anyPort{};
    if (HBA_STATUS s = HBA_RegisterForAdapterPortEvents(heard, &h, handle, anyPort, &callback);
        s != HBA_STATUS_OK)
        return fail("HBA_RegisterForAdapterPortEvents", s);
    if (pqdsim_set_link(simAdapter, 0, 0) != 1)
        return fail("pqdsim_set_link", HBA_STATUS_ERROR);
    {
        std::unique_lock guard(h.lock);
        if (!h.signal.wait_for(guard, std::chrono::seconds(10), [] { return h.count > 0; }))
            return fail("no event within 10 s", HBA_STATUS_ERROR);
        std::printf("received 0x%x %02x%02x%02x%02x%02x%02x%02x%02x\n", static_cast<unsigned>(h.firstType),
                    h.firstWwn.wwn[0], h.firstWwn.wwn[1], h.firstWwn.wwn[2], h.firstWwn.wwn[3],
                    h.firstWwn.wwn[4], h.firstWwn.wwn[5], h.firstWwn.wwn[6], h.firstWwn.wwn[7]);
    }
    // Free with the callback registered and the adapter open, while the
    // link keeps changing.
    std::atomic<bool> stop{false};
    std::thread flapping([&] {
        for (int i = 0; !stop; ++i)
            pqdsim_set_link(simAdapter, 0, i % 2);
    });
    HBA_STATUS freed = HBA_FreeLibrary();
    stop = true;
    flapping.join();
    if (freed != HBA_STATUS_OK)
        return fail("HBA_FreeLibrary", freed);
    std::printf("freed\n");
    return 0;
}
