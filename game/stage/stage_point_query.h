// Least form: a point query answers the manager's height with attribute 15 and no map object.
#pragma once

#include <cstdint>

class CMapObject;
class CStageManager;

struct CStagePointQuery {
    static constexpr std::uint32_t kDefaultAttribute = 15;

    // 0 when the point lies outside the cell grid (the record then holds the default height).
    std::int32_t Begin(const CStageManager* stage, const float* point, const void* owner);
    // Height, normal, attribute, the map object under the point and its surface byte.
    void Resolve();
    void ResolveHeight();

    const CStageManager* stage = nullptr;
    float point[4] = {};
    float height = 0.0f;
    float normal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    std::uint32_t attribute = kDefaultAttribute;
    CMapObject* object = nullptr;
    std::uint8_t surface = 0;
    std::int32_t inside = 0;
};

class CMapObjectTable;
class CStageParamTable;

// What point queries started without a manager read: set by the stage's reset, cleared by its release.
struct StagePointQueryContext {
    const CStageManager* stage = nullptr;
    CMapObjectTable* mapObjects = nullptr;
    const CStageParamTable* paramTable = nullptr;
};
void PublishStageQueryContext(const StagePointQueryContext& context);
const StagePointQueryContext& GetStagePointQueryContext();
