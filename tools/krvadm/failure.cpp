#include "failure.h"

#include <array>

#include <fmt/format.h>

#include "korvan/firmware.h"

namespace krvadm {

namespace {

struct Kind {
    uint32_t code;
    const char *text;
    const char *detail = nullptr; // what the lower half names, if anything
};

// By the upper half of the code.
constexpr std::array kKinds{
    Kind{KORVAN_ERR_READ_REGISTER, "reading a control register failed"},
    Kind{KORVAN_ERR_WRITE_REGISTER, "writing a control register failed"},
    Kind{KORVAN_ERR_READ_MEMORY, "reading adapter memory failed"},
    Kind{KORVAN_ERR_WRITE_MEMORY, "writing adapter memory failed"},
    Kind{KORVAN_ERR_OPEN_FILE, "the file could not be opened"},
    Kind{KORVAN_ERR_IMAGE_FILE, "the image file could not be read as expected", "reason"},
    Kind{KORVAN_ERR_CHECKSUM, "a checksum is not zero"},
    Kind{KORVAN_ERR_IMAGE_MISMATCH, "the image does not suit the adapter", "reason"},
    Kind{KORVAN_ERR_ERASE_REFUSED, "the adapter refused the erase twice"},
    Kind{KORVAN_ERR_SELF_TEST, "the adapter's self-test failed", "code"},
    Kind{KORVAN_ERR_CONFIG_REGION, "unknown configuration region", "region"},
    Kind{KORVAN_FAMILY_UNKNOWN, "unknown adapter family"},
    Kind{KORVAN_ERR_NO_WAKEUP_SLOT, "the image type has no wakeup slot"},
};

// Codes whose lower half says more than the kind does.
struct Exact {
    uint32_t code;
    const char *text;
};
constexpr std::array kExact{
    Exact{KORVAN_ERR_IMAGE_SHORT_READ, "the image file ended before its checksum could be read"},
    Exact{KORVAN_ERR_IMAGE_READ, "the image file could not be read or positioned"},
    Exact{KORVAN_ERR_IMAGE_SHORTER, "the file is too short for the image or region it should hold"},
    Exact{KORVAN_ERR_IMAGE_LONGER, "the image file is longer than its header says"},
    Exact{KORVAN_ERR_IMAGE_BASE, "the image base is neither 0 nor 0x20000"},
    Exact{KORVAN_ERR_IMAGE_NO_MEMORY, "there is no memory for the image"},
    Exact{KORVAN_ERR_IMAGE_NOT_WORDS, "the image length is not a whole number of 32-bit words"},
    Exact{KORVAN_ERR_IMAGE_PROGRAM_TYPE, "the downloads do not take images of this program type"},
    Exact{KORVAN_ERR_IMAGE_FAMILY, "the image does not suit this adapter's family or program id"},
    Exact{KORVAN_ERR_IMAGE_VERSION, "the image's version is refused on this adapter family"},
};

} // namespace

std::string failureText(uint64_t code) {
    std::string prefix = fmt::format("0x{:08x}: ", code);
    if (code == KORVAN_ERR_MAILBOX)
        return prefix + fmt::format("mailbox command 0x{:02x} failed with status 0x{:04x}", gErrorData[0],
                                    gErrorData[1]);
    if (code == KORVAN_ERR_MAILBOX_NOT_SENT)
        return prefix + "the request does not fit a mailbox command; nothing was sent";
    for (const Exact &e : kExact)
        if (code == e.code)
            return prefix + e.text;
    for (const Kind &k : kKinds) {
        if ((code & KORVAN_ERR_KIND_MASK) != k.code)
            continue;
        uint64_t low = code & ~uint64_t{KORVAN_ERR_KIND_MASK};
        return prefix + k.text + (k.detail ? fmt::format(", {} 0x{:02x}", k.detail, low) : "");
    }
    return prefix + "failed";
}

} // namespace krvadm
