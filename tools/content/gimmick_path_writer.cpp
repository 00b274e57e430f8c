/*
 * Serialises gimmick paths as one forward stream of little-endian words: a file header, then each
 * path's header followed by its points. Each header or point is written as its known fields and
 * then zero-filled to its layout size, so a reader has to walk the file in order.
 */
#include "tools/content/gimmick_path_writer.h"

#include "game/event/gimmick_format.h"

namespace content {
namespace {

using Layout = SGimmickPathLayout;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Pad(std::vector<std::uint8_t>& out, std::size_t bytes) {
    out.resize(out.size() + bytes, 0);
}

}  // namespace

std::vector<std::uint8_t> WriteGimmickPaths(std::span<const GimmickPath> paths) {
    std::vector<std::uint8_t> file;
    Put32(file, static_cast<std::uint32_t>(paths.size()));
    Pad(file, Layout::kHeaderBytes - 4);
    for (const GimmickPath& path : paths) {
        Put32(file, static_cast<std::uint32_t>(path.points.size()));
        Pad(file, Layout::kPathHeaderBytes - 4);
        for (const GimmickPathPoint& point : path.points) {
            for (const std::uint32_t v : point.position) Put32(file, v);
            Put32(file, point.kind);
            // Reaches kPointBytes only while kPointKind is 12, directly after the three position
            // words.
            Pad(file, Layout::kPointBytes - Layout::kPointKind - 4);
            // Controls held by a point of another kind are left out; a curved point without
            // controls still gets its curve header, with count 0.
            if (point.kind != Layout::kCurved) continue;
            Put32(file, static_cast<std::uint32_t>(point.controls.size()));
            Pad(file, Layout::kCurveHeaderBytes - 4);
            for (const auto& control : point.controls) {
                for (const std::uint32_t v : control) Put32(file, v);
                Pad(file, Layout::kControlPointBytes - 12);
            }
        }
    }
    return file;
}

}  // namespace content
