// What the 2D widget benchmarks share: the sprites of a frame as its baseline queues them straight into the
// 2D command buffer, and one timed, presented frame of queueing and flushing on the benchmark's device.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"

namespace zuno {
class CDX9TexContext;
}

struct SDirectSprite {
    const zuno::CDX9TexContext* texture;  // null: an untextured fill
    std::int32_t index;
    S2DRect rect;
    float texRect[4];
    std::uint32_t colour;
    float depth = k2DDefaultDepth;
};

inline void QueueSpritesDirect(const std::vector<SDirectSprite>& sprites, std::int32_t layer) {
    for (const SDirectSprite& s : sprites) {
        if (s.texture == nullptr) {
            FillRect2D(s.rect, &s.colour, s.depth, layer, 0);
        } else {
            DrawSpriteUV(s.texture, s.rect, s.texRect, &s.colour, layer, s.index, 0);
        }
    }
}

// One presented frame of `queue` then a flush; the seconds the queueing and the flush took.
template <class TQueue>
double TimedSpriteFrame(zuno::CDX9GraphicsDevice* device, TQueue queue) {
    device->BeginFrame(zuno::kClearAll, 0, 1.0f);
    device->Begin2D();
    const auto start = std::chrono::steady_clock::now();
    queue();
    Flush2DCommands(device);
    const double seconds = SecondsSince(start);
    device->End2D();
    device->EndFrame();
    device->Present();
    return seconds;
}

// The device draw calls of the last presented frame.
inline double LastFrameDrawCount(zuno::CDX9GraphicsDevice* device) {
    return static_cast<double>(d3d9::GetLastFrameLog(device->GetD3DDevice()).Draws().size());
}
