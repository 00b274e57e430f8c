#include "ui/resources/menu_resource_package.h"

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_types.h"
#include "tests/support/ui_fixture.h"
#include "ui/widgets/loading_indicator.h"

namespace {

class MenuResourcePackageTest : public CUiFixture {};

TEST_F(MenuResourcePackageTest, PreviewBackdropLeaves2DModeAndClearsOnlyTheDepth) {
    for (const bool in2D : {false, true}) {
        SCOPED_TRACE(in2D);
        if (!in2D) device->End2D();
        // Queued 2D drawing goes out before the depth is cleared, unless 2D mode could not be entered.
        FillScreenBlack();
        DrawPreviewBackdrop();
        EXPECT_EQ(device->IsIn2DMode(), in2D) << "2D mode is left as it was found";
        if (in2D) device->End2D();
        const d3d9::CFrameLog& frame = Finish();
        ASSERT_EQ(frame.Clears().size(), 2u) << "the frame's own clear, then the backdrop's";
        const d3d9::SClearRecord& clear = frame.Clears()[1];
        EXPECT_EQ(clear.flags, d3d9::D3DCLEAR_ZBUFFER);
        EXPECT_EQ(clear.z, 1.0f);
        EXPECT_EQ(clear.stencil, 0u);
        EXPECT_EQ(clear.drawsBefore, in2D ? 0u : 1u);
    }
}

}  // namespace
