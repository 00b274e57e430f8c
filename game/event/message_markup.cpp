/*
 * Resolves the markup of battle message texts in two independent steps. ParseMessageMarker reads
 * up to four characters at the head of a line, turns two of them into codes through small tables
 * and cuts the marker out of the text. FormatMessageTags copies a text into a bounded CTagText,
 * replaces its tags one at a time with officer, party and area names, and copies the result out.
 * It works from the slots passed to it and does not read the shared BattleMessageArgs itself.
 */
#include "game/event/message_markup.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "game/data/text_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"

namespace {

// Pairs a packed character with the number reported for it.
struct SMarkerCode {
    std::uint32_t character;
    std::int32_t code;
};

// Characters are compared as their UTF-8 bytes packed into one integer.
constexpr std::uint32_t kOpen = 0xEFBC88;
constexpr std::uint32_t kClose = 0xEFBC89;
// Two characters share code 29, so the code alone does not tell which of them the text held.
constexpr SMarkerCode kKinds[] = {{0xE9809A, 28}, {0xE59089, 25}, {0xE8ADA6, 27},
                                  {0xE587B6, 26}, {0xE68C87, 29}, {0xE58B9D, 29}};
constexpr SMarkerCode kSubs[] = {{0xE5B8B8, 0}, {0xE591B3, 1}, {0xE695B5, 2}, {0xE4B889, 3},
                                 {0xE7A4BA, 4}, {0xE5A0B1, 6}, {0xE69597, 5}};

// The character at text, packed, and its length; 0 at the end of the text.
std::uint32_t ReadCharacter(const char* text, std::size_t* length) {
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and
    // count as one-byte characters.
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // A sequence cut by the end of the text stops there.
        if (text[i] == '\0') {
            bytes = i;
            break;
        }
        // The first byte ends up highest, so the bytes EF BC 88 become 0xEFBC88, the form the
        // tables use.
        packed = packed << 8 | static_cast<std::uint8_t>(text[i]);
    }
    *length = bytes;
    return packed;
}

// The 0 that ReadCharacter gives at the end of a text matches no table entry, so a text that ends
// early is simply not found.
const SMarkerCode* Find(const SMarkerCode* begin, const SMarkerCode* end, std::uint32_t character) {
    for (const SMarkerCode* at = begin; at != end; ++at) {
        if (at->character == character) return at;
    }
    return nullptr;
}

// ---- tags ----

constexpr std::size_t kTagTextBytes = 256;
// This is the largest size_t, so an absent tag compares as lying after every tag that is present.
// FormatMessageTags relies on that when it picks the earliest one.
constexpr std::size_t kAbsent = std::string_view::npos;
// The closing bracket belongs to each tag, so a search for kChara does not stop at kCharaColoured,
// nor one for kField at kFieldPrevious.
constexpr const char* kChara = "[CHARA]";
constexpr const char* kCharaColoured = "[CHARA_G]";
constexpr const char* kParty = "[PARTY]";
constexpr const char* kField = "[FLD]";
constexpr const char* kFieldPrevious = "[FLD_PRE]";
constexpr const char* kFieldName = "[FLD_N]";
constexpr const char* kGreyTag = "[g]";
constexpr const char* kCloseTag = "[/]";
// The system texts that name the two sides for a long party id.
constexpr std::uint32_t kSideNameTexts[] = {386, 387};
constexpr std::uint32_t kShortPartyNames = 64;
constexpr std::uint32_t kLongPartyNames = 256;

// The result is never empty, so a name given a team tag is always wrapped and closed by Replace.
const char* TeamTag(std::int32_t team) {
    switch (team) {
        case 0:
            return "[b]";
        case 1:
            return "[r]";
        case 2:
            return "[y]";
        default:
            return kGreyTag;
    }
}

// n is the slot index and matters only for long-list ids from 256 up. Id 300 in slot 1 with
// partySide1 = 2 gives system text 387; in slot 2 it gives an empty name, because only the first
// two slots have a side.
const char* PartyName(std::uint32_t n, std::uint16_t id, int longPartyList, int partySide0, int partySide1) {
    if (longPartyList == 0) return id < kShortPartyNames ? GetShortPartyName(id) : "";
    if (id < kLongPartyNames) return GetPartyName(id);
    if (n >= std::size(kSideNameTexts)) return "";
    const int side = n == 0 ? partySide0 : partySide1;
    if (side == 0) return GetSystemText(kSideNameTexts[0]);
    return side == 1 || side == 2 ? GetSystemText(kSideNameTexts[1]) : "";
}

// A message text being filled: at most limit - 1 bytes, always ended.
class CTagText {
public:
    // limit must be 1 to 256, which FormatMessageTags ensures. strnlen keeps the read of the
    // source within limit - 1 bytes.
    CTagText(const char* source, std::size_t limit) : limit_(limit) {
        length_ = Fit(source, strnlen(source, limit_ - 1));
        std::memcpy(text_, source, length_);
        text_[length_] = '\0';
    }

    std::size_t Find(const char* tag) const { return std::string_view(text_, length_).find(tag); }

