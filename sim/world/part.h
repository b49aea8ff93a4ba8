// The parts of the model. Each part of a simulated adapter (its memory,
// flash, board, configuration area, counters, ...) keeps its own piece of
// every adapter's state and registers with the world how that piece is
// read from a world file, made at power-on, and saved and loaded:
//
//     struct BoardPiece : PartState { BoardState board; };
//     class BoardPart : public PartOf<BoardPiece> { ... read, powerOn, items, save, load ... };
//     const BoardPart kPart("board", {&memoryPart(), &configPart()});
//
// The world knows none of them; it makes each adapter's pieces, calls the
// parts in an order where each part follows those it names, and keeps the
// saved pieces in the state that every process shares. A piece is saved in
// items (one, or one per port, per page, ...), each saved and loaded
// alone; a part that changes an item of an adapter says so with changed(),
// and the item is saved when the call that changed it ends. A part whose
// piece stays in the process (faults armed by a test, say) saves no items.
// A part describes each record once, as a table of its fields
// (state/record_fields.h), and saves and loads it by that description.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "state/bytes.h"

namespace pqdsim {

struct Adapter;
class WorldReader;

// What one part keeps for one adapter.
struct PartState {
    virtual ~PartState() = default;
};

class Part {
  public:
    // `name` names the part's records in the saved state; `after` are the
    // parts whose reading, building and power-on this one needs done first.
    Part(const char *name, std::initializer_list<const Part *> after = {});
    virtual ~Part() = default;
    Part(const Part &) = delete;
    Part &operator=(const Part &) = delete;

    const char *name() const { return name_; }
    const std::vector<const Part *> &after() const { return after_; }
    std::size_t slot() const { return slot_; }

    virtual std::unique_ptr<PartState> make() const = 0;
    // Reads the part's keys of one adapter object of the world file.
    virtual void read(const WorldReader &, Adapter &) const {}
    // Connects what is no state (a memory window, say), once the world is
    // read and before the adapter is powered on or its state loaded.
    virtual void build(Adapter &) const {}
    // The piece as the adapter has it at power-on.
    virtual void powerOn(Adapter &) const {}

    // The items the piece is saved in now.
    virtual std::vector<uint32_t> items(const Adapter &) const { return {}; }
    virtual void save(const Adapter &, uint32_t /*item*/, state::ByteWriter &) const {}
    // False when the bytes are not an item of this adapter's piece.
    virtual bool load(Adapter &, uint32_t /*item*/, state::ByteReader &) const { return false; }
    // The most bytes the piece's items can take when saved, records and
    // all: a state file larger than every piece can make is refused unread.
    virtual uint64_t capacity(const Adapter &) const { return kPieceCapacity; }
    static constexpr uint64_t kPieceCapacity = 64 * 1024;
    // Whether the piece is shared between processes through the saved
    // state. One kept in the process alone (faults a test armed, say)
    // saves no items and stays as it is when the state is loaded anew.
    virtual bool shared() const { return true; }

    // The item of the adapter's piece changed and is to be saved.
    void changed(const Adapter &a, uint32_t item = 0) const;

  private:
    const char *name_;
    std::vector<const Part *> after_;
    std::size_t slot_;
};

// The piece of an adapter in slot `slot`.
PartState &partState(Adapter &a, std::size_t slot);
const PartState &partState(const Adapter &a, std::size_t slot);

// A part whose piece of each adapter is a `State`.
template <typename State> class PartOf : public Part {
  public:
    using Part::Part;
    std::unique_ptr<PartState> make() const override { return std::make_unique<State>(); }
    State &of(Adapter &a) const { return static_cast<State &>(partState(a, slot())); }
    const State &of(const Adapter &a) const { return static_cast<const State &>(partState(a, slot())); }
};

// Every registered part, each after the parts it names.
const std::vector<const Part *> &parts();
const Part *partNamed(std::string_view name);
const Part &partInSlot(std::size_t slot);

// Records that an item of a part of adapter `adapter` changed; the world
// saves it when the call ends.
void noteChange(const Part &part, uint32_t adapter, uint32_t item);

} // namespace pqdsim
