// The game's pools and file system over the sample content in a working folder of the test's own, and a
// game-system manager on pool 1. Tests change `files` before Open; TearDown releases the manager and checks
// that the pools it used hold what they held before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spine/game_system_manager.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"

namespace zuno {
class CDX9GraphicsDevice;
}

class CGameSystemFixture : public CArchiveFixture {
protected:
    static constexpr int kWatchedPools[] = {1, 3, 5, 6, 8};

    CGameSystemFixture() : CArchiveFixture("gsm_") {}

    void SetUp() override;
    void TearDown() override;

    // Writes `files` as the archives, (re)opens them and makes the manager.
    void Open();
    // The names recorded since the last take.
    static std::vector<std::string> TakeNames();
    // A graphics device, and on it the portrait plate's process-wide portrait (row 0), which the loading
    // picture's release drops; after Open.
    void LoadPortrait();
    // The graphics device alone (kept until the end of the test).
    void MakeDevice();

    content::ArchiveContent files;
    CGameSystemManager* manager = nullptr;
    std::int32_t bytesBefore[std::size(kWatchedPools)] = {};
    zuno::CDX9GraphicsDevice* device = nullptr;
};
