// One description of a saved record drives both its save and its load,
// as an attribute policy describes a netlink message once: the fields of
// a struct in the order they are saved, each named by its member.
//
//   constexpr auto kDownload = state::fields(field(&ImageDownload::offset), field(&ImageDownload::length), ...);
//   kDownload.save(w, download);
//   kDownload.load(r, download);   // r fails on what does not read back
//
// A field's form follows its type: a number little-endian in its own size,
// a bool and an enum one byte (`max`: its largest value), an array element
// by element, a text or byte string with its length first (`max`: the
// longest), a sequence (vector, deque) with its count first, an optional
// with a flag first, and a struct by the description given with nested().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "state/bytes.h"

namespace pqdsim::state {

struct NoInner {};

template <typename T, typename V, typename Inner = NoInner> struct Field {
    using Object = T;
    V T::*member;
    std::size_t max = SIZE_MAX;
    Inner inner{};
};

template <typename T, typename V> constexpr Field<T, V> field(V T::*member, std::size_t max = SIZE_MAX) {
    return {member, max};
}
// A field saved by its own description (of a struct, or of the elements of
// a sequence or optional).
template <typename T, typename V, typename Inner> constexpr Field<T, V, Inner> nested(V T::*member, Inner inner) {
    return {member, SIZE_MAX, inner};
}

namespace form {

template <typename V> struct IsOptional : std::false_type {};
template <typename U> struct IsOptional<std::optional<U>> : std::true_type {};
template <typename V> struct IsArray : std::false_type {};
template <typename U, std::size_t N> struct IsArray<std::array<U, N>> : std::true_type {};
template <typename V>
concept Sequence = !std::is_same_v<V, std::string> && !std::is_same_v<V, Bytes> && requires(V v) {
    v.emplace_back();
    v.clear();
};
template <typename Inner> constexpr bool kDescribed = !std::is_same_v<Inner, NoInner>;

template <typename V, typename Inner> constexpr std::size_t least(const Inner &inner) {
    if constexpr (IsArray<V>::value)
        return std::tuple_size_v<V> * least<typename V::value_type>(inner);
    else if constexpr (IsOptional<V>::value || std::is_same_v<V, bool> || std::is_enum_v<V>)
        return 1;
    else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, Bytes> || Sequence<V>)
        return 4;
    else if constexpr (kDescribed<Inner>)
        return inner.least();
    else
        return sizeof(V);
}

template <typename V, typename Inner> void save(ByteWriter &w, const V &v, const Inner &inner, std::size_t max) {
    if constexpr (IsArray<V>::value || Sequence<V>) {
        if constexpr (Sequence<V>)
            w.u32(static_cast<uint32_t>(v.size()));
        for (const auto &element : v)
            save(w, element, inner, max);
    } else if constexpr (IsOptional<V>::value) {
        w.boolean(v.has_value());
        if (v)
            save(w, *v, inner, max);
    } else if constexpr (kDescribed<Inner>) {
        inner.save(w, v);
    } else if constexpr (std::is_same_v<V, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_enum_v<V>) {
        w.u8(static_cast<uint8_t>(v));
    } else if constexpr (std::is_same_v<V, std::string>) {
        w.text(v);
    } else if constexpr (std::is_same_v<V, Bytes>) {
        w.bytes(v);
    } else {
        static_assert(std::is_integral_v<V>, "a field of a form the records do not know");
        if constexpr (sizeof(V) == 1)
            w.u8(static_cast<uint8_t>(v));
        else if constexpr (sizeof(V) == 2)
            w.u16(static_cast<uint16_t>(v));
        else if constexpr (sizeof(V) == 4)
            w.u32(static_cast<uint32_t>(v));
        else
            w.u64(static_cast<uint64_t>(v));
    }
}

template <typename V, typename Inner> void load(ByteReader &r, V &v, const Inner &inner, std::size_t max) {
    if constexpr (IsArray<V>::value) {
        for (auto &element : v)
            load(r, element, inner, max);
    } else if constexpr (Sequence<V>) {
        v.clear();
        for (std::size_t n = r.count(least<typename V::value_type>(inner)); n > 0 && r.ok(); --n)
            load(r, v.emplace_back(), inner, max);
    } else if constexpr (IsOptional<V>::value) {
        v.reset();
        if (r.boolean())
            load(r, v.emplace(), inner, max);
    } else if constexpr (kDescribed<Inner>) {
        inner.load(r, v);
    } else if constexpr (std::is_same_v<V, bool>) {
        v = r.boolean();
    } else if constexpr (std::is_enum_v<V>) {
        uint8_t value = r.u8();
        if (value > max)
            r.fail();
        v = static_cast<V>(value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        v = r.text(max);
    } else if constexpr (std::is_same_v<V, Bytes>) {
        v = r.bytes(max);
    } else {
        if constexpr (sizeof(V) == 1)
            v = static_cast<V>(r.u8());
        else if constexpr (sizeof(V) == 2)
            v = static_cast<V>(r.u16());
        else if constexpr (sizeof(V) == 4)
            v = static_cast<V>(r.u32());
        else
            v = static_cast<V>(r.u64());
    }
}

} // namespace form

template <typename T, typename... F> class FieldList {
  public:
    constexpr explicit FieldList(F... f) : fields_(f...) {}
    void save(ByteWriter &w, const T &v) const {
        std::apply([&](const auto &...f) { (form::save(w, v.*f.member, f.inner, f.max), ...); }, fields_);
    }
    void load(ByteReader &r, T &v) const {
        std::apply([&](const auto &...f) { (form::load(r, v.*f.member, f.inner, f.max), ...); }, fields_);
    }
    // The fewest bytes a saved record takes, to bound a count read back.
    constexpr std::size_t least() const {
        return std::apply(
            [](const auto &...f) {
                return (std::size_t{0} + ... +
                        form::least<std::remove_cvref_t<decltype(std::declval<T>().*f.member)>>(f.inner));
            },
            fields_);
    }

  private:
    std::tuple<F...> fields_;
};

template <typename F0, typename... F> constexpr auto fields(F0 first, F... rest) {
    return FieldList<typename F0::Object, F0, F...>(first, rest...);
}

} // namespace pqdsim::state
