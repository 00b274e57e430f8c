// Status gauges and value readouts: a character's parameter bars, numbers built from digit images and the
// count header of list screens. Character, status, result, collection and pause screens draw them in the
// 1280 by 720 design space, through the 2D command buffer unless noted. Main thread only.
#pragma once

#include <cstdint>

class CTextureSet;

// The record set that digit type 8 draws from; its owner fills the pointer, null while it is absent.
inline CTextureSet* UiRecordSet = nullptr;

inline constexpr std::int32_t kStatusGaugeKinds = 5;
inline constexpr std::int32_t kDigitTypes = 9;
// DrawDigitNumber's layer that draws at once on the device instead of queuing.
inline constexpr std::int32_t kDigitDirectLayer = 16;

// One parameter bar of kind 0..4. The fill shows value + extra against max (positive), at least one pixel
// once that sum reaches 2; a short fill is drawn in two halves so that its rounded ends stay whole. The extra
// and plus amounts are darker and lighter segments at the fill's end, the plus one pulsing. `reserved` is not
// read.
void DrawStatusGauge(std::int32_t kind, std::int32_t withLabel, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t value, std::int32_t max, std::int32_t alpha,
                     std::int32_t layer, std::int32_t plus, std::int32_t showPlus, std::int32_t reserved,
                     std::int32_t extra, std::int32_t showExtra);

// The value right-aligned in a field of `digits` cells of digit sheet `type`; a value that does not fit
// becomes the field's largest. Empty leading cells unless leadingZeros; a negative spacing takes the type's
// own. colour (null: the type's) gives the red, green and blue; the alpha is always `alpha`. Layer 16 draws
// at once. 0 for digits below 1 or an unknown type, else 1.
std::int32_t DrawDigitNumber(std::int32_t value, std::int32_t digits, std::int32_t x, std::int32_t y,
                             std::int32_t alpha, std::int32_t type, std::int32_t spacing, float scale,
                             std::int32_t leadingZeros, std::int32_t layer, std::int32_t withPlusBadge,
                             const std::uint32_t* colour);

// The information panel of stage entry `entry` of the progress record at x: its texts, how many of the
// stage's gallery items are done, its number, and once cleared its rank image and its second mark. Nothing
// for an entry outside the record.
void DrawRecordPanel(std::int32_t entry, std::int32_t x, std::int32_t layer);

// The header box at the top right of list screens: title text 91 + title (0..396, else empty) and the count
// followed by text 401.
void DrawCountHeader(std::int32_t count, std::int32_t layer, std::int32_t title);
