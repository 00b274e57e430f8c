/*
 * Draws gimmick markers on the battle map by reading the current state of the stage's map objects
 * and appending icon or overlay records for it. The marker type picks the path: CollectIcons
 * serves types 0, 1, 2 and 7, CollectOverlays serves 3 to 6, and either returns 0 at once for the
 * other's types. Init has to come first, since it resets the type, bounds and pair that
 * SetupGimmickArea fills in. Update does no more than finish trigger icons. Objects are looked up
 * again in each call, so a marker keeps indices and no pointers.
 */
#include "ui/battle/map_gimmick_marker.h"

#include <algorithm>
#include <cmath>

#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "math/trigonometry.h"
#include "ui/ui_system.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Edge of a marked cell in world units; the gate crossing's box and the sideways shift of a turned
// area use it too.
constexpr float kCoarseCell = 2500.0f;
constexpr std::int32_t kMarkerKind = 52;
constexpr std::int32_t kRingKind = 51;
constexpr std::int32_t kCellKind = 12;
constexpr std::int32_t kAreaKind = 61;
constexpr std::int32_t kCrossingKind = 60;
constexpr std::int32_t kHeadingKind = 54;
constexpr std::int32_t kBoxKind = 58;
constexpr std::int32_t kAreaOverlay = 17;
constexpr std::int32_t kCrossingOverlay = 18;
constexpr std::int32_t kHeadingOverlay = 19;
constexpr std::int32_t kBoxOverlay = 20;
constexpr std::int32_t kIconLayer = 5;
constexpr std::int32_t kCellLayer = 11;
constexpr std::uint32_t kBarColour = MapArgb(0xFFBC40ECu);
constexpr std::uint32_t kBlack = MapArgb(0xFF000000u);
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kCellColour = 0x80FFFFFFu;
constexpr float kOutline = 1.5f;
constexpr float kBarLong = 2000.0f;
constexpr float kBarShort = 500.0f;
// The low two bits of the second octant code that stand a bar upright.
constexpr std::uint8_t kTallOrientation = 2;
constexpr std::int32_t kAllPartsOff = 2;

// The cast drops the fraction toward zero, so 12.9 becomes 12 and -0.5 becomes 0.
std::int32_t Trunc(float v) {
    return static_cast<std::int32_t>(v);
}

// Screen units per world unit: a screen rectangle 500 wide that shows 50000 world units gives
// 0.01, which makes a 2000-unit bar 20 wide. The world rectangle must not have zero width.
float ScaleX(const CMapWindow& w) {
    return w.screenRect.width / w.worldRect.width;
}

float ScaleY(const CMapWindow& w) {
    return w.screenRect.height / w.worldRect.height;
}

// The stage's map-object table: *hasStage says whether a stage exists at all.
const CMapObjectTable* StageMapObjects(bool* hasStage) {
    // A null table has two causes, no stage or a stage without a table, and the collectors answer
    // differently for them.
    const CStageManager* stage = GetStageManager();
    *hasStage = stage != nullptr;
    return stage != nullptr ? stage->mapObjects : nullptr;
}

// The index is a position in the table's array. A pairIndex of -1 may be passed unchecked and
// gives null, as does an empty entry.
const CMapObject* ObjectAt(const CMapObjectTable* table, std::int32_t index) {
    if (table == nullptr || table->objects == nullptr || index < 0 ||
        static_cast<std::uint32_t>(index) >= table->objectCount)
        return nullptr;
    return table->objects[index];
}

bool AnyPartUsable(const CMapObject& object) {
    for (std::uint32_t p = 0; p < object.GetPartCount(); ++p) {
        if (object.IsPartUsable(p)) return true;
    }
    return false;
}

