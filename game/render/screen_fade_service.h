// The screen layer's fade layer as the game's fades and the battle's opening reach it: the layer lives in the
// UI framework above the game (ui/fx/), which implements this entry; the composition root registers it.
#pragma once

#include <cstdint>

class IScreenFadeService {
public:
    // The layer's layout reset, then placed in its slot and jumped at once to opaque (covered) or clear.
    virtual void SetFadeLayerCovered(int covered) = 0;
    // The layer's layout reset with the duration, then placed in its slot fading to opaque (toOpaque) or
    // to clear. A layer already running keeps running.
    virtual void StartFadeLayer(float seconds, int toOpaque) = 0;
    // The default fade to opaque (the layout's own duration).
    virtual void StartFadeOut() = 0;
    // True when the effect of entry (0 to 5) exists and sits in one of the four slots.
    virtual bool IsSlotEffectActive(std::int32_t entry) const = 0;

protected:
    ~IScreenFadeService() = default;
};

// The registered service, or null: the fades then leave the screen as it is. Main thread.
void SetScreenFadeService(IScreenFadeService* service);
IScreenFadeService* GetScreenFadeService();
