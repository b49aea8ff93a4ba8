/*
 * Stores an adapter's firmware images and wakeup record as a folder of files, with a text manifest
 * that names them and their SHA-256 sums, and reads such a folder back. Saving writes the manifest
 * at the end, and loading starts from it and checks a file's sum before using its bytes. The state
 * directory has one folder per node WWN for backups: keepBackup saves there and removes the
 * oldest, and newestBackup picks the latest by name. Both depend on folder names that sort by
 * time.
 */
#include "host/firmware_backup.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "host/sha256.h"
#include "host/state_directory.h"
#include "print/clock_text.h"

namespace krvadm {

namespace fs = std::filesystem;

namespace {

constexpr const char *kBackupsFolder = "backups";
constexpr const char *kManifestName = "manifest";
constexpr const char *kWakeupName = "wakeup.bin";
// Loading compares the whole line, so a change here makes it refuse the backups taken before.
constexpr const char *kFirstLine = "krvadm firmware backup 1";
constexpr std::size_t kManifestLimit = 64 * 1024;

std::string wakeupBytes(const WakeupParms &w) {
    // Host words, as the configuration dump gives them, each written as a
    // little-endian word.
    uint32_t words[KORVAN_WAKEUP_WORDS];
    std::memcpy(words, &w, sizeof words);
    std::string bytes;
    // Low byte first: the word 0x12345678 becomes 78 56 34 12. wakeupOf puts it together again
    // from the high byte down.
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>(word >> shift & 0xFF);
    return bytes;
}

// Indexes `bytes` without a check of its own, so the caller must have verified the size, as
// loadBackup does.
WakeupParms wakeupOf(const std::string &bytes) {
    uint32_t words[KORVAN_WAKEUP_WORDS]{};
    for (std::size_t i = 0; i < KORVAN_WAKEUP_WORDS; ++i)
        for (int b = 3; b >= 0; --b)
            words[i] = words[i] << 8 | static_cast<uint8_t>(bytes[4 * i + static_cast<std::size_t>(b)]);
    WakeupParms w{};
    std::memcpy(&w, words, sizeof w);
    return w;
}

// Image 0 with the words 0x1a and 2 becomes "00-0000001a-00000002.bin". The index keeps two images
// with the same id from sharing a file.
std::string imageName(std::size_t index, const ImageId &id) {
    return fmt::format("{:02}-{:08x}-{:08x}.bin", index, id.programId, id.secondWord);
}

// Folder names sort by the time they were taken.
std::string folderName(const std::string &taken) {
    std::string name = taken;
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

} // namespace

bool saveBackup(const FirmwareBackup &backup, const fs::path &folder, std::string &why) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        why = "cannot make the folder " + folder.string() + ": " + error.message();
        return false;
    }
    fs::permissions(folder, fs::perms::owner_all, error);
    // The manifest decides, not the folder: one that exists without a manifest, such as after a
    // save that stopped midway, may be used.
    if (fs::exists(folder / kManifestName)) {
        why = folder.string() + " holds a backup already; name a new folder";
        return false;
    }
    // loadBackup splits lines at blanks and takes one word as the value, so `taken` must not
    // contain a blank.
    std::string manifest = std::string(kFirstLine) + "\nnode_wwn " + wwnKey(backup.node) + "\ntaken " + backup.taken +
                           "\n";
    std::string wakeup = wakeupBytes(backup.wakeup);
    if (!writeRecord(folder / kWakeupName, wakeup, why))
        return false;
    manifest += fmt::format("wakeup {} {}\n", kWakeupName, sha256Hex(wakeup));
    for (std::size_t i = 0; i < backup.images.size(); ++i) {
        const BackupImage &image = backup.images[i];
        std::string name = imageName(i, image.id);
        if (!writeRecord(folder / name, image.bytes, why))
            return false;
        manifest += fmt::format("image {} {:08x} {:08x} {}\n", name, image.id.programId, image.id.secondWord,
                                sha256Hex(image.bytes));
    }
    // The manifest last: a folder without one holds no backup.
    return writeRecord(folder / kManifestName, manifest, why);
}

