#include "engine/scene/model_object_channel.h"

namespace zuno {

void CModelObjectChannel::Flip(bool wait) {
    ++flips;
    if (wait) ++waitingFlips;
}

}  // namespace zuno
