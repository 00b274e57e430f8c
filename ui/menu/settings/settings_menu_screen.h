// Screen 37, the settings state's first screen: seven items, two that hand over to the save-data state
// (save and load) and five that open the option screens 40 to 44. The settings state answers the save-data
// state's result through the two request words. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_list.h"
#include "ui/screen_manager.h"

class CSettingsMenuScreen final : public CHubScreen {
public:
    static constexpr std::int32_t kId = 37;
    static constexpr std::int32_t kItemCount = 7;
    // The resume request that enters the save-data state again after a failed save.
    static constexpr std::int32_t kResumeSaveAgain = 3;
    static constexpr std::int32_t kHelpLine = 56;
    // The icon strip with the items' language-dependent pictures.
    static constexpr std::int32_t kUiTextures = 1;

    ~CSettingsMenuScreen() override;

    std::int32_t GetId() const override { return kId; }
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    std::int32_t Create() override;
    void Destroy() override;

    CCursorList menu;
    std::int32_t shown = 0;
    std::int32_t leavingForward = 0;
    std::int32_t drawingEnabled = 0;
    // Written by the settings state when it resumes after the save-data state.
    std::int32_t resumeRequest = 0;
    std::int32_t leaveRequest = 0;
};
