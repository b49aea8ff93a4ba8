// Room a call of the engine works in, kept for the thread from one call to
// the next while no other call of the thread holds it, so that a call over
// a short text allocates nothing once one has run. A room that grew past
// what trimScratch keeps gives its memory back when the call ends.
#pragma once

namespace korvan::cfg {

template <typename T> class ThreadScratch {
  public:
    ThreadScratch() : item_(&own_) {
        Slot &shared = slot();
        if (!shared.held) {
            shared.held = true;
            item_ = &shared.item;
        }
    }
    ~ThreadScratch() {
        if (item_ == &own_)
            return;
        trimScratch(*item_);
        slot().held = false;
    }
    ThreadScratch(const ThreadScratch &) = delete;
    ThreadScratch &operator=(const ThreadScratch &) = delete;
    T &operator*() { return *item_; }
    T *operator->() { return item_; }

  private:
    struct Slot {
        T item;
        bool held = false;
    };
    static Slot &slot() {
        thread_local Slot shared;
        return shared;
    }
    T *item_;
    T own_; // when the thread's room is held
};

} // namespace korvan::cfg
