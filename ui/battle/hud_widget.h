// The base of every battle HUD widget: a screen anchor in the 1280 by 720 design space, a scale, an alpha,
// the player it belongs to and the number of frame records in its rings. The HUD module makes each widget
// once per battle, updates it into one frame slot and draws it from the other. Widgets live on the UI
// allocator (a failed `new` gives null). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "draw2d/ui_memory.h"

class CBattlePlayer;
class CUnit;

class CHudWidget {
public:
    CHudWidget() = default;
    CHudWidget(const CHudWidget&) = delete;
    CHudWidget& operator=(const CHudWidget&) = delete;
    virtual ~CHudWidget() = default;

    // Made with NewUiObject on the UI allocator and released with DeleteUiObject, never new and delete.
    static void* operator new(std::size_t) = delete;

    // Derived widgets place themselves and allocate their rings here; the base answers 1.
    virtual int Init(std::int32_t slotCount, std::int32_t player);
    virtual void Release();
    // Records this frame's state into frame slot `slot`.
    virtual void Update(float dt, std::int32_t slot);
    // Draws the state recorded in frame slot `slot`.
    virtual void Draw(std::int32_t slot);

    // Top-left anchor in design units; offsets are multiplied by the scale.
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Records per ring (2 for every HUD widget); 0 before Init and after Release.
    std::int32_t slotCount = 0;
    float scale = 1.0f;
    // Multiplies the opacity of the gauges that honour it.
    float alpha = 1.0f;
    // 0 or 1.
    std::int32_t player = 0;

protected:
    // Named for the deleting destructors only: a delete expression does not compile outside the classes.
    static void operator delete(void* block) { FreeUiMemory(block); }
};

// The index of that entry: the player itself, but in network play player 0 takes the progress record's local
// entry and player 1 entry 2.
std::uint32_t GetHudPlayerEntryIndex(std::int32_t player);
// Two local players share the screen.
bool IsHudSplitScreen();
// The roster entry whose state a widget of `player` shows: the player itself, but in network play player 0
// shows the progress record's local entry and player 1 entry 2. Entry 0 when the index is out of range; null
// without a roster.
CBattlePlayer* GetHudPlayerEntry(std::int32_t player);
// That entry's unit: the battle manager's player unit for entries 0 and 1, else unit 0; null when none.
CUnit* GetHudPlayerUnit(std::int32_t player);
// That unit is in its special state: status word 0 bit 0x10000 with control flag 0x4000 (the unit's
// kindFlags); the player's health gauge is then drawn dimmed.
bool IsPlayerUnitInSpecialState(std::int32_t player);

// The widgets' frame rings: `count` records on the UI allocator, zeroed; null when there is no room.
template <class T>
T* AllocRing(std::int32_t count) {
    const auto bytes = static_cast<std::int32_t>(sizeof(T)) * count;
    void* block = AllocUiMemory(bytes);
    if (block != nullptr) std::memset(block, 0, static_cast<std::size_t>(bytes));
    return static_cast<T*>(block);
}

// The ring's record of `slot`; null without a ring or for a slot outside it.
template <class T>
T* RingSlot(T* ring, std::int32_t count, std::int32_t slot) {
    return ring != nullptr && slot >= 0 && slot < count ? &ring[slot] : nullptr;
}

// The slot's record, started from the previous slot's.
template <class T>
T* CarryOver(T* ring, std::int32_t count, std::int32_t slot) {
    T* record = RingSlot(ring, count, slot);
    if (record != nullptr) *record = ring[(slot + count - 1) % count];
    return record;
}

// A layout distance in screen units at the HUD's scale, truncated.
inline std::int32_t Scaled(std::int32_t units, float scale) {
    return static_cast<std::int32_t>(static_cast<float>(units) * scale);
}

// A text a HUD widget shows, into `out` of `capacity` bytes: its glyphs remapped to controller type 1 and to
// player 0's buttons, then cut to capacity - 1 bytes at a character boundary and terminated. Null gives "".
void CopyHudText(char* out, std::size_t capacity, const char* text);
// Terminates a text of `capacity` bytes read from a save, at its first zero or at its last whole character.
void TerminateHudText(char* text, std::size_t capacity);
