#include "ui/battle/map_window.h"

#include <algorithm>

#include "engine/core/dx9_tex_context.h"
#include "game/seams/seam_log.h"
#include "ui/battle/battle_map.h"

namespace {

constexpr SMapBounds kUnusedRegion = {0.0f, 0.0f, 1.0f, 1.0f};

bool Contains(const SMapBounds& r, float x, float z) {
    return x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1;
}

}  // namespace

int CMapWindow::Setup(const zuno::CDX9TexContext* backgroundSet, const SMapBounds& bounds,
                      std::int32_t /*mapNumber*/, std::int32_t owner) {
    RecordSeamCall("CMapWindow::Setup");
    std::fill(std::begin(regionFlags), std::end(regionFlags), std::uint8_t{0});
    player = owner;
    regionCount = 1;
    region[0] = kDefaultRegion;
    std::fill(std::begin(region) + 1, std::end(region), kUnusedRegion);
    for (auto& g : group) std::fill(std::begin(g), std::end(g), std::uint8_t{0});
    // Without region files there are no groups: the default region is visible and never explored.
    regionsLoaded = 0;
    groupCount = 0;
    regionFlags[0] = kRegionVisible;
    const zuno::S_TEXTURE_RECORD* picture = backgroundSet != nullptr ? backgroundSet->GetRecord(0) : nullptr;
    pictureWidth = picture != nullptr ? picture->width : kDefaultPictureSize;
    pictureHeight = picture != nullptr ? picture->height : kDefaultPictureSize;
    mode = 1;
    stageBounds = bounds;
    backgroundPage = 0;
    objectiveValue = 0;
    return 1;
}

bool IsInRevealedRegion(const CMapWindow& window, float x, float z, std::int32_t* index) {
    const std::uint32_t count = std::min<std::uint32_t>(window.regionCount, CMapWindow::kRegionCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((window.regionFlags[i] & CMapWindow::kRegionVisible) == 0 || !Contains(window.region[i], x, z)) {
            continue;
        }
        if (index != nullptr) *index = static_cast<std::int32_t>(i);
        return true;
    }
    return false;
}

void CBattleMap::UpdateReveal() {
    // Only loaded regions reveal anything as the player moves; none are loaded yet.
}
