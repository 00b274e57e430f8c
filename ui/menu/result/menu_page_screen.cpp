#include "ui/menu/result/menu_page_screen.h"

#include <memory>
#include <new>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"
#include "ui/menu/result/experience_page.h"
#include "ui/menu/result/grade_page.h"
#include "ui/menu/result/growth_item_page.h"

void CMenuPageScreen::OnEnter(const std::int32_t* /*params*/) {
    mode = 0;
}

std::int32_t CMenuPageScreen::Update(float /*step*/) {
    RecordSeamCall("CMenuPageScreen::Update");
    return 1;
}

CMenuPageScreen* CreateResultPage(std::int32_t id) {
    switch (id) {
        case CMenuPageScreen::kGrade:
            return NewUiObject<CGradePage>();
        case CMenuPageScreen::kExperience:
            return NewUiObject<CExperiencePage>();
        case CMenuPageScreen::kGrowthItems: {
            void* memory = GetMasterHeap()->Allocate(static_cast<std::int32_t>(sizeof(CGrowthItemPage)), &kGameAllocInfo);
            return memory != nullptr ? ::new (memory) CGrowthItemPage() : nullptr;
        }
        default:
            break;
    }
    if (id < CMenuPageScreen::kGrade || id > CMenuPageScreen::kOnlinePoints) return nullptr;
    return NewUiObject<CMenuPageScreen>(id);
}

void DeleteResultPage(CMenuPageScreen*& page) {
    if (page == nullptr) return;
    if (page->GetId() != CMenuPageScreen::kGrowthItems) {
        DeleteUiObject(page);
        return;
    }
    void* block = dynamic_cast<void*>(page);
    std::destroy_at(page);
    GetMasterHeap()->Free(block);
    page = nullptr;
}