// A sheet icon of `kind` with `sizeKind`'s size, centred on the world point.
void AddCentredIcon(MapIconCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t kind,
                    std::int32_t sizeKind, float x, float z, std::uint32_t colour, std::int32_t layer) {
    // Zeroed because GetMapIconFrame leaves its outputs alone for a kind outside the table; the
    // icon then has zero size instead of stray values.
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(sizeKind, &source, &w, &h, window);
    S2DBox frame = {};
    std::int32_t fw = 0;
    std::int32_t fh = 0;
    GetMapIconFrame(kind, &frame, &fw, &fh, window);
    // The size, and with it the centring, comes from sizeKind; kind supplies just the source. With
    // a 32 by 32 size, a point at screen (100, 80) puts the corner at (84, 64).
    const float sw = static_cast<float>(w);
    const float sh = static_cast<float>(h);
    AddMapIcon(list, count, window, kind, frame, colour,
               {MapToScreenX(window, x) - sw / 2.0f, MapToScreenY(window, z) - sh / 2.0f, sw, sh}, layer);
}

// A box overlay of world width and depth from the corner; turned upright (the sides swapped, angle pi/2)
// when `turn`, moved right by `shift` world units.
void AddBoxOverlay(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window, std::int32_t type,
                   std::int32_t kind, std::uint32_t colour, float x, float z, float width, float depth, bool turn,
                   float shift) {
    S2DBox source = {};
    std::int32_t w = 0;
    std::int32_t h = 0;
    GetMapIconFrame(kind, &source, &w, &h, window);
    // Both callers ask for a turn only when depth exceeds width, so the swap makes the longer side
    // the width. An area 2500 wide and 5000 deep becomes 5000 by 2500 with x moved by 2500; z
    // stays.
    if (turn) {
        std::swap(width, depth);
        x += shift;
    }
    // The size comes from the world extents and not from the sheet, so the box scales with the
    // map.
    const S2DBox box = {Trunc(MapToScreenX(window, x)), Trunc(MapToScreenY(window, z)),
                        Trunc(width * ScaleX(window)), Trunc(depth * ScaleY(window))};
    AddMapOverlay(list, count, window, type, kind, source, colour, box, turn ? kPi / 2.0f : 0.0f, nullptr);
}

// Compares floats exactly on all three axes: boxes that are merely close do not pair up.
bool SameBox(const CMapObject& a, const CMapObject& b) {
    float centreA[3], halfA[3], centreB[3], halfB[3];
    a.GetWorldBox(centreA, halfA);
    b.GetWorldBox(centreB, halfB);
    for (int k = 0; k < 3; ++k) {
        if (centreA[k] != centreB[k] || halfA[k] != halfB[k]) return false;
    }
    return true;
}

}  // namespace

void SetupGimmickArea(CMapGimmickMarker* marker, float x, float z, float width, float depth,
                      std::int32_t objectIndex, const CMapObjectTable* table) {
    if (marker == nullptr) return;
    marker->markerType = CMapGimmickMarker::kArea;
    marker->objectIndex = objectIndex;
    // Stores the far corner, not the size: x 100 with width 40 gives bounds[2] = 140, and
    // CollectOverlays subtracts to get 40 back.
    marker->bounds[0] = x;
    marker->bounds[1] = z;
    marker->bounds[2] = x + width;
    marker->bounds[3] = z + depth;
    // Cleared before the early returns, so a marker that finds no partner does not keep an old
    // one.
    marker->pairIndex = -1;
    if (table == nullptr || table->objects == nullptr) return;
    const CMapObject* self = nullptr;
    // The search goes by the objects' own index field, whereas drawing uses objectIndex and
    // pairIndex as table positions, so the two numberings have to agree.
    for (std::uint32_t k = 0; k < table->objectCount && self == nullptr; ++k) {
        if (table->objects[k] != nullptr && table->objects[k]->index == objectIndex) self = table->objects[k];
    }
    if (self == nullptr) return;
    for (std::uint32_t k = 0; k < table->objectCount; ++k) {
        const CMapObject* other = table->objects[k];
        if (other == nullptr || other == self || !SameBox(*self, *other)) continue;
        marker->pairIndex = other->index;
        return;
    }
}

