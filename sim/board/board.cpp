/*
 * Keeps the simulated board's state and models how a firmware restart shows in the status
 * register. beginRestart opens a restart by zeroing the read count and stamping the clock;
 * readStatusRegister and firmwareRunning then judge its progress through readinessAfter, and a
 * status read that shows the running bit closes it. Changes after power-on go through changeBoard,
 * which marks the part as changed. Scripted status values sit in a second part, outside the saved
 * record.
 */
#include "board/board.h"

#include <chrono>
#include <deque>

#include "adapter/board_interface.h"
#include "adapter/mailbox.h"
#include "config/config_area.h"
#include "dispatch/mailbox_processor.h"
#include "memory/memory_part.h"
#include "state/record_fields.h"
#include "world/world_reader.h"

namespace pqdsim {

namespace {

constexpr uint32_t kBothReadinessBits = reg::kReadyBit | reg::kRunningBit;
constexpr uint32_t kMailboxHeaderBytes = 8;
// The board's record: one description saves it and loads it.
constexpr auto kBoard = state::fields(
    state::nested(&BoardState::settings,
                  state::fields(state::field(&FirmwareSettings::selfTest), state::field(&FirmwareSettings::readyReads),
                                state::field(&FirmwareSettings::runningReads),
                                state::field(&FirmwareSettings::restartMilliseconds))),
    state::field(&BoardState::environment), state::field(&BoardState::starting), state::field(&BoardState::statusReads),
    state::field(&BoardState::restartedAt),    state::field(&BoardState::restarts), state::field(&BoardState::restartFlags), state::field(&BoardState::registers),
    state::field(&BoardState::ula), state::field(&BoardState::linkDown), state::field(&BoardState::portStatesBeforeDown),
    state::field(&BoardState::serviceRestart));

// Exactly N 32-bit words, when present.
template <std::size_t N>
void fixedWords(const WorldReader &r, const char *key, std::array<uint32_t, N> &out, bool *given = nullptr) {
    // An absent key leaves both the words and the flag as they were, so the defaults stand.
    if (!r.has(key))
        return;
    std::vector<uint64_t> words;
    r.numbers(key, words, N, UINT32_MAX);
    // A list of another length is reported, unlike self_test below, where fewer bytes are
    // accepted.
    if (words.size() != N)
        r.fail(key, "expected " + std::to_string(N) + " words");
    std::copy(words.begin(), words.end(), out.begin());
    if (given)
        *given = true;
}

void readSettings(const WorldReader &r, const Adapter &a, FirmwareSettings &f) {
    bool ulaGiven = false;
    r.object("firmware", [&](const WorldReader &fw) {
        // Read through a 32-bit local; the limit 0xFFFF is there so that the cast back to 16 bits
        // loses nothing.
        uint32_t jedec = f.jedecId;
        fw.u32("jedec_id", jedec, 0xFFFF);
        f.jedecId = static_cast<uint16_t>(jedec);
        fixedWords(fw, "revision_words", f.revisionWords, &f.revisionGiven);
        fixedWords(fw, "max_sram_size", f.maxSramSize);
        std::vector<uint64_t> selfTest;
        fw.numbers("self_test", selfTest, f.selfTest.size(), 0xFF);
        // A shorter list replaces just the leading bytes; the rest keep their earlier values.
        std::copy_n(selfTest.begin(), std::min(selfTest.size(), f.selfTest.size()), f.selfTest.begin());
        fw.u32("ready_reads", f.readyReads);
        fw.u32("running_reads", f.runningReads);
        fw.u32("restart_ms", f.restartMilliseconds);
        fixedWords(fw, "ula", f.ula, &ulaGiven);
    });
    // Without a given ULA the words come from the IEEE address: 00 11 22 33 44 55 gives 0x00000011
    // and 0x22334455.
    if (!ulaGiven) {
        const auto &ieee = ieeeAddress(a);
        f.ula = {uint32_t{ieee[0]} << 8 | ieee[1],
                 uint32_t{ieee[2]} << 24 | uint32_t{ieee[3]} << 16 | uint32_t{ieee[4]} << 8 | ieee[5]};
    }
}

uint32_t bigEndianWord(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void writeSelfTest(Adapter &a) { memory(a).write(location::kPostStatus, board(a).settings.selfTest); }

// The restart command a host may leave in the memory mailbox before it
// restarts the firmware through the control register.
std::optional<uint32_t> takeMailboxRestart(Adapter &a) {
    std::array<uint8_t, kMailboxHeaderBytes> header{};
    // A failed read or another command returns nothing and leaves the mailbox as it is.
    if (!memory(a).read(location::kMailbox, header) || header[mailbox::kCodeOffset] != mailbox::command::kRestart)
        return std::nullopt;
    // Cleared so that a later restart does not take the same command again; the flags are still in
    // the local copy.
    memory(a).write(location::kMailbox, std::array<uint8_t, kMailboxHeaderBytes>{});
    return bigEndianWord(header.data() + mailbox::kWordSize);
}

int64_t nowMilliseconds() {
    // The system clock, because restartedAt is saved: its value still means the same moment when
    // another process loads it.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The readiness bits on the nth status read after a restart, or once the
// restart's time has passed; a bit that never shows (0 reads) shows
// neither way.
uint32_t readinessAfter(const BoardState &b, uint32_t reads) {
    const FirmwareSettings &s = b.settings;
    bool done = nowMilliseconds() - b.restartedAt >= int64_t{s.restartMilliseconds};
    // With readyReads 0 this stays false even after the time has passed, and so does the running
    // bit, which requires it.
    bool ready = s.readyReads != 0 && (done || reads >= s.readyReads);
    // With readyReads 2 and runningReads 3 the ready bit shows from read 2 and the running bit
    // from read 5. The sum is taken in 64 bits so that large settings cannot wrap.
    bool running =
        ready && s.runningReads != 0 && (done || uint64_t{reads} >= uint64_t{s.readyReads} + s.runningReads);
    return (ready ? reg::kReadyBit : 0u) | (running ? reg::kRunningBit : 0u);
}

struct BoardPiece : PartState {
    BoardState board;
};

class BoardPart : public PartOf<BoardPiece> {
  public:
    using PartOf::PartOf;

    void read(const WorldReader &r, Adapter &a) const override { readSettings(r, a, of(a).board.settings); }

    // Every restart leaves the self-test result; the load lists start
    // empty: each anchor holds its own address.
    void powerOn(Adapter &a) const override {
        BoardState &b = of(a).board;
        FirmwareSettings settings = b.settings;
        // Resets everything but the settings, which came from the world. This also clears a
        // restart under way, so a board just powered on shows both readiness bits at once.
        b = BoardState{};
        b.settings = settings;
        b.ula = settings.ula;
        AdapterMemory &m = memory(a);
        writeSelfTest(a);
        m.writeWord(location::kMaxSramSize, b.settings.maxSramSize[0]);
        m.writeWord(location::kMaxSramSize + 4, b.settings.maxSramSize[1]);
        m.writeWord(location::kRamLoadList, location::kRamLoadList);
        m.writeWord(location::kFlashLoadList, location::kFlashLoadList);
    }

    std::vector<uint32_t> items(const Adapter &) const override { return {0}; }

    // The record holds the self-test bytes and the readiness timing, but not the other settings:
    // those are not restored by a load.
    void save(const Adapter &a, uint32_t, state::ByteWriter &w) const override { kBoard.save(w, of(a).board); }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        // The record is read before the item number is judged; 0 is the single item this part has.
        kBoard.load(r, of(a).board);
        return item == 0;
    }
};

// Status values a test scripted, kept in this process.
struct BoardControls : PartState {
    std::deque<uint32_t> scriptedStatus;
};

class BoardControlsPart : public PartOf<BoardControls> {
  public:
    using PartOf::PartOf;
    bool shared() const override { return false; }
};

const BoardPart kPart("board", {&memoryPart(), &configPart()});
const BoardControlsPart kControls("board controls");

// A firmware that is restarting takes no command.
uint16_t refuseWhileRestarting(Adapter &a, uint8_t) {
    // Asking does not count as a status read, so a host that sends commands without polling is
    // refused until the restart's time has passed.
    return firmwareRunning(a) ? mailbox::status::kSuccess : mailbox::status::kNotReady;
}
const CommandGate kReadiness{kGateReadiness, refuseWhileRestarting};

} // namespace

const Part &boardPart() { return kPart; }

const BoardState &board(const Adapter &a) { return kPart.of(a).board; }

BoardState &changeBoard(Adapter &a) {
    // A write through kPart.of alone would not be marked as changed, so code that alters the board
    // after power-on takes its reference here.
    kPart.changed(a);
    return kPart.of(a).board;
}

void beginRestart(Adapter &a, std::optional<uint32_t> flags) {
    // Flags passed in win, and the mailbox is then neither read nor cleared.
    if (!flags)
        flags = takeMailboxRestart(a);
    BoardState &b = changeBoard(a);
    // With no flags from either source, those of the previous restart stay.
    if (flags)
        b.restartFlags = *flags;
    b.starting = true;
    // The count and the time are reset together, since either one alone can complete a restart in
    // readinessAfter.
    b.statusReads = 0;
    b.restartedAt = nowMilliseconds();
    ++b.restarts;
    // Remembers the environment at the moment of the restart; SetBrdEnv clears this when the host
    // leaves the service environment.
    b.serviceRestart = inServiceEnvironment(a);
    writeSelfTest(a);
}

bool firmwareRunning(const Adapter &a) {
    const BoardState &b = board(a);
    // Looks without counting a read or clearing starting, so once the time has passed this can be
    // true while starting is still set.
    return !b.starting || (readinessAfter(b, b.statusReads) & reg::kRunningBit) != 0;
}

// Moving the start back by 500 makes the elapsed time 500 longer at the next look.
void passRestartTime(Adapter &a, uint32_t milliseconds) { changeBoard(a).restartedAt -= milliseconds; }

bool inServiceEnvironment(const Adapter &a) { return board(a).environment == kBoardService; }

uint32_t readStatusRegister(Adapter &a) {
    const BoardState &b = board(a);
    // Stored readiness bits are masked out, so the model alone decides them.
    uint32_t other = b.registers[reg::kHostStatus / 4] & ~kBothReadinessBits;
    uint32_t modelled = kBothReadinessBits;
    if (b.starting) {
        BoardState &changing = changeBoard(a);
        // The read counts before it is judged: with both settings at 1, the first read shows the
        // ready bit and the second shows both, provided the time has not passed.
        modelled = readinessAfter(changing, ++changing.statusReads);
        if (modelled & reg::kRunningBit)
            changing.starting = false;
    }
    // Taken after the model has advanced, so a scripted read moves the restart on too. The
    // scripted value replaces the whole register, not just the readiness bits.
    auto &scripted = kControls.of(a).scriptedStatus;
    if (!scripted.empty()) {
        uint32_t value = scripted.front();
        scripted.pop_front();
        return value;
    }
    return other | modelled;
}

void scriptStatusReads(Adapter &a, const uint32_t *values, std::size_t count) {
    auto &scripted = kControls.of(a).scriptedStatus;
    scripted.insert(scripted.end(), values, values + count);
}

void setSelfTest(Adapter &a, const std::array<uint8_t, 8> &bytes) {
    // Kept in the settings so that later restarts write the same bytes again.
    changeBoard(a).settings.selfTest = bytes;
    writeSelfTest(a);
}

} // namespace pqdsim
