/*
 * Prepares a map window for a stage, tracks which regions the player has revealed and converts
 * between world, screen and picture coordinates. Setup resets the record and loads region groups,
 * then region rectangles, since rectangles are of use only with groups. Afterwards UpdateReveal
 * feeds the first player's position to RevealAt, which finds the group there and rewrites the
 * flags for each region. ClipVisibleRegion and IsInRevealedRegion read those flags. The
 * conversions depend on worldRect and screenRect, which Setup leaves alone.
 */
#include "ui/battle/map_window.h"

#include <algorithm>
#include <cmath>

#include "app/file_read_manager.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_region_format.h"

namespace {

using RegionFile = SMapRegionFileLayout;
using GroupFile = SMapRegionGroupFileLayout;

// Fills the slots past the first until a region file overwrites them. Searches stop at
// regionCount, so these placeholders are not matched.
constexpr SMapBounds kUnusedRegion = {0.0f, 0.0f, 1.0f, 1.0f};
// Stage bounds narrower than this give no picture rectangle.
constexpr float kNarrowestBounds = 25.0f / 2097152.0f;

bool Contains(const SMapBounds& r, float x, float z) {
    return x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1;
}

// The group set that the current stage's parameter row names; none without a record or database.
std::uint8_t StageGroupSet() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* parameters = GetParamDatabase();
    if (record == nullptr || parameters == nullptr) return GroupFile::kNoGroupSet;
    const std::uint32_t row = record->battle.setup.byte37;
    // The row number comes from the progress record, so it is checked against the table before it
    // is used as an index.
    if (row >= parameters->file12861Table1.size()) return GroupFile::kNoGroupSet;
    return parameters->file12861Table1[row][GroupFile::kGroupSetByte];
}

// Reads a whole file into the default allocator of the reads; null when missing or empty.
struct SLoadedFile {
    explicit SLoadedFile(std::uint32_t id) {
        const CFileReadManager* reads = GetFileReadManager();
        allocator = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
        if (allocator != nullptr) image = static_cast<std::uint8_t*>(LoadFileById(id, allocator, &size));
    }
    ~SLoadedFile() {
        if (image != nullptr) allocator->Free(image);
    }
    SLoadedFile(const SLoadedFile&) = delete;
    SLoadedFile& operator=(const SLoadedFile&) = delete;

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
};

}  // namespace

int CMapWindow::Setup(const zuno::CDX9TexContext* backgroundSet, const SMapBounds& bounds,
                      std::int32_t mapNumber, std::int32_t owner) {
    std::fill(std::begin(regionFlags), std::end(regionFlags), std::uint8_t{0});
    player = owner;
    regionCount = 1;
    region[0] = kDefaultRegion;
    std::fill(std::begin(region) + 1, std::end(region), kUnusedRegion);
    for (auto& g : group) std::fill(std::begin(g), std::end(g), std::uint8_t{0});
    // Must follow the resets above: it sets the visible flag on region 0 when it falls back to the
    // default, and clearing the flags later would hide the whole map.
    LoadRegions(mapNumber);
    const zuno::S_TEXTURE_RECORD* picture = backgroundSet != nullptr ? backgroundSet->GetRecord(0) : nullptr;
    pictureWidth = picture != nullptr ? picture->width : kDefaultPictureSize;
    pictureHeight = picture != nullptr ? picture->height : kDefaultPictureSize;
    mode = 1;
    stageBounds = bounds;
    backgroundPage = 0;
    objectiveValue = 0;
    return 1;
}

// Any failure, from a missing group set to a negative map number or an unreadable region file,
// ends in the same fallback. On success no region is visible yet; the first RevealAt inside a
// group sets the flags. Flags are not cleared here, so Setup does that first.
int CMapWindow::LoadRegions(std::int32_t mapNumber) {
    regionsLoaded = 0;
    groupCount = 0;
    if (const std::uint8_t set = StageGroupSet(); set != GroupFile::kNoGroupSet) {
        const SLoadedFile file(kMapRegionGroupFileBase + set);
        ReadGroups(file.image, file.size);
    }
    if (groupCount > 0 && mapNumber >= 0) {
        const SLoadedFile file(kMapRegionFileBase + static_cast<std::uint32_t>(mapNumber));
        if (ReadRegions(file.image, file.size) != 0) regionsLoaded = 1;
    }
    // Without regions to reveal, the default region is visible and never explored.
    if (regionsLoaded == 0) regionFlags[0] = kRegionVisible;
    return 1;
}

