// A file system for the configuration engine that passes every call to
// another one and counts the calls. At the call it is told it fails that
// call alone (errno EIO), or "crashes": that call and every later one fail
// without reaching the file system below, as if the process had died there.
// It can also refuse hard links (EPERM), as a file system without them
// does, and run a step of the test before a call of a given kind.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bindings/file_system.h"

namespace korvan::test {

class FaultFileSystem final : public cfg::FileSystem {
  public:
    enum class Call { Open, Close, Read, Write, Sync, Lock, Status, LinkStatus, ReadLink, Rename, Link, Unlink, Attributes };
    enum class Fault { Fail, Crash };

    explicit FaultFileSystem(cfg::FileSystem &below) : below_(below) {}

    // The `call`th call from now (1 for the next) fails or crashes.
    void faultAt(std::size_t call, Fault fault) {
        faultAt_ = calls_ + call;
        fault_ = fault;
    }
    // The `occurrence`th call of `kind` from now fails.
    void failAt(Call kind, std::size_t occurrence = 1) {
        failKind_ = kind;
        failOccurrence_ = occurrence;
        kindSeen_ = 0;
    }
    void refuseHardLinks(bool refuse) { refuseLinks_ = refuse; }
    // Every write from now on writes nothing and returns 0.
    void writeNothing() { writeAtMost(0); }
    // Every write from now on takes at most `bytes` bytes of its parts, as a
    // write cut short by a signal does.
    void writeAtMost(std::size_t bytes) { writeAtMost_ = bytes; }
    // Runs `step` once, just before the next call of `kind`.
    void before(Call kind, std::function<void()> step) {
        stepKind_ = kind;
        step_ = std::move(step);
    }

    std::size_t calls() const { return calls_; }
    std::size_t calls(Call kind) const { return perKind_[static_cast<std::size_t>(kind)]; }
    bool crashed() const { return crashed_; }
    // Whether a call has failed or crashed, and the kind of the first.
    bool faulted() const { return faulted_; }
    Call faultedCall() const { return faultedKind_; }

    int open(const char *path, int flags, mode_t mode) override {
        return enter(Call::Open) ? below_.open(path, flags, mode) : -1;
    }
    int close(int fd) override { return enter(Call::Close) ? below_.close(fd) : -1; }
    ssize_t read(int fd, void *buffer, std::size_t size) override {
        return enter(Call::Read) ? below_.read(fd, buffer, size) : -1;
    }
    ssize_t write(int fd, std::span<const iovec> parts) override {
        if (!enter(Call::Write))
            return -1;
        if (writeAtMost_ == kWhole)
            return below_.write(fd, parts);
        // The first writeAtMost_ bytes of the parts.
        std::vector<iovec> taken;
        std::size_t left = writeAtMost_;
        for (const iovec &part : parts) {
            if (left == 0)
                break;
            taken.push_back({part.iov_base, std::min(left, part.iov_len)});
            left -= taken.back().iov_len;
        }
        return taken.empty() ? 0 : below_.write(fd, taken);
    }
    int sync(int fd) override { return enter(Call::Sync) ? below_.sync(fd) : -1; }
    int lock(int fd) override { return enter(Call::Lock) ? below_.lock(fd) : -1; }
    int status(int fd, struct stat &out) override { return enter(Call::Status) ? below_.status(fd, out) : -1; }
    int linkStatus(const char *path, struct stat &out) override {
        return enter(Call::LinkStatus) ? below_.linkStatus(path, out) : -1;
    }
    ssize_t readLink(const char *path, char *buffer, std::size_t size) override {
        return enter(Call::ReadLink) ? below_.readLink(path, buffer, size) : -1;
    }
    int rename(const char *from, const char *to) override {
        return enter(Call::Rename) ? below_.rename(from, to) : -1;
    }
    int link(const char *from, const char *to) override {
        if (!enter(Call::Link))
            return -1;
        if (refuseLinks_) {
            errno = EPERM;
            return -1;
        }
        return below_.link(from, to);
    }
    int unlink(const char *path) override { return enter(Call::Unlink) ? below_.unlink(path) : -1; }
    int keepAttributes(int from, int to) override {
        return enter(Call::Attributes) ? below_.keepAttributes(from, to) : -1;
    }

  private:
    // Whether the call goes through to the file system below.
    bool enter(Call kind) {
        ++calls_;
        ++perKind_[static_cast<std::size_t>(kind)];
        if (step_ && kind == stepKind_) {
            auto step = std::move(step_);
            step_ = nullptr;
            step();
        }
        bool fails = crashed_ || calls_ == faultAt_;
        if (calls_ == faultAt_ && fault_ == Fault::Crash)
            crashed_ = true;
        if (!fails && failOccurrence_ > 0 && kind == failKind_ && ++kindSeen_ == failOccurrence_)
            fails = true;
        if (!fails)
            return true;
        if (!faulted_) {
            faulted_ = true;
            faultedKind_ = kind;
        }
        errno = EIO;
        return false;
    }

    cfg::FileSystem &below_;
    std::size_t calls_ = 0;
    std::size_t faultAt_ = 0; // 0: none
    Fault fault_ = Fault::Fail;
    bool crashed_ = false;
    Call failKind_ = Call::Open;
    std::size_t failOccurrence_ = 0, kindSeen_ = 0;
    bool refuseLinks_ = false;
    static constexpr std::size_t kWhole = SIZE_MAX;
    std::size_t writeAtMost_ = kWhole;
    std::array<std::size_t, static_cast<std::size_t>(Call::Attributes) + 1> perKind_{};
    Call stepKind_ = Call::Open;
    std::function<void()> step_;
    bool faulted_ = false;
    Call faultedKind_ = Call::Open;
};

// Puts a file system in force for the life of the object.
class UsingFileSystem {
  public:
    explicit UsingFileSystem(cfg::FileSystem &fs) : replaced_(cfg::useFileSystem(&fs)) {}
    ~UsingFileSystem() { cfg::useFileSystem(replaced_); }
    UsingFileSystem(const UsingFileSystem &) = delete;
    UsingFileSystem &operator=(const UsingFileSystem &) = delete;

  private:
    cfg::FileSystem *replaced_;
};

} // namespace korvan::test
