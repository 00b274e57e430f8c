// Icon strips: the process-wide holder of the menu icons, texture files in which the icons of one range of
// ids stand one under the other in rows of fixed height. Three families of eight strips; a family turns an
// icon id into (strip, row) through its table of eight id ranges. Strips load inside package loads, which
// may run on the "CStateMenuLoad" worker thread while the main thread draws, so every slot is published
// atomically.
#pragma once

#include <atomic>
#include <cstdint>

#include "draw2d/sprite_drawing.h"

namespace zuno {
class CDX9TexContext;
}

class CIconStripSet {
public:
    static constexpr std::int32_t kStripCount = 8;
    static constexpr std::int32_t kFirstFamilyRowHeight = 48;
    static constexpr std::int32_t kSecondFamilyRowHeight = 64;
    static constexpr std::int32_t kThirdFamilyRowHeight = 48;

    struct SLocation {
        std::int32_t strip;
        std::int32_t row;
    };

    // Through the first, second and third family's ranges; (0, 0) when no range holds the id.
    static SLocation LocateIconA(std::int32_t icon);
    static SLocation LocateIconB(std::int32_t icon);
    static SLocation LocateIcon(std::int32_t icon);

    // Loads the strip's files of the three families (by language) unless one of its slots is filled; a file
    // that fails leaves its slot empty. 0 for a strip outside 0..7, else 1.
    int LoadLanguageUiTextures(std::int32_t strip);
    // Drops and empties the strip's three slots.
    void ReleaseStrip(std::int32_t strip);
    // Drops and empties all 24 slots.
    void ReleaseAll();

    // {0, row x height, strip width, height} from the family's strip that holds the id; all zero while that
    // strip is empty.
    S2DBox GetIconRectA(std::int32_t icon) const;
    S2DBox GetIconRectB(std::int32_t icon) const;
    S2DBox GetIconRect(std::int32_t icon) const;
    // The first-family strip that holds the id; null while it is empty.
    const zuno::CDX9TexContext* GetIconTextureA(std::int32_t icon) const;
    // A strip slot of the second or third family, for the callers that draw from them; null when empty.
    zuno::CDX9TexContext* GetSecondStrip(std::int32_t strip) const { return secondStrips[strip].load(); }
    zuno::CDX9TexContext* GetThirdStrip(std::int32_t strip) const { return thirdStrips[strip].load(); }

private:
    std::atomic<zuno::CDX9TexContext*> firstStrips[kStripCount] = {};
    std::atomic<zuno::CDX9TexContext*> secondStrips[kStripCount] = {};
    std::atomic<zuno::CDX9TexContext*> thirdStrips[kStripCount] = {};
};

CIconStripSet& GetIconStripSet();
