// The title picture: in full-screen form the region's title picture with a caption, a pulsing prompt and two
// spinning symbols; in its small form the language's title picture in the lower right corner with the
// prompt. The scene states drive its state and fade fields; the pulse and the spinners run on their own.
// Main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CLocalizedTexture {
public:
    // Selects the prompt's pulse period: 80 frames in states 0 and 3, 20 in state 1, no pulse otherwise.
    // States 2 and 3 hide the caption.
    static constexpr std::int32_t kStateIdle = 0;
    static constexpr std::int32_t kStateFadingOut = 1;
    static constexpr std::int32_t kStateNoPrompt = 2;
    static constexpr std::int32_t kStateNoCaption = 3;

    // Loads both pictures once (a missing file leaves its picture null) and resets the fields. 1.
    int Load();
    // Advances the pulse by step frames and the fade and spinners by the application's frame time; 0 when
    // not loaded, else 1.
    int Update(float step);
    // Queues the picture on layer 5 of the 1280 x 720 design space; nothing when not loaded.
    void Draw(std::int32_t fullScreen) const;
    // Drops both pictures and clears loaded.
    void Release();

    std::int32_t loaded = 0;
    zuno::CDX9TexContext* languagePicture = nullptr;
    std::int32_t state = kStateIdle;
    float pulsePhase = 0.0f;  // frames
    float pulse = 0.0f;       // 0 to 1
    std::int32_t fading = 0;
    float holdTime = 0.0f;  // seconds
    float fadeTime = 0.0f;
    float fadeLength = 1.0f;
    float spinnerTime = 0.0f;  // seconds, 0 to 9
    zuno::CDX9TexContext* regionPicture = nullptr;
};

CLocalizedTexture& GetLocalizedTexture();
