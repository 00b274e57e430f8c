// The main menu slideshow's pictures, shared by the backdrop (ui/menu/screens/main_menu_backdrop.cpp) and
// the sample tree (tools/content/sample_ui_pictures.cpp): picture i is the texture file kMainMenuPictureBase
// + i, whose texture 0 holds a 640 x 640 square at its top left inside a 912 x 720 wide view.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMainMenuPictureBase = 3549;
inline constexpr std::int32_t kMainMenuPictureCount = 9;
