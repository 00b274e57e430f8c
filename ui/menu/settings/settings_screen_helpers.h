// Small steps every option screen takes: its sounds, the help bar's line, the title bar's icon and the
// progress record's options block it edits.
#pragma once

#include <cstdint>

#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/title_bar.h"

inline void PlaySettingsSound(std::int32_t id) {
    GetSeManager().PlaySe(0, id, 1);
}

inline void ShowSettingsHelp(std::int32_t line) {
    if (CHelpBar* help = GetHelpBar(); help != nullptr) help->SetHelp(line);
}

inline void ShowSettingsTitleIcon(std::int32_t icon) {
    if (CScreenTitleBar* bar = GetScreenTitleBar(); bar != nullptr) {
        bar->iconB.type = CScreenTitleBar::kIconStrip;
        bar->iconB.index = icon;
    }
}

// Null without a progress record.
inline std::uint8_t* ProgressOptions() {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->options : nullptr;
}
