// A side's commander in the battle roster's commander list: the fields that the mission's conditions read.
#pragma once

#include <cstdint>

class CCommander {
public:
    std::uint32_t state = 0;
};