int CMapGimmickMarker::Init() {
    // This type matches neither Update nor the collectors, so nothing is drawn until a real one is
    // set.
    markerType = kNoType;
    kind = kMarkerKind;
    colour = MapPaletteColour(0);
    std::fill(std::begin(bounds), std::end(bounds), 0.0f);
    active = 1;
    finished = 0;
    objectIndex = 0;
    pairIndex = -1;
    return 1;
}

void CMapGimmickMarker::Update(float /*dt*/) {
    if (markerType != kTriggerIcon) return;
    bool hasStage = false;
    const CMapObjectTable* table = StageMapObjects(&hasStage);
    if (table == nullptr) return;
    const CMapObject* object = ObjectAt(table, objectIndex);
    // A missing object leaves the marker alive; it takes a present one in this state to finish it.
    if (object != nullptr && object->GetPartsState() == kAllPartsOff) finished = 1;
}

int CMapGimmickMarker::CollectIcons(MapIconCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (markerType != kTriggerIcon && markerType != kUsableBar && markerType != kCell && markerType != kDisplayIcon)
        return 0;
    bool hasStage = false;
    const CMapObjectTable* table = StageMapObjects(&hasStage);
    // The answer when nothing can be drawn: 1 for a cell, 1 for the other types if the stage has
    // no object table, 0 if there is no stage.
    const std::int32_t answer = markerType == kCell || (hasStage && table == nullptr) ? 1 : 0;
    if (objectIndex < 0 || table == nullptr) return answer;
    const float x = bounds[0];
    const float z = bounds[1];
    if (markerType == kCell) {
        // The pulse adds to the base alpha of 128: a sine of 0.5 adds 64 and gives 192.
        const std::int32_t pulse = std::min(Trunc(128.0f * FastSin(kPi * GetUiClockPhase(1.0f, 0.0f))), 128);
        // At the pulse's height the alpha would carry out of its byte: it stops at full.
        const std::int32_t alpha = std::min(static_cast<std::int32_t>(kCellColour >> 24) + pulse, 255);
        // A cell's bounds hold cell numbers, not world units; the half finds the middle, so cell 3
        // lies at 3.5 * 2500 = 8750.
        AddCentredIcon(list, count, window, kCellKind, kCellKind, (x + 0.5f) * kCoarseCell, (z + 0.5f) * kCoarseCell,
                       WithMapAlpha(kCellColour, alpha), kCellLayer);
        return 1;
    }
    const CMapObject* object = ObjectAt(table, objectIndex);
    if (object == nullptr) return 0;
    switch (markerType) {
        case kTriggerIcon:
            if (!object->IsTriggered()) return 0;
            AddCentredIcon(list, count, window, kind, kRingKind, x, z, colour, kIconLayer);
            return 1;
        case kUsableBar: {
            if (!AnyPartUsable(*object)) return 0;
            // Only the low two bits count, so codes 2 and 6 both give an upright bar.
            const bool tall = (object->facingB & 3) == kTallOrientation;
            const float w = (tall ? kBarShort : kBarLong) * ScaleX(window);
            const float h = (tall ? kBarLong : kBarShort) * ScaleY(window);
            const float sx = MapToScreenX(window, x);
            const float sy = MapToScreenY(window, z);
            const S2DBox none = {};
            // The black backing is appended ahead of the bar on the same layer. A 20 by 5 bar gets
            // a 23 by 8 backing, 1.5 beyond it on each side. The bounds point is the bar's corner,
            // not its centre.
            AddMapIcon(list, count, window, kMapIconFill, none, kBlack,
                       {sx - kOutline, sy - kOutline, w + 2.0f * kOutline, h + 2.0f * kOutline}, kIconLayer);
            AddMapIcon(list, count, window, kMapIconFill, none, kBarColour, {sx, sy, w, h}, kIconLayer);
            return 1;
        }
        default: {
            const std::int32_t state = object->GetDisplayState();
            if (state == 0 || state == 3) return 0;
            AddCentredIcon(list, count, window, kind, kind, x, z, colour, kIconLayer);
            return 1;
        }
    }
}

