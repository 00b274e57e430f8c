// A started game-system manager over the sample tables, with the parameter database, the progress record
// and a session of the given load-step flags; and resource loaders that stand in for the pools' file
// loaders, so that the load phases run without pool files.
#pragma once

#include <cstdint>

#include "spine/game_system_manager.h"
#include "tests/spine/game_system_fixture.h"

// Loads every slot asked of it (or none, when told to fail) without touching a file.
class CStandInLoader : public CResourceLoader {
public:
    int Load(std::int32_t slot, void* record, IModelFactory* factory, std::uint32_t flags) override;

    bool fail = false;
    // Marks the pool's slot record loaded; null for records the pool marks itself.
    int (*markLoaded)(void* record) = nullptr;
};

class CSessionLoadFixture : public CGameSystemFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Begins a session of the flags on map 0, stage file 0, sub-index 0, view layout 0.
    void BeginSession(std::uint32_t flags, std::uint32_t resume = 0);
    // The stand-in loaders become the pools' override loaders for their next load.
    void UseStandInLoaders();

    CStandInLoader textures;
    CStandInLoader models;
    CStandInLoader motions;
    CStandInLoader modelPairs;
    CStandInLoader characters;
    // Set before SetUp: the archives also hold the sample tree's pool and character action files.
    bool withSamplePoolFiles = false;
    // Set before SetUp: more files for the archives.
    content::ArchiveContent extraFiles;
};
