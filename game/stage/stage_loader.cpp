/*
 * Brings a stage into memory from its base, main data and terrain files, and hangs the results on
 * the stage manager and its stage object. Create and Open only prepare the buffers, the readers
 * and the base file's section table; the Read methods do the loading. The terrain is best read
 * first, because the material set asks it for pattern textures, and the main data must precede the
 * map-object block, which works on the lists, materials and map-object table left in the render
 * context. A Read method that fails returns 0 and leaves what it has already stored with the
 * manager.
 */
#include "game/stage/stage_loader.h"

#include <cstring>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_height_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_motion_set.h"
#include "game/stage/stage_records_format.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/placed_object_requests.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_scene_builder.h"
#include "game/stage/stage_switch_table.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/stage_terrain.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kMainDataAllocInfo = {44, 0};
// The map-object block's textures are sampled with these filters; bits 12-15 stay the file's.
constexpr std::uint16_t kBlockFilterKeep = 0xF221;
constexpr std::uint16_t kBlockFilter = 0x221;

// Copies the bytes because a word inside a section need not lie on a 4-byte boundary. There is no
// size check, so the caller must know that four bytes are there.
std::uint32_t ReadU32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

}  // namespace

// Returns a loader whose files are already open, or null. The allocators are stored before the
// first step that can fail, because Release needs them to undo a half-built loader.
CStageLoader* CStageLoader::Create(CStageManager* manager, zuno::IMemoryAllocator* mainAllocator,
                                   zuno::IMemoryAllocator* bufferAllocator, std::int32_t stageIndex) {
    if (bufferAllocator == nullptr) return nullptr;
    CStageLoader* loader = NewGameObject<CStageLoader>(mainAllocator);
    if (loader == nullptr) return nullptr;
    loader->mainAllocator = mainAllocator;
    loader->bufferAllocator = bufferAllocator;
    loader->stageManager = manager;
    loader->firstBuffer =
        static_cast<std::uint8_t*>(bufferAllocator->Allocate(kStageBufferBytes, &kGameAllocInfo));
    loader->secondBuffer =
        static_cast<std::uint8_t*>(bufferAllocator->Allocate(kStageBufferBytes, &kGameAllocInfo));
    // Release copes with each of these failures: it skips a buffer that is null and closes the
    // readers only if Open got as far as making the file set.
    if (loader->firstBuffer == nullptr || loader->secondBuffer == nullptr || !loader->Open(stageIndex)) {
        loader->Release();
        return nullptr;
    }
    return loader;
}

// Works once per loader. The file set stays in place even when a reader fails to open, so a second
// call is refused and the cleanup is left to Release.
bool CStageLoader::Open(std::int32_t index) {
    if (fileSet != nullptr || firstBuffer == nullptr || secondBuffer == nullptr) return false;
    fileSet = NewGameObject<CStageFileSet>(mainAllocator);
    if (fileSet == nullptr) return false;
    stageIndex = index;
    const std::uint32_t base = StageBaseFileId(index);
    CStageFileSet& set = *fileSet;
    // The chain stops at the first failure, and the section table comes last because it is read
    // through the base reader. The base reader has the first buffer to itself, while the main data
    // and terrain readers are both given the second one.
    return set.baseReader.Open(base, firstBuffer, kStageBufferBytes, kStageBufferBytes, bufferAllocator) &&
           set.mainDataReader.Open(base + kStageMainDataFileDelta, secondBuffer, kStageBufferBytes,
                                   kStageMainDataWindowBytes, bufferAllocator) &&
           set.terrainReader.Open(base + kStageTerrainFileDelta, secondBuffer, kStageBufferBytes,
                                  kStageBufferBytes, bufferAllocator) &&
           set.baseTable.ReadFixed({&set.baseReader, 0, set.baseReader.GetSize()}, kStageBaseSectionRoom);
}

