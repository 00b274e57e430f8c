// The engine's game controllers. Every pad lives in one process-wide list of at most 16, holds a slot
// index 0..15 for its whole life, and rewrites each report it reads into the canonical button layout
// (0..11 faces, shoulders, triggers, stick clicks, select, start; 21..24 up, right, down, left) through a
// report decoder chosen by its product.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "platform/dinput/dinput.h"

namespace zuno {

// What the application fills once it has the input interface: the window the pads follow, the
// interface, and the cooperative-level flags (the game passes foreground | exclusive).
struct S_DX9_PAD_CREATE_CONTEXT {
    win32::HWND window;
    dinput::IDirectInput8* directInput;
    std::int32_t cooperativeFlags;
};

// Rewrites a freshly read report in place; the bounds are the pad's dead-zone bounds.
using PadReportDecoder = void (*)(dinput::DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                                  std::int32_t xHigh, std::int32_t yHigh);

// Canonical indices of the four direction buttons.
inline constexpr int kPadButtonUp = 21;
inline constexpr int kPadButtonRight = 22;
inline constexpr int kPadButtonDown = 23;
inline constexpr int kPadButtonLeft = 24;

// Directions from the first hat: diagonals set two buttons, a centred hat none.
void SetPadDirectionsFromHat(dinput::DIJOYSTATE2* report);
// Directions from the left stick outside the bounds; a set button holds the low byte of its axis.
void SetPadDirectionsFromStick(dinput::DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                               std::int32_t xHigh, std::int32_t yHigh);

// One button of a layout: report button `to` takes what button `from` held.
struct S_PAD_BUTTON_MOVE {
    int to;
    int from;
};
// Applies the moves at once: every move reads the buttons as they were before the first one.
void MovePadButtons(dinput::DIJOYSTATE2* report, const S_PAD_BUTTON_MOVE* moves, int count);
template <std::size_t N>
void MovePadButtons(dinput::DIJOYSTATE2* report, const S_PAD_BUTTON_MOVE (&moves)[N]) {
    MovePadButtons(report, moves, static_cast<int>(N));
}

// Decoders of layouts that both the engine's and the game's tables know (PadReportDecoder's form).
// The right stick reports on Rz and the first slider; directions come from the left stick.
void DecodeRightStickOnRzAndSlider(dinput::DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                                   std::int32_t xHigh, std::int32_t yHigh);
// Both triggers share Z; the right stick reports on Rx and Ry; directions come from the hat.
void DecodeSharedTriggerAxis(dinput::DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                             std::int32_t xHigh, std::int32_t yHigh);
// The directions are buttons 4..7.
void DecodeDirectionButtons(dinput::DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                            std::int32_t xHigh, std::int32_t yHigh);

class CDX9StandardPad : public CSafeResource {
public:
    static constexpr int kMaxPads = 16;
    static constexpr S_ALLOCATION_INFO kAllocInfo = {3, 0};

    // hasData is 1 when the read that filled the report succeeded.
    struct S_REPORT {
        std::uint8_t hasData;
        dinput::DIJOYSTATE2 state;
    };

    // A pad for the next attached controller that has none yet, holding one reference; null when 16
    // pads exist, no further controller can be opened, a set-up call fails or memory runs out. Takes
    // the engine's global lock.
    static CDX9StandardPad* CreateNext(const S_DX9_PAD_CREATE_CONTEXT* context);
    // Destroys every pad in the list whatever its count, for the end of the run and between tests.
    static void ReleaseAll();

    // The list, newest first; walk it under the engine's global lock.
    static CDX9StandardPad* GetHead();
    static int GetCount();

    void Destroy() override;

    // Reads the controller into the current report, keeping the old one as the previous; re-acquires
    // the device when nothing arrived. True when data arrived. Main thread.
    bool Update();
    // The bounds: x in [trunc(-128 f), trunc(128 f)], y one higher at both ends.
    void SetDeadZone(float fraction);
    void SetDecoder(PadReportDecoder replacement) { decoder = replacement; }

    // Deflections in 1/128 steps, y positive upwards; inside the dead zone, or without data, 0.
    void GetLeftStick(float* x, float* y) const;
    void GetRightStick(float* x, float* y) const;
    void GetLeftStickInt(std::int32_t* x, std::int32_t* y) const;
    void GetRightStickInt(std::int32_t* x, std::int32_t* y) const;

    CDX9StandardPad* GetNext() const { return next; }
    std::int32_t GetSlot() const { return slot; }
    // Vendor id in the low 16 bits, product id in the high 16 bits.
    std::uint32_t GetProductWord() const { return product.Data1; }
    const win32::GUID& GetInstance() const { return instance; }
    const S_REPORT& GetCurrent() const { return current; }
    const S_REPORT& GetPrevious() const { return previous; }
    float GetDeadZone() const { return deadZone; }
    std::int32_t GetXLow() const { return xLow; }
    std::int32_t GetXHigh() const { return xHigh; }
    std::int32_t GetYLow() const { return yLow; }
    std::int32_t GetYHigh() const { return yHigh; }

private:
    // Links the pad at the head of the list and takes the lowest free slot; the list lock is held.
    CDX9StandardPad(dinput::IDirectInputDevice8* device, const win32::GUID& instance,
                    const win32::GUID& product);
    ~CDX9StandardPad() override = default;

    void StickInt(std::int32_t rawX, std::int32_t rawY, std::int32_t* x, std::int32_t* y) const;

    dinput::IDirectInputDevice8* device;
    win32::GUID instance;
    win32::GUID product;
    CDX9StandardPad* next = nullptr;
    CDX9StandardPad* prev = nullptr;
    S_REPORT previous{};
    S_REPORT current{};
    float deadZone = 0.0f;
    std::int32_t xLow = 0;
    std::int32_t xHigh = 0;
    std::int32_t yLow = 0;
    std::int32_t yHigh = 0;
    std::int32_t slot = -1;
    PadReportDecoder decoder = nullptr;
};

}  // namespace zuno
