#include "tools/content/key_set_writer.h"

namespace content {

std::vector<std::uint8_t> WriteKeySets(const KeySets& sets) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kKeySetFileBytes);
    for (const KeySet& set : sets) {
        for (const std::uint32_t value : set) {
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return bytes;
}

KeySets DefaultKeySets() {
    // A D W S, J L I K, Q 1 E 3, F H T G, Enter Backspace, the arrows, C V.
    constexpr KeySet kLetters = {0x1E, 0x20, 0x11, 0x1F, 0x24, 0x26, 0x17, 0x25, 0x10, 0x02, 0x12, 0x04,
                                 0x21, 0x23, 0x14, 0x22, 0x1C, 0x0E, 0xCB, 0xCD, 0xC8, 0xD0, 0x2E, 0x2F};
    // Keypad 4 6 8 2, keypad 7 9 / 0, keypad - * + ., Delete Page-Down Home End, keypad Enter, right Shift,
    // ; ' P /, Insert Page-Up.
    constexpr KeySet kKeypad = {0x4B, 0x4D, 0x48, 0x50, 0x47, 0x49, 0xB5, 0x52, 0x4A, 0x37, 0x4E, 0x53,
                                0xD3, 0xD1, 0xC7, 0xCF, 0x9C, 0x36, 0x27, 0x28, 0x19, 0x35, 0xD2, 0xC9};
    return {kLetters, kLetters, kKeypad};
}

}  // namespace content
