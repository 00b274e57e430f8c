// Least form: no strip is loaded yet, so every slot stays empty: icons locate but give no texture and the
// empty rectangle. Icon strips: the process-wide holder of the menu icons, texture files in which the icons
// of one range of ids stand one under the other in rows of fixed height. A family turns an icon id into
// (strip, row) through its table of eight id ranges. Main thread only.
#pragma once

#include <cstdint>

#include "ui/draw/sprite_drawing.h"

namespace zuno {
class CDX9TexContext;
}

class CIconStripSet {
public:
    static constexpr std::int32_t kStripCount = 8;
    static constexpr std::int32_t kFirstFamilyRowHeight = 48;

    struct SLocation {
        std::int32_t strip;
        std::int32_t row;
    };

    // Through the first family's ranges; (0, 0) when no range holds the id.
    static SLocation LocateIconA(std::int32_t icon);
    // {0, row x 48, strip width, 48} from the first-family strip that holds the id; all zero while that strip
    // is not loaded.
    S2DBox GetIconRectA(std::int32_t icon) const;
    // The first-family strip that holds the id; null while it is not loaded.
    const zuno::CDX9TexContext* GetIconTextureA(std::int32_t icon) const;

    // One reference each; null when not loaded.
    zuno::CDX9TexContext* firstStrips[kStripCount] = {};
    zuno::CDX9TexContext* secondStrips[kStripCount] = {};
    zuno::CDX9TexContext* thirdStrips[kStripCount] = {};
};

CIconStripSet& GetIconStripSet();
