#pragma once

#include <cstdint>

class CMapObject;
class CStageModelBlock;
class CStageObjectLists;
struct MapObjectCreateContext;

using MapObjectCreator = CMapObject* (*)(const MapObjectCreateContext& context);

// The creator of a type id (0..81; null past them); type 4 with the node variant 4 makes a lock gate.
MapObjectCreator GetMapObjectCreator(std::uint32_t typeId, std::uint8_t variant);

// The build's pre-pass: a copy of every type-40 placement (from reservedRuntimeCount on), made a type-41 flag
// display, in the free run-time slots after the runtimeCount placements already there; the copies written.
std::uint32_t AddBaseFlagPlacements(std::uint8_t* nodeIndices, std::uint8_t* placements, std::uint32_t instanceCount,
                                    std::uint32_t runtimeCount, std::uint32_t reservedRuntimeCount,
                                    const CStageModelBlock& model, const CStageObjectLists& lists);
