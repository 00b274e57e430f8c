/*
 * Turns keyboard state into pad input: each frame the keyboard is updated, and the key set picked
 * by each player's mode is merged into that player's pad record. The sets come from the key-set
 * file in Initialize, change through AssignKey, and travel to and from the player options service.
 * While no service is set, both transfers do nothing. The pads have to be polled before Update,
 * because key bits are added to what the record already holds.
 */
#include "app/input_config.h"

#include <cstring>

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "app/keyboard.h"
#include "app/pad_state.h"
#include "app/player_options_service.h"

namespace {

CInputConfig* g_config = nullptr;
IPlayerOptionsService* g_options = nullptr;

constexpr std::uint8_t kKeyDown = 0x80;

// What a key slot drives: its button bit, or a direction of one of the sticks.
enum EKeyTarget : int { kTargetButton, kTargetLeftStick, kTargetRightStick, kTargetCount };

struct SKeySlot {
    std::uint32_t bit;
    EKeyTarget target;
};

// Indexed by key slot. The same pad bit can stand for a button or a stick direction, and the
// target tells them apart: slot 4 presses the kPadRL button, while slot 12 uses kPadRL to push the
// right stick left.
constexpr SKeySlot kKeySlots[kKeySlotCount] = {
    {kPadLL, kTargetLeftStick},  {kPadLR, kTargetLeftStick},  {kPadLU, kTargetLeftStick},
    {kPadLD, kTargetLeftStick},  {kPadRL, kTargetButton},     {kPadRR, kTargetButton},
    {kPadRU, kTargetButton},     {kPadRD, kTargetButton},     {kPadL1, kTargetButton},
    {kPadL2, kTargetButton},     {kPadR1, kTargetButton},     {kPadR2, kTargetButton},
    {kPadRL, kTargetRightStick}, {kPadRR, kTargetRightStick}, {kPadRU, kTargetRightStick},
    {kPadRD, kTargetRightStick}, {kPadStart, kTargetButton},  {kPadSelect, kTargetButton},
    {kPadLL, kTargetButton},     {kPadLR, kTargetButton},     {kPadLU, kTargetButton},
    {kPadLD, kTargetButton},     {kPadL3, kTargetButton},     {kPadR3, kTargetButton},
};

// The key slot each configurable button stands for.
constexpr int kButtonSlots[kConfigurableButtonCount] = {4, 6, 7, 5,  8,  10, 9,  11, 17, 16, 2,
                                                        1, 3, 0, 14, 13, 15, 12, 20, 19, 21, 18};

// The slots whose keys trade places when the layout confirms with the bottom face button.
constexpr int kConfirmSlotA = 5;
constexpr int kConfirmSlotB = 7;

// Searches the button table, so a slot that no button maps to counts as fixed.
bool IsConfigurableSlot(int slot) {
    for (int button = 0; button < kConfigurableButtonCount; ++button) {
        if (kButtonSlots[button] == slot) return true;
    }
    return false;
}

// Keys are compared and looked up by their low byte alone; higher bits stay in the sets but select
// nothing.
std::uint8_t ScanCode(std::uint32_t key) {
    return static_cast<std::uint8_t>(key & 0xFFu);
}

}  // namespace

bool CInputConfig::Initialize() {
    keyboard = CreateKeyboard(owner);
    if (keyboard == nullptr) return false;
    std::uint32_t size = 0;
    auto* file = static_cast<std::uint8_t*>(LoadFileById(kKeySetFileId, owner, &size));
    // A longer file passes too; only its first 3 * 24 * 4 = 288 bytes are read.
    const bool loaded = file != nullptr && size >= kKeySetFileBytes;
    if (loaded) {
        for (int set = 0; set < kKeySetCount; ++set) {
            for (int slot = 0; slot < kKeySlotCount; ++slot) {
                // The word is put together byte by byte, so the buffer's alignment and the
                // machine's byte order do not matter. Set 1, slot 4 starts at byte (24 + 4) * 4 =
                // 112.
                const std::uint8_t* word = file + (set * kKeySlotCount + slot) * 4;
                keySets[set][slot] = word[0] | (std::uint32_t{word[1]} << 8) |
                                     (std::uint32_t{word[2]} << 16) | (std::uint32_t{word[3]} << 24);
            }
        }
    }
    // The buffer is given back even when the file was too short to use.
    if (file != nullptr) owner->Free(file);
    if (loaded) std::memcpy(defaultKeySets, keySets, sizeof(keySets));
    if (!loaded) {
        // Without its key sets the keyboard would drive nothing: the game runs on pads as with no keyboard.
        ReleaseKeyboard();
        keyboard = nullptr;
        return false;
    }
    // The modes start at -1, which matches neither branch in Update; 0 switches the shared set on.
    keyboardMode[0] = 0;
    keyboardMode[1] = 0;
    StoreToProgress();
    return true;
}

