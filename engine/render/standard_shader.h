// The engine's plain shader kind: every operation is the base shader's. The game wraps it to add
// accessories.
#pragma once

#include "engine/render/shader.h"

namespace zuno {

class CStandardShader : public CShader {};

}  // namespace zuno
