// The panel transition's art, shared by its loader (ui/fx/screen_panel_transition.cpp) and the sample
// content: a texture file and a texture-set layout file (draw2d/texture_set_format.h) per interface
// language. The texture of language L is base + 293 L and its layout the next id, L being 0 for English
// (and any other language), 1 French, 2 Italian, 3 German, 4 Spanish.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kPanelArtTextureBase = 12953;
inline constexpr std::uint32_t kPanelArtLanguageStep = 293;
// The layout's entries: a quarter of the background (drawn four times, mirrored), the left wing (mirrored
// for the right one) and the centre bar.
inline constexpr std::int32_t kPanelArtBackground = 0;
inline constexpr std::int32_t kPanelArtWing = 1;
inline constexpr std::int32_t kPanelArtBar = 2;
