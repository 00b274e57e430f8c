// What the result page tests share: the menu screens' UI over the sample tables and sound banks, a won story
// battle of the sample stage in the progress record, and a page made as the result state makes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/application.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/menu/result/menu_page_screen.h"

class CResultPageFixture : public CMenuScreenFixture {
protected:
    static constexpr std::int32_t kStage = 3;

    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        record->battle.setup.stageEntry = kStage;
        record->battle.outcome = CBattleProgress::kWon;
        record->battle.progressFlags = 0;
        GetApplication().frameRateMode = 0;
    }
    void TearDown() override {
        if (page != nullptr) {
            page->Destroy();
            page->window.Destroy();
            DeleteResultPage(page);
        }
        GetApplication().frameRateMode = 0;
        CMenuScreenFixture::TearDown();
    }

    // The page of the id made, created and entered with the parameters.
    template <class T>
    T* Open(std::int32_t id, std::initializer_list<std::int32_t> params = {}) {
        page = CreateResultPage(id);
        EXPECT_NE(page, nullptr);
        if (page == nullptr) return nullptr;
        page->CreateParts();
        BindRecords();
        std::int32_t words[CMenuPageScreen::kParamCount] = {};
        std::copy(params.begin(), params.end(), words);
        page->OnEnter(words);
        TakeSounds();
        return dynamic_cast<T*>(page);
    }
    virtual void BindRecords() {}

    // One page update with these buttons newly pressed by the first player; the page's result.
    std::int32_t Press(std::uint32_t pressed = 0) {
        CPadState& pad = GetPadState(0);
        pad.pressed = pad.repeat = pad.held = pressed;
        const std::int32_t result = page->Update(1.0f);
        pad.pressed = pad.repeat = pad.held = 0;
        return result;
    }
    static std::int32_t Count(const std::vector<std::int32_t>& sounds, std::int32_t id) {
        return static_cast<std::int32_t>(std::count(sounds.begin(), sounds.end(), id));
    }

    CMenuPageScreen* page = nullptr;
};
