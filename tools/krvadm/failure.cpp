/*
 * Turns a failure code into one line of text that starts with the code in hexadecimal. failureText
 * tries the two mailbox codes, then whole codes in kExact, then the upper half in kKinds, and the
 * first match ends the search. A mailbox failure code does not say what was refused, so
 * mailboxFailure takes the command and status from the global gErrorData; the text must be made
 * before anything else overwrites those values.
 */
#include "failure.h"

#include <array>

#include <fmt/format.h>

#include "korvan/firmware.h"

namespace krvadm {

namespace {

struct Kind {
    uint32_t code;
    const char *text;
    // Null keeps the lower half out of the wording; its bits can still be read in the code that
    // opens the line.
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
// Matched on the whole code. A code of a listed kind that has no entry here still gets the general
// text of its kind.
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
    Exact{KORVAN_ERR_IMAGE_VERSION,
          "the image's version is refused by the version rule of its adapter family: family 0xF800 takes no "
          "image whose major version is above 2 and whose minor version is above 7 (3.80 is refused; 3.70 and "
          "2.90 are taken)"},
};

// What the adapter firmware's statuses of a refused mailbox command mean.
struct MailboxStatus {
    uint16_t status;
    const char *text;
};
constexpr std::array kMailboxStatuses{
    MailboxStatus{0x0001, "the firmware does not know the command"},
    MailboxStatus{0x0002, "the command was shorter than it must be"},
    MailboxStatus{0x0003, "the answer does not fit the room given for it"},
    MailboxStatus{0x0004, "a parameter of the command is refused"},
    MailboxStatus{0x0005, "the address lies outside adapter memory"},
    MailboxStatus{0x0006, "the command needs the board in environment 2"},
    MailboxStatus{0x0007, "the firmware is restarting"},
    MailboxStatus{0x0008, "there is no such load-list entry"},
    MailboxStatus{0x0009, "the image is too large for the adapter's flash"},
    MailboxStatus{0x000A, "the flash was not erased where it was to be programmed"},
    MailboxStatus{0x000B, "the image failed the adapter's own check of its length and checksums"},
    MailboxStatus{0x000C, "a block came without an image announced first"},
    MailboxStatus{0x000D, "the power was lost during the command"},
    MailboxStatus{KORVAN_ERASE_NO_ROOM, "the flash has no room for the image, even without the images of its type"},
};

// With 0x17 and 0x0005 in gErrorData this gives "mailbox command 0x17 failed with status 0x0005:
// the address lies outside adapter memory". A status that is not in the table leaves the sentence
// ending at its number.
std::string mailboxFailure() {
    std::string text = fmt::format("mailbox command 0x{:02x} failed with status 0x{:04x}", gErrorData[0], gErrorData[1]);
    for (const MailboxStatus &s : kMailboxStatuses)
        if (s.status == gErrorData[1])
            return text + ": " + s.text;
    return text;
}

} // namespace

std::string failureText(uint64_t code) {
    // Padded to at least eight digits, so 1 reads 0x00000001; a wider code is printed in full, not
    // cut.
    std::string prefix = fmt::format("0x{:08x}: ", code);
    if (code == KORVAN_ERR_MAILBOX)
        return prefix + mailboxFailure();
    if (code == KORVAN_ERR_MAILBOX_NOT_SENT)
        return prefix + "the request does not fit a mailbox command; nothing was sent";
    // Has to run before the search by kind, which ignores the lower half and would answer first
    // with the less precise text.
    for (const Exact &e : kExact)
        if (code == e.code)
            return prefix + e.text;
    for (const Kind &k : kKinds) {
        if ((code & KORVAN_ERR_KIND_MASK) != k.code)
            continue;
        // The bits the mask drops, shown only for a kind with a detail: a self-test failure whose
        // lower half is 5 ends in "the adapter's self-test failed, code 0x05".
        uint64_t low = code & ~uint64_t{KORVAN_ERR_KIND_MASK};
        return prefix + k.text + (k.detail ? fmt::format(", {} 0x{:02x}", k.detail, low) : "");
    }
    // No table knows the code, so the number in the prefix is all the reader gets.
    return prefix + "failed";
}

} // namespace krvadm
