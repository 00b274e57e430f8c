#include "engine/effect/effect_container.h"

namespace zuno {

bool CEffectContainer::IsFinished() const {
    if ((playFlags & kPlaying) == 0) return true;
    if (endTime >= 0.0f) return time >= endTime;
    // No emitter is alive to keep it running.
    return true;
}

}  // namespace zuno
