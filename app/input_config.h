// The key and button configuration: it owns the keyboard and applies each player's key set to the pad
// records once per frame. For now a stand-in that records its calls.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

class CInputConfig {
public:
    // Once per frame after the pads are polled: updates the keyboard and applies the key sets.
    void Update(float frameRateMode);

    zuno::IMemoryAllocator* owner = nullptr;
};

// Creates the configuration and its keyboard on the allocator once; null when it cannot be made.
CInputConfig* CreateInputConfig(zuno::IMemoryAllocator* allocator);
// Releases the keyboard and the configuration; nothing when there is none.
void ReleaseInputConfig();
CInputConfig* GetInputConfig();
