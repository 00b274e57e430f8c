// The title picture files, shared by the reader (ui/resources/localized_texture.cpp) and the sample tree
// (tools/content/sample_ui_pictures.cpp). The language picture is file 3579 + 26 L (L 0 English and any other
// language, 1 French, 2 Italian, 3 German, 4 Spanish); its textures are the title picture (512 x 384 pixels
// used), the caption (528 x 64), the prompt (634 x 64) and the spinner symbol (48 x 48). The region picture
// is file 3579 for Region setting 3 and 3631 for every other; its texture 0 is a 512 x 384 title picture.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kLanguagePictureBase = 3579;
inline constexpr std::uint32_t kLanguagePictureStep = 26;
inline constexpr std::uint32_t kRegionPictureOwnRegion = 3579;
inline constexpr std::uint32_t kRegionPictureOther = 3631;
inline constexpr std::uint32_t kOwnRegionSetting = 3;

inline constexpr std::uint32_t kTitlePictureTexture = 0;
inline constexpr std::uint32_t kCaptionTexture = 1;
inline constexpr std::uint32_t kPromptTexture = 2;
inline constexpr std::uint32_t kSpinnerTexture = 3;
inline constexpr std::uint32_t kLanguagePictureTextures = 4;
