// What the UI benchmarks start and stop around their frames: the sample UI's files (with whatever else the
// benchmark adds) read from a fresh folder, a 1280 x 720 benchmark device, and the UI system started on the
// main thread; and one timed, presented frame on that device.
#pragma once

#include <cstdint>

#include "app/application.h"
#include "bench/support/engine_rig.h"
#include "bench/support/game_rig.h"
#include "bench/support/sprite_frame.h"
#include "engine/core/dx9_graphics_device.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "platform/win32/win32_thread.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "ui/ui_system.h"

class CUiBenchRig {
public:
    explicit CUiBenchRig(std::int64_t arenaSize = 16 << 20) : files(arenaSize) {}

    // Adds the sample UI, its boot set and the character icons to `archives`, writes them and starts the
    // device and the UI; false at the first step that fails (StopUi undoes what started).
    bool StartUi(content::ArchiveContent archives) {
        content::AddSampleUi(archives);
        content::AddSampleUiBootSet(archives);
        content::AddSampleCharacterIcons(archives);
        if (!files.Start(archives)) return false;
        device = CreateBenchDevice(1280, 720, 1);
        if (device == nullptr) return false;
        GetApplication().mainThreadId = win32::GetCurrentThreadId();
        uiStarted = InitUiSystem() == 1;
        return uiStarted;
    }

    // The menus' start: the UI over the sample parameter files and texts, then the parameter database, every
    // text table and a fresh progress record; false at the first step that fails.
    bool StartMenuUi() {
        content::ArchiveContent archives;
        content::AddSampleParamFiles(archives);
        content::AddSampleTexts(archives);
        if (!StartUi(archives)) return false;
        if (CreateParamDatabase(GetPool(1)) != 1 || LoadAllTextTables() != 1) return false;
        return CProgressRecord::Create(GetPool(1)) == 1;
    }

    void StopUi() {
        if (uiStarted) ShutdownUiSystem();
        uiStarted = false;
        if (device != nullptr) device->Release();
        device = nullptr;
        files.Stop();
    }

    template <class TDraw>
    double Frame(TDraw draw) {
        return TimedSpriteFrame(device, draw);
    }

    double LastFrameDraws() const { return LastFrameDrawCount(device); }

protected:
    CArchiveRig files;
    zuno::CDX9GraphicsDevice* device = nullptr;
    bool uiStarted = false;
};