// Works in two passes: the records are copied first, then the reverse table from region to group
// is built and checked. groupCount stays 0 until both succeed, so after a failure the rows already
// copied into group are not used.
std::int32_t CMapWindow::ReadGroups(const std::uint8_t* image, std::uint32_t size) {
    groupCount = 0;
    std::fill(std::begin(regionGroup), std::end(regionGroup), GroupFile::kEndOfList);
    zuno::CByteReader in(image, size);
    if (in.ReadU32() != GroupFile::kRecords || !in.Skip(GroupFile::kFirstRecord - 4)) return 0;
    std::int32_t count = 0;
    while (count < kGroupCapacity) {
        std::uint8_t record[kGroupBytes];
        // A table cut short before its end is as bad as a missing file.
        if (!in.ReadBytes(record, 1)) return 0;
        if (record[0] == GroupFile::kEndOfTable) break;
        if (!in.ReadBytes(record + 1, kGroupBytes - 1)) return 0;
        std::copy(std::begin(record), std::end(record), group[count]);
        ++count;
    }
    for (std::int32_t g = 0; g < count; ++g) {
        for (std::int32_t i = 1; i < kGroupBytes && group[g][i] != GroupFile::kEndOfList; ++i) {
            const std::uint8_t index = group[g][i];
            // A region outside the table, or in two groups, makes the whole set invalid.
            if (index >= kRegionCapacity || regionGroup[index] != GroupFile::kEndOfList) {
                std::fill(std::begin(regionGroup), std::end(regionGroup), GroupFile::kEndOfList);
                return 0;
            }
            regionGroup[index] = static_cast<std::uint8_t>(g);
        }
    }
    groupCount = count;
    return groupCount;
}

int CMapWindow::ReadRegions(const std::uint8_t* image, std::uint32_t size) {
    zuno::CByteReader in(image, size);
    std::int32_t count = static_cast<std::int32_t>(in.ReadU32());
    if (in.HasError()) return 0;
    // The cast can turn a huge count negative, so both ends are tested before the count is limited
    // to the records present.
    if (count < 0 || count > RegionFile::kMaxRegions) count = RegionFile::kMaxRegions;
    // Only the whole records the file holds.
    count = std::min<std::int32_t>(count,
                                   static_cast<std::int32_t>(in.GetRemaining() / RegionFile::kRecordBytes));
    for (std::int32_t i = 0; i < count; ++i) {
        // Each call consumes the next four bytes, so the corners are read into named values in
        // file order. The cast through a signed integer keeps negative cells negative.
        const auto cell = [&in] { return static_cast<float>(static_cast<std::int32_t>(in.ReadU32())); };
        const float cx0 = cell();
        const float cz0 = cell();
        const float cx1 = cell();
        const float cz1 = cell();
        constexpr float kCell = static_cast<float>(RegionFile::kCellUnits);
        // The last cell is inclusive, hence the added one: cells 2 to 4 span from 2 to 5 cell
        // sizes, three cells wide.
        region[i] = {cx0 * kCell, cz0 * kCell, (cx1 + 1.0f) * kCell, (cz1 + 1.0f) * kCell};
    }
    // A count of zero is still a success, and then no point lies in any region.
    regionCount = static_cast<std::uint32_t>(count);
    return 1;
}

const std::uint8_t* CMapWindow::FindRegionGroup(float x, float z) const {
    if (regionsLoaded == 0 || groupCount <= 0) return nullptr;
    const std::uint32_t count = std::min<std::uint32_t>(regionCount, kRegionCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!Contains(region[i], x, z)) continue;
        const std::uint8_t g = regionGroup[i];
        // A region in no group holds 255, which is never below groupCount. The search does not go
        // on to a later region overlapping the point, so the order of regions in the file matters.
        return g < groupCount ? group[g] : nullptr;
    }
    return nullptr;
}

void CMapWindow::ExploreGroup(const std::uint8_t* g) {
    // Byte 0 marks an exclusive group, whose regions are never recorded as explored and so vanish
    // once the player leaves it.
    if (g == nullptr || g[0] != 0) return;
    for (std::int32_t i = 1; i < kGroupBytes && g[i] != GroupFile::kEndOfList; ++i) {
        if (g[i] < kRegionCapacity) regionFlags[g[i]] |= kRegionExplored;
    }
}

void CMapWindow::ShowGroup(const std::uint8_t* g) {
    if (g == nullptr) return;
    for (std::int32_t i = 1; i < kGroupBytes && g[i] != GroupFile::kEndOfList; ++i) {
        if (g[i] < kRegionCapacity) regionFlags[g[i]] |= kRegionVisible;
    }
}

