// A post-effect controller without its parameter set, installed as the process's controller for tests of
// code that starts, releases and reads one-shot slots: its slots run and age as the game's do, nothing is
// drawn. Every slot starts enabled and stopped. It lives in a heap of its own, so that a shutdown the test
// runs may destroy it as the game destroys its controller.
#pragma once

#include "app/game_object.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/failing_allocator.h"

class CBarePostEffects {
public:
    CBarePostEffects() : controller(*NewGameObject<CPostEffectController>(&heap)) {
        controller.owner = &heap;
        controller.normalTechnique = 0;
        controller.SetAllEnabled(1);
        controller.StopAll();
        PostEffectControllerSlot() = &controller;
    }
    ~CBarePostEffects() {
        if (PostEffectControllerSlot() == &controller) controller.Destroy();
    }
    CBarePostEffects(const CBarePostEffects&) = delete;
    CBarePostEffects& operator=(const CBarePostEffects&) = delete;

private:
    CFailingAllocator heap{4096};

public:
    CPostEffectController& controller;
};
