// While an adapter (or the driver configuration) is being written, the
// signals that would stop the tool (SIGINT, SIGHUP, SIGTERM; SIGPIPE is
// ignored throughout) wait: the write runs to its end, which restores the
// board environment, and only then does the tool stop, with a message and
// the signal's own status, as if the signal had stopped it there.
#pragma once

#include <csignal>
#include <string>

namespace krvadm {

class AdapterWrite {
  public:
    // `what` names the write for the message ("the update of adapter 0
    // from fw.bin").
    explicit AdapterWrite(std::string what);
    // Ends the write: a signal that came meanwhile stops the tool now.
    ~AdapterWrite();
    AdapterWrite(const AdapterWrite &) = delete;
    AdapterWrite &operator=(const AdapterWrite &) = delete;

  private:
    std::string what_;
    struct sigaction previous_[3];
};

} // namespace krvadm
