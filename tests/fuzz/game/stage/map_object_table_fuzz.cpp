// Map-object table: the input is a u32 length, section 5 of that length, then a saved state. The table is built
// from the section with a model block that types every id, started, and then loads the saved state, which it
// must take whole or refuse without reading past it.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/usable_map_object.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

volatile std::uint32_t g_checksum;

constexpr std::uint32_t kTypes = 82;
constexpr std::uint32_t kGridCells = 20;

std::vector<std::uint8_t> ModelBlock() {
    content::SStageModelBlockFile block;
    // Types 0 to 81 each get an entry, so an object type below 82 in a fuzzed section is listed in
    // the model block.
    for (std::uint32_t type = 0; type < kTypes; ++type) block.types.push_back({type, 0});
    block.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
    block.materialClasses = {{-1, 0x71, 1, 2}};
    return content::WriteStageModelBlock(block);
}

// One object of each type, each of `parts` parts.
std::vector<std::uint8_t> Section(std::initializer_list<std::uint8_t> types, std::uint32_t parts) {
    content::SStageObjectListsFile file;
    content::SMapObjectBlock block;
    block.reservedRuntimeCount = 1;
    for (std::uint8_t type : types) {
        // Taken before the push, so the node, its group and its placement all carry the same
        // index.
        const auto index = static_cast<std::uint16_t>(file.nodes.size());
        file.nodes.push_back({index, type, 0});
        // A group starts at mesh index * parts, and the loop below adds exactly that many meshes,
        // so groups follow one another without gaps. With two parts, the third object starts at
        // mesh 4.
        file.groups.push_back({static_cast<std::int32_t>(index * parts), parts, {0, 0, 0}, {300.0f, 100.0f, 300.0f}});
        for (std::uint32_t p = 0; p < parts; ++p) file.meshes.push_back({});
        // Objects stand 1200 apart along x: the first at 100, the third at 2500.
        block.placements.push_back({index, {index * 1200.0f + 100.0f, 0.0f, 2600.0f}});
    }
    file.mapObjectBlock = content::WriteMapObjectBlock(block);
    file.modelEntriesA = {{}};
    file.fixtures = {{}};
    return content::WriteStageObjectLists(file);
}

// Everything a table is built from; null table when the section does not build one.
struct SWorld {
    // The parameter hides the member of the same name and is empty once moved from, so the body
    // has to write this->section.
    explicit SWorld(std::vector<std::uint8_t> section) : section(std::move(section)) {
        zuno::IMemoryAllocator* heap = GetPool(1);
        const std::vector<std::uint8_t> bytes = ModelBlock();
        // The model block is created over memory from the heap it is given, not over bytes, which
        // is gone when the constructor ends.
        auto* copy = static_cast<std::uint8_t*>(heap->Allocate(static_cast<std::int32_t>(bytes.size()), nullptr));
        if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
        model = copy != nullptr ? CStageModelBlock::Create(copy, static_cast<std::uint32_t>(bytes.size()), heap) : nullptr;
        lists = CStageObjectLists::Create(this->section.data(), static_cast<std::uint32_t>(this->section.size()), heap);
        fragments = CFragmentManager::Create(nullptr, heap);
        // Returning here leaves table null, which callers test. The object still counts as
        // constructed, so the destructor releases whichever parts were made.
        if (model == nullptr || lists == nullptr || fragments == nullptr) return;
        MapObjectLoadContext context;
        context.renderSettingsValue = 1;
        context.section = this->section.data();
        context.sectionSize = static_cast<std::uint32_t>(this->section.size());
        context.model = model;
        context.lists = lists;
        context.manager = &manager;
        context.fragments = fragments;
        context.gridWidth = kGridCells;
        context.gridHeight = kGridCells;
        table = CMapObjectTable::Create(context, heap);
        // The table is started here, so each save or load below acts on a started table.
        if (table != nullptr) table->BeginBattle(model);
    }
    // The table goes first, as it was built from the other three. The section and the manager are
    // members, destroyed only after this body, so they outlast everything that was given their
    // addresses.
    ~SWorld() {
        if (table != nullptr) table->Release();
        if (lists != nullptr) lists->Release();
        if (model != nullptr) model->Release();
        if (fragments != nullptr) fragments->Release();
    }
    // A copy would hold the same four pointers and release them a second time.
    SWorld(const SWorld&) = delete;
    SWorld& operator=(const SWorld&) = delete;

