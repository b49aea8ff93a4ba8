// A file descriptor that closes itself, by the operating system's close or
// by the close of another file interface (`Close` is called with the
// descriptor and answers as close(2) does).
#pragma once

#include <unistd.h>

#include <utility>

namespace korvan {

template <typename Close> class BasicDescriptor {
  public:
    BasicDescriptor() = default;
    explicit BasicDescriptor(int fd) : fd_(fd) {}
    ~BasicDescriptor() { reset(); }
    BasicDescriptor(BasicDescriptor &&other) noexcept : fd_(other.release()) {}
    BasicDescriptor &operator=(BasicDescriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    BasicDescriptor(const BasicDescriptor &) = delete;
    BasicDescriptor &operator=(const BasicDescriptor &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset() { (void)close(); }
    // Closes the descriptor; false when the close failed.
    bool close() { return fd_ < 0 || Close{}(release()) == 0; }

  private:
    int fd_ = -1;
};

struct SystemClose {
    int operator()(int fd) const { return ::close(fd); }
};

using Descriptor = BasicDescriptor<SystemClose>;

} // namespace korvan
