/*
 * Keeps an adapter's firmware update on disk so that it can be found and resumed after an
 * interruption. beginUpdate stores the image and then the record, recordStep rewrites the record
 * as the update advances, and endUpdate removes both. readUpdateRecord loads and checks the
 * record, readUpdateImage checks the copy against the recorded hash, and pendingUpdate condenses
 * the record for display unless the update lock is held. The UpdateRecord carries the state
 * between calls, and its image path tells recordStep and endUpdate which folder to work in.
 */
#include "host/update_journal.h"

#include <chrono>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "host/sha256.h"
#include "host/state_directory.h"
#include "host/update_lock.h"
#include "korvan/firmware.h"
#include "print/clock_text.h"

namespace krvadm {

namespace fs = std::filesystem;

namespace {

constexpr const char *kUpdatesFolder = "updates";
constexpr const char *kRecordName = "journal";
constexpr const char *kImageName = "image";
// parseRecord compares the first line with this text exactly, so after a change here the journals
// already on disk are refused as damaged.
constexpr const char *kFirstLine = "krvadm update journal 1";
constexpr std::size_t kRecordLimit = 16 * 1024;
// recordText pairs these keys with its values by position, so both lists must change together.
// parseRecord requires every key, so adding one makes older records unreadable.
constexpr const char *kKeys[] = {"node_wwn", "serial", "started", "method", "step", "source", "sha256"};

fs::path folderOf(const NodeWwn &node) { return fs::path(kUpdatesFolder) / wwnKey(node); }

// A value on one line of the record: control characters become '?'.
std::string oneLine(std::string value) {
    // A newline inside a value would otherwise start a line of its own and could pass for another
    // key: a source of "a", newline, "step x" is written as "a?step x".
    for (char &c : value)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return value;
}

std::string recordText(const UpdateRecord &r) {
    std::string text = std::string(kFirstLine) + "\n";
    const std::string values[] = {wwnKey(r.node), r.serial, r.started, r.method, r.step, r.source, r.sha256};
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        text += std::string(kKeys[i]) + " " + oneLine(values[i]) + "\n";
    return text;
}

// The record read back; nothing when a line is missing or out of place.
std::optional<UpdateRecord> parseRecord(const std::string &text, const NodeWwn &node, const fs::path &folder) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine)
        return std::nullopt;
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        if (space == std::string::npos)
            return std::nullopt;
        // The split is at the first space, so a value may hold spaces itself: "source /tmp/my
        // image.bin" gives the key source and the value "/tmp/my image.bin". An empty value still
        // has the space after its key and is accepted. When a key is repeated the last line
        // counts, and an unknown key is ignored.
        values[line.substr(0, space)] = line.substr(space + 1);
    }
    for (const char *key : kKeys)
        if (!values.contains(key))
            return std::nullopt;
    // A journal that sits in the folder of another adapter is refused here. Of the hash only the
    // length is checked; readUpdateImage compares its content.
    if (values["node_wwn"] != wwnKey(node) || values["sha256"].size() != 64)
        return std::nullopt;
    UpdateRecord r;
    r.node = node;
    r.serial = values["serial"];
    r.started = values["started"];
    r.method = values["method"];
    r.step = values["step"];
    r.source = values["source"];
    r.sha256 = values["sha256"];
    // The image path comes from the folder and not from the record, so the text of a record cannot
    // point to another file.
    r.image = folder / kImageName;
    return r;
}

} // namespace

std::string wwnKey(const NodeWwn &node) {
    std::string key;
    for (uint8_t byte : node)
        key += fmt::format("{:02x}", byte);
    return key;
}

std::optional<UpdateRecord> readUpdateRecord(const NodeWwn &node, std::string &why) {
    auto folder = existingStateFolder(folderOf(node), why);
    if (!folder)
        return std::nullopt;
    fs::path path = *folder / kRecordName;
    auto text = readRecord(path, kRecordLimit, why);
    if (!text)
        return std::nullopt;
    auto record = parseRecord(*text, node, *folder);
    if (!record)
        why = path.string() + " is damaged (not a krvadm update journal of this adapter); krvadm does not act on "
                              "it: look at it, and remove its folder when the adapter runs what it should";
    return record;
}

std::optional<std::string> readUpdateImage(const UpdateRecord &record, std::string &why) {
    auto bytes = readRecord(record.image, KORVAN_IMAGE_FILE_MAX_SIZE, why);
    if (!bytes) {
        // An empty why here means that no file was found. For the record that is the normal case
        // of no update pending, but a record without its image cannot be resumed, so it becomes an
        // error.
        if (why.empty())
            why = "the copy of the image, " + record.image.string() + ", is missing";
        return std::nullopt;
    }
    if (sha256Hex(*bytes) != record.sha256) {
        why = "the copy of the image, " + record.image.string() + ", is not the one recorded (its SHA-256 differs)";
        return std::nullopt;
    }
    return bytes;
}

std::optional<UpdateRecord> beginUpdate(const NodeWwn &node, const std::string &serial, const std::string &method,
                                        const std::string &source, const std::string &image, std::string &why) {
    auto folder = stateFolder(folderOf(node), why);
    if (!folder)
        return std::nullopt;
    UpdateRecord r;
    r.node = node;
    r.serial = serial;
    r.started = utcTimestamp(std::chrono::system_clock::now());
    r.method = method;
    r.step = "recorded";
    r.source = source;
    r.sha256 = sha256Hex(image);
    r.image = *folder / kImageName;
    // The || keeps the order and stops at the first failure. An interruption between the two
    // writes leaves an image without a record, which readUpdateRecord does not return as an
    // update.
    if (!writeRecord(r.image, image, why) || !writeRecord(*folder / kRecordName, recordText(r), why))
        return std::nullopt;
    return r;
}

bool recordStep(UpdateRecord &record, const std::string &step, std::string &why) {
    // The caller's record changes before the file does, so when the write fails it is one step
    // ahead of the journal on disk.
    record.step = step;
    return writeRecord(record.image.parent_path() / kRecordName, recordText(record), why);
}

// The folder goes last because it has to be empty by then. The first removal that fails ends the
// chain, and what follows it stays on disk.
bool endUpdate(const UpdateRecord &record, std::string &why) {
    fs::path folder = record.image.parent_path();
    // The record first: a copy without a record is never acted on.
    return removeRecord(folder / kRecordName, why) && removeRecord(record.image, why) && removeRecord(folder, why);
}

std::optional<PendingUpdate> pendingUpdate(const NodeWwn &node, uint32_t adapter, std::string &why) {
    auto record = readUpdateRecord(node, why);
    // An update that runs now was not interrupted.
    if (!record || UpdateLock::held(node))
        return std::nullopt;
    return PendingUpdate{record->started, record->method, record->step,
                         fmt::format("krvadm firmware --resume {}", adapter)};
}

} // namespace krvadm
