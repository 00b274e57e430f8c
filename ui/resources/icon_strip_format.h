// The icon strip files, shared by the reader (ui/resources/icon_strip_set.cpp) and the sample tree
// (tools/content/sample_ui_resources.cpp). Each is a plain texture file whose first texture holds the icons
// of its strip one under the other, 48 pixels high in the first and third family, 64 in the second.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kIconStripsPerFamily = 8;
// The English file of each strip per family, 0 for none; each language step adds 20.
inline constexpr std::uint32_t kFirstFamilyStripFiles[kIconStripsPerFamily] = {3700, 3698, 3699, 3697,
                                                                               3704, 3701, 3702, 3703};
inline constexpr std::uint32_t kSecondFamilyStripFiles[kIconStripsPerFamily] = {3706, 3711, 3713, 3705,
                                                                                3708, 3715, 0,    0};
inline constexpr std::uint32_t kThirdFamilyStripFiles[kIconStripsPerFamily] = {3707, 3712, 3714, 3710,
                                                                               3709, 3716, 0,    0};
inline constexpr std::uint32_t kIconStripLanguageStep = 20;
