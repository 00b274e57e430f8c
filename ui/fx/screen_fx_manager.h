// Least form: the layers hold no effects and draw nothing, and clearing the fade does nothing.
// The screen effect layers: four slots whose effects the render step draws in two passes, and the six
// layer objects made at start-up. The manager object always exists; CreateScreenFxManager gives it its
// layer memory from the start-up allocator.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

class CScreenFxManager {
public:
    static constexpr int kSlotCount = 4;
    static constexpr int kLayerCount = 6;

    // Resets the fade layer's record, places it in its slot with its mode and jumps it to the idle end:
    // the screen is uncovered.
    void ClearFade();

    // Initialises layer object 0 to 5; 0 on failure.
    int InitLayer(int index);
    // Step in seconds; advances the fade of slot 0.
    void Update(float seconds);
    // The first draw operation of each of the four slots' effects.
    void DrawFirstPass();
    // The second draw operation of each of them.
    void DrawSecondPass();

    zuno::IMemoryAllocator* allocator = nullptr;
    void* layers = nullptr;
};

CScreenFxManager* GetScreenFxManager();
// Gives the manager its memory from the allocator and remembers it; 1 when the manager is made.
int CreateScreenFxManager(zuno::IMemoryAllocator* allocator);
// Frees it back to that allocator; nothing when it was not made.
void ReleaseScreenFxManager();
