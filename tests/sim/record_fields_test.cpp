// One description of a saved record writes it and reads it back: every
// form of field comes back as it was, in the byte form the state keeps, and
// what does not read back (a count larger than the rest, an enum or text
// beyond its bound) fails the reader.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "state/record_fields.h"

namespace {

using namespace pqdsim::state;

enum class Kind { First, Second, Last };

struct Inner {
    uint16_t a = 0;
    std::array<uint8_t, 2> b{};
    bool operator==(const Inner &) const = default;
};

struct Outer {
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    bool flag = false;
    Kind kind = Kind::First;
    std::array<uint32_t, 2> words{};
    std::string text;
    Bytes bytes;
    std::optional<std::string> maybe;
    std::vector<uint32_t> list;
    std::deque<Inner> inners;
    std::optional<Inner> maybeInner;
    Inner inner;
    bool operator==(const Outer &) const = default;
};

constexpr std::size_t kMaxText = 8;

constexpr auto kInner = fields(field(&Inner::a), field(&Inner::b));
constexpr auto kOuter = fields(
    field(&Outer::u8), field(&Outer::u32), field(&Outer::i32), field(&Outer::i64), field(&Outer::flag),
    field(&Outer::kind, static_cast<std::size_t>(Kind::Last)), field(&Outer::words), field(&Outer::text, kMaxText),
    field(&Outer::bytes), field(&Outer::maybe), field(&Outer::list), nested(&Outer::inners, kInner),
    nested(&Outer::maybeInner, kInner), nested(&Outer::inner, kInner));

Outer example() {
    return {0x12, 0x01020304, -2, -3, true, Kind::Last, {5, 6}, "text", {7, 8, 9}, "maybe", {10, 11},
            {{0x0102, {3, 4}}, {5, {6, 7}}}, Inner{8, {9, 10}}, Inner{11, {12, 13}}};
}

Bytes saved(const Outer &o) {
    Bytes out;
    ByteWriter w(out);
    kOuter.save(w, o);
    return out;
}

TEST(RecordFields, EveryFormReadsBackAsItWas) {
    for (const Outer &o : {example(), Outer{}}) {
        Bytes bytes = saved(o);
        ByteReader r(bytes);
        Outer back;
        back.list = {99}; // loaded over, not added to
        kOuter.load(r, back);
        EXPECT_TRUE(r.done());
        EXPECT_EQ(back, o);
    }
}

TEST(RecordFields, TheByteFormIsTheStatesOwn) {
    Inner i{0x0102, {3, 4}};
    Bytes out;
    ByteWriter w(out);
    kInner.save(w, i);
    EXPECT_EQ(out, (Bytes{0x02, 0x01, 3, 4})) << "little-endian numbers, arrays element by element";
    Outer o;
    o.text = "ab";
    Bytes bytes = saved(o);
    // u8, u32, i32, i64, flag, kind, two words: then the text's length and bytes.
    std::size_t textAt = 1 + 4 + 4 + 8 + 1 + 1 + 8;
    EXPECT_EQ(Bytes(bytes.begin() + textAt, bytes.begin() + textAt + 6), (Bytes{2, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(kInner.least(), 4u);
}

// What does not read back fails the reader.
struct Spoil {
    const char *what;
    void (*spoil)(Outer &o, Bytes &bytes);
};

void PrintTo(const Spoil &s, std::ostream *out) { *out << s.what; }

class RecordFieldsRefuse : public ::testing::TestWithParam<Spoil> {};

TEST_P(RecordFieldsRefuse, WhatDoesNotReadBack) {
    Outer o = example();
    Bytes bytes = saved(o);
    GetParam().spoil(o, bytes);
    ByteReader r(bytes);
    Outer back;
    kOuter.load(r, back);
    EXPECT_FALSE(r.ok());
}

constexpr std::size_t kKindAt = 1 + 4 + 4 + 8 + 1;

INSTANTIATE_TEST_SUITE_P(
    Spoiled, RecordFieldsRefuse,
    ::testing::Values(Spoil{"cut short", [](Outer &, Bytes &b) { b.resize(b.size() - 1); }},
                      Spoil{"an enum past its largest value", [](Outer &, Bytes &b) { b[kKindAt] = 3; }},
                      Spoil{"a flag neither 0 nor 1", [](Outer &, Bytes &b) { b[kKindAt - 1] = 2; }},
                      Spoil{"a text past its bound",
                            [](Outer &o, Bytes &b) {
                                o.text = std::string(kMaxText + 1, 'x');
                                b = saved(o);
                            }},
                      Spoil{"a count the rest cannot hold", [](Outer &o, Bytes &b) {
                                o.list.assign(1000, 1);
                                b = saved(o);
                                b.resize(b.size() / 2);
                            }}));

} // namespace
