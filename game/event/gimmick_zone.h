// Least form: a zone keeps its key, its permanence and its parameter word; it tests nothing, makes no
// surface and never ends on its own.
// A trigger or surface zone of a controller, keyed by (controller serial, zone id).
#pragma once

#include <cstdint>

class CGimmickZone {
public:
    CGimmickZone() = default;
    CGimmickZone(const CGimmickZone&) = delete;
    CGimmickZone& operator=(const CGimmickZone&) = delete;
    virtual ~CGimmickZone() = default;
    virtual void Terminate();
    // 1 when the zone has ended.
    virtual int Update(float step);

    std::uint16_t serial = 0;
    std::uint8_t zoneId = 0;
    // Lifetime 0 in its entry: written into the save.
    std::uint8_t permanent = 0;
    std::uint32_t parameter = 0;
    // The first 28 bytes of the defining entry.
    std::uint8_t entry[28] = {};
    CGimmickZone* next = nullptr;
};
