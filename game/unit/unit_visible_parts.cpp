// Least form: the visible parts are the character row's variant word with the extra parts added, each bit naming the model part of its own index; the pattern, power-level and cancel masks, the unit's hidden bits, the parameter block's groups, the part table and the model's 0x8000 bit are not applied yet.
// The model parts a unit shows, chosen once a frame for the frame its model jobs prepare.
#include "game/unit/unit.h"

#include "game/data/game_database.h"
#include "game/render/model_instance.h"
#include "game/seams/seam_log.h"

std::uint32_t CUnit::ComputeVisibleParts() const {
    RecordSeamCall("CUnit::ComputeVisibleParts");
    // An action that hides the whole body shows no part.
    if (actionAttributes.HasAny(kAttr22Word0, 0)) return 0;
    const CGameDatabase* database = GetGameDatabase();
    if (database == nullptr) return 0;
    return database->GetMaskedColumn(identity.typeId, identity.groupRow, identity.variant) | extraPartsMask;
}

void CUnit::UpdateVisibleParts() {
    auto* instance = static_cast<CModelInstance*>(model.instance);
    if (instance == nullptr) return;
    const std::uint32_t parts = ComputeVisibleParts();
    instance->JobHalf().visibleParts = parts;
    drawFlagsCopy = parts;
}
