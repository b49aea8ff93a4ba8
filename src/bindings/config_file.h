// The driver configuration file on disk: reading its text, and the rewrite
// through its symbolic link that every editing operation follows. Every
// path is taken under the file root (KORVAN_ROOT), links included, and every
// file is reached through the engine's file system (file_system.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bindings/file_system.h"

namespace korvan::cfg {

// The file names as the system knows them.
inline constexpr std::string_view kConfigFile = "/etc/ravn.conf";
inline constexpr std::string_view kConfigDirectory = "/etc";
inline constexpr std::string_view kConfigName = "ravn.conf";
inline constexpr std::string_view kLockSuffix = ".lock";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kOldSuffix = ".old";
// The longest link target taken, in characters.
inline constexpr std::size_t kLinkTargetMax = 255;
// A larger file is refused rather than read into memory.
inline constexpr std::size_t kMaxConfigSize = std::size_t{64} << 20;

// The whole text of the configuration file, following its links; nullopt
// when it is missing, no regular file, unreadable or too large.
std::optional<std::string> readConfigText();

// One rewrite of the file. open() checks that /etc/ravn.conf is a link,
// takes the editors' lock and reads the file at the end of the link's
// chain, F; commit() writes the new text to F.tmp with F's owner,
// attributes and mode, syncs it, keeps the old text as F.old and renames
// the new text into place. The links are never changed, and F names a
// complete text at every moment: until commit succeeds, the old one.
class Rewrite {
  public:
    Rewrite() = default;
    ~Rewrite();
    Rewrite(const Rewrite &) = delete;
    Rewrite &operator=(const Rewrite &) = delete;

    // False, with nothing changed, when /etc/ravn.conf is no link (or its
    // target is longer than taken), the lock cannot be taken, or F cannot
    // be read.
    bool open();
    const std::string &input() const { return input_; }
    // Writes the pieces of the new text in order. False when it could not
    // be written or put in place; F then still holds the old text.
    bool commit(std::span<const std::string_view> pieces);

  private:
    bool writeFile(const std::string &path, std::span<const std::string_view> pieces, bool &made);
    bool replaceTarget();

    OpenFile lock_;
    OpenFile inputFile_;
    std::string target_;    // F, under the root
    std::string temporary_; // F.tmp
    std::string old_;       // F.old
    // The files commit made, removed again unless it succeeds.
    bool madeTemporary_ = false, madeOldCopy_ = false;
    std::string input_;
};

} // namespace korvan::cfg
