#include "ui/battle/battle_hud.h"

#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "ui/battle/map_preview_format.h"

namespace {

class BattleHudTest : public CUiFixture {
protected:
    void TearDown() override {
        ReleaseMapPreviewTexture();
        CUiFixture::TearDown();
    }
};

// Each load replaces the preview; a map without its picture leaves none, and a release drops it.
TEST_F(BattleHudTest, MapPreviewIsTheMapsPictureOrNone) {
    content::ArchiveContent entries;
    entries[kMapPreviewFileBase + 3] = {content::BuildSampleBackdropTexture()};
    entries[kMapPreviewFileBase + 5] = {content::BuildSampleBackdropTexture()};
    StartFiles(entries);

    LoadMapPreviewTexture(3);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
    LoadMapPreviewTexture(5);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
    LoadMapPreviewTexture(4);
    EXPECT_EQ(GetMapPreviewTexture(), nullptr);
    LoadMapPreviewTexture(5);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
    ReleaseMapPreviewTexture();
    EXPECT_EQ(GetMapPreviewTexture(), nullptr);
}

}  // namespace
