// The comic page: up to six panels on a sheet two screens wide and three high, a camera that pans from
// panel to panel, up to four inset pictures or movies over the page, one background, two balloon-shaped
// tail windows per panel and edge strips around the panels. The script fills it through element requests
// grouped per page. Main thread.
#pragma once

#include <cstdint>

#include "ui/comic/comic_element.h"

struct STaggedNode;

class CComicPage {
public:
    static constexpr std::int32_t kPanelSlots = 6;
    static constexpr std::int32_t kInsetSlots = 4;
    static constexpr std::int32_t kGroupLimit = 16;
    static constexpr std::int32_t kGroupSize = 6;
    static constexpr std::int32_t kTailWindows = 12;
    static constexpr std::int32_t kEdgeStrips = 20;
    static constexpr float kPanSeconds = 0.5f;
    static constexpr std::int32_t kShadeLimit = 191;

    struct SFrame {
        // Sheet position and where it shows now, left, top, right, bottom.
        float sheet[4] = {};
        float rect[4] = {};
        float texCoords[4] = {};
        std::uint32_t flags = 0;
        std::int32_t image = 0;
        std::int32_t active = 0;
    };

    std::int32_t Load();
    void Layout();
    void Unload();
    // 0 when refused: no requests, more than six, or sixteen groups already.
    std::int32_t AddGroup(const SComicElementRequest* requests, std::int32_t count);
    // Lays out the group that holds the request's element.
    void RunGroup(const SComicElementRequest& request);
    bool FindPanel(std::int32_t source, std::int32_t index) const;
    void ClearPanels();
    void DropInsets();
    void BeginPageChange();
    void FocusPanel(const SComicElementRequest& request);
    void SetInsetMotion(std::int32_t index, std::int32_t kind);
    void UpdateElements(float dt);
    void UpdateCamera(float dt);
    bool IsBusy() const;
    bool IsMovieRunning() const;
    void FinishMotions();
    void Draw();
    std::int32_t AddPanel(const SComicElementRequest& request);
    std::int32_t AddInset(const SComicElementRequest& request);
    std::int32_t AddBackgroundPanel(const SComicElementRequest& request);
    void SetBackground(const SComicElementRequest& request);
    void PlaceTail(std::int32_t slot);
    void LayoutFrameStrips();
    bool IsPanning() const { return cameraMoving != 0; }
    // The slot showing the element, or -1.
    std::int32_t FindPanelSlot(std::int32_t source, std::int32_t index) const;

    std::int32_t justLoaded = 0;
    std::int32_t innerWidth = 0;
    std::int32_t innerHeight = 0;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t balloonMargins[2] = {};
    CComicElement* panels[kPanelSlots] = {};
    CComicPictureElement panelPictures[kPanelSlots];
    CComicMovieElement panelMovie;
    // Each panel's place on the sheet.
    std::int32_t panelSheet[kPanelSlots][4] = {};
    std::int32_t currentGroup = 0;
    std::int32_t currentPanel = 0;
    CComicElement* insets[kInsetSlots] = {};
    CComicPictureElement insetPictures[kInsetSlots];
    CComicMovieElement insetMovies[kInsetSlots];
    CComicPictureElement background;
    SFrame tails[kTailWindows];
    SFrame strips[kEdgeStrips];
    std::int32_t stripCount = 0;
    float cameraTimer = 0;
    std::int32_t cameraMoving = 0;
    float cameraFrom[2] = {};
    float cameraTo[2] = {};
    float cameraNow[2] = {};
    STaggedNode* pageTarget = nullptr;
    float pageFade = 0;
    SComicElementRequest groups[kGroupLimit][kGroupSize];
    std::int32_t groupCount = 0;
    std::int32_t groupSizes[kGroupLimit] = {};
    std::int32_t shade = 0;

private:
    void PlaceFrames();
    void DrawFrames();
    void PlaceFrame(SFrame& frame, float left, float top, float right, float bottom, std::uint32_t flags,
                    std::int32_t image);
    void ActivateCurrent();
};