int CMapGimmickMarker::CollectOverlays(MapOverlayCommand* list, std::int32_t* count, const CMapWindow& window) {
    if (markerType < kArea || markerType > kTriggerBox) return 0;
    bool hasStage = false;
    const CMapObjectTable* table = StageMapObjects(&hasStage);
    const bool bare = hasStage && table == nullptr;
    const std::int32_t answer =
        markerType == kGateCrossing || (bare && (markerType == kArea || markerType == kHeading)) ? 1 : 0;
    if (objectIndex < 0 || table == nullptr) return answer;
    const float width = bounds[2] - bounds[0];
    const float depth = bounds[3] - bounds[1];
    // Handled before the object lookup because a crossing's objectIndex is its own number and need
    // not be a table position.
    if (markerType == kGateCrossing) {
        colour = kWhite;
        S2DBox source = {};
        std::int32_t w = 0;
        std::int32_t h = 0;
        GetMapIconFrame(kCrossingKind, &source, &w, &h, window);
        const float half = kCoarseCell / 2.0f;
        const S2DBox box = {Trunc(MapToScreenX(window, bounds[0] - half)), Trunc(MapToScreenY(window, bounds[1] - half)),
                            Trunc(kCoarseCell * ScaleX(window)), Trunc(kCoarseCell * ScaleY(window))};
        // The last decimal digit sets the quarter turns: 0 gives pi/2, 1 gives 0, 2 gives -pi/2,
        // and 23 gives (1 - 3) * pi/2 = -pi.
        const float angle = static_cast<float>(1 - objectIndex % 10) * kPi / 2.0f;
        AddMapOverlay(list, count, window, kCrossingOverlay, kCrossingKind, source, colour, box, angle, nullptr);
        return 1;
    }
    const CMapObject* object = ObjectAt(table, objectIndex);
    if (object == nullptr) return 0;
    switch (markerType) {
        case kArea: {
            const CMapObject* pair = ObjectAt(table, pairIndex);
            if (object->IsTriggered() || (pair != nullptr && pair->IsTriggered())) return 0;
            AddBoxOverlay(list, count, window, kAreaOverlay, kAreaKind, colour, bounds[0], bounds[1], width, depth,
                          depth > width, kCoarseCell);
            return 1;
        }
        case kHeading: {
            if (!object->IsTriggered()) return 0;
            float centre[3];
            float half[3];
            object->GetWorldBox(centre, half);
            // Read from the object's box in each call, so the marker follows the object; index 2
            // of the centre is z.
            bounds[0] = centre[0];
            bounds[1] = centre[2];
            S2DBox source = {};
            std::int32_t w = 0;
            std::int32_t h = 0;
            GetMapIconFrame(kHeadingKind, &source, &w, &h, window);
            const S2DBox box = {Trunc(MapToScreenX(window, bounds[0]) - static_cast<float>(w) / 2.0f),
                                Trunc(MapToScreenY(window, bounds[1]) - static_cast<float>(h) / 2.0f), w, h};
            // asin is defined only from -1 to 1, hence the clamp. A facingB of 0 gives -pi, and 1
            // or more gives pi/2 - pi = -pi/2.
            const float heading = std::clamp(static_cast<float>(object->facingB), -1.0f, 1.0f);
            AddMapOverlay(list, count, window, kHeadingOverlay, kHeadingKind, source, colour, box,
                          std::asin(heading) - kPi, nullptr);
            return 1;
        }
        default:
            // Shown only while triggered, the reverse of an area, and turned without a sideways
            // shift.
            if (!object->IsTriggered()) return 0;
            AddBoxOverlay(list, count, window, kBoxOverlay, kBoxKind, colour, bounds[0], bounds[1], width, depth,
                          width < depth, 0.0f);
            return 1;
    }
}
