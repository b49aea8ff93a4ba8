#include "update/update_plan.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "print/program_fields.h"

namespace krvadm {

namespace {

// Where adapter memory shows the flash: a load-list address less this is
// the flash offset.
constexpr uint32_t kFlashWindow = 0x01000000u;
constexpr uint32_t kSector = 0x10000u;
constexpr uint32_t kEmbeddedSpan = 0x50000u; // the erase of an image based at 0x20000

std::string imageWords(const LoadListEntry &e) {
    return fmt::format("{} \"{}\" at flash 0x{:06x}", programWords(e.imageId.programId), descriptionOf(e),
                       e.imageAddress - kFlashWindow);
}

// The version fields in the order they rank.
auto versionRank(uint32_t p) {
    return std::make_tuple(KORVAN_PROGRAM_MAJOR(p), KORVAN_PROGRAM_MINOR(p), KORVAN_PROGRAM_SUB(p),
                           KORVAN_PROGRAM_RELEASE_KIND(p), KORVAN_PROGRAM_RELEASE_NUMBER(p));
}

void versionWarnings(UpdatePlan &plan) {
    if (!plan.running || !plan.runs)
        return;
    if (*plan.running == *plan.runs)
        plan.warnings.push_back("the adapter runs this very firmware already: " + programWords(*plan.runs));
    else if (versionRank(*plan.runs) < versionRank(*plan.running))
        plan.warnings.push_back(fmt::format("a downgrade: {} is older than the running {}",
                                            programWords(*plan.runs), programWords(*plan.running)));
}

// The program of an image larger than the adapter's memory never starts.
void memoryRefusal(UpdatePlan &plan, const UpdateImage &image, const AdapterImages &adapter) {
    if (adapter.memory == 0)
        return;
    for (const PieceImage &p : image.pieces)
        if (KORVAN_PROGRAM_TYPE(p.programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE &&
            p.length - KORVAN_RELATIVE_HEADER_SIZE > adapter.memory) {
            plan.refusal = fmt::format("the program of {} ({} bytes) is larger than the adapter's memory ({} "
                                       "bytes): it would not start",
                                       programWords(p.programId), p.length - KORVAN_RELATIVE_HEADER_SIZE,
                                       adapter.memory);
            return;
        }
}

void planAbsolute(UpdatePlan &plan, const UpdateImage &image, const AdapterImages &adapter) {
    plan.method = UpdateMethod::Absolute;
    const uint32_t span = image.base == KORVAN_AIF_EMBEDDED_BASE ? kEmbeddedSpan : image.dataSize;
    const uint32_t end = image.base + (span + kSector - 1) / kSector * kSector;
    plan.erased.push_back(fmt::format("flash 0x{:06x}-0x{:06x}, erased and written whole", image.base, end - 1));
    for (const LoadListEntry &e : adapter.flash) {
        uint32_t at = e.imageAddress - kFlashWindow;
        if (at >= image.base && at < end)
            plan.erased.push_back(imageWords(e) +
                                  (adapter.named(e.imageId.programId) ? ", named in the wakeup parameters" : ""));
    }
    if (image.base == 0)
        plan.erased.push_back("the boot region below 0x020000, boot BIOS included");
    plan.erased.push_back("every wakeup slot that no image of the file names is set to zero");
    plan.warnings.push_back("a cut before the absolute download ends leaves the adapter without functional "
                            "firmware");
    plan.warnings.push_back("until the update is resumed (krvadm firmware --resume ADAPTER)");
}

void planRelative(UpdatePlan &plan, const UpdateImage &image) {
    plan.method = UpdateMethod::Relative;
    plan.sends = image.pieces;
    plan.erased.push_back("nothing while the flash has room; else unnamed images of the type, one by one");
    plan.erased.push_back("never the image that runs; the factory image (first of its type) only if you agree");
    if (image.kind == KORVAN_IMAGE_ABSOLUTE) {
        plan.warnings.push_back(fmt::format("sent as its {} relative images: what runs stays usable till the "
                                            "new is whole",
                                            image.pieces.size()));
        plan.warnings.push_back("unlike --absolute, images in flash and unnamed wakeup slots are kept");
        plan.warnings.push_back("and the relative download's family and id rules apply");
    }
}

} // namespace

std::string programWords(uint32_t programId) {
    return fmt::format("0x{:08x} ({})", programId, textOf(programVersion(programId)));
}

const char *methodName(UpdateMethod method) { return method == UpdateMethod::Absolute ? "absolute" : "relative"; }

UpdatePlan planUpdate(const UpdateImage &image, const AdapterImages &adapter, bool absolute) {
    UpdatePlan plan;
    if (const LoadListEntry *running = adapter.running())
        plan.running = running->imageId.programId;
    plan.runs = image.runs;
    bool chainSound = !image.pieces.empty() &&
                      std::all_of(image.pieces.begin(), image.pieces.end(), [](const PieceImage &p) { return p.sound; });
    if (image.kind == KORVAN_IMAGE_RELATIVE) {
        if (absolute)
            plan.refusal = "--absolute asks for the absolute download, and " + image.source + " is a relative image";
        planRelative(plan, image);
    } else if (absolute || image.base != KORVAN_AIF_EMBEDDED_BASE || !chainSound) {
        planAbsolute(plan, image, adapter);
        if (!absolute)
            plan.warnings.push_back(image.base != KORVAN_AIF_EMBEDDED_BASE
                                        ? "the image is based at 0: no relative path serves it"
                                        : "the file's chain of relative images is not sound: no relative path "
                                          "serves it");
    } else {
        planRelative(plan, image);
    }
    versionWarnings(plan);
    if (!plan.refusal)
        memoryRefusal(plan, image, adapter);
    return plan;
}

void addPlan(Report &report, const UpdatePlan &plan, const UpdateImage &image, const std::string &adapter) {
    auto program = [](const std::optional<uint32_t> &p) { return p ? Value{programWords(*p)} : Value{}; };
    Record record{{"adapter", "Adapter", adapter},
                  {"file", "File", image.source},
                  {"method", "Method", term(methodName(plan.method))},
                  {"running", "Running", program(plan.running)},
                  {"new", "New", program(plan.runs)},
                  {"refused", "Refused", plan.refusal ? Value{*plan.refusal} : Value{}}};
    auto lines = [](const std::vector<std::string> &texts) {
        std::string text;
        for (const std::string &t : texts)
            text += t + "\n";
        return text;
    };
    Table sends{{{"program_id", "Program id"}, {"type", "Type"}, {"version", "Version"}, {"length", "Length"}}, {}};
    for (const PieceImage &p : plan.sends)
        sends.add({Hex{p.programId, 8}, programTypeName(p.programId), programVersion(p.programId),
                   uint64_t{p.length}});
    report.record("plan", "Update plan", std::move(record))
        .text("erased", "Erased or replaced", lines(plan.erased))
        .text("warnings", "Warnings", lines(plan.warnings))
        .table("relative_images", "Relative images sent", std::move(sends));
}

} // namespace krvadm
