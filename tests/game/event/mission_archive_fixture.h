// An archive folder for mission files (and the sample stage layout they are set up against) and a mission
// made on counting allocators; after each test the
// mission, every stage set-up slot and the file reads are released.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/file_read_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/seams/seam_log.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/stage_layout_writer.h"

class CMissionArchiveFixture : public CArchiveFixture {
protected:
    explicit CMissionArchiveFixture(std::string folderPrefix) : CArchiveFixture(std::move(folderPrefix)) {
        files[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
    }

    void TearDown() override {
        DestroyBattleMission();
        for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
            SelectStageSetupSlot(slot);
            ReleaseStageSetup();
        }
        ReleaseFileReadManager();
        TakeSeamCalls();
        CArchiveFixture::TearDown();
    }

    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{4 << 20};
    content::ArchiveContent files;
};
