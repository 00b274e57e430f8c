#include "app/pad_report_decoders.h"

#include <cstring>
#include <iterator>

namespace {

using dinput::DIJOYSTATE2;

struct SButtonMove {
    int to;
    int from;
};

// Every move reads the buttons as they were before the first one.
template <std::size_t N>
void MoveButtons(DIJOYSTATE2* report, const SButtonMove (&moves)[N]) {
    dinput::BYTE before[std::size(report->rgbButtons)];
    std::memcpy(before, report->rgbButtons, sizeof(before));
    for (const SButtonMove& move : moves) report->rgbButtons[move.to] = before[move.from];
}

constexpr SButtonMove kRzSliderMoves[] = {{0, 2}, {1, 3}, {2, 0}, {3, 1}, {8, 10}, {9, 11}, {10, 8}, {11, 9}};
constexpr SButtonMove kSharedTriggerMoves[] = {{0, 2}, {1, 3}, {2, 0}, {3, 1}, {10, 6}, {11, 7}};
constexpr SButtonMove kDirectionButtonMoves[] = {{0, 15}, {1, 12}, {2, 14}, {3, 13}, {4, 10}, {5, 11},
                                                 {6, 8},  {7, 9},  {8, 1},  {9, 2},  {10, 0}, {11, 3},
                                                 {21, 4}, {22, 5}, {23, 6}, {24, 7}};
constexpr SButtonMove kTouchPadMoves[] = {{1, 3}, {2, 1}, {3, 2}, {8, 10}, {9, 11}, {10, 9}, {11, 13}};

// Any controller not in the table: its own layout, directions from the hat.
void DecodeHatOnly(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    zuno::SetPadDirectionsFromHat(report);
}

// The right stick reports on Rz and the first slider; directions come from the left stick.
void DecodeRightStickOnRzAndSlider(DIJOYSTATE2* report, std::int32_t xLow, std::int32_t yLow,
                                   std::int32_t xHigh, std::int32_t yHigh) {
    MoveButtons(report, kRzSliderMoves);
    report->lZ = report->lRz;
    report->lRz = report->rglSlider[0];
    zuno::SetPadDirectionsFromStick(report, xLow, yLow, xHigh, yHigh);
}

// Both triggers share Z; the right stick reports on Rx and Ry.
void DecodeSharedTriggerAxis(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    MoveButtons(report, kSharedTriggerMoves);
    report->rgbButtons[6] = report->lZ > 30 ? 1 : 0;
    report->rgbButtons[7] = report->lZ < -30 ? 1 : 0;
    report->lZ = report->lRx;
    report->lRz = report->lRy;
    report->lRx = 0;
    report->lRy = 0;
    zuno::SetPadDirectionsFromHat(report);
}

// The directions are buttons 4..7.
void DecodeDirectionButtons(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    MoveButtons(report, kDirectionButtonMoves);
}

// Faces in another order, and the touch-pad click stands for select.
void DecodeTouchPadLayout(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    MoveButtons(report, kTouchPadMoves);
    zuno::SetPadDirectionsFromHat(report);
}

constexpr std::uint32_t ProductWord(std::uint16_t vendor, std::uint16_t productId) {
    return vendor | (std::uint32_t{productId} << 16);
}

struct SDecoderEntry {
    std::uint32_t productWord;
    zuno::PadReportDecoder decoder;
};

constexpr SDecoderEntry kDecoders[] = {
    {ProductWord(0x1241, 0x5044), DecodeHatOnly},
    {ProductWord(0x0583, 0xA021), DecodeRightStickOnRzAndSlider},
    {ProductWord(0x045E, 0x028E), DecodeSharedTriggerAxis},
    {ProductWord(0x045E, 0x02A1), DecodeSharedTriggerAxis},
    {ProductWord(0x045E, 0x02D1), DecodeSharedTriggerAxis},
    {ProductWord(0x046D, 0xC21F), DecodeSharedTriggerAxis},
    {ProductWord(0x054C, 0x0268), DecodeDirectionButtons},
    {ProductWord(0x054C, 0x05C4), DecodeTouchPadLayout},
};

}  // namespace

zuno::PadReportDecoder GamePadDecoderFor(std::uint32_t productWord) {
    for (const SDecoderEntry& entry : kDecoders) {
        if (entry.productWord == productWord) return entry.decoder;
    }
    return DecodeHatOnly;
}