// Closes the readers before freeing the buffers they were opened with, then deletes the loader
// itself, so the pointer is dead afterwards. What was loaded into the manager and the stage object
// is not touched.
void CStageLoader::Release() {
    if (fileSet != nullptr) {
        fileSet->baseReader.Close();
        fileSet->mainDataReader.Close();
        fileSet->terrainReader.Close();
        DeleteGameObject(fileSet, mainAllocator);
        fileSet = nullptr;
    }
    if (firstBuffer != nullptr) bufferAllocator->Free(firstBuffer);
    if (secondBuffer != nullptr) bufferAllocator->Free(secondBuffer);
    firstBuffer = nullptr;
    secondBuffer = nullptr;
    DeleteGameObject(this, mainAllocator);
}

// Returns a copy of the section that the caller must free with the same allocator. An empty
// section gives null just as a failure does, so a caller that accepts empty sections has to test
// the size itself.
void* CStageLoader::ReadSectionToBuffer(const SStageSection& range, zuno::IMemoryAllocator* allocator) {
    // The upper limit exists because Allocate is given a signed 32-bit size: anything above
    // INT32_MAX would turn negative in the cast.
    if (allocator == nullptr || range.reader == nullptr || range.size == 0 ||
        range.size > static_cast<std::uint32_t>(INT32_MAX)) {
        return nullptr;
    }
    void* buffer = allocator->Allocate(static_cast<std::int32_t>(range.size), &kGameAllocInfo);
    if (buffer == nullptr) return nullptr;
    // A short read drops the buffer, so a caller never gets a partly filled section.
    if (range.reader->Read(buffer, range.start, range.size) != range.size) {
        allocator->Free(buffer);
        return nullptr;
    }
    return buffer;
}

// Feeds the section to the device as a stream instead of copying it first, so the section's reader
// must still be open. Null means no device, an empty section or a failed creation.
zuno::CDX9TexContext* CreateTextureSetFromSection(const SStageSection& range) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device == nullptr || range.size == 0) return nullptr;
    CStageSectionStream stream(range);
    return device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
}

// ---- the terrain file ----

int CStageLoader::ReadTerrainFile(CStageFileReader* terrainReader) {
    // The terrain object must exist beforehand: this method fills it and does not create it.
    CStageObject* object = stageManager != nullptr ? stageManager->stageObject : nullptr;
    if (object == nullptr || object->terrain == nullptr || terrainReader == nullptr) return 0;
    CStageSectionTable table;
    if (!table.ReadFixed({terrainReader, 0, terrainReader->GetSize()}, kStageTerrainSectionRoom)) return 0;
    CStageTerrain* terrain = object->terrain;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    using Load = bool (CStageTerrain::*)(zuno::CDX9GraphicsDevice*, const void*, std::uint32_t);
    // Lends the step a temporary copy of the section and frees it whether or not the step
    // succeeds, so a step must not keep pointers into it. A missing or empty section counts as a
    // failure, since no copy is made.
    const auto load = [&](std::uint32_t section, Load step) {
        const SStageSection range = table.GetSection(section);
        void* bytes = ReadSectionToBuffer(range, bufferAllocator);
        if (bytes == nullptr) return false;
        const bool loaded = (terrain->*step)(device, bytes, range.size);
        bufferAllocator->Free(bytes);
        return loaded;
    };
    if (!load(kStageTerrainSection, &CStageTerrain::LoadTerrain) ||
        !load(kStageTerrainShaderSection, &CStageTerrain::LoadShader)) {
        return 0;
    }
    // A four-section file carries the pattern pack and no variant texture; its section 2 stays unread.
    if (table.GetCount() > kStageTerrainPatternSection) {
        return load(kStageTerrainPatternSection, &CStageTerrain::LoadPatternTextures) ? 1 : 0;
    }
    // Only a file with exactly this many sections has the variant texture. A shorter one is
    // complete with terrain and shader and still returns 1.
    if (table.GetCount() == kStageTerrainVariantSection + 1) {
        return load(kStageTerrainVariantSection, &CStageTerrain::LoadVariantTexture) ? 1 : 0;
    }
    return 1;
}

