#include "engine/effect/effect_image_validator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/effect/effect_format.h"

namespace zuno {

namespace {

namespace table = effect_format::table;

constexpr std::uint32_t kCountFields[4] = {table::kControllerCount, table::kInstanceCount,
                                           table::kRecordCount, table::kModifierCount};
constexpr std::uint32_t kTableFields[4] = {table::kControllerTable, table::kInstanceTable,
                                           table::kRecordTable, table::kModifierTable};
constexpr std::uint32_t kMinItemSizes[4] = {table::kMinControllerSize, table::kMinInstanceSize,
                                            table::kMinRecordSize, table::kMinModifierSize};

std::uint32_t Word(const std::uint8_t* image, std::uint32_t at) {
    std::uint32_t w;
    std::memcpy(&w, image + at, sizeof(w));
    return w;
}

// The absolute position a self-relative offset stored at `at` names, in 64 bits so nothing wraps.
std::int64_t Target(const std::uint8_t* image, std::uint32_t at) {
    return std::int64_t{at} + static_cast<std::int32_t>(Word(image, at));
}

bool Fail(S_EFFECT_IMAGE_CHECK* check, EEffectImageFault fault, std::uint32_t offset,
          std::int32_t tableIndex = -1, std::int32_t entry = -1) {
    check->fault = fault;
    check->table = tableIndex;
    check->entry = entry;
    check->offset = offset;
    return false;
}

struct Span {
    std::int64_t begin;
    std::int64_t end;
};

}  // namespace

bool ValidateEffectTableImage(const std::uint8_t* image, std::uint32_t size, S_EFFECT_IMAGE_CHECK* check) {
    *check = {};
    if (size < table::kHeadSize) return Fail(check, EEffectImageFault::kTooSmall, 0);
    if (Word(image, table::kSize) != size) return Fail(check, EEffectImageFault::kSizeMismatch, table::kSize);

    // The head and the four tables: nothing may start inside them.
    std::vector<Span> reserved = {{0, table::kHeadSize}};
    Span tables[4] = {};
    for (int t = 0; t < 4; ++t) {
        const std::uint32_t count = Word(image, kCountFields[t]);
        if (count > effect_format::kMaxCount) {
            return Fail(check, EEffectImageFault::kCountTooLarge, kCountFields[t], t);
        }
        if (count == 0) continue;
        const std::int64_t begin = Target(image, kTableFields[t]);
        const std::int64_t end = begin + std::int64_t{count} * 4;
        if (begin < table::kHeadSize || end > size) {
            return Fail(check, EEffectImageFault::kTableOutside, kTableFields[t], t);
        }
        for (int u = 0; u < t; ++u) {
            if (begin < tables[u].end && tables[u].begin < end) {
                return Fail(check, EEffectImageFault::kTablesOverlap, kTableFields[t], t);
            }
        }
        tables[t] = {begin, end};
        reserved.push_back(tables[t]);
    }

    std::vector<std::int64_t> starts;
    for (int t = 0; t < 4; ++t) {
        const std::uint32_t count = Word(image, kCountFields[t]);
        starts.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t at = static_cast<std::uint32_t>(tables[t].begin) + 4 * i;
            const std::int64_t item = Target(image, at);
            const auto entry = static_cast<std::int32_t>(i);
            if (item < 0 || item + kMinItemSizes[t] > size) {
                return Fail(check, EEffectImageFault::kItemOutside, at, t, entry);
            }
            for (const Span& span : reserved) {
                if (item >= span.begin && item < span.end) {
                    return Fail(check, EEffectImageFault::kItemOutside, at, t, entry);
                }
            }
            if (t == 2 && Word(image, static_cast<std::uint32_t>(item) + table::kRecordTypeWord) >=
                              table::kRecordTypeCount) {
                return Fail(check, EEffectImageFault::kBadRecordType, static_cast<std::uint32_t>(item), t,
                            entry);
            }
            starts.push_back(item);
        }
        std::sort(starts.begin(), starts.end());
        const auto repeated = std::adjacent_find(starts.begin(), starts.end());
        if (repeated != starts.end()) {
            return Fail(check, EEffectImageFault::kItemRepeated, static_cast<std::uint32_t>(*repeated), t);
        }
    }
    return true;
}

}  // namespace zuno
