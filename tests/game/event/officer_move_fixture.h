// The mission action fixture with what the movement actions look at: officers with squads placed on cells
// and blocks, a stage area grid whose open cells the test chooses, a field grid flagged for placement
// everywhere, and the game's generator seeded so that every draw is known.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/application.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/stage_main_data_format.h"
#include "tests/game/event/mission_action_fixture.h"

class COfficerMoveFixture : public CMissionActionFixture {
protected:
    static constexpr std::uint32_t kGridCells = 40;
    static constexpr std::uint32_t kSeed = 20261216;

    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        RandomState = kSeed;
    }
    void TearDown() override {
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
        RandomState = kRandomStart;
        CMissionActionFixture::TearDown();
    }

    // The officer's first squad, standing on the 500-unit cell (cx, cz) (its block follows).
    CSquad& PlaceSquad(COfficer& officer, std::int32_t cx, std::int32_t cz, std::uint32_t ring = 0) {
        CSquad& squad = *static_cast<CSquad*>(officer.squads.items[ring]);
        squad.areaCell[0] = cx;
        squad.areaCell[1] = cz;
        squad.routeCell[0] = cx / 5;
        squad.routeCell[1] = cz / 5;
        squad.position[0] = static_cast<float>(cx) * 500.0f + 250.0f;
        squad.position[1] = static_cast<float>(cz) * 500.0f + 250.0f;
        squad.leader = &officer;
        return squad;
    }
    // A second squad in the officer's ring.
    CSquad& AddSquad(COfficer& officer) {
        extraSquads.push_back(std::make_unique<CSquad>());
        CSquad& squad = *extraSquads.back();
        squad.flags = CSquad::kActive;
        squad.leader = &officer;
        officer.squads.PushBack(&squad);
        return squad;
    }

    // A stage whose area grid blocks every cell but the open ones given, with every field cell flagged for
    // placement.
    void UseStage(std::vector<std::pair<std::int32_t, std::int32_t>> open) {
        gridCells.assign(kGridCells * kGridCells * SStageCellLayout::kBytes, 0);
        for (std::uint32_t i = 0; i < kGridCells * kGridCells; ++i)
            gridCells[i * SStageCellLayout::kBytes + SStageCellLayout::kCollisionKindByte] = 1;
        for (const auto& [x, z] : open)
            gridCells[(z * kGridCells + x) * SStageCellLayout::kBytes + SStageCellLayout::kCollisionKindByte] = 0;
        grid.width = grid.height = kGridCells;
        grid.cells = gridCells.data();
        SetStageAreaGrid(&grid);
        fieldCells.assign((kGridCells + 1) * kGridCells * FieldGrid::kCellBytes, 0);
        for (std::size_t i = 1; i < fieldCells.size(); i += FieldGrid::kCellBytes) fieldCells[i] = FieldGrid::kPlacementFlag;
        FieldGrid& field = *GetFieldGrid();
        field.cells = fieldCells.data();
        field.width = field.height = kGridCells;
        field.size = static_cast<std::uint32_t>(fieldCells.size());
    }

    // RunAction for parameters held in a table.
    void RunParams(std::uint16_t type, const std::vector<std::uint16_t>& params) {
        std::uint8_t entry[CEventAction::kEntryBytes] = {};
        WriteEntry(entry, type, params);
        CEventAction* action = CreateEventAction(GetPool(5), entry, 0, 0, 0, groupOfficerBase, 2);
        ASSERT_NE(action, nullptr) << type;
        action->Execute(1);
        DestroyEventAction(GetPool(5), action);
    }

    // The generator's next draw, as a caller of the game's generator sees it, on a copy of its state.
    static std::uint32_t NextDraw(std::uint32_t& state) {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }

    std::vector<std::unique_ptr<CSquad>> extraSquads;
    std::vector<std::uint8_t> gridCells;
    std::vector<std::uint8_t> fieldCells;
    CAreaGrid grid;
};
