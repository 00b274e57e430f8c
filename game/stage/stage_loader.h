// The stage loader: opens the stage's three files, reads the terrain file and the main data during the
// stage's set-up and the base file's map-object block in the finishing load step, handing each section to
// the reader that builds its stage object. It lives from the set-up to the finishing load step.
#pragma once

#include <cstdint>

#include "game/stage/stage_file_reader.h"

class CStageManager;
namespace zuno {
class CDX9TexContext;
class IMemoryAllocator;
}  // namespace zuno

// The three open files of a stage. The main data and the terrain share the loader's second buffer: the
// terrain is read whole before the main data and never again.
struct CStageFileSet {
    CStageFileReader baseReader;      // 4 MB window in the first buffer
    CStageFileReader mainDataReader;  // 1 MB window in the second buffer
    CStageSectionTable baseTable;     // room 2
    CStageFileReader terrainReader;   // 4 MB window in the second buffer
};

// Where a damaged main data file failed the stage's load: the file, the record and the byte offset in it.
struct SStageLoadFault {
    std::uint32_t fileId = 0;
    std::uint32_t record = 0;
    std::uint32_t offset = 0;
};

class CStageLoader {
public:
    // The loader (tag 43 on the main allocator) with its two 4 MB buffers from the buffer allocator, its
    // file set open for the stage index (above 31: entry 0). Null, with nothing left allocated, when memory
    // runs out or a file cannot be opened.
    static CStageLoader* Create(CStageManager* manager, zuno::IMemoryAllocator* mainAllocator,
                                zuno::IMemoryAllocator* bufferAllocator, std::int32_t stageIndex);
    // Opens the file set over the buffers: the three files and the base file's section table. False when a
    // file set is already open or a file cannot be opened.
    bool Open(std::int32_t stageIndex);
    // Cuts the terrain file into sections for the stage terrain: 0 the terrain, 1 its shader, then 3 the
    // pattern pack of a four-section file or 2 the variant texture of a three-section file. 0 on a failure of
    // any, a damaged table, or a stage without terrain.
    int ReadTerrainFile(CStageFileReader* terrainReader);
    // Reads the main data whole into the manager's main data image and builds the stage data of its sections.
    // 0 when the image or the link table cannot be made.
    int ReadMainData();
    // Cuts base-file section `section` (0 or 1) into a table of room 2; false for a damaged table.
    bool CutBaseSection(std::uint32_t section, CStageSectionTable* table);
    // Builds the map-object block, entry 1 of base-file section 1's table; 0 on failure, including a block
    // whose table does not hold exactly 3 parts.
    int ReadMapObjectBlock(const CStageSectionTable& section1Table);
    // The stage object's motion set from the block's motion part; a part that does not read leaves the stage
    // without one.
    void ReadStageMotions(const SStageSection& range);
    // Empties the readers and frees the file set, both buffers and the loader.
    void Release();

    // A new buffer (tag 43) with the range's bytes, or null when the read comes up short.
    static void* ReadSectionToBuffer(const SStageSection& range, zuno::IMemoryAllocator* allocator);

    CStageFileSet* GetFileSet() const { return fileSet; }
    std::uint16_t GetCellGridWidth() const { return cellGridWidth; }
    std::uint16_t GetCellGridHeight() const { return cellGridHeight; }
    std::int32_t GetStageIndex() const { return stageIndex; }
    // Set when the navigation sub-file failed ReadMainData.
    const SStageLoadFault& GetLoadFault() const { return loadFault; }

private:
    int ReadObjectSection(const std::uint8_t* section, std::uint32_t size);

    zuno::IMemoryAllocator* mainAllocator = nullptr;
    zuno::IMemoryAllocator* bufferAllocator = nullptr;
    std::uint8_t* firstBuffer = nullptr;
    std::uint8_t* secondBuffer = nullptr;
    CStageFileSet* fileSet = nullptr;
    CStageManager* stageManager = nullptr;
    std::uint16_t cellGridWidth = 0;
    std::uint16_t cellGridHeight = 0;
    std::int32_t stageIndex = 0;
    SStageLoadFault loadFault;
};

// The texture set the engine's texture reader builds from a stream over the range; null when there is no
// graphics device or the range is not a texture file.
zuno::CDX9TexContext* CreateTextureSetFromSection(const SStageSection& range);
