// State 3, the save data: pushed over another state, it runs one save-manager request while the screen
// beneath darkens, draws the save manager's own questions, shows a message for missing save data when asked
// to, and pops with a result code. Beside it the automatic save, which saves the progress record while its
// caller keeps running.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "ui/menu/hub/auto_save_service.h"
#include "ui/system_dialog.h"

class CStateSaveData final : public CSceneState {
public:
    static constexpr std::int32_t kId = 3;
    // Result codes handed to the state below as the first Resume argument; kResultRunning while the
    // request runs.
    static constexpr std::int32_t kResultLoaded = 0;
    static constexpr std::int32_t kResultSaved = 1;
    static constexpr std::int32_t kResultNoSpace = 2;
    static constexpr std::int32_t kResultNoData = 3;
    static constexpr std::int32_t kResultUnreadable = 4;
    static constexpr std::int32_t kResultNone = 5;
    static constexpr std::int32_t kResultRunning = 6;
    static constexpr std::int32_t kDimStep = 19;
    static constexpr std::int32_t kDimLimit = 192;

    CStateSaveData();
    ~CStateSaveData() override;

    std::int32_t GetId() override { return kId; }
    // (kind, showError, _, _): kind goes to the save manager unchanged.
    void Enter(std::int32_t kind, std::int32_t showError, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    COkDialog dialog;
    std::int32_t showError = 0;
    std::int32_t result = kResultRunning;
    std::int32_t dimStep = 0;
    std::uint8_t dim = 0;
    std::int32_t savingIndicator = 0;
};

// The result code of a request by its outcome flags: loaded, written, no space, no data, unreadable in that
// order of precedence; kResultNone without any of them.
std::int32_t SaveDataResultOf(std::uint8_t outcome);

// Starts an automatic save of the progress record as it stands now: 1 when it started, 0 when the save
// manager is busy or saving is disabled (no save bound yet). The save manager's own image is the only copy.
std::int32_t StartAutoSave();
// 0 while the automatic save runs; 1 once it is over or there is nothing to wait for, with result 0
// (saved), 2 (failed: no space, or nothing written) or 3 (saving disabled, or no save data to write to). After
// a 2 the save manager's FormatFailureText says why.
std::int32_t PollAutoSave(std::int32_t* result);

// The settings pages' automatic save (ui/menu/hub/auto_save_service.h) over the two calls above.
class CAutoSaveService final : public IAutoSaveService {
public:
    bool IsSavingEnabled() override;
    std::int32_t StartAutoSave() override { return ::StartAutoSave(); }
    std::int32_t PollAutoSave(std::int32_t* result) override { return ::PollAutoSave(result); }
};
