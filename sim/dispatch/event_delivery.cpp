#include "dispatch/event_delivery.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatch/event_record.h"
#include "dispatch/event_wire.h"
#include "world/world.h"

namespace pqdsim::events {

namespace {

void deliverFromWire(const WireEvent &e);

class Delivery {
  public:
    // The world outlives the delivery, whose wire thread changes it. Its
    // lock is not taken here: a registration holds it while it makes the
    // delivery, and another thread making the delivery under it would wait
    // for that registration, which waits for the delivery.
    Delivery() { keepWorldBeyond(); }
    ~Delivery() { reset(); }

    uint32_t add(const Registration &registration) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            start();
        while (nextId_ == 0 || registrations_.count(nextId_) != 0)
            ++nextId_;
        uint32_t id = nextId_++;
        registrations_[id] = registration;
        return id;
    }

    bool remove(uint32_t adapter, uint32_t id) {
        std::unique_lock lock(mutex_);
        auto found = registrations_.find(id);
        if (found == registrations_.end() || found->second.adapter != adapter)
            return false;
        registrations_.erase(found);
        waitUntilNotRunning(lock, [id](uint32_t running) { return running == id; });
        return true;
    }

    void removeAll() {
        std::unique_lock lock(mutex_);
        registrations_.clear();
        waitUntilNotRunning(lock, [](uint32_t running) { return running != 0; });
    }

    std::size_t count(uint32_t adapter) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto &[id, registration] : registrations_)
            n += registration.adapter == adapter;
        return n;
    }

    bool raise(const PortEvent &event) {
        std::lock_guard lock(mutex_);
        if (!hasRegistrationFor(event.adapter))
            return false;
        queue_.push_back(event);
        wake_.notify_all();
        return true;
    }

    bool drain(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (onDeliveryThread())
            return queue_.empty();
        return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
    }

    void reset() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        registrations_.clear();
        queue_.clear();
        wake_.notify_all();
        std::thread thread = std::move(thread_);
        lock.unlock();
        // The wire thread may be waiting for the lock to raise an event.
        wire_.stop();
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        lock.lock();
        stopping_ = false;
        busy_ = false;
        running_ = 0;
        threadId_ = {};
    }

  private:
    bool onDeliveryThread() const { return std::this_thread::get_id() == threadId_; }

    bool hasRegistrationFor(uint32_t adapter) const {
        for (const auto &[id, registration] : registrations_)
            if (registration.adapter == adapter)
                return true;
        return false;
    }

    template <typename Pred> void waitUntilNotRunning(std::unique_lock<std::mutex> &lock, Pred isRunning) {
        // A callback that unregisters is itself the running delivery.
        if (onDeliveryThread())
            return;
        idle_.wait(lock, [&] { return !isRunning(running_); });
    }

    // With the lock held: the delivery thread and the wire's listening end.
    void start() {
        std::string error;
        if (!wire_.start(deliverFromWire, error))
            reportWireOff(error);
        thread_ = std::thread([this] { run(); });
        threadId_ = thread_.get_id();
    }

    // Turned off on purpose is no news; anything else is said once.
    void reportWireOff(const std::string &error) {
        if (!wireReported_ && !wireTurnedOff())
            std::fprintf(stderr, "pqd simulator: no event wire: %s\n", error.c_str());
        wireReported_ = true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            PortEvent event = queue_.front();
            queue_.pop_front();
            busy_ = true;
            deliver(lock, event);
            busy_ = false;
            idle_.notify_all();
        }
    }

    // Calls each registration of the event's adapter in registration order,
    // without the lock; one that is removed meanwhile is skipped.
    void deliver(std::unique_lock<std::mutex> &lock, const PortEvent &event) {
        std::vector<uint32_t> ids;
        for (const auto &[id, registration] : registrations_)
            if (registration.adapter == event.adapter)
                ids.push_back(id);
        uint32_t sequence = ++sequence_;
        for (uint32_t id : ids) {
            auto found = registrations_.find(id);
            if (stopping_ || found == registrations_.end())
                continue;
            Registration registration = found->second;
            std::vector<uint8_t> record = buildRecord(event, sequence, registration.recordSize);
            running_ = id;
            lock.unlock();
            registration.callback(event.adapter, record.data());
            lock.lock();
            running_ = 0;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_; // the delivery thread: queue or stop
    std::condition_variable idle_; // waiters: a delivery ended
    std::map<uint32_t, Registration> registrations_; // ids grow with registration order
    std::deque<PortEvent> queue_;
    uint32_t nextId_ = 1;
    uint32_t sequence_ = 0;
    uint32_t running_ = 0; // registration whose callback runs, 0 for none
    bool busy_ = false;    // an event is being delivered
    bool stopping_ = false;
    bool wireReported_ = false;
    std::thread thread_;
    std::thread::id threadId_;
    WireListener wire_;
};

Delivery &delivery() {
    static Delivery d;
    return d;
}

// An event of another process: delivered when it happened in this
// process's state.
void deliverFromWire(const WireEvent &e) {
    if (e.state == stateIdentity())
        delivery().raise(e.event);
}

} // namespace

uint32_t addRegistration(const Registration &registration) { return delivery().add(registration); }
bool removeRegistration(uint32_t adapter, uint32_t id) { return delivery().remove(adapter, id); }
void removeAllRegistrations() { delivery().removeAll(); }
std::size_t registrationCount(uint32_t adapter) { return delivery().count(adapter); }
bool raise(const PortEvent &event) { return delivery().raise(event); }

int announce(const PortEvent &event, const std::string &state) {
    int reached = raise(event) ? 1 : 0;
    if (!state.empty() && !wireTurnedOff()) {
        std::string unused; // the wire is a help: without it, events stay in the process
        reached += std::max(0, publishEvent({event, state}, unused));
    }
    return reached;
}
bool drain(std::chrono::milliseconds timeout) { return delivery().drain(timeout); }
void resetEvents() { delivery().reset(); }

} // namespace pqdsim::events
