/*
 * Finds a menu icon by scanning a family's table of id ranges for its strip and row, then cuts the
 * icon's source rectangle from the texture in that strip's slot. Loading fills the same strip
 * number in all three families, with files picked by language, and releasing empties them
 * together. The slots are the only changing state; lookups read them atomically and answer an
 * empty one with a zero rectangle or null, so an icon may be asked for before its strip has
 * loaded.
 */
#include "ui/resources/icon_strip_set.h"

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "ui/resources/icon_strip_format.h"

namespace {

// {first, end} of the ids each strip of a family holds; the first matching pair wins. Id 64 is in no
// first-family range, and strip 7 of the second and third family repeats strip 6, so it is never chosen.
struct SIdRange {
    std::uint8_t first;
    std::uint8_t end;
};
using SRanges = SIdRange[CIconStripSet::kStripCount];
constexpr SRanges kFirstFamilyRanges = {{0, 20},  {20, 29}, {29, 41}, {41, 53},
                                        {53, 55}, {55, 60}, {60, 64}, {65, 72}};
constexpr SRanges kSecondFamilyRanges = {{0, 2}, {2, 3}, {3, 4}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {8, 9}};
constexpr SRanges kThirdFamilyRanges = {{0, 18},  {18, 29}, {29, 40}, {40, 48},
                                        {48, 56}, {56, 60}, {60, 61}, {60, 61}};

static_assert(kIconStripsPerFamily == CIconStripSet::kStripCount);

CIconStripSet g_iconStrips;

// Ranges are half open and the row counts from the range's start: id 30 in the first family falls
// in {29, 41}, giving strip 2, row 1. An id outside the table gives the same answer as a real
// strip 0, row 0, so the caller cannot tell them apart.
CIconStripSet::SLocation Locate(const SRanges& ranges, std::int32_t icon) {
    for (std::int32_t strip = 0; strip < CIconStripSet::kStripCount; ++strip) {
        const SIdRange& range = ranges[strip];
        if (range.first == range.end) continue;
        if (icon >= range.first && icon < range.end) return {strip, icon - range.first};
    }
    return {0, 0};
}

S2DBox RectOf(const zuno::CDX9TexContext* strip, std::int32_t row, std::int32_t height) {
    const zuno::S_TEXTURE_RECORD* record = strip != nullptr ? strip->GetRecord(0) : nullptr;
    if (record == nullptr) return {0, 0, 0, 0};
    return {0, row * height, record->width, height};
}

// The 0 test comes before the language step, which would otherwise turn "no file" into a file id.
// English id 3700 with language index 2 loads 3740.
zuno::CDX9TexContext* LoadStripFile(std::uint32_t englishId) {
    if (englishId == 0) return nullptr;
    return LoadTextureFile(englishId + kIconStripLanguageStep * static_cast<std::uint32_t>(GetLanguageIndex()));
}

// The slot is emptied before the reference is dropped, so a later load of the slot yields null and
// a second Drop releases nothing.
void Drop(std::atomic<zuno::CDX9TexContext*>& slot) {
    if (zuno::CDX9TexContext* texture = slot.exchange(nullptr)) texture->Release();
}

}  // namespace

CIconStripSet::SLocation CIconStripSet::LocateIconA(std::int32_t icon) {
    return Locate(kFirstFamilyRanges, icon);
}

CIconStripSet::SLocation CIconStripSet::LocateIconB(std::int32_t icon) {
    return Locate(kSecondFamilyRanges, icon);
}

CIconStripSet::SLocation CIconStripSet::LocateIcon(std::int32_t icon) {
    return Locate(kThirdFamilyRanges, icon);
}

int CIconStripSet::LoadLanguageUiTextures(std::int32_t strip) {
    if (strip < 0 || strip >= kStripCount) return 0;
    // A strip loads as a whole: one that holds any file, even after a partial load, is left as it is.
    if (firstStrips[strip].load() != nullptr || secondStrips[strip].load() != nullptr ||
        thirdStrips[strip].load() != nullptr)
        return 1;
    // These are three separate stores, so a drawing thread may find the first family's icons while
    // the other two slots are still null. When all three files fail, the slots stay empty and the
    // next call tries again.
    firstStrips[strip].store(LoadStripFile(kFirstFamilyStripFiles[strip]));
    secondStrips[strip].store(LoadStripFile(kSecondFamilyStripFiles[strip]));
    thirdStrips[strip].store(LoadStripFile(kThirdFamilyStripFiles[strip]));
    return 1;
}

void CIconStripSet::ReleaseStrip(std::int32_t strip) {
    if (strip < 0 || strip >= kStripCount) return;
    Drop(firstStrips[strip]);
    Drop(secondStrips[strip]);
    Drop(thirdStrips[strip]);
}

void CIconStripSet::ReleaseAll() {
    for (std::int32_t strip = 0; strip < kStripCount; ++strip) ReleaseStrip(strip);
}

// The strip comes from the range table and is thus within 0..7 for any id, so the slot index needs
// no check.
S2DBox CIconStripSet::GetIconRectA(std::int32_t icon) const {
    const SLocation at = LocateIconA(icon);
    return RectOf(firstStrips[at.strip].load(), at.row, kFirstFamilyRowHeight);
}

S2DBox CIconStripSet::GetIconRectB(std::int32_t icon) const {
    const SLocation at = LocateIconB(icon);
    return RectOf(secondStrips[at.strip].load(), at.row, kSecondFamilyRowHeight);
}

S2DBox CIconStripSet::GetIconRect(std::int32_t icon) const {
    const SLocation at = LocateIcon(icon);
    return RectOf(thirdStrips[at.strip].load(), at.row, kThirdFamilyRowHeight);
}

const zuno::CDX9TexContext* CIconStripSet::GetIconTextureA(std::int32_t icon) const {
    return firstStrips[LocateIconA(icon).strip].load();
}

CIconStripSet& GetIconStripSet() {
    return g_iconStrips;
}
