// Least form: the family's own particle work and drawing are not built; its particles age as every family's
// do, and nothing registers draws. The sub emitter family, rows 3 and 8 (emission points that feed child
// emitters): the family columns of the emitter type table.
#pragma once

#include <cstdint>

namespace zuno {

class CCamera;
class IEffectEngine;

class SubEmitter {
public:
    // Every live particle's step: the common ageing, then the family's own work.
    static void Update(std::uint8_t* record, float dt, std::uint32_t flags);
    static void Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera);
};

}  // namespace zuno
