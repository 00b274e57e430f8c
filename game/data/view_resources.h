// The hand-over of per-view resources between the stage and the render settings: the node payload that
// each stage view holds from the first tagged pool, and each view's scene resource in the render settings.
#pragma once

#include <cstdint>

namespace zuno {
class CSafeResource;
}

// One scene resource of a stage view, with the words the render settings read beside it.
struct SViewScenePart {
    zuno::CSafeResource* resource;
    std::uint32_t words[4];
};

// What a stage view's scene object offers the render settings: a first and a second scene resource.
struct SViewSceneSource {
    SViewScenePart first;
    SViewScenePart second;
};

// Stage view 0 or 1 takes the payload of a node acquired with tag 0 from the first tagged pool; null while
// the pool is held, missing or has no free node. Nothing while no stage is loaded.
void AttachViewPayload(std::int32_t view);
// Returns the view's payload to the first tagged pool and clears it. Nothing while no stage is loaded.
void DetachViewPayload(std::int32_t view);
// The render settings' scene slot of view 0 or 1 takes the source's first resource (the second with
// SetViewSceneResource2) and points at its words. The new resource gains a reference before the old one
// loses its own, so that setting the same resource again keeps it. Nothing without render settings or for
// another view; the source must outlive its place in the slot.
void SetViewSceneResource(const SViewSceneSource& source, std::int32_t view);
void SetViewSceneResource2(const SViewSceneSource& source, std::int32_t view);
