// Reading and writing values of any type at byte offsets of records and particles, unaligned.
#pragma once

#include <cstdint>
#include <cstring>

namespace record_bytes {

template <class T>
T Get(const std::uint8_t* at, std::uint32_t offset) {
    T v;
    std::memcpy(&v, at + offset, sizeof(v));
    return v;
}

template <class T>
void Set(std::uint8_t* at, std::uint32_t offset, const T& v) {
    std::memcpy(at + offset, &v, sizeof(v));
}

}  // namespace record_bytes
