// The keyboard through DirectInput. For now a stand-in that records its calls.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

class CKeyboard {
public:
    // All key arrays and timers to 0.
    void Clear();

    zuno::IMemoryAllocator* owner = nullptr;
};

// Made by the input configuration at start-up; null before and after.
CKeyboard* GetKeyboard();
CKeyboard* CreateKeyboard(zuno::IMemoryAllocator* allocator);
void ReleaseKeyboard();
