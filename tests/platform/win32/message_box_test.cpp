/*
 * Tests a message box that opens no window: it prints to standard error, keeps a record and
 * returns an answer. Tests queue answers beforehand; each accepted yes/no box takes the next one,
 * and once the queue is empty a default is given. Queue and records outlive a single call, so the
 * fixture clears them around each test.
 */
#include "platform/win32/win32_message_box.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_kernel.h"

namespace {

using namespace win32;

// Clears on both sides, because an answer left in the queue would be taken by the next test's box.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMessageBoxesForTest(); }
    void TearDown() override { ResetMessageBoxesForTest(); }
};

struct SBoxCase {
    const char* name;
    UINT type;
    // Answers queued before the box opens; an empty script asks for the default answer.
    std::vector<INT> script;
    INT answer;
};

class MessageBoxAnswer : public MessageBoxTest, public ::testing::WithParamInterface<SBoxCase> {};

TEST_P(MessageBoxAnswer, PrintsRecordsAndAnswers) {
    const SBoxCase& c = GetParam();
    for (INT answer : c.script) ScriptMessageBoxAnswerForTest(answer);

    ::testing::internal::CaptureStderr();
    const INT answer = MessageBoxA(nullptr, "No valid sound devices found.", "VARNHOLT", c.type);
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, c.answer);
    EXPECT_NE(printed.find("VARNHOLT"), std::string::npos) << printed;
    EXPECT_NE(printed.find("No valid sound devices found."), std::string::npos) << printed;
    const std::vector<SMessageBoxRecord> boxes = GetMessageBoxRecordsForTest();
    // Stops the test here on a wrong count, since boxes[0] must not be read from an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].caption, "VARNHOLT");
    EXPECT_EQ(boxes[0].text, "No valid sound devices found.");
    EXPECT_EQ(boxes[0].type, c.type);
    EXPECT_EQ(boxes[0].answer, c.answer);
}

// Without a script, MB_YESNO answers IDNO and MB_OK answers IDOK; the icon and topmost flags are
// recorded with the type but do not alter the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxAnswer,
    ::testing::Values(SBoxCase{"OkBox", MB_OK, {}, IDOK},
                      SBoxCase{"TopmostErrorBox", MB_OK | MB_ICONERROR | MB_TOPMOST, {}, IDOK},
                      SBoxCase{"YesNoUnscripted", MB_YESNO | MB_ICONQUESTION, {}, IDNO},
                      SBoxCase{"YesNoScriptedYes", MB_YESNO | MB_ICONQUESTION, {IDYES}, IDYES},
                      SBoxCase{"YesNoScriptedNo", MB_YESNO, {IDNO}, IDNO}),
    [](const ::testing::TestParamInfo<SBoxCase>& info) { return info.param.name; });

// Two answers for four boxes: the first two take IDYES and IDNO, the third falls back to IDNO and
// the fourth, an MB_OK box, to IDOK.
TEST_F(MessageBoxTest, ScriptedAnswersAreTakenInOrderThenTheDefaultsReturn) {
    ScriptMessageBoxAnswerForTest(IDYES);
    ScriptMessageBoxAnswerForTest(IDNO);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "first", "VARNHOLT", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "second", "VARNHOLT", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "third", "VARNHOLT", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "fourth", "VARNHOLT", MB_OK), IDOK);
    ::testing::internal::GetCapturedStderr();

    const std::vector<SMessageBoxRecord> boxes = GetMessageBoxRecordsForTest();
    // Must stop on a mismatch, as the loop below indexes the four texts by the number of boxes.
    ASSERT_EQ(boxes.size(), 4u);
    const char* texts[] = {"first", "second", "third", "fourth"};
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].text, texts[i]);
}

TEST_F(MessageBoxTest, MissingTextsReadAsWindowsShowsThem) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    ::testing::internal::GetCapturedStderr();
    const std::vector<SMessageBoxRecord> boxes = GetMessageBoxRecordsForTest();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "");
}

TEST_F(MessageBoxTest, RefusedBoxesAreNeitherShownNorRecorded) {
    constexpr UINT kOkCancel = 0x1;
    // Queued before both refused calls, so the last box can show that neither of them used it up.
    ScriptMessageBoxAnswerForTest(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "VARNHOLT", kOkCancel), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // The address of a local gives an owner that is not null and yet no window.
    int notAWindow = 0;
    EXPECT_EQ(MessageBoxA(reinterpret_cast<HWND>(&notAWindow), "text", "VARNHOLT", MB_OK), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // Has to come before the accepted box below, which adds a record.
    EXPECT_TRUE(GetMessageBoxRecordsForTest().empty());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "VARNHOLT", MB_YESNO), IDYES)
        << "the script was kept for the next box";
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
