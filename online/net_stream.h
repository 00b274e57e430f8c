// The byte stream every online record is written into and read from: fixed-width fields, 16- and 32-bit in
// network byte order, blocks copied as they lie. A field that does not fit, or does not match the mode, turns
// the stream to the failed mode for good; nothing is ever written or read in part. Main thread only.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

class CNetStream {
public:
    static constexpr std::int32_t kModeWrite = 0;
    static constexpr std::int32_t kModeRead = 1;
    static constexpr std::int32_t kModeFailed = -1;

    // Writing into the caller's buffer of capacity bytes.
    CNetStream(std::uint8_t* buffer, std::int32_t capacity);
    // Reading size bytes the caller keeps (received bytes are never owned).
    static CNetStream ForReading(const std::uint8_t* bytes, std::int32_t size);
    ~CNetStream() { ReleaseBuffer(); }
    CNetStream(const CNetStream&) = delete;
    CNetStream& operator=(const CNetStream&) = delete;
    CNetStream(CNetStream&& other) noexcept;
    CNetStream& operator=(CNetStream&&) = delete;

    // An owned buffer goes back to the online message pool; an unowned one stays the caller's.
    void ReleaseBuffer();

    CNetStream& Write8(std::uint8_t value);
    CNetStream& Write16(std::uint16_t value);
    CNetStream& Write32(std::uint32_t value);
    CNetStream& WriteBlock(const void* bytes, std::int32_t size);
    // The destination keeps its value when the read fails.
    CNetStream& Read8(std::uint8_t& value);
    CNetStream& Read16(std::uint16_t& value);
    CNetStream& Read32(std::uint32_t& value);
    CNetStream& ReadBlock(void* bytes, std::int32_t size);

    // Writes or reads one field, by the mode: an 8-, 16- or 32-bit integer (a signed 8-bit field is
    // sign-extended on reading) or a 32-bit float carried as its bits.
    template <typename T>
    void Field(T& value);
    void Block(void* bytes, std::int32_t size);

    std::int32_t Mode() const { return mode; }
    std::int32_t Position() const { return position; }
    bool Failed() const { return mode == kModeFailed; }

private:
    CNetStream() = default;
    // True when width bytes remain for the mode wanted; otherwise the stream fails.
    bool Take(std::int32_t wanted, std::int32_t width);

    std::uint8_t* writable = nullptr;
    const std::uint8_t* readable = nullptr;
    std::int32_t mode = kModeWrite;
    std::int32_t capacity = 0;
    std::int32_t position = 0;
    std::int32_t ownsBuffer = 0;
};

template <typename T>
void CNetStream::Field(T& value) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    static_assert(std::is_integral_v<T> || std::is_same_v<T, float>);
    using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;
    if (mode == kModeWrite) {
        const Bits bits = std::bit_cast<Bits>(value);
        if constexpr (sizeof(T) == 1) Write8(bits);
        if constexpr (sizeof(T) == 2) Write16(bits);
        if constexpr (sizeof(T) == 4) Write32(bits);
        return;
    }
    Bits bits = std::bit_cast<Bits>(value);
    if constexpr (sizeof(T) == 1) Read8(bits);
    if constexpr (sizeof(T) == 2) Read16(bits);
    if constexpr (sizeof(T) == 4) Read32(bits);
    value = std::bit_cast<T>(bits);
}
