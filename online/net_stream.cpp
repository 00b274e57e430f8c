/*
 * Moves integers, most significant byte first, and raw blocks between memory and a bounded buffer.
 * Every write and read asks Take for room before touching the buffer or the position, so a refused
 * field leaves both as they were. A refusal also switches the mode to failed, which matches no
 * request, so callers may chain calls and test Failed once at the end.
 */
#include "online/net_stream.h"

#include <cstring>
#include <utility>

#include "online/network_system.h"

CNetStream::CNetStream(std::uint8_t* buffer, std::int32_t capacity)
    : writable(buffer), readable(buffer), capacity(buffer != nullptr && capacity > 0 ? capacity : 0) {}

CNetStream CNetStream::ForReading(const std::uint8_t* bytes, std::int32_t size) {
    CNetStream stream;
    // writable stays null here; the read mode makes Take refuse a write before it could reach that
    // pointer.
    stream.readable = bytes;
    stream.mode = kModeRead;
    stream.capacity = bytes != nullptr && size > 0 ? size : 0;
    return stream;
}

// The source gives up ownership, so only one of the two destructors can free the buffer.
CNetStream::CNetStream(CNetStream&& other) noexcept
    : writable(other.writable),
      readable(other.readable),
      mode(other.mode),
      capacity(other.capacity),
      position(other.position),
      ownsBuffer(std::exchange(other.ownsBuffer, 0)) {}

void CNetStream::ReleaseBuffer() {
    if (ownsBuffer == 0) return;
    ownsBuffer = 0;
    FreeOnlineBlock(writable);
}

bool CNetStream::Take(std::int32_t wanted, std::int32_t width) {
    // Room is compared by subtraction because position + width could overflow for a huge block
    // size. With capacity 6 and position 4, a 4-byte field finds 2 bytes left and fails, position
    // staying at 4.
    if (mode != wanted || width < 0 || capacity - position < width) {
        mode = kModeFailed;
        return false;
    }
    return true;
}

CNetStream& CNetStream::Write8(std::uint8_t value) {
    if (Take(kModeWrite, 1)) writable[position++] = value;
    return *this;
}

CNetStream& CNetStream::Write16(std::uint16_t value) {
    if (!Take(kModeWrite, 2)) return *this;
    writable[position++] = static_cast<std::uint8_t>(value >> 8);
    writable[position++] = static_cast<std::uint8_t>(value);
    return *this;
}

CNetStream& CNetStream::Write32(std::uint32_t value) {
    if (!Take(kModeWrite, 4)) return *this;
    for (int shift = 24; shift >= 0; shift -= 8) writable[position++] = static_cast<std::uint8_t>(value >> shift);
    return *this;
}

CNetStream& CNetStream::WriteBlock(const void* bytes, std::int32_t size) {
    if (!Take(kModeWrite, size)) return *this;
    // memcpy must not get a null pointer even for zero bytes, so an empty block skips it.
    if (size > 0) std::memcpy(writable + position, bytes, static_cast<std::size_t>(size));
    position += size;
    return *this;
}

CNetStream& CNetStream::Read8(std::uint8_t& value) {
    if (Take(kModeRead, 1)) value = readable[position++];
    return *this;
}

CNetStream& CNetStream::Read16(std::uint16_t& value) {
    if (!Take(kModeRead, 2)) return *this;
    value = static_cast<std::uint16_t>(readable[position] << 8 | readable[position + 1]);
    position += 2;
    return *this;
}

CNetStream& CNetStream::Read32(std::uint32_t& value) {
    if (!Take(kModeRead, 4)) return *this;
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | readable[position++];
    value = bits;
    return *this;
}

CNetStream& CNetStream::ReadBlock(void* bytes, std::int32_t size) {
    if (!Take(kModeRead, size)) return *this;
    if (size > 0) std::memcpy(bytes, readable + position, static_cast<std::size_t>(size));
    position += size;
    return *this;
}

void CNetStream::Block(void* bytes, std::int32_t size) {
    if (mode == kModeWrite) {
        WriteBlock(bytes, size);
    } else {
        // A failed stream lands here too; Take refuses it and the destination stays untouched.
        ReadBlock(bytes, size);
    }
}