// ---- the main data ----

int CStageLoader::ReadMainData() {
    // Reads the whole file into one image and lets the area grid and field grid point into it, so
    // the image must live as long as they do.
    CStageManager* manager = stageManager;
    CStageObject* object = manager != nullptr ? manager->stageObject : nullptr;
    if (object == nullptr || fileSet == nullptr) return 0;
    CStageFileReader& reader = fileSet->mainDataReader;
    const std::uint32_t size = reader.GetSize();
    if (size == 0 || size > static_cast<std::uint32_t>(INT32_MAX)) return 0;
    auto* image = static_cast<std::uint8_t*>(
        manager->allocator->AllocateAligned(static_cast<std::int32_t>(size), 16, &kMainDataAllocInfo));
    if (image == nullptr) return 0;
    // The manager takes the image before it is filled, which is why the failing returns below do
    // not free it.
    manager->mainDataImage = image;
    manager->mainDataSize = size;
    // A short read leaves zeros that no section reader could tell from data: the stage fails instead.
    CStageImageSectionTable table;
    if (reader.Read(image, 0, size) != size || !table.Read(image, size)) return 0;

    std::uint32_t navigationSize = 0;
    const std::uint8_t* navigation = table.GetSection(kStageNavigationSection, &navigationSize);
    SNavigationLoadFault fault;
    manager->navigationGrid = CNavigationGrid::Create(navigation, navigationSize, manager, manager->allocator, &fault);
    if (manager->navigationGrid == nullptr) {
        // The fault's offset counts from the section's start, so the start is added to get a place
        // in the file. A section at 0x400 with a fault at 0x24 reports 0x424.
        const auto start = static_cast<std::uint32_t>(navigation != nullptr ? navigation - image : 0);
        loadFault = {reader.GetFileId(), fault.record, start + fault.offset};
        return 0;
    }
    // One navigation cell covers a square of kStageCellsPerNavigationCell stage cells on a side,
    // so both sizes follow from the navigation grid and not from the cell section.
    cellGridWidth = static_cast<std::uint16_t>(manager->navigationGrid->width * kStageCellsPerNavigationCell);
    cellGridHeight =
        static_cast<std::uint16_t>(manager->navigationGrid->height * kStageCellsPerNavigationCell);

    // From here on sections are optional by position: a table too short to hold the index skips
    // the block. A section that is present but too small for its contents fails the stage.
    if (table.GetCount() > kStageCellGridSection) {
        // The cell queries index the section by the grid's size: cells it lacks fail the stage.
        std::uint32_t cellBytes = 0;
        const std::uint8_t* cells = table.GetSection(kStageCellGridSection, &cellBytes);
        // The product is taken in 64 bits because 65535 by 65535 cells nearly fill 32 bits before
        // the bytes per cell are multiplied in.
        if (std::uint64_t{cellGridWidth} * cellGridHeight * SStageCellLayout::kBytes > cellBytes) {
            loadFault = {reader.GetFileId(), kStageCellGridSection,
                         static_cast<std::uint32_t>(cells != nullptr ? cells - image : 0)};
            return 0;
        }
        CAreaGrid* grid = NewGameObject<CAreaGrid>(manager->allocator);
        if (grid == nullptr) return 0;
        grid->width = cellGridWidth;
        grid->height = cellGridHeight;
        grid->cells = cells;
        manager->areaGrid = grid;
        // Handed out only after the size and cells are set, so the stage-wide queries do not meet
        // a half-filled grid.
        SetStageAreaGrid(grid);
    }
    if (table.GetCount() > kStageFieldGridSection) {
        std::uint32_t fieldSize = 0;
        const std::uint8_t* field = table.GetSection(kStageFieldGridSection, &fieldSize);
        if (fieldSize <= SStageFieldGridLayout::kHeightByte) return 0;
        const std::uint32_t cells = ReadU32(field + SStageFieldGridLayout::kCellsOffset);
        const std::uint64_t cellCount = std::uint64_t{field[SStageFieldGridLayout::kWidthByte]} *
                                        field[SStageFieldGridLayout::kHeightByte];
        // The offset is tested first because the subtraction is unsigned. With 100 bytes and an
        // offset of 116 it would wrap to a huge room and accept any count; with an offset of 16 it
        // leaves 84, enough for 20 by 4 cells at one byte each.
        if (cells > fieldSize || cellCount > fieldSize - cells) return 0;
        // This grid is not allocated here but shared through GetFieldGrid, so it is cleared first
        // to keep nothing of its earlier contents.
        FieldGrid* grid = GetFieldGrid();
        *grid = FieldGrid{};
        // The cells stay in the stage's own copy of the main data: link changes write their edge walls.
        grid->cells = image + (field - image) + cells;
        grid->width = field[SStageFieldGridLayout::kWidthByte];
        grid->height = field[SStageFieldGridLayout::kHeightByte];
        // Counts all bytes from the first cell to the section's end, which may be more than width
        // times height.
        grid->size = fieldSize - cells;
        manager->fieldGrid = grid;
    }
    if (table.GetCount() > kStageObjectSection) {
        std::uint32_t objectSize = 0;
        const std::uint8_t* objects = table.GetSection(kStageObjectSection, &objectSize);
        // Has to follow the cell grid block, because the map objects take their grid size from the
        // manager's area grid.
        if (ReadObjectSection(objects, objectSize) == 0) return 0;
    }
    if (table.GetCount() > kStageHeightGridSection) {
        std::uint32_t gridSize = 0;
        const std::uint8_t* grid = table.GetSection(kStageHeightGridSection, &gridSize);
        CStageImageSectionTable parts;
        if (!parts.Read(grid, gridSize)) return 0;
        std::uint32_t firstSize = 0;
        const std::uint8_t* first = parts.GetSection(0, &firstSize);
        // An empty grid section (no parts, a first part at 0, or a zero first word) means no height grid.
        if (parts.GetCount() != 0 && first != grid && firstSize >= 4 && ReadU32(first) != 0) {
            // Unlike an empty grid section, one with contents that cannot be built fails the
            // stage.
            manager->heightGrid = CreateStageHeightGrid(grid, gridSize, manager->allocator);
            if (manager->heightGrid == nullptr) return 0;
        }
    }
    // Create also builds the gate list, whose entries point to map objects, so the object section
    // must have been read by now.
    manager->linkTable = CStageLinkTable::Create(manager->allocator, manager->navigationGrid);
    std::uint32_t switchSize = 0;
    // Without the section the switch table is still created, from null and a size of 0.
    const std::uint8_t* switches =
        table.GetCount() > kStageSwitchSourceSection ? table.GetSection(kStageSwitchSourceSection, &switchSize) : nullptr;
    manager->switchTable = CStageSwitchTable::Create(manager->allocator, switches, switchSize);
    object->sceneBuilder = CStageSceneBuilder::Create(manager->allocator);
    return manager->linkTable != nullptr && manager->switchTable != nullptr && object->sceneBuilder != nullptr ? 1 : 0;
}

