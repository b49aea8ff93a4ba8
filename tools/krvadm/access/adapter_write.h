// While an adapter (or the driver configuration) is being written, the
// signals that would stop the tool (SIGINT, SIGHUP, SIGTERM; SIGPIPE is
// ignored throughout) wait: the write runs to its end, which restores the
// board environment, and only then does the tool stop, with a message and
// the signal's own status, as if the first signal had stopped it there. A
// signal the caller ignores (nohup) stays ignored; a later one never stops
// the tool in place of the first; once the write is over, the handlers in
// force before are back, so that a later signal acts as it did.
#pragma once

#include <csignal>
#include <string>

namespace krvadm {

class AdapterWrite {
  public:
    // `what` names the write for the message ("the update of adapter 0
    // from fw.bin").
    explicit AdapterWrite(std::string what);
    // Ends the write (unless end() did): a signal that came meanwhile stops
    // the tool now.
    ~AdapterWrite();
    AdapterWrite(const AdapterWrite &) = delete;
    AdapterWrite &operator=(const AdapterWrite &) = delete;

    // Ends the write without stopping: the handlers in force before are
    // back, and the first signal that came meanwhile is returned (0 when
    // none), for the caller to finish what must follow (the check of what
    // the adapter runs) and then stop(signal).
    int end();
    // Stops the tool by `signal` (nothing for 0), saying that it came
    // during `what` and that the write was finished first.
    static void stop(int signal, const std::string &what);

  private:
    std::string what_;
    bool ended_ = false;
    sigset_t previousMask_{};
    struct sigaction previous_[3];
};

} // namespace krvadm