std::optional<FirmwareBackup> loadBackup(const fs::path &folder, std::string &why) {
    auto manifest = readRecord(folder / kManifestName, kManifestLimit, why);
    if (!manifest) {
        // An empty `why` is read as "no such record", so the caller should pass it in empty;
        // otherwise its old text would stand as the reason.
        if (why.empty())
            why = folder.string() + " holds no krvadm firmware backup (no manifest)";
        return std::nullopt;
    }
    std::istringstream in(*manifest);
    std::string line;
    auto damaged = [&](const std::string &what) {
        why = (folder / kManifestName).string() + " is damaged: " + what;
        return std::nullopt;
    };
    if (!std::getline(in, line) || line != kFirstLine)
        return damaged("it is no krvadm firmware backup");
    FirmwareBackup backup;
    bool wakeupRead = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name, sha, program, second;
        words >> kind;
        if (kind == "node_wwn" || kind == "taken") {
            words >> name;
            // The node's 16 hex digits are read in pairs, one byte each: the digits "10" at the
            // front give a first byte of 0x10.
            if (kind == "taken")
                backup.taken = name;
            else if (name.size() == 16)
                for (std::size_t i = 0; i < 8; ++i)
                    backup.node[i] = static_cast<uint8_t>(std::stoul(name.substr(2 * i, 2), nullptr, 16));
            continue;
        }
        if (kind == "wakeup")
            words >> name >> sha;
        else if (kind == "image")
            words >> name >> program >> second >> sha;
        else
            return damaged("the line \"" + line + "\"");
        // A name must be a plain file name inside the folder: a slash or a leading dot could lead
        // elsewhere. A SHA-256 sum in hex has 64 digits, so another length means a cut or
        // malformed line.
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' || sha.size() != 64)
            return damaged("the line \"" + line + "\"");
        auto bytes = readRecord(folder / name, KORVAN_IMAGE_FILE_MAX_SIZE, why);
        if (!bytes) {
            if (why.empty())
                why = (folder / name).string() + " is missing";
            return std::nullopt;
        }
        if (sha256Hex(*bytes) != sha)
            return damaged(name + " is not the file it names (its SHA-256 differs)");
        if (kind == "wakeup") {
            // A matching sum shows that the file is the one saved, not that it has the length
            // wakeupOf reads.
            if (bytes->size() != KORVAN_WAKEUP_SIZE)
                return damaged(name + " is not a wakeup record");
            backup.wakeup = wakeupOf(*bytes);
            wakeupRead = true;
        } else {
            ImageId id{static_cast<uint32_t>(std::stoul(program, nullptr, 16)),
                       static_cast<uint32_t>(std::stoul(second, nullptr, 16))};
            // Images come back in the order of their manifest lines, which is the order they were
            // saved in.
            backup.images.push_back({id, std::move(*bytes)});
        }
    }
    // The wakeup record is required, while a manifest without image lines still loads.
    if (!wakeupRead)
        return damaged("it names no wakeup record");
    return backup;
}

std::optional<fs::path> keepBackup(const FirmwareBackup &backup, std::size_t keep, std::string &why) {
    auto folder = stateFolder(fs::path(kBackupsFolder) / wwnKey(backup.node), why);
    if (!folder)
        return std::nullopt;
    fs::path taken = *folder / folderName(backup.taken);
    // Nothing old is removed until the new backup is complete, so a failed save costs no earlier
    // one.
    if (!saveBackup(backup, taken, why))
        return std::nullopt;
    std::vector<fs::path> all;
    for (const auto &entry : fs::directory_iterator(*folder))
        if (entry.is_directory() && !entry.is_symlink())
            all.push_back(entry.path());
    std::sort(all.begin(), all.end());
    // The oldest sort first. With five folders and `keep` 3, indexes 0 and 1 go, since 2 + 3 is
    // not below 5. A `keep` of 0 counts as 1, and adding instead of subtracting avoids wrapping
    // below zero when there are fewer folders than `keep`.
    for (std::size_t i = 0; i + std::max<std::size_t>(keep, 1) < all.size(); ++i) {
        std::error_code error;
        // An old folder that cannot be removed is passed over: the new backup is already saved,
        // and the call still succeeds.
        fs::remove_all(all[i], error);
    }
    return taken;
}

std::optional<fs::path> newestBackup(const NodeWwn &node, std::string &why) {
    auto folder = existingStateFolder(fs::path(kBackupsFolder) / wwnKey(node), why);
    if (!folder)
        return std::nullopt;
    std::optional<fs::path> newest;
    // A folder without a manifest is an unfinished save and is skipped, even if it is the latest.
    // When none qualifies, the result is empty and this loop puts nothing in `why`.
    for (const auto &entry : fs::directory_iterator(*folder))
        if (entry.is_directory() && !entry.is_symlink() && fs::exists(entry.path() / kManifestName) &&
            (!newest || entry.path() > *newest))
            newest = entry.path();
    return newest;
}

} // namespace krvadm
