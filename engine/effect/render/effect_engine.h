// What emitters register their draw commands through, once per frame and per view: each command with its
// far-normalised view depth (|w| of its position through the effect camera's view-projection).
#pragma once

namespace zuno {

struct S_EFFECT_DRAW_COMMAND;

class IEffectEngine {
public:
    virtual ~IEffectEngine() = default;
    // The command must stay valid until the frame is closed. Any thread.
    virtual void Register(const S_EFFECT_DRAW_COMMAND* command, float depth) = 0;
};

}  // namespace zuno
