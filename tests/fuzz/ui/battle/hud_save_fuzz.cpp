// The HUD's section of the mid-battle save: the input's first byte picks which of the map (bit 0), the
// objective panel with its state block (bit 1) and the notice (bit 2) the HUD holds, and the rest is the
// section they are restored from. Nothing is read outside the section, the walk ends inside it, and the
// restored widgets run their frames.
#include <cstdlib>
#include <memory>

#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tests/support/hud_save_section.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/objective_panel.h"
#include "draw2d/ui_memory.h"

namespace {

constexpr std::uint8_t kWithMap = 0x1;
constexpr std::uint8_t kWithObjective = 0x2;
constexpr std::uint8_t kWithNotice = 0x4;

// UI objects come from the UI allocator and go back to it.
struct SUiObjectDeleter {
    template <class T>
    void operator()(T* object) const {
        DeleteUiObject(object);
    }
};
template <class T>
std::unique_ptr<T, SUiObjectDeleter> MakeUiObject() {
    T* object = NewUiObject<T>();
    if (object == nullptr) std::abort();
    return std::unique_ptr<T, SUiObjectDeleter>(object);
}

// The section the game writes for a HUD without a map whose panel shows the second of two objectives and
// whose notice is shown, after a few frames of both.
fuzz::Bytes WrittenSection() {
    fuzz::EnterGameWorld();
    auto panel = MakeUiObject<CHudObjectivePanelWidget>();
    panel->Init(2, 0);
    SObjectiveStateBlock state;
    InitObjectiveStateBlock(&state);
    auto notice = MakeUiObject<CHudNoticeWidget>();
    notice->Init(2, 0);
    panel->AddText(0, 1, "Hold the gate", 0);
    panel->AddText(0, 2, "Defeat the guard", 0);
    state.entries[0] = {1, 0, 1};
    state.entries[1] = {1, 0, 2};
    state.currentIndex = 1;
    state.officerSlots[4] = 0x3;
    notice->ShowNotice("Press SELECT", 12, 45.0f);
    for (std::int32_t frame = 0; frame < 40; ++frame) {
        panel->Update(0.05f, frame & 1);
        notice->Update(0.05f, frame & 1);
    }
    SBattleHud& hud = GetBattleHud();
    hud = {};
    hud.slots[kHudObjectivePanel] = panel.get();
    hud.objectiveState = &state;
    hud.slots[kHudNotice] = notice.get();
    std::vector<std::uint8_t> section(8192, 0);
    const std::uint8_t* end = SaveHudState(section.data(), section.data() + section.size());
    hud = {};
    if (end == nullptr) std::abort();
    section.resize(static_cast<std::size_t>(end - section.data()));
    fuzz::Bytes seed{kWithObjective | kWithNotice};
    seed.insert(seed.end(), section.begin(), section.end());
    return seed;
}

std::vector<fuzz::Bytes> Seeds() {
    fuzz::Bytes whole{kWithMap | kWithObjective | kWithNotice};
    const std::vector<std::uint8_t> section = hud_test::HandBuiltSection();
    whole.insert(whole.end(), section.begin(), section.end());
    // A HUD without them writes the magic and a zero word for each part and for the missing counter.
    fuzz::Bytes empty(1 + 20, 0);
    for (int i = 0; i < 4; ++i) empty[1 + i] = static_cast<std::uint8_t>(kHudSaveMagic >> (8 * i));
    return {whole, empty, WrittenSection()};
}

void Run(fuzz::Input input) {
    if (input.empty()) return;
    const std::uint8_t shape = input[0];
    const fuzz::Input section = input.subspan(1);
    fuzz::EnterGameWorld();
    auto map = MakeUiObject<CBattleMap>();
    auto panel = MakeUiObject<CHudObjectivePanelWidget>();
    SObjectiveStateBlock state;
    InitObjectiveStateBlock(&state);
    auto notice = MakeUiObject<CHudNoticeWidget>();
    notice->Init(2, 0);

    SBattleHud& hud = GetBattleHud();
    hud = {};
    if ((shape & kWithMap) != 0) hud.map = map.get();
    if ((shape & kWithObjective) != 0) {
        hud.slots[kHudObjectivePanel] = panel.get();
        hud.objectiveState = &state;
    }
    if ((shape & kWithNotice) != 0) hud.slots[kHudNotice] = notice.get();
    const std::uint8_t* start = section.data();
    const std::uint8_t* end = start + section.size();
    const std::uint8_t* after = RestoreHudState(start, end);
    hud = {};
    if (after < start || after > end) std::abort();
    // Whatever was restored is in range for the widgets' own frames.
    panel->Init(2, 0);
    for (std::int32_t frame = 0; frame < 4; ++frame) {
        panel->Update(0.25f, frame & 1);
        notice->Update(0.25f, frame & 1);
    }
    panel->Release();
    notice->Release();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(hud_save, Seeds, Run)
