// The adapter's interface as the simulated firmware defines it agrees with
// the interface the library speaks: the mailbox record, the command codes
// and their fields, the memory locations and the control registers.
#include <gtest/gtest.h>

#include "adapter/board_interface.h"
#include "adapter/mailbox.h"
#include "korvan/diag.h"

namespace {

namespace mailbox = pqdsim::mailbox;

// One row of the comparison: the library's value beside the adapter's for the same item. Rows from
// the four tables below all end in the single parameterised test. Both values are held as
// uint64_t, so macros and typed constants of different widths compare as one type. Brace
// initialisation rejects a negative constant at compile time instead of wrapping it.
struct Agreement {
    // Only a label for test output; it takes no part in the comparison. The rows pass string
    // literals, so the pointer stays valid however often the parameter is copied.
    const char *name;
    uint64_t library;
    uint64_t adapter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Agreement. Without it a failing row would be shown as the raw bytes of the struct instead of a
// name such as "word size".
void PrintTo(const Agreement &a, std::ostream *out) { *out << a.name; }

// Holds no state and touches no simulator world, so the rows can run in any order.
class AdapterInterface : public ::testing::TestWithParam<Agreement> {};

// Each row runs as a test of its own, so one mismatch does not hide the others. A failure prints
// both numbers and, through PrintTo, the name of the row.
TEST_P(AdapterInterface, AgreesWithTheLibrary) { EXPECT_EQ(GetParam().library, GetParam().adapter); }

// Sizes and byte offsets of the record. No name generator is given, so tests are numbered by
// position: "word size" is Record/AdapterInterface.AgreesWithTheLibrary/1, and a row inserted
// above it changes that number for any test filter.
INSTANTIATE_TEST_SUITE_P(
    Record, AdapterInterface,
    ::testing::Values(Agreement{"size", KORVAN_MAILBOX_SIZE, mailbox::kSize},
                      Agreement{"word size", KORVAN_MAILBOX_WORD_SIZE, mailbox::kWordSize},
                      Agreement{"status", KORVAN_MAILBOX_STATUS_OFFSET, mailbox::kStatusOffset},
                      Agreement{"code", KORVAN_MAILBOX_CODE_OFFSET, mailbox::kCodeOffset},
                      Agreement{"flags", KORVAN_MAILBOX_FLAGS_OFFSET, mailbox::kFlagsOffset},
                      Agreement{"data", KORVAN_MAILBOX_DATA_OFFSET, mailbox::kDataOffset}));

// Command codes in pairs. The table compares only what is listed: a command added to both headers
// with different codes goes unnoticed until it gets a row here.
INSTANTIATE_TEST_SUITE_P(
    Commands, AdapterInterface,
    ::testing::Values(Agreement{"flash write", KORVAN_MBX_FLASH_WRITE, mailbox::command::kFlashWrite},
                      Agreement{"read NV", KORVAN_MBX_READ_NV, mailbox::command::kReadNv},
                      Agreement{"init link", KORVAN_MBX_INIT_LINK, mailbox::command::kInitLink},
                      Agreement{"down link", KORVAN_MBX_DOWN_LINK, mailbox::command::kDownLink},
                      Agreement{"config link", KORVAN_MBX_CONFIG_LINK, mailbox::command::kConfigLink},
                      Agreement{"part SLIM", KORVAN_MBX_PART_SLIM, mailbox::command::kPartSlim},
                      Agreement{"config ring", KORVAN_MBX_CONFIG_RING, mailbox::command::kConfigRing},
                      Agreement{"reset ring", KORVAN_MBX_RESET_RING, mailbox::command::kResetRing},
                      Agreement{"read config", KORVAN_MBX_READ_CONFIG, mailbox::command::kReadConfig},
                      Agreement{"read ring config", KORVAN_MBX_READ_RCONFIG, mailbox::command::kReadRconfig},
                      Agreement{"read status", KORVAN_MBX_READ_STATUS, mailbox::command::kReadStatus},
                      Agreement{"read XRI", KORVAN_MBX_READ_XRI, mailbox::command::kReadXri},
                      Agreement{"read revision", KORVAN_MBX_READ_REV, mailbox::command::kReadRev},
                      Agreement{"read link status", KORVAN_MBX_READ_LINK_STATUS, mailbox::command::kReadLinkStatus},
                      Agreement{"dump", KORVAN_MBX_DUMP, mailbox::command::kDump},
                      Agreement{"restart", KORVAN_MBX_RESTART, mailbox::command::kRestart},
                      Agreement{"update config", KORVAN_MBX_UPDATE_CONFIG, mailbox::command::kUpdateConfig},
                      Agreement{"load image", KORVAN_MBX_LOAD_IMAGE, mailbox::command::kLoadImage},
                      Agreement{"delete entry", KORVAN_MBX_DELETE_ENTRY, mailbox::command::kDeleteEntry},
                      Agreement{"ULA", KORVAN_MBX_ULA, mailbox::command::kUla}));

// Masks, flags, selectors and a shift count used inside the command words. Only the values are
// compared; which word of a command a field belongs to is not, so that has to be covered by tests
// that issue real commands.
INSTANTIATE_TEST_SUITE_P(
    Fields, AdapterInterface,
    ::testing::Values(Agreement{"selector", KORVAN_MBX_SELECTOR_MASK, mailbox::kSelectorMask},
                      Agreement{"select memory", KORVAN_MBX_SELECT_MEMORY, mailbox::kSelectMemory},
                      Agreement{"select config", KORVAN_MBX_SELECT_CONFIG, mailbox::kSelectConfig},
                      Agreement{"select init region", KORVAN_MBX_SELECT_INIT_REGION, mailbox::kSelectInitRegion},
                      Agreement{"select cleanup", KORVAN_MBX_SELECT_CLEANUP, mailbox::kSelectCleanup},
                      Agreement{"length shift", KORVAN_MBX_LENGTH_SHIFT, mailbox::kLengthShift},
                      Agreement{"region mask", KORVAN_MBX_REGION_MASK, mailbox::kRegionMask},
                      Agreement{"request flag", KORVAN_MBX_REQUEST_FLAG, mailbox::kRequestFlag},
                      Agreement{"restart first", KORVAN_MBX_RESTART_FIRST, mailbox::kRestartFirst},
                      Agreement{"restart second", KORVAN_MBX_RESTART_SECOND, mailbox::kRestartSecond},
                      Agreement{"load last", KORVAN_MBX_LOAD_LAST, mailbox::kLoadLast},
                      Agreement{"load always", KORVAN_MBX_LOAD_ALWAYS, mailbox::kLoadAlways},
                      Agreement{"load erase", KORVAN_MBX_LOAD_ERASE, mailbox::kLoadErase},
                      Agreement{"delete flash", KORVAN_MBX_DELETE_FLASH, mailbox::kDeleteFlash},
                      Agreement{"delete selector", KORVAN_MBX_DELETE_SELECTOR_MASK, mailbox::kDeleteSelectorMask},
                      Agreement{"ULA qualifier", KORVAN_ULA_QUALIFIER, mailbox::kUlaQualifier}));

// Four kinds of constant share this table: memory locations, control registers, single bits within
// registers, and the board environments. The adapter's side comes from pqdsim and its location and
// reg namespaces, not from mailbox as in the tables above.
INSTANTIATE_TEST_SUITE_P(
    Board, AdapterInterface,
    ::testing::Values(Agreement{"mailbox", KORVAN_MEM_MAILBOX, pqdsim::location::kMailbox},
                      Agreement{"self test", KORVAN_MEM_POST_STATUS, pqdsim::location::kPostStatus},
                      Agreement{"SRAM size", KORVAN_MEM_MAX_SRAM_SIZE, pqdsim::location::kMaxSramSize},
                      Agreement{"RAM load list", KORVAN_MEM_RAM_LOAD_LIST, pqdsim::location::kRamLoadList},
                      Agreement{"flash load list", KORVAN_MEM_FLASH_LOAD_LIST, pqdsim::location::kFlashLoadList},
                      Agreement{"host attention", KORVAN_REG_HOST_ATTENTION, pqdsim::reg::kHostAttention},
                      Agreement{"host status", KORVAN_REG_HOST_STATUS, pqdsim::reg::kHostStatus},
                      Agreement{"host control", KORVAN_REG_HOST_CONTROL, pqdsim::reg::kHostControl},
                      Agreement{"interrupt mask", KORVAN_REG_INTERRUPT_MASK, pqdsim::reg::kInterruptMask},
                      Agreement{"ready bit", KORVAN_STATUS_READY_BIT, pqdsim::reg::kReadyBit},
                      Agreement{"running bit", KORVAN_STATUS_RUNNING_BIT, pqdsim::reg::kRunningBit},
                      Agreement{"restart bit", KORVAN_CONTROL_RESTART_BIT, pqdsim::reg::kRestartBit},
                      Agreement{"normal board", KORVAN_BOARD_NORMAL, pqdsim::kBoardNormal},
                      Agreement{"service board", KORVAN_BOARD_SERVICE, pqdsim::kBoardService}));

} // namespace
