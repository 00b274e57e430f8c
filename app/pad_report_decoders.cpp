/*
 * Picks the routine that rewrites a controller's raw report, by its vendor and product ids. A
 * constant table pairs known controllers with engine decoders or with the two defined here, and
 * unknown ones fall back to taking directions from the hat. The lookup changes nothing; the caller
 * installs the result on the pad.
 */
#include "app/pad_report_decoders.h"

namespace {

using dinput::DIJOYSTATE2;

constexpr zuno::S_PAD_BUTTON_MOVE kTouchPadMoves[] = {{1, 3},  {2, 1},  {3, 2},  {8, 10},
                                                      {9, 11}, {10, 9}, {11, 13}};

// Any controller not in the table: its own layout, directions from the hat.
void DecodeHatOnly(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    zuno::SetPadDirectionsFromHat(report);
}

// Faces in another order, and the touch-pad click stands for select.
void DecodeTouchPadLayout(DIJOYSTATE2* report, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    zuno::MovePadButtons(report, kTouchPadMoves);
    zuno::SetPadDirectionsFromHat(report);
}

// 0x045E and 0x028E give 0x028E045E. The product id is widened first because one such as 0xC21F,
// shifted as an int, would not fit.
constexpr std::uint32_t ProductWord(std::uint16_t vendor, std::uint16_t productId) {
    return vendor | (std::uint32_t{productId} << 16);
}

struct SDecoderEntry {
    std::uint32_t productWord;
    zuno::PadReportDecoder decoder;
};

constexpr SDecoderEntry kDecoders[] = {
    {ProductWord(0x1241, 0x5044), DecodeHatOnly},
    {ProductWord(0x0583, 0xA021), zuno::DecodeRightStickOnRzAndSlider},
    {ProductWord(0x045E, 0x028E), zuno::DecodeSharedTriggerAxis},
    {ProductWord(0x045E, 0x02A1), zuno::DecodeSharedTriggerAxis},
    {ProductWord(0x045E, 0x02D1), zuno::DecodeSharedTriggerAxis},
    {ProductWord(0x046D, 0xC21F), zuno::DecodeSharedTriggerAxis},
    {ProductWord(0x054C, 0x0268), zuno::DecodeDirectionButtons},
    {ProductWord(0x054C, 0x05C4), DecodeTouchPadLayout},
};

}  // namespace

zuno::PadReportDecoder GamePadDecoderFor(std::uint32_t productWord) {
    for (const SDecoderEntry& entry : kDecoders) {
        if (entry.productWord == productWord) return entry.decoder;
    }
    return DecodeHatOnly;
}
