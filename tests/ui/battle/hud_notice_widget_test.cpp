/*
 * Checks a timed notice panel as a saved byte image and as a running widget. The image tests build
 * a 560-byte state by hand, restore it into a notice that never had Init called, and save it back;
 * fields out of range must come back bounded. The widget tests step a notice through opening,
 * shown, closing and hidden and count what it draws by texture. TearDown compares the UI pool's
 * bytes in use with the count taken in SetUp, so memory a notice keeps is reported by the test
 * that used it.
 */
#include "ui/battle/hud_notice_widget.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "draw2d/text/font.h"
#include "draw2d/texture_set.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's byte order: 0x11122233 becomes 33 22 12 11. The
// four bytes starting at `at` must lie inside the image, since operator[] does not check.
void Put32(Bytes& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// The bits are copied with memcpy, because reading a float through an integer pointer would be
// undefined behaviour.
void PutFloat(Bytes& image, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put32(image, at, bits);
}

// By hand: marker, state, time, shown time, slide, transparency, the text from 24, the colour mask at 536,
// the three style values from 540, the display time at 552 and the id at 556.
Bytes NoticeImage() {
    // Parentheses ask for 560 zero bytes; braces would list the elements instead. Whatever is not
    // written below stays zero, such as the first and third style values.
    Bytes image(560, 0);
    Put32(image, 0, 0x11122233);
    Put32(image, 4, 1);
    PutFloat(image, 8, 0.75f);
    PutFloat(image, 12, 3.0f);
    Put32(image, 16, 0);
    Put32(image, 20, 0);
    // Thirteen bytes are the twelve characters and their terminator. The field runs from 24 to
    // 536, so it has 512 bytes and room for 511 before the terminator.
    std::memcpy(image.data() + 24, "Press SELECT", 13);
    image[536] = 0x5A;
    // 544 is 540 + 4, the second of the three style values, which restoring puts in
    // styleValues[1].
    PutFloat(image, 544, -0.2f);
    PutFloat(image, 552, 45.0f);
    Put32(image, 556, 12);
    return image;
}

// Restoring and saving both return the address just past the image, so a caller can carry on from
// there with whatever follows.
TEST(NoticeImage, RestoresTheHandBuiltImageAndSavesTheSameBytes) {
    const Bytes image = NoticeImage();
    CHudNoticeWidget notice;
    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), image.data() + image.size()), image.data() + 560);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateShown);
    EXPECT_FLOAT_EQ(notice.shownTime, 3.0f);
    EXPECT_STREQ(notice.text, "Press SELECT");
    EXPECT_EQ(notice.colourMask, 0x5Au);
    EXPECT_FLOAT_EQ(notice.styleValues[1], -0.2f);
    EXPECT_FLOAT_EQ(notice.displayTime, 45.0f);
    EXPECT_EQ(notice.id, 12);

    // The 0xEE filling shows up a byte that saving leaves unwritten. A zeroed buffer would hide
    // it, as most of the image is zero.
    Bytes saved(560, 0xEE);
    EXPECT_EQ(SaveNoticeState(&notice, saved.data()), saved.data() + 560);
    EXPECT_EQ(saved, image);
}

// An image one byte short gives nullptr. A full one with another marker is stepped over: the call
// returns its end, while the notice keeps its hidden state and empty text.
TEST(NoticeImage, ForeignShortOrOddImagesKeepTheBuiltNotice) {
    CHudNoticeWidget notice;
    Bytes image = NoticeImage();
    // This pointer stays valid because the image is only overwritten in place from here on, never
    // resized.
    const std::uint8_t* end = image.data() + image.size();

    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), end - 1), nullptr);
    Put32(image, 0, 0x89abcdef);
    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), end), end);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden);
    EXPECT_EQ(notice.text[0], '\0');

    // An image that says too much is brought back into range: a known state, a slide and transparency in
    // their bounds, a text that ends on a whole character.
    Put32(image, 0, 0x11122233);
    // State 40 is past the last state and ends as hidden, slide 1000 comes down to 100 and
    // transparency -1 comes up to 0.
    Put32(image, 4, 40);
    Put32(image, 16, 1000);
    Put32(image, 20, static_cast<std::uint32_t>(-1));
    // This fills the whole field and leaves no terminator, so restoring cannot count on finding
    // one.
    std::memset(image.data() + 24, 'x', 512);
    // "é" (two bytes) straddling the last byte.
    image[24 + 510] = '\xC3';
    // Byte 511 is needed for the terminator, which takes away this second half of the character.
    // The first half is then dropped with it and 510 bytes remain.
    image[24 + 511] = '\xA9';
    PutFloat(image, 552, -2.0f);
    EXPECT_EQ(RestoreNoticeState(&notice, image.data(), end), end);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateHidden);
    EXPECT_EQ(notice.slide, 100);
    EXPECT_EQ(notice.transparency, 0);
    EXPECT_EQ(std::strlen(notice.text), 510u);
    EXPECT_FLOAT_EQ(notice.displayTime, CHudNoticeWidget::kNoTimeLimit);

    // Too low a state goes to the other end of the range: -7 becomes opening, where 40 became
    // hidden.
    Put32(image, 4, static_cast<std::uint32_t>(-7));
    RestoreNoticeState(&notice, image.data(), end);
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateOpening);
}

class HudNoticeTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        // Read after the font, tables and textures are loaded and just before the notice is made,
        // so the comparison in TearDown covers the notice alone.
        uiBytesBefore = GetPool(13)->BytesInUse();
        notice = NewUiObject<CHudNoticeWidget>();
        ASSERT_NE(notice, nullptr);
        ASSERT_EQ(notice->Init(2, 0), 1);
        TakeSounds();
    }
    // The notice goes before the byte count is checked and the tables only after it, so both
    // readings are taken with the same tables loaded.
    void TearDown() override {
        if (notice != nullptr) {
            notice->Release();
            DeleteUiObject(notice);
        }
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the ring went back to the UI allocator";
        TakeSounds();
        ReleaseTables();
        CUiFixture::TearDown();
    }

    // Updates in steps of dt for the seconds given, alternating the frame slots as the HUD does.
    void Run(float seconds, float dt = 0.05f) {
        // The small margin absorbs rounding in the summed steps: ten steps of 0.05 may add up to
        // just under 0.5, and without it an eleventh would run.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            notice->Update(dt, slot);
            drawn = slot;
            slot ^= 1;
        }
    }

    // What the last updated slot draws: quads of the HUD set (the panel), of the UI atlas (the arrow) and
    // the others (the text's glyphs).
    struct SCounts {
        int panel = 0;
        int arrow = 0;
        int glyphs = 0;
        float arrowLeft = 0.0f;
    };
    // Quads are sorted by texture only, so whatever comes from neither the HUD set nor the atlas
    // counts as a glyph.
    SCounts DrawAndCount() {
        notice->Draw(drawn);
        const d3d9::CFrameLog& frame = Finish();
        SCounts counts;
        for (const SQuad& quad : Quads(frame)) {
            if (quad.texture == D3DTextureOf(GetUiSetB().texture)) {
                ++counts.panel;
            } else if (quad.texture == D3DTextureOf(GetUiAtlas().texture)) {
                ++counts.arrow;
                // Turns the left edge from screen pixels into the 1280-wide layout. With several
                // arrow quads the last one is kept.
                counts.arrowLeft = quad.corners[0].x * 1280.0f / kWidth;
            } else {
                ++counts.glyphs;
            }
        }
        return counts;
    }

    CHudNoticeWidget* notice = nullptr;
    // The slot is the record the next update fills; drawn is the one filled last, which
    // DrawAndCount shows.
    std::int32_t slot = 0;
    std::int32_t drawn = 0;
    std::int64_t uiBytesBefore = 0;
};

