// The stage's link records (list 7 of the stage object lists) join groups of placed map objects: a switch
// and the door it works, an object and the object that drives it.
#pragma once

#include <cstdint>

class CMapObjectTable;
class CStageObjectLists;

// Link types of a record's first byte.
inline constexpr std::uint8_t kLinkTypeGate = 4;
inline constexpr std::uint8_t kLinkTypeAttach = 6;
inline constexpr std::uint8_t kLinkTypeSource = 7;

// The motion a linked object plays for the record: 36 without a record, 35 for type 4, 14 for type 6 and
// 34 for every other type.
std::int32_t GetLinkMotion(const std::uint8_t* record);

// Resolves every link record once the map objects are placed: the i-th object of the source group takes the
// i-th of the target group (none when the target group is shorter). Nothing without a table, lists or
// records.
void LinkMapObjects(CMapObjectTable* table, const CStageObjectLists* lists);
