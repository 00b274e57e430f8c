// The motion the pose benchmarks play: one "_A2G" motion of `bones` bones whose rotation, translation and
// scale curves have four keys each (frames 0, 20, 45, 70), gentle cubics that differ per bone, curve and key.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene/motion_data.h"
#include "tools/content/pool_file_writer.h"

inline content::MotionA2Cubic BenchMotionCubic(int bone, int curve, int key) {
    const float base = curve == zuno::kMotionA2ScaleCurve ? 1.0f : 0.0f;
    const float f = 0.01f * static_cast<float>((bone * 7 + curve * 3 + key) % 17 + 1);
    return content::MotionA2Cubic{{{base + f, base - f, base + 0.5f * f},
                                   {f, 0.5f * f, -f},
                                   {-f, f, 0.25f * f},
                                   {0.5f * f, -0.5f * f, f}}};
}

// The motion's file bytes, one frame a second over `length` frames.
inline std::vector<std::uint8_t> WriteBenchMotion(int bones, std::uint16_t length) {
    content::SMotionA2Content content;
    content.frameRate = 1.0f;
    content.length = length;
    const std::vector<std::uint16_t> times = {0, 20, 45, 70};
    for (int b = 0; b < bones; ++b) {
        content::SMotionA2Channel channel;
        channel.bone = static_cast<std::uint16_t>(b);
        for (std::uint16_t k = zuno::kMotionA2RotationCurve; k <= zuno::kMotionA2ScaleCurve; ++k) {
            content::SMotionA2Curve curve;
            curve.kind = k;
            curve.times = times;
            for (int s = 0; s < 4; ++s) curve.keys.push_back(BenchMotionCubic(b, k, s));
            channel.curves.push_back(curve);
        }
        content.channels.push_back(channel);
    }
    return content::WriteMotionA2Curves(content);
}