// Builds the parts in the order they need each other, with the map-object table last because it
// takes nearly all the others. Only an unreadable section table, a missing stage texture or a
// missing material set returns 0. The caller must have checked the stage object.
int CStageLoader::ReadObjectSection(const std::uint8_t* section, std::uint32_t size) {
    CStageManager* manager = stageManager;
    CStageObject* object = manager->stageObject;
    CStageImageSectionTable parts;
    if (!parts.Read(section, size)) return 0;

    // A stage without its texture has nothing for its materials and map objects: it fails to load.
    IStageFileSource& source = GetStageFileSource();
    std::uint32_t textureSize = 0;
    void* image = source.LoadFile(StageTextureFileId(stageIndex), bufferAllocator, &textureSize);
    if (image == nullptr) return 0;
    object->stageTexture = CreateTextureFromFileImage(image, textureSize, 0);
    bufferAllocator->Free(image);
    // A null texture is accepted only when there is no graphics device to create it on.
    if (object->stageTexture == nullptr && zuno::CDX9GraphicsDevice::GetDevice() != nullptr) return 0;

    StageRenderContext& context = object->context;
    // The pattern flag is taken at this moment, so a terrain file read later would not change it.
    const SStageMaterialLoadContext materials = {
        object->terrain != nullptr && object->terrain->HasPatternTextures() ? 1 : 0, GetSceneRenderSettings(),
        object->stageTexture};
    context.materialSet = CStageMaterialSet::Create(materials, manager->allocator);
    // The stage model block names the nodes' types for the build; without it the nodes have none.
    if (object->modelBlock == nullptr && fileSet != nullptr) {
        const SStageSection range = fileSet->baseTable.GetSection(kStageModelBlockSection);
        // Taken from the manager's allocator and not freed here, unlike the temporary copies: the
        // bytes go to the model block together with the allocator they came from.
        auto* data = static_cast<std::uint8_t*>(ReadSectionToBuffer(range, manager->allocator));
        object->modelBlock = CStageModelBlock::Create(data, data != nullptr ? range.size : 0, manager->allocator);
    }
    // A section 5 without its lists leaves the stage without them; the stage still loads.
    context.objectLists = CStageObjectLists::Create(section, size, manager->allocator);
    // Damaged shapes leave the stage without map-object collision; the stage still loads.
    std::uint32_t shapesSize = 0;
    const std::uint8_t* shapes = parts.GetSection(SStageObjectListsLayout::kShapeLibraryEntry, &shapesSize);
    // A library from an earlier read is released before its pointer is overwritten.
    if (manager->shapeLibrary != nullptr) manager->shapeLibrary->Release();
    manager->shapeLibrary = CStageShapeLibrary::Create(shapes, shapesSize, manager->allocator);
    if (context.fragments == nullptr) context.fragments = CFragmentManager::Create(nullptr, manager->allocator);
    // An existing fragment manager is kept, so it must be pointed at the new lists on each read.
    if (context.fragments != nullptr) context.fragments->lists = context.objectLists;
    // A map-object block that is missing or damaged leaves the stage without map objects; it still loads.
    // The objects are built only for a battle that has its scene render settings.
    MapObjectLoadContext load;
    load.renderSettingsValue = GetSceneRenderSettings() != nullptr ? 1 : 0;
    // The section lies in the manager's own writable image, so dropping const does not reach
    // read-only memory.
    load.section = const_cast<std::uint8_t*>(section);
    load.sectionSize = size;
    load.model = object->modelBlock;
    load.lists = context.objectLists;
    load.manager = manager;
    load.fragments = context.fragments;
    load.shapes = manager->shapeLibrary;
    // Without an area grid the sizes keep the load context's defaults.
    if (const CAreaGrid* grid = manager->areaGrid) {
        load.gridWidth = grid->width;
        load.gridHeight = grid->height;
    }
    load.stageNumber = stageIndex;
    // The battle's placed-object requests take the block's first run-time slots.
    if (object->modelBlock != nullptr && context.objectLists != nullptr)
        load.runtimeCount = BuildPlacedObjectEntries(load.section, size, *object->modelBlock, *context.objectLists);
    // Comes after the placed-object requests are counted, since runtimeCount travels in the
    // context. A null table is not reported as a failure.
    context.mapObjectTable = CMapObjectTable::Create(load, manager->allocator);
    return context.materialSet != nullptr ? 1 : 0;
}

