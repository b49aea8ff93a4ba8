// Bounded text helpers: every copy into a fixed record field goes through
// these, so no text ever runs past its field.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace korvan {

// Length of the NUL-terminated text in a field of `size` bytes.
inline std::size_t fieldLength(const char *field, std::size_t size) {
    return strnlen(field, size);
}

// Copies `text` into the field, cut to fit, always NUL-terminated.
inline void copyField(char *field, std::size_t size, std::string_view text) {
    if (size == 0)
        return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Appends `text` to the NUL-terminated field only when all of it fits;
// returns whether it did.
inline bool appendWhole(char *field, std::size_t size, std::string_view text) {
    std::size_t used = fieldLength(field, size);
    if (used >= size || text.size() > size - 1 - used)
        return false;
    std::memcpy(field + used, text.data(), text.size());
    field[used + text.size()] = '\0';
    return true;
}

template <std::size_t N> inline void copyField(char (&field)[N], std::string_view text) {
    copyField(field, N, text);
}
template <std::size_t N> inline bool appendWhole(char (&field)[N], std::string_view text) {
    return appendWhole(field, N, text);
}
template <std::size_t N> inline std::string_view fieldText(const char (&field)[N]) {
    return {field, fieldLength(field, N)};
}

} // namespace korvan