// Explored flags last while visible flags are rebuilt at each call. Say region A is explored and
// visible (3) and the player enters exclusive region B: A drops to 1 and B becomes 2. Back in A, B
// drops to 0 and A returns to 3. Outside every group the flags stay as they were, so the last view
// remains.
void CMapWindow::RevealAt(float x, float z) {
    const std::uint8_t* g = FindRegionGroup(x, z);
    if (g == nullptr) return;
    ExploreGroup(g);
    for (std::uint8_t& flags : regionFlags) flags &= kRegionExplored;
    if (g[0] != 0) {
        ShowGroup(g);
        return;
    }
    for (std::uint8_t& flags : regionFlags) {
        if ((flags & kRegionExplored) != 0) flags |= kRegionVisible;
    }
}

// Each overlapping region overwrites the outputs, so the last one wins. Callers should preset both
// rectangles, because nothing is written without an overlap.
void CMapWindow::ClipVisibleRegion(SMapRect* world, SMapPictureRect* picture) const {
    const std::uint32_t count = std::min<std::uint32_t>(regionCount, kRegionCapacity);
    const float bw = stageBounds.x1 - stageBounds.x0;
    const float bh = stageBounds.z1 - stageBounds.z0;
    const auto w = static_cast<float>(pictureWidth);
    const auto h = static_cast<float>(pictureHeight);
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((regionFlags[i] & kRegionVisible) == 0) continue;
        const SMapBounds& r = region[i];
        const float ix = std::max(r.x0, worldRect.x);
        const float iz = std::max(r.z0, worldRect.y);
        const float iw = std::min(r.x1, worldRect.x + worldRect.width) - ix;
        const float id = std::min(r.z1, worldRect.y + worldRect.height) - iz;
        // Regions that merely touch the view's edge have zero width or depth and are skipped.
        if (!(iw > 0.0f && id > 0.0f)) continue;
        *world = {ix, iz, iw, id};
        // Protects the divisions below; the world overlap has already been written by then.
        if (std::fabs(bw) < kNarrowestBounds || std::fabs(bh) < kNarrowestBounds) continue;
        // Positions become fractions of the stage, then texels. With bounds 50000 wide and a
        // 512-texel picture, an overlap starting 12500 in and 25000 wide starts at texel 128 and
        // is 256 wide.
        const float u0 = (ix - stageBounds.x0) / bw;
        const float v0 = (iz - stageBounds.z0) / bh;
        *picture = {static_cast<std::int32_t>(w * u0), static_cast<std::int32_t>(h * v0),
                    static_cast<std::int32_t>(((ix + iw - stageBounds.x0) / bw - u0) * w),
                    static_cast<std::int32_t>(((iz + id - stageBounds.z0) / bh - v0) * h)};
    }
}

// Hidden regions are passed over, so a visible region later in the list can still match a point
// that a hidden one also covers. *index is left alone when the result is false.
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

bool IsOnMap(const CMapWindow& window, float x, float z) {
    const SMapRect& r = window.worldRect;
    return x >= r.x && x <= r.x + r.width && z >= r.y && z <= r.y + r.height;
}

// A linear map without clamping, so points off the world rectangle land off the screen rectangle.
// The world width must not be zero. With world x 1000 and width 2000 shown at screen x 100 and
// width 400, 1500 maps to 200.
float MapToScreenX(const CMapWindow& window, float x) {
    return window.screenRect.x + (x - window.worldRect.x) * window.screenRect.width / window.worldRect.width;
}

float MapToScreenY(const CMapWindow& window, float z) {
    return window.screenRect.y +
           (z - window.worldRect.y) * window.screenRect.height / window.worldRect.height;
}

void CBattleMap::UpdateReveal() {
    CMapWindow& w = window[0];
    // Without loaded regions the default region stays visible, so there is nothing to update.
    if (w.regionsLoaded == 0) return;
    float x = 0.0f;
    float z = 0.0f;
    const CBattleManager* manager = GetBattleManager();
    const CUnit* unit = manager != nullptr ? manager->playerUnit[0] : nullptr;
    if (unit != nullptr) {
        x = unit->position.x;
        z = unit->position.z;
    } else {
        // Before the player has a unit, the roster officer's position stands in. If that is
        // missing too, the flags keep their last state.
        const CBattleRoster* roster = GetBattleRoster();
        const CBattlePlayer* first = roster != nullptr ? roster->GetPlayer(0) : nullptr;
        if (first == nullptr || first->officer == nullptr) return;
        x = first->officer->pos[0];
        z = first->officer->pos[1];
    }
    w.RevealAt(x, z);
}

void CBattleMap::WorldToScreen(float x, float z, float* screenX, float* screenY, std::int32_t index) const {
    // An index outside the windows leaves both outputs unwritten.
    if (index < 0 || index >= kPlayers) return;
    *screenX = MapToScreenX(window[index], x);
    *screenY = MapToScreenY(window[index], z);
}