// ---- the base file's map-object block ----

bool CStageLoader::CutBaseSection(std::uint32_t section, CStageSectionTable* table) {
    // Reads the section table nested inside a base section. The resulting ranges still refer to
    // the base reader, which must stay open while they are used.
    if (fileSet == nullptr || table == nullptr) return false;
    return table->ReadFixed(fileSet->baseTable.GetSection(section), kStageBaseSection1Room);
}

void CStageLoader::ReadStageMotions(const SStageSection& range) {
    CStageObject* object = stageManager->stageObject;
    // The first word is read below, so four bytes are the minimum. A motion set that already
    // exists is kept.
    if (range.size < sizeof(std::uint32_t) || object->motionSet != nullptr) return;
    auto* block = static_cast<std::uint8_t*>(ReadSectionToBuffer(range, bufferAllocator));
    if (block == nullptr) return;
    CStageMotionSet* set = CStageMotionSet::Create(block, ReadU32(block), stageManager->allocator);
    // A block that does not read leaves the stage without its own motions; the stage still loads.
    if (set != nullptr && set->LoadClips(block, range.size) == 0) {
        set->Release();
        set = nullptr;
    }
    // The clips keep copies of their images.
    if (set != nullptr) set->data = nullptr;
    object->motionSet = set;
    // Must come after the set's data pointer is cleared, or the set could be left pointing into
    // freed memory.
    bufferAllocator->Free(block);
}