void CInputConfig::Update(float step) {
    if (keyboard == nullptr) return;
    keyboard->Update(step);
    // Both players read the same keyboard. In mode 0 one key press reaches the pad of each player
    // in that mode; in mode 1 player 0 uses set 1 and player 1 uses set 2.
    for (int player = 0; player < kPlayerCount; ++player) {
        if (keyboardMode[player] == 0) {
            ApplyKeySet(player, 0);
        } else if (keyboardMode[player] == 1) {
            ApplyKeySet(player, player + 1);
        }
    }
}

// Button slots set their bits at once; stick slots are gathered in stickBits and become axis
// values after the loop.
void CInputConfig::ApplyKeySet(int player, int set) {
    CPadState& pad = GetPadState(player);
    // The code below only adds bits and drives axes, so without a pad the values of an earlier
    // frame would stay on unless the record is emptied first.
    if (pad.status >= kNoPadStatus) {
        pad.held = 0;
        pad.pressed = 0;
        pad.repeat = 0;
        pad.leftX = 0.0f;
        pad.leftY = 0.0f;
        pad.rightX = 0.0f;
        pad.rightY = 0.0f;
    }
    const std::uint32_t* keys = keySets[set];
    // Only the shared mode swaps; a player's own set is used as configured. With the swap, the key
    // stored at slot 7 drives kPadRR and the one at slot 5 drives kPadRD.
    const bool swapConfirm =
        keyboardMode[player] == 0 && ConfirmButtonSetting == static_cast<std::int32_t>(kPadRD);
    std::uint32_t stickBits[kTargetCount] = {};
    for (int slot = 0; slot < kKeySlotCount; ++slot) {
        int source = slot;
        if (swapConfirm && slot == kConfirmSlotA) source = kConfirmSlotB;
        if (swapConfirm && slot == kConfirmSlotB) source = kConfirmSlotA;
        const std::uint8_t code = ScanCode(keys[source]);
        const bool down = (keyboard->state[code] & kKeyDown) != 0;
        const bool pressed = keyboard->pressed[code] != 0;
        const bool pulsing = keyboard->repeat[code] != 0;
        const SKeySlot& entry = kKeySlots[slot];
        if (entry.target != kTargetButton) {
            if (down || pressed || pulsing) stickBits[entry.target] |= entry.bit;
            continue;
        }
        if (down) pad.held |= entry.bit;
        // A key tapped down and up between two updates is marked pressed although its state is
        // already up, so held is set here as well.
        if (pressed) {
            pad.pressed |= entry.bit;
            pad.held |= entry.bit;
        }
        if (pulsing) {
            pad.repeat |= entry.bit;
            pad.held |= entry.bit;
        }
    }
    // Up wins over down, and left over right, when both keys are on. An axis without a key keeps
    // the pad's value; up and left together give (-1, 1).
    if (const std::uint32_t left = stickBits[kTargetLeftStick]; left != 0) {
        if ((left & kPadLU) != 0) {
            pad.leftY = 1.0f;
        } else if ((left & kPadLD) != 0) {
            pad.leftY = -1.0f;
        }
        if ((left & kPadLL) != 0) {
            pad.leftX = -1.0f;
        } else if ((left & kPadLR) != 0) {
            pad.leftX = 1.0f;
        }
    }
    if (const std::uint32_t right = stickBits[kTargetRightStick]; right != 0) {
        if ((right & kPadRU) != 0) {
            pad.rightY = 1.0f;
        } else if ((right & kPadRD) != 0) {
            pad.rightY = -1.0f;
        }
        if ((right & kPadRL) != 0) {
            pad.rightX = -1.0f;
        } else if ((right & kPadRR) != 0) {
            pad.rightX = 1.0f;
        }
    }
}