    // The tag of `tagLength` bytes at `at` becomes the name, wrapped in the colour tag and "[/]" when one is
    // given.
    void Replace(std::size_t at, std::size_t tagLength, const char* colour, const char* name) {
        // The new text is assembled apart because the tail is still read from text_ after the name
        // has gone in.
        char work[kTagTextBytes];
        std::size_t used = 0;
        const auto put = [&](const char* bytes, std::size_t count) {
            // Since used never passes limit_ - 1, the subtraction cannot wrap. With limit 10 and 7
            // bytes used, 2 remain, so a three-byte character is dropped whole.
            count = Fit(bytes, std::min(count, limit_ - 1 - used));
            std::memcpy(work + used, bytes, count);
            used += count;
        };
        put(text_, at);
        const bool wrapped = colour[0] != '\0';
        if (wrapped) put(colour, std::strlen(colour));
        put(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
        if (wrapped) put(kCloseTag, std::strlen(kCloseTag));
        put(text_ + at + tagLength, length_ - at - tagLength);
        std::memcpy(text_, work, used);
        length_ = used;
        text_[length_] = '\0';
    }

    // Writes length_ + 1 bytes, at most the limit given to the constructor.
    void CopyTo(char* destination) const { std::memcpy(destination, text_, length_ + 1); }

private:
    // The most of the first `count` bytes that end on a character boundary.
    static std::size_t Fit(const char* bytes, std::size_t count) {
        // Steps from lead byte to lead byte and stops before a character that would pass count: 4
        // bytes over two three-byte characters give 3. A stray continuation byte counts as one, so
        // the loop always advances.
        std::size_t whole = 0;
        while (whole < count) {
            const auto lead = static_cast<std::uint8_t>(bytes[whole]);
            const std::size_t size = lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (whole + size > count) break;
            whole += size;
        }
        return whole;
    }

    char text_[kTagTextBytes];
    std::size_t length_ = 0;
    std::size_t limit_;
};

}  // namespace

// Both results are written before the first check, so neither pointer may be null. An opening
// bracket, the first kind, the third sub and a closing bracket give kind 28 and sub 2 and remove
// 12 bytes.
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
    // An unknown sub character is skipped and leaves sub at 0. One character is always consumed
    // here, so a closing bracket placed right after the kind is taken as the sub.
    if (const SMarkerCode* subCode = Find(std::begin(kSubs), std::end(kSubs), ReadCharacter(at, &length)))
        *sub = subCode->code;
    at += length;
    if (ReadCharacter(at, &length) != kClose) return 0;
    at += length;
    // The text changes only after the closing bracket has matched. The ranges overlap, hence
    // memmove, and the extra byte carries the terminator along.
    std::memmove(text, at, std::strlen(at) + 1);
    return 1;
}

int FormatMessageTags(char* destination, std::size_t limit, const char* source,
                      const COfficer* const (&officers)[kMessageTagSlots],
                      const std::uint16_t (&parties)[kMessageTagSlots],
                      const CBattleArea* const (&areas)[kMessageTagSlots], int longPartyList, int partySide0,
                      int partySide1) {
    // The destination is emptied before the source is read, so the two must not be the same
    // buffer.
    if (destination == nullptr || limit == 0) return 0;
    destination[0] = '\0';
    if (source == nullptr) return 0;
    // The text is worked on in a 256-byte buffer; what passes it is cut at a character boundary.
    CTagText text(source, std::min(limit, kTagTextBytes));
    // Each turn fills the earliest remaining tag of either form, so slot n belongs to the nth tag
    // in reading order. An officer named twice needs two slots.
    for (std::uint32_t n = 0; n < kMessageTagSlots; ++n) {
        const std::size_t plain = text.Find(kChara);
        const std::size_t coloured = text.Find(kCharaColoured);
        if (plain == kAbsent && coloured == kAbsent) break;
        const COfficer* officer = officers[n];
        if (officer == nullptr) break;
        // True only if the coloured tag is present; otherwise the plain one must be, as both
        // absent has already ended the loop.
        if (coloured < plain) {
            text.Replace(coloured, std::strlen(kCharaColoured), TeamTag(officer->team), officer->GetDisplayName());
        } else {
            text.Replace(plain, std::strlen(kChara), "", officer->GetDisplayName());
        }
    }
    // There is no empty-slot test in this pass: id 0 is looked up like any other.
    for (std::uint32_t n = 0; n < kMessageTagSlots; ++n) {
        const std::size_t at = text.Find(kParty);
        if (at == kAbsent) break;
        text.Replace(at, std::strlen(kParty), "", PartyName(n, parties[n], longPartyList, partySide0, partySide1));
    }
    for (std::uint32_t n = 0; n < kMessageTagSlots; ++n) {
        const std::size_t owner = text.Find(kField);
        const std::size_t previous = text.Find(kFieldPrevious);
        const std::size_t bare = text.Find(kFieldName);
        if (owner == kAbsent && previous == kAbsent && bare == kAbsent) break;
        const CBattleArea* area = areas[n];
        if (area == nullptr) break;
        // The earliest of the three tags is taken. If neither test holds, the owner tag comes
        // first, because absent tags compare as last.
        if (previous < owner && previous < bare) {
            text.Replace(previous, std::strlen(kFieldPrevious), TeamTag(area->previousOwner), area->GetNameText());
        } else if (bare < owner && bare < previous) {
            text.Replace(bare, std::strlen(kFieldName), "", area->GetNameText());
        } else {
            // A released area belongs to no side: grey whatever its owner.
            const char* tag = (area->flags & CBattleArea::kReleased) != 0 ? kGreyTag : TeamTag(area->owner);
            text.Replace(owner, std::strlen(kField), tag, area->GetNameText());
        }
    }
    text.CopyTo(destination);
    return 1;
}

// The pointers are only borrowed, so they are dropped without freeing anything.
void ClearMessageArgs(BattleMessageArgs& args) {
    for (std::uint32_t i = 0; i < kMessageTagSlots; ++i) {
        args.officers[i] = nullptr;
        args.areas[i] = nullptr;
        args.parties[i] = 0;
    }
}

// One zeroed instance serves the whole program, and its contents stay until the next clear or
// write.
BattleMessageArgs& GetBattleMessageArgs() {
    static BattleMessageArgs args = {};
    return args;
}
