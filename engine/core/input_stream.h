// The one reading interface of every parser, and its two plain sources: a block of memory and an open
// file of the engine file system. A short count means the end of the data (or, for a file, a failed
// read); there is no other error report.
#pragma once

#include <cstdint>

namespace zuno {

class IInputStream {
public:
    static constexpr std::uint64_t kUnknownRemaining = ~std::uint64_t{0};

    // Closes nothing: owners call Close first when the source needs it.
    virtual ~IInputStream() = default;

    // The bytes left to read when the source knows them, else kUnknownRemaining: a parser compares what a
    // file declares with it before it sizes anything by the declaration.
    virtual std::uint64_t GetRemaining() const { return kUnknownRemaining; }

    // Detaches the stream from its source.
    virtual void Close() {}
    // Drops up to count bytes and answers how many were dropped; this version reads them one by one.
    virtual std::uint32_t Skip(std::uint32_t count);
    // 1 when a byte was delivered to out, 0 at the end.
    virtual std::int32_t ReadByte(std::uint8_t* out) = 0;
    // Delivers up to count bytes to destination + offset and answers how many; this version reads them
    // one by one.
    virtual std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count);
    // For a source that holds its bytes in memory, so that a reader can use them without a copy: moves
    // past up to count bytes and answers where they lie, with how many in `delivered`; they stay valid
    // while the source's memory does. Null, moving nothing, from other sources (this version).
    virtual const std::uint8_t* ReadInPlace(std::uint32_t count, std::uint32_t* delivered);
};

// Reads a block of memory that the owner keeps alive.
class CByteArrayInputStream : public IInputStream {
public:
    // Starts reading the block at its first byte.
    void SetData(const void* data, std::uint32_t size);
    const std::uint8_t* GetData() const { return data; }
    std::uint32_t GetSize() const { return size; }
    std::uint32_t GetPosition() const { return position; }

    // Forgets the block: the stream becomes empty.
    void Close() override;
    std::uint64_t GetRemaining() const override { return size - position; }
    std::uint32_t Skip(std::uint32_t count) override;
    std::int32_t ReadByte(std::uint8_t* out) override;
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override;
    const std::uint8_t* ReadInPlace(std::uint32_t count, std::uint32_t* delivered) override;

private:
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t position = 0;
};

// Reads a file handle of the system's file system at its current position, waiting for every call.
// The owner opens the file and hands the handle over; Close closes it.
class CSimpleFileInputStream : public IInputStream {
public:
    void SetHandle(std::uint64_t fileHandle) { handle = fileHandle; }
    // 0 when none.
    std::uint64_t GetHandle() const { return handle; }

    // Closes the file once; the handle becomes 0.
    void Close() override;
    // The file system stops a seek at the end, so a skip past it answers the bytes up to the end.
    std::uint32_t Skip(std::uint32_t count) override;
    std::int32_t ReadByte(std::uint8_t* out) override;
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override;

private:
    std::uint64_t handle = 0;
};

}  // namespace zuno
