#include "app/keyboard.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"

namespace {
CKeyboard* g_keyboard = nullptr;
}

void CKeyboard::Clear() {
    RecordSeamCall("CKeyboard::Clear");
}

CKeyboard* GetKeyboard() {
    return g_keyboard;
}

CKeyboard* CreateKeyboard(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateKeyboard");
    if (g_keyboard != nullptr) return g_keyboard;
    g_keyboard = NewGameObject<CKeyboard>(allocator);
    if (g_keyboard != nullptr) g_keyboard->owner = allocator;
    return g_keyboard;
}

void ReleaseKeyboard() {
    if (g_keyboard == nullptr) return;
    RecordSeamCall("ReleaseKeyboard");
    DeleteGameObject(g_keyboard, g_keyboard->owner);
    g_keyboard = nullptr;
}
