#include "ui/battle/map_icon_layers.h"

#include <cstring>

#include "game/seams/seam_log.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kIconBufferBytes = CMapIconLayers::kSlots * CMapIconLayers::kIconsPerSlot *
                                          static_cast<std::int32_t>(sizeof(MapIconCommand));
constexpr std::int32_t kOverlayBufferBytes = CMapIconLayers::kSlots * CMapIconLayers::kOverlaysPerSlot *
                                             static_cast<std::int32_t>(sizeof(MapOverlayCommand));
static_assert(kIconBufferBytes == 45056 && kOverlayBufferBytes == 15360);

}  // namespace

CMapIconLayers::~CMapIconLayers() {
    Release();
}

void CMapIconLayers::Setup(const zuno::CDX9TexContext* icons, const zuno::CDX9TexContext* background) {
    RecordSeamCall("CMapIconLayers::Setup");
    iconSet = icons;
    backgroundSet = background;
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        if (iconBuffer[p] == nullptr)
            iconBuffer[p] = static_cast<MapIconCommand*>(AllocUiMemory(kIconBufferBytes));
        if (overlayBuffer[p] == nullptr) {
            overlayBuffer[p] = static_cast<MapOverlayCommand*>(AllocUiMemory(kOverlayBufferBytes));
        }
        if (iconBuffer[p] != nullptr) std::memset(iconBuffer[p], 0, kIconBufferBytes);
        if (overlayBuffer[p] != nullptr) std::memset(overlayBuffer[p], 0, kOverlayBufferBytes);
        for (std::int32_t d = 0; d < kSlots; ++d) iconCount[p][d] = overlayCount[p][d] = 0;
    }
    highlight = {};
}

void CMapIconLayers::Release() {
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        FreeUiMemory(iconBuffer[p]);
        FreeUiMemory(overlayBuffer[p]);
        iconBuffer[p] = nullptr;
        overlayBuffer[p] = nullptr;
        for (std::int32_t d = 0; d < kSlots; ++d) iconCount[p][d] = overlayCount[p][d] = 0;
    }
}

void CMapIconLayers::RunPasses(std::int32_t d, CMapWindow* window, std::int32_t /*layout*/, float /*dt*/) {
    if (window == nullptr || d > 2) return;
    window->frameSlot = d;
    if (d < 0 || d >= kSlots || window->player < 0 || window->player >= kPlayers) return;
    // No layer or marker appends a record yet.
    iconCount[window->player][d] = 0;
    overlayCount[window->player][d] = 0;
}

int CMapIconLayers::AddAlertMarker(std::int32_t /*kind*/, std::int32_t /*id*/, std::int32_t /*side*/) {
    RecordSeamCall("CMapIconLayers::AddAlertMarker");
    return 0;
}

void CMapIconLayers::RefreshOfficerIcons(const COfficer* /*officer*/) {
    RecordSeamCall("CMapIconLayers::RefreshOfficerIcons");
}

void CMapIconLayers::PlaceBlinkingCellIcon(std::int32_t /*cellX*/, std::int32_t /*cellZ*/) {
    RecordSeamCall("CMapIconLayers::PlaceBlinkingCellIcon");
}

void CMapIconLayers::PlaceOfficerIcon(const COfficer* /*officer*/) {
    RecordSeamCall("CMapIconLayers::PlaceOfficerIcon");
}

void CMapIconLayers::RemoveIcon(std::int32_t /*kind*/, std::int32_t /*key*/) {
    RecordSeamCall("CMapIconLayers::RemoveIcon");
}

void CMapIconLayers::RemoveIconAt(std::int32_t /*kind*/, float /*x*/, float /*z*/) {
    RecordSeamCall("CMapIconLayers::RemoveIconAt");
}

void CBattleMap::RebuildGateMarkers(std::int32_t page) {
    for (CMapWindow& w : window) {
        if (page < 5) w.backgroundPage = page;
    }
    // The gate crossings are built with the gimmick markers, which do not exist yet.
}