    std::vector<std::uint8_t> section;
    CStageManager manager;
    CStageModelBlock* model = nullptr;
    CStageObjectLists* lists = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
};

// Writes the layout Run reads: a 4-byte length, the section, then the save if asked for. A
// 500-byte section puts the save at offset 504. If no table can be built, the seed ends after the
// section.
fuzz::Bytes Seed(const std::vector<std::uint8_t>& section, bool withSave) {
    fuzz::Bytes out(4);
    const auto size = static_cast<std::uint32_t>(section.size());
    std::memcpy(out.data(), &size, 4);
    out.insert(out.end(), section.begin(), section.end());
    if (!withSave) return out;
    fuzz::EnterGameWorld();
    SWorld world(section);
    if (world.table == nullptr) return out;
    // Objects are picked by position, so a section seeded with a save needs at least four of them.
    // The loop below runs afterwards, and its gate state is the last one set for an object of type
    // 20.
    world.table->objects[2]->SetGateState(CMapObject::kGateOpen);
    world.table->objects[3]->StateFlags() |= CMapObject::kSavePosition | CMapObject::kSaveRotation;
    // The breakable, usable and carried kinds' own words: a broken part, a closed door, an event's key.
    for (std::uint32_t i = 0; i < world.table->objectCount; ++i) {
        CMapObject* object = world.table->objects[i];
        if (object->GetTypeId() == 7) object->SetBreakState(2, 0, 1, nullptr);
        if (object->GetTypeId() == 20) object->SetGateState(CMapObject::kGateClosed);
        // The cast gives null for other kinds, so the key is set only on objects that have one.
        if (auto* b = dynamic_cast<CUsableMapObjectB*>(object)) b->eventKey = 99;
    }
    // GetSaveSize sizes the buffer, but only the bytes up to the end SaveStates returns go into
    // the seed.
    std::vector<std::uint8_t> save(static_cast<std::size_t>(world.table->GetSaveSize()));
    std::uint8_t* end = world.table->SaveStates(save.data());
    out.insert(out.end(), save.data(), end);
    return out;
}

std::vector<fuzz::Bytes> Seeds() {
    // The first section is used both with and without a save, so an empty save is also a starting
    // point. The second has two parts to an object, giving the broken part set in Seed a
    // neighbour.
    const std::vector<std::uint8_t> section = Section({41, 0, 4, 12, 40, 20, 5}, 1);
    const std::vector<std::uint8_t> kinds = Section({41, 7, 20, 2, 21, 43, 46}, 2);
    return {Seed(section, true), Seed(section, false), Seed(kinds, true)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::CByteReader reader(input.data(), static_cast<std::uint32_t>(input.size()));
    const std::uint32_t size = reader.ReadU32();
    // An input under four bytes fails the read. The length is compared with what is left after it:
    // a 10-byte input claiming 7 is refused, as 6 remain. The iterator sums below rely on this
    // test.
    if (reader.HasError() || size > reader.GetRemaining()) return;
    SWorld world(std::vector<std::uint8_t>(input.begin() + 4, input.begin() + 4 + size));
    if (world.table == nullptr) return;
    // The save in a buffer of its own size, so that a read past it is seen.
    std::vector<std::uint8_t> save(input.begin() + 4 + size, input.end());
    std::uint32_t sum = world.table->RebuildDynamicGrid();
    // Null means the save was refused. The table is saved again in either case, so a refused load
    // must also leave it in a state that can be written out.
    if (world.table->LoadStates(save.data(), save.data() + save.size()) != nullptr) sum += 1;
    std::vector<std::uint8_t> again(static_cast<std::size_t>(world.table->GetSaveSize()));
    // The pointer difference is the number of bytes written, which goes into the sum.
    sum += static_cast<std::uint32_t>(world.table->SaveStates(again.data()) - again.data());
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(map_object_table, Seeds, Run)