// Every check comes before the first write, so a refused call leaves the sets unchanged.
bool CInputConfig::AssignKey(int set, int button, std::uint32_t key) {
    if ((set != 1 && set != 2) || button < 0 || button >= kConfigurableButtonCount) return false;
    const int slot = kButtonSlots[button];
    const std::uint32_t old = keySets[set][slot];
    const int other = set == 1 ? 2 : 1;
    // The whole other set is checked: a key both sets hold stays refused wherever it sits in this one.
    for (int i = 0; i < kKeySlotCount; ++i) {
        if (ScanCode(keySets[other][i]) == ScanCode(key)) return false;
    }
    // When the key already sits on this very button, swapSlot equals slot and the old word is
    // simply written back.
    int swapSlot = -1;
    for (int i = 0; i < kKeySlotCount; ++i) {
        if (ScanCode(keySets[set][i]) == ScanCode(key)) {
            if (!IsConfigurableSlot(i)) return false;
            swapSlot = i;
            break;
        }
    }
    // With 0x10 on slot 4 and 0x20 on slot 6, assigning 0x20 to button 0 leaves 0x20 on slot 4 and
    // 0x10 on slot 6.
    keySets[set][slot] = key;
    if (swapSlot >= 0) keySets[set][swapSlot] = old;
    return true;
}

// The key table is indexed by button, not by function: if a function uses button 3, the key of
// slot 5 goes to entry 3. Buttons that no function uses keep their entries.
void CInputConfig::StoreToProgress() {
    if (g_options == nullptr) return;
    for (int player = 0; player < kPlayerCount; ++player) {
        const std::uint8_t* functions = g_options->GetFunctionTable(player);
        std::uint8_t* table = g_options->GetKeyTable(player);
        // A missing table ends the whole transfer, later players included.
        if (functions == nullptr || table == nullptr) return;
        for (int function = 0; function < kGameFunctionCount; ++function) {
            const std::uint8_t button = functions[function];
            if (button < kConfigurableButtonCount) {
                table[button] = ScanCode(keySets[player + 1][kButtonSlots[button]]);
            }
        }
    }
}

void CInputConfig::LoadFromProgress() {
    if (g_options == nullptr) return;
    for (int player = 0; player < kPlayerCount; ++player) {
        const std::uint8_t* functions = g_options->GetFunctionTable(player);
        const std::uint8_t* table = g_options->GetKeyTable(player);
        if (functions == nullptr || table == nullptr) return;
        for (int function = 0; function < kGameFunctionCount; ++function) {
            // A saved button past the table would read past the player's key table.
            const std::uint8_t button = functions[function];
            if (button >= kConfigurableButtonCount) continue;
            // A refused key is skipped, and its button keeps the key it has now.
            AssignKey(player + 1, button, table[button]);
        }
    }
}

// Only the sets in memory change; the progress record keeps its tables until StoreToProgress runs.
void CInputConfig::ResetKeySets() {
    std::memcpy(keySets, defaultKeySets, sizeof(keySets));
}

std::uint8_t CInputConfig::GetButtonKey(int set, int button) const {
    if (set < 0 || set >= kKeySetCount || button < 0 || button >= kConfigurableButtonCount) return 0;
    return ScanCode(keySets[set][kButtonSlots[button]]);
}

// The set-up lambda returns nothing, so CreateGameSingleton keeps the object whatever Initialize
// answers.
CInputConfig* CreateInputConfig(zuno::IMemoryAllocator* allocator) {
    // A configuration whose keyboard failed to start still serves the pads.
    return CreateGameSingleton<CInputConfig>(g_config, allocator,
                                             [](CInputConfig* config) { config->Initialize(); });
}

void ReleaseInputConfig() {
    // The keyboard is a singleton of its own, so freeing the configuration would not release it.
    ReleaseGameSingleton<CInputConfig>(g_config, [](CInputConfig*) { ReleaseKeyboard(); });
}

CInputConfig* GetInputConfig() {
    return g_config;
}

void SetPlayerOptionsService(IPlayerOptionsService* service) {
    // The service is borrowed: nothing here frees it, so it must stay alive until another pointer
    // or null replaces it.
    g_options = service;
}

IPlayerOptionsService* GetPlayerOptionsService() {
    return g_options;
}
