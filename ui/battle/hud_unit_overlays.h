// The drawing of the unit overlays over a player's view: gauges, name plates, level plates, ring gauges and
// object icons, each from its node of the buffer the battle manager filled the frame before. Design pixels
// of the 1280 x 720 space. Main thread only.
#pragma once

#include <cstdint>

struct SUnitOverlayNode;

// Four rectangles: the black and grey borders, the colour class's background and the fill, at least one
// pixel wide while the ratio is above 0.
void DrawGaugeOverlay(const SUnitOverlayNode& node);
// The name text centred on the node, 28 pixels above it, and the icon of the node's type at its left.
void DrawNamePlateOverlay(const SUnitOverlayNode& node);
// The plate's two sprites and the character's text of the node's level form.
void DrawLevelOverlay(const SUnitOverlayNode& node);
// The background and the frame, pulsing once full.
void DrawRingGaugeOverlay(const SUnitOverlayNode& node);
// The object's icon, glowing for the player's own character's object, the character's framed picture and,
// for another's object, a pointer.
void DrawObjectIconOverlay(const SUnitOverlayNode& node);
// Player p's draw buffer, list by list (gauges, level plates, ring gauges, name plates, object icons), unless
// the overlays are hidden, a pause or menu stands over the battle or the HUD is off; the next frame reads the
// other buffer either way.
void DrawUnitOverlays(std::int32_t player);
