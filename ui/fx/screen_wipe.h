// The shader wipe, drawn in the first pass over the captured scene, and the instant effect, which only
// holds its slot until its first update.
#pragma once

#include <cstdint>

#include "ui/fx/screen_fx.h"

class CScreenWipe final : public CScreenFx {
public:
    void Start() override;
    void StartReverse() override;
    void SetFull() override;
    void Clear() override;
    // Duration 0.5, running in reverse from progress 0.
    bool Reset() override;
    void Update(float seconds) override;
    void DrawFirst() override;

    // 0 to 1.
    float progress = 0.0f;
};

class CScreenInstantFx final : public CScreenFx {
public:
    void Start() override;
    void StartReverse() override;
    void SetFull() override;
    void Clear() override;
    void Update(float seconds) override;

    float progress = 0.0f;
};
