#include "game/event/message_markup.h"

#include <cstring>
#include <iterator>

#include "game/seams/seam_log.h"

namespace {

struct SMarkerCode {
    std::uint32_t character;
    std::int32_t code;
};

// Characters are compared as their UTF-8 bytes packed into one integer.
constexpr std::uint32_t kOpen = 0xEFBC88;
constexpr std::uint32_t kClose = 0xEFBC89;
constexpr SMarkerCode kKinds[] = {{0xE9809A, 28}, {0xE59089, 25}, {0xE8ADA6, 27},
                                  {0xE587B6, 26}, {0xE68C87, 29}, {0xE58B9D, 29}};
constexpr SMarkerCode kSubs[] = {{0xE5B8B8, 0}, {0xE591B3, 1}, {0xE695B5, 2}, {0xE4B889, 3},
                                 {0xE7A4BA, 4}, {0xE5A0B1, 6}, {0xE69597, 5}};

// The character at text, packed, and its length; 0 at the end of the text.
std::uint32_t ReadCharacter(const char* text, std::size_t* length) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // A sequence cut by the end of the text stops there.
        if (text[i] == '\0') {
            bytes = i;
            break;
        }
        packed = packed << 8 | static_cast<std::uint8_t>(text[i]);
    }
    *length = bytes;
    return packed;
}

const SMarkerCode* Find(const SMarkerCode* begin, const SMarkerCode* end, std::uint32_t character) {
    for (const SMarkerCode* at = begin; at != end; ++at) {
        if (at->character == character) return at;
    }
    return nullptr;
}

}  // namespace

int ParseMessageMarker(char* text, std::int32_t* kind, std::int32_t* sub) {
    *kind = -1;
    *sub = 0;
    if (text == nullptr) return 0;
    std::size_t length = 0;
    const char* at = text;
    if (ReadCharacter(at, &length) != kOpen) return 0;
    at += length;
    const SMarkerCode* kindCode = Find(std::begin(kKinds), std::end(kKinds), ReadCharacter(at, &length));
    if (kindCode == nullptr) return 0;
    *kind = kindCode->code;
    at += length;
    if (const SMarkerCode* subCode = Find(std::begin(kSubs), std::end(kSubs), ReadCharacter(at, &length)))
        *sub = subCode->code;
    at += length;
    if (ReadCharacter(at, &length) != kClose) return 0;
    at += length;
    std::memmove(text, at, std::strlen(at) + 1);
    return 1;
}

int FormatMessageTags(char* destination, std::size_t limit, const char* source,
                      const COfficer* const (&/*officers*/)[kMessageTagSlots],
                      const std::uint16_t (&/*parties*/)[kMessageTagSlots],
                      const CBattleArea* const (&/*areas*/)[kMessageTagSlots], int /*longPartyList*/,
                      int /*partySide0*/, int /*partySide1*/) {
    RecordSeamCall("FormatMessageTags");
    if (destination == nullptr || limit == 0) return 0;
    destination[0] = '\0';
    if (source == nullptr) return 0;
    const std::size_t length = strnlen(source, limit - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return 1;
}
