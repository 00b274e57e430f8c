// A hand-built HUD section of the mid-battle save, as the game writes it for a single-play HUD with its map,
// the objective panel with its state block, and the notice: the round-trip test's image and the seed of the
// section's fuzz harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/objective_panel.h"

namespace hud_test {

// Where the parts of the section lie.
inline constexpr std::size_t kMapBlockAt = 4;
inline constexpr std::size_t kStateBlockAt = 240;
inline constexpr std::size_t kPanelAt = 704;
inline constexpr std::size_t kNoticeAt = 3392;
inline constexpr std::size_t kSectionBytes = 3956;

// Little-endian words and texts at their offsets.
inline void PutWord(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutFloat(std::vector<std::uint8_t>& image, std::size_t at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutWord(image, at, bits);
}

inline void PutText(std::vector<std::uint8_t>& image, std::size_t at, const char* text) {
    std::memcpy(image.data() + at, text, std::strlen(text));
}

// The map's block without pinned cells or routes, objective 1 ("Hold the gate", group 3, entry 7) shown, and
// notice 12 shown.
inline std::vector<std::uint8_t> HandBuiltSection() {
    std::vector<std::uint8_t> image(kSectionBytes, 0);
    PutWord(image, 0, kHudSaveMagic);
    for (std::size_t route = 0; route < 8; ++route) {
        PutWord(image, kMapBlockAt + 64 + 20 * route + 8, 0xFFFFFFFF);
        PutWord(image, kMapBlockAt + 64 + 20 * route + 12, 0xFFFFFFFF);
    }
    PutWord(image, kStateBlockAt, SObjectiveStateBlock::kSaveMarker);
    for (std::size_t entry = 0; entry < 4; ++entry) {
        PutWord(image, kStateBlockAt + 4 + 12 * entry, entry == 1 ? 1 : 0);
        PutWord(image, kStateBlockAt + 8 + 12 * entry, entry == 1 ? 3 : 0xFFFFFFFF);
        PutWord(image, kStateBlockAt + 12 + 12 * entry, entry == 1 ? 7 : 0xFFFFFFFF);
    }
    PutWord(image, kStateBlockAt + 52, 1);
    // The panel's record from offset 4: state, current text, the four texts, groups, entries, current index,
    // state time, slide, transparency, officer icon, icon time, counter flags, arrow time.
    PutWord(image, kPanelAt, CHudObjectivePanelWidget::kSaveMarker);
    PutWord(image, kPanelAt + 4, SObjectiveRecord::kStateShown);
    PutText(image, kPanelAt + 8, "Hold the gate");
    PutText(image, kPanelAt + 8 + 512 * 2, "Hold the gate");
    for (std::size_t slot = 0; slot < 4; ++slot) {
        PutWord(image, kPanelAt + 4 + 2564 + 4 * slot, slot == 1 ? 3 : 0xFFFFFFFF);
        PutWord(image, kPanelAt + 4 + 2580 + 4 * slot, slot == 1 ? 7 : 0xFFFFFFFF);
    }
    PutWord(image, kPanelAt + 4 + 2596, 1);
    PutWord(image, kPanelAt + 4 + 2612, 0xFFFFFFFF);
    PutWord(image, kNoticeAt, CHudNoticeWidget::kSaveMarker);
    PutWord(image, kNoticeAt + 4, CHudNoticeWidget::kStateShown);
    PutFloat(image, kNoticeAt + 8, 1.5f);
    PutText(image, kNoticeAt + 24, "Press SELECT");
    PutFloat(image, kNoticeAt + 552, 8.0f);
    PutWord(image, kNoticeAt + 556, 12);
    return image;
}

}  // namespace hud_test
