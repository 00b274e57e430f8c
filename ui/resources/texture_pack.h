// A texture pack read in place: the item table of a pack file's image, checked once so that every item
// lies inside the image and none is empty.
#pragma once

#include <cstdint>

class CTexturePack {
public:
    struct SItem {
        const std::uint8_t* data;
        std::uint32_t size;
    };

    // 1 when the image is a whole pack: its offset table fits, the offsets rise and stay inside the image,
    // and no item is empty. 0 otherwise, with the pack empty.
    int Read(const void* image, std::uint32_t imageSize);

    std::uint32_t GetCount() const { return count; }
    // Item i, from its offset to the next item's (the last one to the image's end); none past the count.
    SItem GetItem(std::uint32_t index) const;

private:
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
};
