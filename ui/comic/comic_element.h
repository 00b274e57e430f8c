// The page's elements: a picture of the comic's textures moved by one of 56 motion kinds (slow pans, zooms,
// shakes, pop-ins, slides in and out, fades), or a frame of a panel movie. Times are seconds. Main thread.
#pragma once

#include <cstdint>

#include "engine/core/dx9_texture.h"

namespace zuno {
class CDX9TexContext;
}

// What the script asks the page to show.
struct SComicElementRequest {
    enum ESource : std::int32_t { kPicture = 0, kMovie = 1 };
    enum ECategory : std::int32_t { kPanel = 0, kInset = 1, kBackground = 2 };

    std::int32_t source = kPicture;
    std::int32_t category = kBackground;
    std::int32_t index = 0;
    std::int32_t motionKind = 0;
    // u left, v top, u right, v bottom.
    float texRange[4] = {};
    // Left, top, right, bottom in screen pixels.
    std::int32_t rect[4] = {};
    std::uint32_t flags = 0;
    std::int32_t anchor = 0;
    std::int32_t reserved = 0;
    float scale = 1.0f;
    std::int32_t swapPicture = -1;
    std::int32_t followUpKind = 0;
};

// Motion kinds 1..24 and 26..28 keep running without holding up the page; 25 and 29..56 run once.
bool IsContinuingMotion(std::int32_t kind);
bool IsAcceptedFollowUp(std::int32_t kind);

class CComicElement {
public:
    CComicElement() = default;
    virtual ~CComicElement() = default;
    CComicElement(const CComicElement&) = delete;
    CComicElement& operator=(const CComicElement&) = delete;

    virtual void Update(float dt) = 0;
    virtual void Draw();
    // 1 when the element can show.
    virtual std::int32_t Open() { return 1; }
    virtual void Close() {}
    virtual void Reset() {}
    // A one-shot motion is running.
    bool IsBusy() const { return present != 0 && active != 0 && !IsContinuingMotion(request.motionKind); }

    std::int32_t present = 0;
    std::int32_t active = 0;
    SComicElementRequest request;
    // The picture: a texture file and its image; a movie's frame record.
    const zuno::CDX9TexContext* texture = nullptr;
    std::uint32_t image = 0;
    const zuno::S_TEXTURE_RECORD* record = nullptr;
    float texCoords[4] = {};
    std::int32_t rect[4] = {};
    const zuno::CDX9TexContext* swapTexture = nullptr;
    std::uint32_t swapImage = 0;
    std::uint8_t alpha = 255;

protected:
    // Draws `picture` in the element's category at the current rectangle, scaled by `scale`.
    void DrawPicture(const zuno::S_TEXTURE_RECORD* picture);
};

class CComicPictureElement final : public CComicElement {
public:
    void Update(float dt) override;
    std::int32_t Open() override;
    void Close() override;
    void Reset() override;
    // Ends the motion at once: a follow-up starts, else the end state is shown; the swap picture replaces
    // the picture.
    void Finish();
    // The motion of `kind` at time t over the current state.
    bool ApplyMotion(std::int32_t kind, float t);

    float time = 0;
    std::int32_t arrived = 0;
    float jitter[4] = {};

private:
    void LoadSwapPicture();
    void OpenMessageWindow() const;
};

class CComicMovieElement final : public CComicElement {
public:
    void Update(float dt) override;
    void Draw() override;
    std::int32_t Open() override;
    void Close() override;
    void Reset() override;

    zuno::S_TEXTURE_RECORD movieTexture{};
    std::int32_t arrived = 0;
    float time = 0;
};