// A notice opens over 1 s, stays for its display time and closes over 0.5 s; the text and the arrow show
// only while it is open, and only a notice with an id has the arrow.
TEST_F(HudNoticeTest, OpensStaysAndClosesDrawingTextAndArrowOnlyWhileShown) {
    struct SStep {
        const char* name;
        float seconds;
        std::int32_t state;
        bool panel;
        bool text;
        bool arrow;
    };
    struct SCase {
        const char* name;
        std::int32_t id;
        float displayTime;
        std::vector<SStep> steps;
    };
    // The seconds of the steps add up. The timed case is read at 0.5, 1.5, 3.0, 4.2 and 4.7 s,
    // against an opening that ends at 1 s, a display that ends at 4 s and a closing that ends at
    // 4.5 s. The untimed case is read at 0.95 and 1.05 s, on either side of the end of the
    // opening, and then a minute later.
    const SCase cases[] = {
        {"timed tip with an id",
         12,
         3.0f,
         {{"opening", 0.5f, CHudNoticeWidget::kStateOpening, true, false, false},
          {"shown", 1.0f, CHudNoticeWidget::kStateShown, true, true, true},
          {"still shown", 1.5f, CHudNoticeWidget::kStateShown, true, true, true},
          {"closing", 1.2f, CHudNoticeWidget::kStateClosing, true, false, false},
          {"hidden", 0.5f, CHudNoticeWidget::kStateHidden, false, false, false}}},
        {"plain notice without a time",
         -1,
         0.0f,
         {{"opening", 0.95f, CHudNoticeWidget::kStateOpening, true, false, false},
          {"shown", 0.1f, CHudNoticeWidget::kStateShown, true, true, false},
          {"a minute later", 60.0f, CHudNoticeWidget::kStateShown, true, true, false}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already called Init, so this repeats it on a live widget to start the case
        // afresh. TearDown's byte count covers the repeated calls as well.
        ASSERT_EQ(notice->Init(2, 0), 1);
        notice->ShowNotice("Hold the gate", c.id, c.displayTime);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{CHudNoticeWidget::kOpenSound});
        for (const SStep& step : c.steps) {
            SCOPED_TRACE(step.name);
            Run(step.seconds);
            EXPECT_EQ(notice->state, step.state);
            const SCounts counts = DrawAndCount();
            EXPECT_EQ(counts.panel > 0, step.panel);
            EXPECT_EQ(counts.glyphs > 0, step.text);
            EXPECT_EQ(counts.arrow > 0, step.arrow);
        }
    }
}

TEST_F(HudNoticeTest, AnUntimedNoticeStaysUntilClosedAndThenDrawsNothing) {
    // A negative display time means no limit, just as 0 does in the table above.
    notice->ShowNotice("Hold the gate", 3, -5.0f);
    Run(120.0f, 0.5f);
    EXPECT_EQ(notice->state, CHudNoticeWidget::kStateShown);
    EXPECT_EQ(notice->slide, 0);
    EXPECT_EQ(notice->transparency, 0);

    // The id goes as soon as closing begins, before any update. The empty text is checked only
    // once the notice is hidden.
    notice->CloseNotice();
    EXPECT_EQ(notice->id, CHudNoticeWidget::kNoId);
    Run(0.25f);
    EXPECT_EQ(notice->state, CHudNoticeWidget::kStateClosing);
    EXPECT_NEAR(notice->slide, 40, 1) << "close to half-way out after a quarter second";
    // With the quarter second before it, this makes 0.55 s, just over the 0.5 s the closing takes.
    Run(0.3f);
    EXPECT_EQ(notice->state, CHudNoticeWidget::kStateHidden);
    EXPECT_STREQ(notice->text, "");
    const SCounts counts = DrawAndCount();
    EXPECT_EQ(counts.panel + counts.arrow + counts.glyphs, 0);
}

TEST_F(HudNoticeTest, ANewTextRestartsTheOpeningAndPlaysItsSoundAgain) {
    notice->ShowNotice("First", 4, 10.0f);
    Run(2.0f);
    ASSERT_EQ(notice->state, CHudNoticeWidget::kStateShown);
    notice->ShowNotice("Second", 5, 10.0f);
    EXPECT_EQ(notice->state, CHudNoticeWidget::kStateOpening);
    EXPECT_STREQ(notice->text, "Second");
    EXPECT_EQ(notice->id, 5);
    // The first notice's sound was not taken above, so the list holds both openings.
    EXPECT_EQ(TakeSounds(),
              (std::vector<std::int32_t>{CHudNoticeWidget::kOpenSound, CHudNoticeWidget::kOpenSound}));
    // The panel grows again from nothing.
    Run(0.05f);
    const SCounts counts = DrawAndCount();
    EXPECT_EQ(counts.glyphs, 0);

    // A null text clears the notice: it is hidden at once without closing, and the id passed along
    // is not kept.
    notice->ShowNotice(nullptr, 5, 10.0f);
    EXPECT_EQ(notice->state, CHudNoticeWidget::kStateHidden);
    EXPECT_EQ(notice->id, CHudNoticeWidget::kNoId);
    EXPECT_TRUE(TakeSounds().empty()) << "clearing plays nothing";
}

TEST_F(HudNoticeTest, TheArrowFollowsTheSlideAndLongTextsAreCutOnACharacter) {
    notice->ShowNotice("Hold", 0, 0.0f);
    Run(1.5f);
    // Fixes the global UI clock before drawing, so the measured position cannot vary with the time
    // a run has reached.
    UiClock = 0.0f;
    SCounts counts = DrawAndCount();
    ASSERT_GT(counts.arrow, 0) << "id 0 shows the arrow";
    EXPECT_NEAR(counts.arrowLeft, 70.0f + 220.0f, 0.5f);

    // The first character ends at 508 + 3 = 511 bytes, which fills the text exactly and leaves the
    // last byte of the field for the terminator.
    std::string text(508, 'a');
    text += "\xE2\x82\xAC\xE2\x82\xAC";  // two three-byte characters: the second does not fit
    notice->ShowNotice(text.c_str(), 0, 0.0f);
    EXPECT_EQ(std::strlen(notice->text), 511u);
    text.resize(509);
    text += "\xE2\x82\xAC";
    notice->ShowNotice(text.c_str(), 0, 0.0f);
    EXPECT_EQ(std::strlen(notice->text), 509u) << "a character that passes byte 511 is left out whole";
}

}  // namespace