// Relies on ReadMainData having filled the render context. Where the lists or the map-object table
// are missing, their step is skipped; a wrong part count or a texture set that cannot be made
// returns 0.
int CStageLoader::ReadMapObjectBlock(const CStageSectionTable& section1Table) {
    CStageObject* object = stageManager != nullptr ? stageManager->stageObject : nullptr;
    if (object == nullptr) return 0;
    CStageSectionTable block;
    if (!block.ReadFixed(section1Table.GetSection(kStageMapObjectBlockEntry),
                         CStageSectionTable::kFixedRoom) ||
        block.GetCount() != kStageMapObjectPartCount) {
        return 0;
    }
    const SStageSection textures = block.GetSection(kStageMapObjectTexturePart);
    if (textures.size != 0) {
        // This also gives null without a graphics device, so a block with textures then fails,
        // whereas an empty texture part is simply passed over.
        zuno::CDX9TexContext* set = CreateTextureSetFromSection(textures);
        if (set == nullptr) return 0;
        for (std::uint32_t i = 0; i < set->GetRecordCount(); ++i) {
            zuno::S_SAMPLER_RECORD& sampler = set->GetRecord(i)->sampler;
            // Keeps the top four bits and forces the low twelve to 0x221. For example 0xABCD is
            // masked to 0xA201 and becomes 0xA221.
            sampler.filterWord =
                static_cast<std::uint16_t>((sampler.filterWord & kBlockFilterKeep) | kBlockFilter);
            // A maximum of 1 means no anisotropic filtering.
            sampler.maxAnisotropy = 1;
        }
        object->textureSet = set;
    }
    // The map objects' streamed models; entries whose models fail to load stay without them.
    CStageObjectLists* lists = object->context.objectLists;
    const SStageSection models = block.GetSection(kStageMapObjectDataPart);
    // Attach is handed the same reader that LoadModels then uses by range, so the models are
    // loaded only if it succeeds.
    if (lists != nullptr && models.size != 0 &&
        lists->Attach(object->context.materialSet, GetSceneRenderSettings(), models.reader) != 0) {
        // Set before the models load, and taken from the terrain, so the terrain file must already
        // have been read.
        lists->variantFlag = stageManager->HasTerrainVariantTexture() ? 1 : 0;
        lists->LoadModels(models.start, models.size);
        lists->FinishModels();
    }
    ReadStageMotions(block.GetSection(kStageMapObjectMotionPart));
    CMapObjectTable* table = object->context.mapObjectTable;
    if (table != nullptr) {
        table->loaderCounter = 0;
        // Runs last, so the objects are told only once the textures, models and motions have been
        // dealt with.
        for (std::uint32_t i = 0; i < table->objectCount; ++i) table->objects[i]->OnStageLoaded(&object->context);
    }
    return 1;
}
