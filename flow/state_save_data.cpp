#include "flow/state_save_data.h"

#include <algorithm>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/achievement_manager.h"
#include "spine/save_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_manager.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// Pool 11 of the game's numbering holds loaded content; saves borrow it for their buffers.
constexpr int kSavePool = 11;
// The state below that keeps its own screen: the start-up save check.
constexpr std::int32_t kStartupSaveCheckId = 5;
constexpr std::int32_t kDimLayer = 13;
// The message for a request that found no save data: the save manager's own "no save data" text.
constexpr std::uint32_t kNoSaveDataText = 45;
// Progress flag word bit that a load clears.
constexpr std::uint32_t kFlagClearedByLoad = 0x4000;

// Saving needs a save manager that has a save bound (made or loaded since start-up).
bool SavingEnabled(const CSaveManager* saves) {
    return saves != nullptr && saves->IsBound() != 0;
}

void PopWith(std::int32_t result) {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.RequestPop();
    manager.CommitTransition(result, 0, 0, 0);
}

// The loaded record's sound options and earned achievements take effect.
void ApplyLoadedRecord() {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    record->FlagWord() &= ~kFlagClearedByLoad;
    ApplySoundOptions(record->options);
    EvaluateProgressAchievements();
}

}  // namespace

std::int32_t SaveDataResultOf(std::uint8_t outcome) {
    if ((outcome & kSaveOutcomeLoaded) != 0) return CStateSaveData::kResultLoaded;
    if ((outcome & kSaveOutcomeWritten) != 0) return CStateSaveData::kResultSaved;
    if ((outcome & kSaveOutcomeNoSpace) != 0) return CStateSaveData::kResultNoSpace;
    if ((outcome & kSaveOutcomeNoData) != 0) return CStateSaveData::kResultNoData;
    if ((outcome & kSaveOutcomeUnreadable) != 0) return CStateSaveData::kResultUnreadable;
    return CStateSaveData::kResultNone;
}

CStateSaveData::CStateSaveData() {
    dialog.Close();
}

CStateSaveData::~CStateSaveData() {
    dialog.Close();
}

void CStateSaveData::Enter(std::int32_t kind, std::int32_t showErrorArg, std::int32_t /*c*/, std::int32_t /*d*/) {
    CSaveManager* saves = GetSaveManager();
    if (saves != nullptr && saves->IsBusy() != 0) {
        // The request that runs stands; this one is refused at once.
        PopWith(kResultNone);
        return;
    }
    if (saves != nullptr) saves->BeginRequest(static_cast<std::uint8_t>(kind), GetPool(kSavePool));
    dim = 0;
    dimStep = kDimStep;
    showError = showErrorArg != 0 ? 1 : 0;
    savingIndicator = kind == kSaveKindAutoSave ? 1 : 0;
    dialog.LayoutOk();
    CSceneStateManager& manager = GetSceneStateManager();
    manager.savedDrawMode = manager.drawMode;
    manager.drawMode = CSceneStateManager::DrawTopTwo;
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
}

std::int32_t CStateSaveData::Update(float step) {
    dim = static_cast<std::uint8_t>(std::clamp(dim + dimStep, 0, kDimLimit));
    if (dim == 0) {
        PopWith(result);
        return 0;
    }
    if (GetApplication().quit.load() != 0) {
        dimStep = -kDimStep;
        return 0;
    }
    const std::int32_t open = dialog.Update(step);
    if (dialog.GetState() == CSystemDialog::kStateAnswered) dialog.Close();
    if (open == 0 || dialog.GetState() == CSystemDialog::kStateClosed) {
        if (result != kResultRunning) {
            dimStep = -kDimStep;
            return 0;
        }
    } else if (result != kResultRunning) {
        return 0;
    }
    CSaveManager* saves = GetSaveManager();
    if (saves != nullptr && saves->Step() != 0) return 0;
    const std::uint8_t outcome = saves != nullptr ? saves->GetOutcome() : 0;
    result = SaveDataResultOf(outcome);
    if (result == kResultLoaded) ApplyLoadedRecord();
    if (result == kResultNoData && showError != 0) {
        dialog.SetText(GetMenuText(kNoSaveDataText), CSystemDialog::kWrapWidth);
        dialog.Open();
        if (CScreenFxManager* fx = GetScreenFxManager(); fx != nullptr) fx->ClearFade();
        return 0;
    }
    dimStep = -kDimStep;
    return 0;
}

void CStateSaveData::Draw() {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr) return;
    if (dialog.GetState() != CSystemDialog::kStateClosed) {
        dialog.DrawOk();
        return;
    }
    CSceneStateManager& manager = GetSceneStateManager();
    const bool belowKeepsScreen =
        manager.top >= 1 && manager.stack[manager.top - 1] != nullptr &&
        manager.stack[manager.top - 1]->GetId() == kStartupSaveCheckId;
    if (!belowKeepsScreen) {
        const std::uint32_t colour = static_cast<std::uint32_t>(dim) << 24;
        FillRect2D({0.0f, 0.0f, kDesignWidth, kDesignHeight}, &colour, LayerToDepth(kDimLayer), kDimLayer, 1);
    }
    if (savingIndicator != 0) {
        Flush2DCommands(device);
        PumpLoadingIndicator();
    }
    Flush2DCommands(device);
    if (CSaveManager* saves = GetSaveManager(); saves != nullptr) {
        saves->GetConfirmDialog().DrawYesNo();
        saves->GetMessageDialog().DrawOk();
    }
}

void CStateSaveData::Leave() {
    CSceneStateManager& manager = GetSceneStateManager();
    manager.drawMode = manager.savedDrawMode;
    manager.savedDrawMode = 0;
    if (CSaveManager* saves = GetSaveManager(); saves != nullptr) saves->EndRequest();
}

std::int32_t StartAutoSave() {
    CSaveManager* saves = GetSaveManager();
    if (saves == nullptr || saves->IsBusy() != 0 || !SavingEnabled(saves)) return 0;
    saves->EndRequest();
    // The save manager takes the image from the live record as the request begins; a held snapshot is
    // written as it is, never captured anew.
    if (CProgressRecord* record = GetProgressRecord(); record != nullptr) record->snapshot.captureOnNextSave = 0;
    saves->BeginRequest(kSaveKindAutoSave, GetPool(kSavePool));
    return 1;
}

std::int32_t PollAutoSave(std::int32_t* result) {
    *result = 3;
    CSaveManager* saves = GetSaveManager();
    if (!SavingEnabled(saves)) return 1;
    if (saves->Step() != 0) return 0;
    // Every save that wrote nothing fails: for want of space, and also without a folder, a staging file, an
    // image, a worker or a rename, which the save manager marks as failed.
    const std::uint8_t outcome = saves->GetOutcome();
    if ((outcome & kSaveOutcomeWritten) != 0 && (outcome & kSaveOutcomeFailed) == 0) {
        *result = 0;
    } else if ((outcome & (kSaveOutcomeNoSpace | kSaveOutcomeFailed)) != 0) {
        *result = 2;
    }
    saves->EndRequest();
    return 1;
}

bool CAutoSaveService::IsSavingEnabled() {
    return SavingEnabled(GetSaveManager());
}
