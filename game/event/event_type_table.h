// The two switch tables of the mission events: one byte per condition type and per action type, loaded from
// the type switch files (game/event/type_switch_format.h). A type whose byte is not 1 is switched off. Each
// table is process-wide: made when the mission is prepared, freed when its contents are released.
#pragma once

#include <cstdint>

#include "game/event/type_switch_format.h"

namespace zuno {
class IMemoryAllocator;
}

// Copies the switch bytes of a type switch file image into switches (tableTypes of them, all cleared
// first; types from the file's count on stay 0). 0, with the table left all off, when the count passes
// tableTypes or the image is shorter than its records.
int ReadTypeSwitches(const std::uint8_t* image, std::uint32_t size, std::uint8_t* switches,
                     std::uint32_t tableTypes);

class CEventConditionTypeTable {
public:
    static constexpr std::uint32_t kTypes = STypeSwitchFileLayout::kConditionTypes;

    std::uint8_t switches[kTypes];
    zuno::IMemoryAllocator* owner;
};

class CEventActionTypeTable {
public:
    static constexpr std::uint32_t kTypes = STypeSwitchFileLayout::kActionTypes;

    std::uint8_t switches[kTypes];
    zuno::IMemoryAllocator* owner;
};

// Clears the table, then reads its switch file (5859 or 5860) into it; 0 when the file cannot be read or is
// refused (the table is then all off).
int LoadConditionTypeTable(CEventConditionTypeTable& table);
int LoadActionTypeTable(CEventActionTypeTable& table);

// Makes and loads the table on the game allocator; the existing one when there is one. A table whose file
// cannot be loaded is destroyed again: null then, and the table stays absent.
CEventConditionTypeTable* CreateConditionTypeTable();
CEventActionTypeTable* CreateActionTypeTable();
// Zeroes and frees the table when there is one.
void DestroyConditionTypeTable();
void DestroyActionTypeTable();
// The table, or null while it is absent.
const CEventConditionTypeTable* GetConditionTypeTable();
const CEventActionTypeTable* GetActionTypeTable();
