#include "support/fifo_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace korvan::test {

namespace {

// Far beyond what any of the guarded calls takes when it works.
constexpr std::chrono::seconds kPatience{30};

} // namespace

FifoGuard::FifoGuard(std::vector<std::filesystem::path> fifos)
    : fifos_(std::move(fifos)), thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (stop_.wait_for(lock, kPatience, [this] { return stopping_; }))
              return;
          // Opened for reading and writing, a FIFO never blocks the opener,
          // and a reader waiting for a writer sees one come and go.
          for (const std::filesystem::path &fifo : fifos_)
              if (int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                  ::close(fd);
      }) {}

FifoGuard::~FifoGuard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_one();
    thread_.join();
}

} // namespace korvan::test
