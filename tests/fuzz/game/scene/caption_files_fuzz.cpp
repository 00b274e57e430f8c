// Caption texts and timing of any bytes (two parts): every text is inside the file and terminated, or empty;
// a timing file accepted holds every entry it counts.
#include <cstdlib>
#include <cstring>

#include "game/scene/event_scene_files.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tools/content/event_scene_writer.h"

namespace {

// Both parts are copied into buffers of exactly their own size and given to the readers, whose
// answers are then checked against those sizes. Texts and timing are independent: neither check
// uses the other part.
std::vector<fuzz::Bytes> Seeds() {
    const std::string texts[] = {"First line.", "Second line."};
    const content::SCaptionEntrySpec entries[] = {{0, 120, 0, 1, 30}, {150, 60, 1, 0, 0}};
    return {fuzz::JoinParts({content::WriteCaptionTexts(texts), content::WriteCaptionTiming(entries)}),
            fuzz::JoinParts({fuzz::Bytes(4), fuzz::Bytes(16)})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    const fuzz::Bytes texts(parts[0].begin(), parts[0].end());
    const fuzz::Bytes timing(parts[1].begin(), parts[1].end());
    const char* strings[SCaptionTextLayout::kMaxTexts];
    ReadCaptionTexts(texts.data(), static_cast<std::uint32_t>(texts.size()), strings);
    for (const char* text : strings) {
        // Each slot is dereferenced without a null test, so the reader must fill all kMaxTexts of
        // them. An empty text may point outside the file and skips the range checks.
        if (text[0] == 0) continue;
        const auto* at = reinterpret_cast<const std::uint8_t*>(text);
        if (at < texts.data() || at >= texts.data() + texts.size()) std::abort();
        if (std::memchr(at, 0, static_cast<std::size_t>(texts.data() + texts.size() - at)) == nullptr) std::abort();
    }
    const std::int32_t count = CountCaptionEntries(timing.data(), static_cast<std::uint32_t>(timing.size()));
    // A 16-byte head and 20 bytes per entry: two entries need 56 bytes. The 64-bit product keeps a
    // huge count from wrapping to a small size. A negative count skips both this check and the
    // loop.
    if (count >= 0 && 16 + 20 * static_cast<std::uint64_t>(count) > timing.size()) std::abort();
    for (std::int32_t i = 0; i < count; ++i) ReadCaptionEntry(timing.data(), static_cast<std::uint32_t>(i));
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(caption_files, Seeds, Run)
