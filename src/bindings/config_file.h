// The driver configuration file on disk: reading its text, and the rewrite
// through its symbolic link that every editing operation follows. Every
// path is taken under the file root (KORVAN_ROOT), link targets included.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvan::cfg {

// The file names as the system knows them.
inline constexpr std::string_view kConfigFile = "/etc/ravn.conf";
inline constexpr std::string_view kConfigDirectory = "/etc";
inline constexpr std::string_view kLockSuffix = ".lock";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kOldSuffix = ".old";
// The longest link target taken, in characters.
inline constexpr std::size_t kLinkTargetMax = 255;
// A larger file is refused rather than read into memory.
inline constexpr std::size_t kMaxConfigSize = std::size_t{64} << 20;

// The whole text of the configuration file, following its link; nullopt
// when it is missing, no regular file, unreadable or too large.
std::optional<std::string> readConfigText();

// An owned file descriptor.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// One rewrite of the file. open() reads the link's target T, takes the
// editors' lock, reads T and creates T.tmp with T's mode and owner; commit()
// writes the new text, syncs it, keeps the old text as T.old and renames the
// new text into place. The link itself is never changed. Until commit
// succeeds, T holds the old text; a rewrite that is not committed removes
// its temporary file.
class Rewrite {
  public:
    Rewrite() = default;
    ~Rewrite();
    Rewrite(const Rewrite &) = delete;
    Rewrite &operator=(const Rewrite &) = delete;

    // False, with nothing changed, when the link cannot be read, the lock
    // cannot be taken, T cannot be read or T.tmp cannot be created.
    bool open();
    const std::string &input() const { return input_; }
    // False when the new text could not be written or put in place; T then
    // still holds the old text.
    bool commit(std::string_view output);

  private:
    bool createTemporary();
    bool replaceTarget();

    UniqueFd lock_;
    UniqueFd temporary_;
    std::string target_;        // T, under the root
    std::string temporaryPath_; // T.tmp, once created
    std::string input_;
    struct stat inputStatus_ {};
};

} // namespace korvan::cfg
