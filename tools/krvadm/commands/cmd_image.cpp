// krvadm image info FILE, krvadm image build ...: what an image file holds
// as the library reads it, and image files made on purpose (valid, or with
// one rule broken) for tests and trials.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "arguments.h"
#include "command.h"
#include "failure.h"
#include "host/whole_io.h"
#include "firmware/image_file.h"
#include "image_builder.h"
#include "korvan/firmware.h"
#include "access/library.h"
#include "print/program_fields.h"
#include "platform/regular_file.h"
#include "program_text.h"

namespace krvadm {

namespace {

namespace firmware = korvan::firmware;
namespace imagebuild = korvan::imagebuild;

// absoluteReport adds one of these two to the image data size to get the length the file should
// have.
constexpr uint32_t kTrailerEnforced = 260; // bytes after the image data, by checksum kind
constexpr uint32_t kTrailerAif = 256;

// Lets File close the stream on every way out of imageInfo, the early failures included.
// unique_ptr does not call it for a null pointer, so a failed open needs no care.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Hex hex(uint64_t value) { return Hex{value, 8}; }

// Leaves the stream at its start for the next reader. A size that cannot be told comes back as 0,
// the same as an empty file.
uint64_t fileSize(std::FILE *f) {
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::rewind(f);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// The whole-file checksum over `words` words from offset 0, as the
// downloads run it; the buffer it fills is let go.
bool fileChecksumValid(std::FILE *f, uint64_t words) {
    // Both limits protect the call below: with 0 words the subtraction would wrap to a huge count,
    // and more than 32 bits would be cut by the cast and check the wrong length.
    if (words == 0 || words > UINT32_MAX)
        return false;
    // The library takes the word count less one, so 1024 words are passed as 1023. The verdict is
    // kept in code before the buffer is released, which happens for a valid and an invalid file
    // alike.
    uint32_t code = ValidateFileChecksum(f, static_cast<uint32_t>(words - 1), 1);
    firmware::releaseFileBuffer();
    return code == KORVAN_DIAG_OK;
}

// The words from the first to the last checked one must sum up to a zero result; the checksum word
// is made to bring that about.
bool headerChecksumValid(const RelativeImageHeader &h) {
    return ValidateChecksum(&h.words[KORVAN_IMAGE_CHECKED_FIRST], &h.words[KORVAN_IMAGE_CHECKED_LAST]) == 0;
}

// The checksum of an embedded image's own words, read where it lies.
bool embeddedChecksumValid(std::FILE *f, uint64_t offset, uint32_t length) {
    // Moves the stream to the image and leaves it wherever reading stopped, so callers have to
    // position it again. An image shorter than one word counts as invalid.
    if (!firmware::seekTo(f, offset) || length < firmware::kWordSize)
        return false;
    firmware::Checksum checksum;
    std::array<uint32_t, 1> word{};
    // Read one word at a time, so a huge length word in a damaged file leads to a failed read at
    // the end of the file and not to a huge buffer. Bytes past the last whole word are left out.
    for (uint32_t i = 0; i < length / firmware::kWordSize; ++i) {
        if (firmware::readWords(f, word) != firmware::ReadResult::Ok)
            return false;
        checksum.add(word[0]);
    }
    return checksum.result() == 0;
}

void programFields(Record &record, uint32_t programId, uint32_t secondWord) {
    record.push_back({"program_id", "Program id", hex(programId)});
    record.push_back({"type", "Type", programTypeName(programId)});
    record.push_back({"version", "Version", programVersion(programId)});
    record.push_back({"second_word", "Second word", hex(secondWord)});
}

// Expects the stream at its start. A header cut short still gives a report with the same keys:
// whole is tested first in the length and checksum fields, so these come out false without being
// worked out from an incomplete header.
Report relativeReport(std::FILE *f, Record record, uint64_t size) {
    RelativeImageHeader h{};
    bool whole = firmware::readRelativeHeader(f, h) == firmware::ReadResult::Ok;
    uint32_t length = h.words[KORVAN_IMAGE_LENGTH_WORD];
    record.push_back({"kind", "Kind", term("relative")});
    record.push_back({"header_complete", "Whole header", whole});
    record.push_back({"length", "Length word", uint64_t{length}});
    record.push_back({"length_matches", "Length matches file", whole && size == length});
    programFields(record, h.words[KORVAN_IMAGE_PROGRAM_ID_WORD], h.words[KORVAN_IMAGE_SECOND_WORD]);
    record.push_back({"link_address", "Link address", hex(h.words[KORVAN_IMAGE_LINK_ADDRESS_WORD])});
    record.push_back({"header_checksum_valid", "Header checksum valid", whole && headerChecksumValid(h)});
    // The length word counts bytes and the check counts words: a length of 4096 checks 1024 words.
    // The length comes from the header, not from the file's real size, so bytes added behind the
    // image are not summed.
    record.push_back({"file_checksum_valid", "File checksum valid", whole && fileChecksumValid(f, length / 4)});
    // Keyed like the report of an absolute image, which has more sections.
    return Report().record("image", "Image file", std::move(record)).keyed();
}

// Needs the path besides the stream because the checksum kind is asked for by file name. The kind
// then decides which trailer the expected length includes.
Report absoluteReport(std::FILE *f, const std::string &path, Record record, uint64_t size) {
    AifHeader h{};
    firmware::readAifHeader(f, h);
    uint32_t kind = GetFileChecksumType(path.c_str());
    uint32_t base = h.words[KORVAN_AIF_BASE_WORD];
    uint64_t data = firmware::imageDataSize(h);
    // With 4096 bytes of image data the file should have 4356 bytes when the checksum is enforced
    // and 4352 when it is of the aif kind. Kept in 64 bits so that adding the trailer cannot wrap.
    uint64_t expected = data + (kind == KORVAN_CHECKSUM_ENFORCED ? kTrailerEnforced : kTrailerAif);
    uint32_t family = GetAbsImageType(f);
    record.push_back({"kind", "Kind", term("absolute")});
    record.push_back({"checksum_kind", "Checksum kind",
                      kind == KORVAN_CHECKSUM_AIF ? term("aif (mismatch ignored)", "aif") : term("enforced")});
    record.push_back({"ro_size", "Read-only size", uint64_t{h.words[KORVAN_AIF_RO_SIZE_WORD]}});
    record.push_back({"rw_size", "Read-write size", uint64_t{h.words[KORVAN_AIF_RW_SIZE_WORD]}});
    record.push_back({"image_base", "Image base", hex(base)});
    record.push_back({"image_base_valid", "Image base valid", base == 0 || base == KORVAN_AIF_EMBEDDED_BASE});
    record.push_back({"expected_length", "Expected length", expected});
    record.push_back({"length_matches", "Length matches file", size == expected});
    // The call returns a family or an error in one word; an error of the image file kind becomes
    // an empty value. A family such as 0xF900 is shown with 4 digits, a word above 0xFFFF with all
    // 8.
    record.push_back({"family", "Family", (family & KORVAN_ERR_KIND_MASK) == KORVAN_ERR_IMAGE_FILE
                                              ? Value{}
                                              : Value{Hex{family, family > 0xFFFF ? 8 : 4}}});
    // Runs over the expected length, trailer included: 4356 bytes make 1089 words. A file of
    // another size is judged by the same count, which is why length_matches stands beside it.
    record.push_back({"file_checksum_valid", "File checksum valid", fileChecksumValid(f, expected / 4)});

    Table embedded{{{"offset", "Offset"},
                    {"length", "Length"},
                    {"program_id", "Program id"},
                    {"type", "Type"},
                    {"version", "Version"},
                    {"second_word", "Second word"},
                    {"header_checksum_valid", "Header ok"},
                    {"file_checksum_valid", "Image ok"}},
                   {}};
    std::vector<std::pair<uint64_t, RelativeImageHeader>> chain;
    // The walk only collects. The image checksums are worked out in the loop after it, since they
    // move the same stream the walk is reading from.
    firmware::walkEmbeddedChain(f, h, [&](uint64_t offset, const RelativeImageHeader &image) {
        chain.emplace_back(offset, image);
    });
    for (const auto &[offset, image] : chain) {
        uint32_t id = image.words[KORVAN_IMAGE_PROGRAM_ID_WORD];
        uint32_t length = image.words[KORVAN_IMAGE_LENGTH_WORD];
        embedded.add({hex(offset), uint64_t{length}, hex(id), programTypeName(id), programVersion(id),
                      hex(image.words[KORVAN_IMAGE_SECOND_WORD]), headerChecksumValid(image),
                      embeddedChecksumValid(f, offset, length)});
    }
    // The checksum loop has left the stream somewhere in the embedded images, so it is put back
    // before the library reads the file from its header again.
    std::rewind(f);
    WakeupParms wakeup{};
    AifHeader again{};
    // Reads into a header of its own, apart from the one used above. Unless the result is 1 the
    // wakeup parameters are not shown, and the section holds just the built field with false.
    bool named = BuildWakeupParms(0, f, &again, &wakeup) == 1;
    Record wakeupRecord{{"built", "Images for the wakeup parameters", named}};
    if (named) {
        wakeupRecord.push_back({"functional_firmware", "Functional firmware", hex(wakeup.functionalFirmware.programId)});
        wakeupRecord.push_back({"boot_bios", "Boot BIOS", hex(wakeup.bootBios.programId)});
        wakeupRecord.push_back({"hli1_overlay", "HLI-1 overlay", hex(wakeup.hli1Overlay.programId)});
        wakeupRecord.push_back({"hli2_overlay", "HLI-2 overlay", hex(wakeup.hli2Overlay.programId)});
    }
    return Report()
        .record("image", "Image file", std::move(record))
        .table("embedded_images", "Embedded images", std::move(embedded))
        .record("wakeup_parameters", "Wakeup parameters it would write", std::move(wakeupRecord));
}

// Why a file that is no AIF image is no relative image either, if it is
// none: its header is cut short, or neither its checksum nor its length
// word fits (a text, or any other file). An image built with one of the two
// broken still counts, so that info shows what is wrong with it. With -v,
// what was read.
std::optional<std::string> notARelativeImage(const Context &context, std::FILE *f, const std::string &path,
                                             uint64_t size) {
    RelativeImageHeader h{};
    bool whole = firmware::readRelativeHeader(f, h) == firmware::ReadResult::Ok;
    // The header has been read to judge the file; relativeReport reads it again and needs the
    // stream at its start.
    std::rewind(f);
    uint32_t length = h.words[KORVAN_IMAGE_LENGTH_WORD];
    // The program id must name a program, and then one of the two other signs is enough. A
    // 4096-byte file with a broken header checksum but a length word of 4096 passes, and so does
    // one with a good checksum and a wrong length. An empty result means the file is taken as an
    // image.
    if (whole && namesProgram(h.words[KORVAN_IMAGE_PROGRAM_ID_WORD]) && (headerChecksumValid(h) || size == length))
        return std::nullopt;
    // The count is limited to the header's size, because no more than the header was read even
    // from a large file.
    context.detail(fmt::format("read {} bytes of {}: {}", std::min<uint64_t>(size, sizeof h.words), path,
                               whole ? fmt::format("length word {} (the file has {} bytes), program id 0x{:08x}, "
                                                   "header checksum {}",
                                                   length, size, h.words[KORVAN_IMAGE_PROGRAM_ID_WORD],
                                                   headerChecksumValid(h) ? "valid" : "invalid")
                                     : fmt::format("the header of a relative image takes {} bytes", sizeof h.words)));
    return fmt::format("{} is not an image file: it begins with neither an AIF header nor the header of a relative "
                       "image ({}){}",
                       path,
                       whole ? "it names no program, or its checksum and its length word fit neither"
                             : "the file is shorter than one",
                       context.flags().verbose ? "" : "; -v shows what was read");
}

struct InfoOptions {
    std::string file;
};

void infoSetup(CLI::App &command, InfoOptions &o) {
    command.add_option("FILE", o.file, "Image file")->required();
}

int imageInfo(Context &context, const InfoOptions &o) {
    // Checked before the open, so that a problem with the path is told in its own words.
    if (auto problem = unreadableFile(o.file))
        return fail(*problem);
    File f(korvan::openRegularStream(o.file.c_str()));
    if (!f)
        return fail("cannot open " + o.file + ": " + std::strerror(errno));
    useHostByteOrder();
    uint64_t size = fileSize(f.get());
    // A result that is neither of the two kinds is an error code, which is why it goes to
    // failureText below.
    uint32_t kind = GetImageType(f.get());
    if (kind != KORVAN_IMAGE_ABSOLUTE && kind != KORVAN_IMAGE_RELATIVE)
        return fail(o.file + " is no image file: " + failureText(kind));
    // Finding the kind may have moved the stream, and both reports begin by reading a header from
    // where it stands.
    std::rewind(f.get());
    if (kind == KORVAN_IMAGE_RELATIVE)
        if (auto none = notARelativeImage(context, f.get(), o.file, size))
            return fail(*none);
    Record record{{"file", "File", o.file}, {"bytes", "Bytes", size}};
    // Just one side of the choice runs, so the record is moved once.
    context.show(kind == KORVAN_IMAGE_ABSOLUTE ? absoluteReport(f.get(), o.file, std::move(record), size)
                                               : relativeReport(f.get(), std::move(record), size));
    return kExitOk;
}

// ---- image build ----

// The largest image built: far more than any adapter's flash holds, and
// little enough to lay out in memory.
constexpr uint32_t kMaxImageBytes = 64u << 20;
// Signed, because the difference may go either way: up to 67108864 bytes more or fewer.
constexpr int64_t kMaxLengthDelta = kMaxImageBytes;
constexpr const char *kChecksumKinds[] = {"enforced", "aif"}; // kinds 1 and 2, as image info names them

// The numbers of a relative image: options (--second-word) and --embed keys
// (second_word) alike, each with its range.
struct NumberField {
    // The key is written with underscores as in --embed; optionName turns it into the option. max
    // is the upper limit for both spellings, and the lower one is 0.
    const char *key;
    const char *help;
    uint32_t max;
};
// buildSetup makes an option of each row and ImageFields::set accepts the same keys. A new row
// also needs a branch in ImageFields::setNumber, which passes over a key it does not know.
constexpr NumberField kImageNumbers[] = {
    {"program_id", "Program id word, or give --type, --id and --version", UINT32_MAX},
    {"id", "Program id", 0xFF},
    {"second_word", "Second identification word", UINT32_MAX},
    {"length", "Total length in bytes (default: the smallest)", kMaxImageBytes},
    {"link_address", "Address the program is linked at", UINT32_MAX},
    {"length_word", "Break the image: a length word other than its length", UINT32_MAX},
};

// second_word becomes --second-word, so the table needs one spelling for both uses.
std::string optionName(const char *key) {
    std::string name = std::string("--") + key;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// aif decides in buildImage which half is used; options of the other half have no effect. The
// optional numbers keep a value that was not given apart from a given 0, and an empty text means
// not given.
struct BuildOptions {
    std::string output;
    bool aif = false;
    // The relative image (or with --aif, nothing of these), by key.
    std::map<std::string, std::optional<uint32_t>> numbers;
    std::string type, version, description;
    bool badHeaderChecksum = false;
    bool badFileChecksum = false;
    int64_t fileLengthDelta = 0;
    // The absolute image.
    std::optional<uint32_t> base, dataSize, rwSize, family, familyWord;
    std::string checksumKind;
    std::vector<std::string> embedded;
};

void buildSetup(CLI::App &c, BuildOptions &o) {
    c.add_option("-o,--output", o.output, "The image file to write")->required();
    c.add_flag("--aif", o.aif, "An absolute (AIF) image; --embed adds relative images to it");
    // Indexing creates an empty entry for each key. A std::map does not move its entries when
    // others are added, so the references handed out here stay good while the loop goes on.
    for (const NumberField &field : kImageNumbers)
        addNumber(c, optionName(field.key), o.numbers[field.key], Range<uint32_t>{0, field.max}, field.help);
    c.add_option("--type", o.type, "Program type: " + imagebuild::typeNames() + ", or 0-255");
    c.add_option("--version", o.version, "Version such as 2.10a4 or 3.02");
    c.add_option("--description", o.description, "Description text");
    c.add_flag("--bad-header-checksum", o.badHeaderChecksum, "Break the image: header checksum not zero");
    c.add_flag("--bad-file-checksum", o.badFileChecksum, "Break the image: file checksum not zero");
    addNumber(c, "--file-length-delta", o.fileLengthDelta, Range<int64_t>{-kMaxLengthDelta, kMaxLengthDelta},
              "Break the image: bytes more (or fewer) than its length");
    addNumber(c, "--base", o.base, Range<uint32_t>{}, "AIF image base: 0 or 0x20000");
    addNumber(c, "--data-size", o.dataSize, Range<uint32_t>{0, kMaxImageBytes},
              "AIF image data bytes, RO + RW (default: the smallest)");
    addNumber(c, "--rw-size", o.rwSize, Range<uint32_t>{0, kMaxImageBytes}, "AIF read-write bytes among them");
    addNumber(c, "--family", o.family, Range<uint32_t>{0, 0xFFFF},
              "AIF adapter family (0x1AE5, 0xF700, 0xF800, 0xF085, 0xF900, 0xF095)");
    addNumber(c, "--family-word", o.familyWord, Range<uint32_t>{},
              "AIF: the raw word at offset 624 (a wrong selector, say)");
    // The check leaves four spellings, or an empty text when the option is absent. checksumKind
    // relies on this and takes whatever is not enforced for aif.
    c.add_option("--checksum-kind", o.checksumKind, "AIF: enforced (1) or aif (2) (default: by the file name)")
        ->check(CLI::IsMember({kChecksumKinds[0], kChecksumKinds[1], "1", "2"}));
    c.add_option("--embed", o.embedded,
                 "AIF: an embedded image, key=value pairs separated by commas: program_id or type, id and "
                 "version; second_word, description, length, link_address, length_word; bad_header_checksum, "
                 "bad_file_checksum");
}

// Reasons a build request is refused, with the option that caused them.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fields of one relative image from numbers and texts.
class ImageFields {
  public:
    // Works on keys from kImageNumbers and does no range check: the option parser or set has done
    // that before. A key without a branch is passed over in silence.
    void setNumber(const std::string &key, uint32_t value) {
        if (key == "program_id")
            programId_ = value;
        else if (key == "id")
            id_ = value;
        else if (key == "second_word")
            image_.secondWord = value;
        else if (key == "length")
            image_.length = value;
        else if (key == "link_address")
            image_.linkAddress = value;
        else if (key == "length_word")
            image_.lengthWord = value;
    }
    // An --embed pair.
    void set(const std::string &key, const std::string &value) {
        // Numbers are tried first, with the same limits as the options: id=256 is refused because
        // its maximum is 0xFF. A key found here returns at once, so the chain of texts and flags
        // below sees just the remaining keys.
        for (const NumberField &field : kImageNumbers)
            if (key == field.key) {
                auto number = imagebuild::parseNumber(value, field.max);
                if (!number)
                    throw Refusal(fmt::format("{}={}: expected a number from 0 to {}", key, value, field.max));
                setNumber(key, *number);
                return;
            }
        // The two bad_ keys work by being there, without a value. A key that is not known ends the
        // build with a Refusal, so a misspelt field does not go unnoticed.
        if (key == "type")
            type_ = value;
        else if (key == "version")
            version_ = value;
        else if (key == "description")
            image_.description = value;
        else if (key == "bad_header_checksum")
            image_.badHeaderChecksum = true;
        else if (key == "bad_file_checksum")
            image_.badFileChecksum = true;
        else
            throw Refusal("unknown image field " + key);
    }
    imagebuild::RelativeImage image() const {
        // Works on a copy and leaves the collected fields as they were.
        imagebuild::RelativeImage image = image_;
        // A program id given as a whole word wins: type, id and version are then neither needed
        // nor parsed. Without it all three must be there, and each text is parsed before the id is
        // put together from them.
        if (programId_) {
            image.programId = *programId_;
            return image;
        }
        if (type_.empty() || !id_ || version_.empty())
            throw Refusal("an image needs a program id, or a type, an id and a version");
        auto type = imagebuild::parseProgramType(type_);
        if (!type)
            throw Refusal("type " + type_ + ": expected " + imagebuild::typeNames() + ", or 0-255");
        auto bits = imagebuild::parseVersion(version_);
        if (!bits)
            throw Refusal("version " + version_ + ": expected a version such as 2.10a4 or 3.02");
        image.programId = imagebuild::makeProgramId(*type, *id_, *bits);
        return image;
    }

  private:
    imagebuild::RelativeImage image_;
    // Optional, because 0 is a value that can be given for either.
    std::optional<uint32_t> programId_, id_;
    std::string type_, version_;
};

// Splits program_id=0x10,bad_file_checksum into the pairs program_id with 0x10 and
// bad_file_checksum with an empty text. The first equals sign divides a pair, so a value may hold
// more of them, but it cannot hold a comma.
imagebuild::RelativeImage embeddedImage(const std::string &spec) {
    ImageFields fields;
    std::size_t start = 0;
    // The comparison includes the end of the text, so an empty spec or a trailing comma still
    // gives an empty pair, which set refuses as an unknown field. At the last pair end equals the
    // size, and start goes one past it and ends the loop.
    while (start <= spec.size()) {
        std::size_t end = std::min(spec.find(',', start), spec.size());
        std::string pair = spec.substr(start, end - start);
        std::size_t eq = pair.find('=');
        fields.set(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return fields.image();
}

uint32_t checksumKind(const BuildOptions &o) {
    // The default goes by the output name, with the same call absoluteReport makes. A kind given
    // here against the name is therefore still read by image info as the kind the name stands for.
    if (o.checksumKind.empty())
        return GetFileChecksumType(o.output.c_str());
    if (o.checksumKind == kChecksumKinds[0] || o.checksumKind == "1")
        return KORVAN_CHECKSUM_ENFORCED;
    return KORVAN_CHECKSUM_AIF;
}

// Lays the whole image out in memory and writes nothing. Requests that cannot be met leave it as a
// Refusal from the field parsing or a BuildError from the builder, and imageBuild catches both.
imagebuild::Bytes buildImage(const BuildOptions &o) {
    if (!o.aif) {
        ImageFields fields;
        for (const auto &[key, value] : o.numbers)
            if (value)
                fields.setNumber(key, *value);
        // The texts go through the same set as the --embed pairs, so both ways of describing a
        // relative image obey the same rules.
        const std::pair<const char *, const std::string *> texts[] = {
            {"type", &o.type}, {"version", &o.version}, {"description", &o.description}};
        for (const auto &[key, value] : texts)
            if (!value->empty())
                fields.set(key, *value);
        imagebuild::RelativeImage image = fields.image();
        image.badHeaderChecksum = o.badHeaderChecksum;
        image.badFileChecksum = o.badFileChecksum;
        image.fileLengthDelta = o.fileLengthDelta;
        return imagebuild::buildRelative(image);
    }
    imagebuild::AbsoluteImage image;
    // A number that was not given keeps the default AbsoluteImage starts with. family and
    // familyWord are handed on as optionals instead, so the builder can see whether they were
    // given.
    image.base = o.base.value_or(image.base);
    image.dataSize = o.dataSize.value_or(image.dataSize);
    image.rwSize = o.rwSize.value_or(image.rwSize);
    image.family = o.family;
    image.familyWord = o.familyWord;
    image.checksumKind = checksumKind(o);
    // The embedded images keep the order in which the options were collected.
    for (const std::string &spec : o.embedded)
        image.embedded.push_back(embeddedImage(spec));
    image.badFileChecksum = o.badFileChecksum;
    image.fileLengthDelta = o.fileLengthDelta;
    return imagebuild::buildAbsolute(image);
}

// Writes the file without waiting on it (a FIFO without a reader is
// refused); the system's reason when it cannot.
std::optional<std::string> writeFile(const std::string &path, const imagebuild::Bytes &bytes) {
    // An existing file is emptied by the open itself, so a write that fails later does not bring
    // its old contents back.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return fmt::format("cannot write {}: {}", path, std::strerror(errno));
    if (!writeWhole(fd, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()))) {
        // Saved before close, which may set errno itself and hide the reason the write failed.
        int error = errno;
        close(fd);
        return fmt::format("cannot write {}: {}", path, std::strerror(error));
    }
    // Checked as well, because some file systems report a failed write only at close.
    if (close(fd) != 0)
        return fmt::format("cannot write {}: {}", path, std::strerror(errno));
    return std::nullopt;
}

int imageBuild(Context &context, const BuildOptions &o) {
    imagebuild::Bytes bytes;
    // The image is complete before the file is opened, so a refused request leaves an existing
    // output file as it was. Both kinds of exception count as wrong usage; a file that cannot be
    // written is a failure.
    try {
        bytes = buildImage(o);
    } catch (const Refusal &e) {
        return usage(e.what());
    } catch (const imagebuild::BuildError &e) {
        return usage(std::string("cannot build the image: ") + e.what());
    }
    if (auto problem = writeFile(o.output, bytes))
        return fail(*problem);
    Record record{{"file", "File", o.output},
                  {"kind", "Kind", term(o.aif ? "absolute" : "relative")},
                  {"bytes", "Bytes", uint64_t{bytes.size()}}};
    context.show(Report().record("built", "Image built", std::move(record)));
    return kExitOk;
}

} // namespace

void addImageCommands(CommandSet &commands) {
    // info and build are added to the returned group, not to the top level, so they are called as
    // image info and image build.
    CommandSet image = commands.group("image", "Image files: show what one holds, or build one");
    image.add<InfoOptions>("info", "Show what an image file holds, as the library reads it", infoSetup, imageInfo)
        .verbosity();
    image.add<BuildOptions>("build", "Build a relative or absolute image file (for tests and trials)", buildSetup,
                            imageBuild);
}

} // namespace krvadm
