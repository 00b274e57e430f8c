// Least form: the family's own particle work and drawing are not built; its particles age as every family's
// do, and nothing registers draws. The sprite emitter family, rows 0 to 2 (camera-facing and oriented quads):
// the family columns of the emitter type table.
#pragma once

#include <cstdint>

namespace zuno {

class CCamera;
class IEffectEngine;

class SpriteEmitter {
public:
    // Every live particle's step: the common ageing, then the family's own work.
    static void Update(std::uint8_t* record, float dt, std::uint32_t flags);
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
};

}  // namespace zuno
