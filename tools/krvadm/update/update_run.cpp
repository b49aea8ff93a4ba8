#include "update/update_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "access/library.h"
#include "failure.h"
#include "print/output.h"
#include "update/adapter_images.h"

namespace krvadm {

namespace {

struct StreamCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// The bytes as a stream the library reads like a file.
std::unique_ptr<std::FILE, StreamCloser> memoryStream(std::string &bytes) {
    return std::unique_ptr<std::FILE, StreamCloser>(fmemopen(bytes.data(), bytes.size(), "rb"));
}

bool sameImage(const LoadListEntry &e, uint32_t programId, uint32_t secondWord) {
    return e.imageId.programId == programId && e.imageId.secondWord == secondWord;
}

// The image whose deletion makes room for one of `type`: the oldest of the
// type that the wakeup parameters do not name and that is not the factory
// image (the first of its type); with `factory`, that one too. Null when
// none may go.
const LoadListEntry *roomFor(const AdapterImages &now, uint32_t type, bool factory) {
    const LoadListEntry *first = nullptr;
    for (const LoadListEntry &e : now.flash) {
        if (KORVAN_PROGRAM_TYPE(e.imageId.programId) != type)
            continue;
        bool isFirst = first == nullptr;
        if (isFirst)
            first = &e;
        if (now.named(e.imageId.programId) || (isFirst && !factory))
            continue;
        return &e;
    }
    return nullptr;
}

// Frees room for an image of `type`; false, with `failure`, when nothing
// more may go.
bool freeRoom(uint32_t adapter, uint32_t type, UpdateRecord &journal, const Ask &ask, std::string &failure) {
    auto now = readAdapterImages(adapter);
    if (!now) {
        failure = "the flash has no room, and what it holds could not be read";
        return false;
    }
    const LoadListEntry *victim = roomFor(*now, type, false);
    if (!victim) {
        victim = roomFor(*now, type, true);
        if (victim && !ask(fmt::format("the flash has no room for the image unless the factory image {} (\"{}\") "
                                       "goes; delete it?",
                                       programWords(victim->imageId.programId), descriptionOf(*victim))))
            victim = nullptr;
    }
    if (!victim) {
        failure = "the flash has no room for the image, and krvadm deletes neither the image the adapter runs nor, "
                  "unasked, its factory image: see what it holds with krvadm flash";
        return false;
    }
    std::string why;
    if (!recordStep(journal, "freeing " + programWords(victim->imageId.programId), why)) {
        failure = why;
        return false;
    }
    diagnostic(fmt::format("the flash has no room for the image: deleting {} (\"{}\"), which the wakeup parameters "
                           "do not name",
                           programWords(victim->imageId.programId), descriptionOf(*victim)));
    if (uint64_t code = adapterCalls().DeleteLoadEntry(adapter, victim->imageId)) {
        failure = "freeing room failed: " + failureText(code);
        return false;
    }
    return true;
}

// An image that is in the flash whole already is only named in the wakeup
// parameters (a resumed update whose image went through before the cut).
uint32_t nameListed(uint32_t adapter, const SentImage &image) {
    ImageId id{image.programId, image.secondWord};
    uint32_t code = adapterCalls().UpdateWakeupParms(adapter, id);
    return code == KORVAN_ERR_NO_WAKEUP_SLOT ? 0 : code;
}

// The downloads refuse these before the adapter is touched; a run stops
// only before a write or after one it says it made.
bool leftUntouched(uint32_t code) {
    if (code == kRunStopped)
        return true;
    uint32_t kind = code & KORVAN_ERR_KIND_MASK;
    return kind == KORVAN_ERR_IMAGE_FILE || kind == KORVAN_ERR_CHECKSUM || kind == KORVAN_ERR_IMAGE_MISMATCH;
}

RunOutcome ended(uint32_t code, bool touched) { return {code, touched || !leftUntouched(code)}; }

} // namespace

RunOutcome sendRelative(uint32_t adapter, const std::vector<SentImage> &images, bool keepListed,
                        UpdateRecord &journal, const Ask &ask, const DownloadFeedback &feedback,
                        std::string &failure) {
    bool touched = false;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const SentImage &image = images[i];
        std::string why;
        if (!recordStep(journal, fmt::format("sending image {} of {}, {}", i + 1, images.size(),
                                             programWords(image.programId)),
                        why)) {
            failure = why;
            return ended(kRunStopped, touched);
        }
        auto now = keepListed ? readAdapterImages(adapter) : std::nullopt;
        if (now && std::any_of(now->flash.begin(), now->flash.end(), [&](const LoadListEntry &e) {
                return sameImage(e, image.programId, image.secondWord);
            })) {
            touched = true;
            if (uint32_t code = nameListed(adapter, image))
                return ended(code, touched);
            continue;
        }
        for (;;) {
            std::string bytes = image.bytes;
            auto stream = memoryStream(bytes);
            if (!stream) {
                failure = "cannot read the image from memory";
                return ended(kRunStopped, touched);
            }
            uint32_t code = adapterCalls().StartRelativeDownloadWithFeedback(
                adapter, KORVAN_DOWNLOAD_MODE_ERASE, 1, stream.get(), feedback.status, feedback.progress);
            if (code != KORVAN_ERASE_NO_ROOM) {
                if (code)
                    return ended(code, touched);
                touched = true;
                break;
            }
            touched = true; // the room it asked for, and what is freed
            if (!freeRoom(adapter, KORVAN_PROGRAM_TYPE(image.programId), journal, ask, failure))
                return ended(kRunStopped, touched);
        }
    }
    return {0, true};
}

RunOutcome runPlan(uint32_t adapter, const UpdatePlan &plan, const UpdateImage &image, bool resumed,
                   UpdateRecord &journal, const Ask &ask, const DownloadFeedback &feedback, std::string &failure) {
    if (plan.method == UpdateMethod::Relative) {
        std::vector<SentImage> images;
        for (const PieceImage &p : plan.sends)
            images.push_back({p.programId, p.secondWord, image.piece(p)});
        return sendRelative(adapter, images, resumed, journal, ask, feedback, failure);
    }
    std::string why;
    if (!recordStep(journal, "absolute download", why)) {
        failure = why;
        return ended(kRunStopped, false);
    }
    std::string bytes = image.bytes;
    auto stream = memoryStream(bytes);
    if (!stream) {
        failure = "cannot read the image from memory";
        return ended(kRunStopped, false);
    }
    return ended(adapterCalls().StartAbsDownloadWithFeedback(adapter, stream.get(),
                                                             static_cast<int32_t>(image.checksumKind),
                                                             feedback.status, feedback.progress),
                 false);
}

} // namespace krvadm
