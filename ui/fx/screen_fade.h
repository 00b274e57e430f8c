// A fade of the whole screen to a colour and back: the colour's alpha runs between 0 and 255 over the
// duration, and the second draw pass links one fill of the effect's rectangle into layer 13, over
// everything drawn in layers 1 to 12.
#pragma once

#include <cstdint>

#include "draw2d/command_buffer_2d.h"
#include "ui/fx/screen_fx.h"

class CScreenFade final : public CScreenFx {
public:
    static constexpr std::int32_t kLayer = 13;

    void Start() override;
    void StartReverse() override;
    void SetFull() override;
    void Clear() override;
    bool CanShare() const override { return true; }
    // Also copies the rectangle, as floats, into the fill.
    void SetRect(const std::int32_t* rectangle) override;
    // Duration 0.5, idle, transparent black over the screen of the current resolution.
    bool Reset() override;
    void Update(float seconds) override;
    void DrawSecond() override;

    // Red, green and blue, keeping the alpha byte.
    void SetColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    C2DFillCommand fill;
    // R, G, B, A bytes in memory order; A follows the alpha.
    std::uint32_t colour = 0;
    // 0 to 255.
    float alpha = 0.0f;
    // Alpha per second.
    float rate = 0.0f;

private:
    void SetAlphaByte();
};
