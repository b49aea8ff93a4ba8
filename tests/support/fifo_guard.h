// A safety net for the tests of code that must never wait on a FIFO: should
// the code under test block in an open or a read of one, the guard opens
// each FIFO after a generous delay and closes it again, which ends the wait
// with an end of file, so that the test fails on its results instead of
// hanging the run. It measures nothing and asserts nothing about time.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace korvan::test {

class FifoGuard {
  public:
    explicit FifoGuard(std::vector<std::filesystem::path> fifos);
    ~FifoGuard();
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;

  private:
    std::vector<std::filesystem::path> fifos_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace korvan::test
