// The base of a table resource: takes a loaded file image, hands it to the subclass to parse, and frees
// what it still holds through the file read manager's allocator. The image starts with a count word, and
// its data begins after the count and that many 8-byte entries, plus the offset in word 2. One base
// instance lives in static storage, built at start-up.
#pragma once

#include <cstdint>

class CGiTable {
public:
    static constexpr int kStateWords = 5;

    CGiTable() { Reset(); }
    virtual ~CGiTable() = default;

    // Clears every field; what was held is not freed.
    virtual void Reset();
    // Frees the image being parsed, when there is one.
    virtual void ReleaseImage();
    virtual void Release() { ReleaseImage(); }
    // 1 when the image's data start lies inside its size bytes and the subclass parsed it; the held image
    // is then handed over and cleared. 0 otherwise, the image still held when parsing failed.
    virtual int Attach(void* image, std::uint32_t size);
    // The base parses nothing.
    virtual int Parse() { return 0; }

    // Builds the static base instance anew: the base's operations, every field cleared.
    static void Construct();

    void* parsing = nullptr;
    const std::uint8_t* data = nullptr;
    std::uint32_t dataSize = 0;
    std::uint64_t state[kStateWords] = {};
    void* attached = nullptr;
};

// The static base instance.
CGiTable& GetStaticGiTable();
