#include "ui/resources/icon_strip_set.h"

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/seams/seam_log.h"

namespace {

// {first, end} of the ids each first-family strip holds; the first matching pair wins, and id 64 is in none.
struct SIdRange {
    std::uint8_t first;
    std::uint8_t end;
};
constexpr SIdRange kFirstFamilyRanges[CIconStripSet::kStripCount] = {{0, 20},  {20, 29}, {29, 41}, {41, 53},
                                                                     {53, 55}, {55, 60}, {60, 64}, {65, 72}};

CIconStripSet g_iconStrips;

}  // namespace

CIconStripSet::SLocation CIconStripSet::LocateIconA(std::int32_t icon) {
    for (std::int32_t strip = 0; strip < kStripCount; ++strip) {
        const SIdRange& range = kFirstFamilyRanges[strip];
        if (icon >= range.first && icon < range.end) return {strip, icon - range.first};
    }
    return {0, 0};
}

S2DBox CIconStripSet::GetIconRectA(std::int32_t icon) const {
    RecordSeamCall("CIconStripSet::GetIconRectA");
    const SLocation at = LocateIconA(icon);
    const zuno::CDX9TexContext* strip = firstStrips[at.strip];
    const zuno::S_TEXTURE_RECORD* record = strip != nullptr ? strip->GetRecord(0) : nullptr;
    if (record == nullptr) return {0, 0, 0, 0};
    return {0, at.row * kFirstFamilyRowHeight, record->width, kFirstFamilyRowHeight};
}

const zuno::CDX9TexContext* CIconStripSet::GetIconTextureA(std::int32_t icon) const {
    RecordSeamCall("CIconStripSet::GetIconTextureA");
    return firstStrips[LocateIconA(icon).strip];
}

CIconStripSet& GetIconStripSet() {
    return g_iconStrips;
}
