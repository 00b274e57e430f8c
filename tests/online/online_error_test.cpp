/*
 * These tests follow an online error code on its way to the text shown to the player.
 * MapOnlineErrorToMessage turns the code and its detail into a text entry, and FormatOnlineError
 * fills in the peer's name and adds a suffix chosen by the detail. The result depends on shared
 * state: the installed session, the online flags in the progress record and the name the peer
 * sent. The first fixture links short texts of its own over the table, while the last one loads
 * the sample content and checks its real entries.
 */
#include "online/online_error.h"

#include <cstdint>
#include <iterator>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "online/net_message.h"
#include "online/net_receive.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

struct SLinkedText {
    std::uint32_t entry;
    const char* text;
};
// Entries 28 and 29 are the suffixes, and entry 30 is the layout that joins a message with one of
// them. Entry 14 carries a doubled percent sign to show that texts pass through formatting even
// without a name.
constexpr SLinkedText kTexts[] = {
    {0, "Ended"},      {5, "Row"},   {6, "%s left"},    {7, "Cancelled"},    {14, "Error 100%%"},
    {19, "No server"}, {20, "Lost"}, {28, "Try again"}, {29, "Check cable"}, {30, "%s (%s)"},
};

class OnlineErrorTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFilesWithUiResources();
        ASSERT_EQ(InitUiSystem(), 1);
        // The formatter looks at the online flags in the progress record, so the record has to
        // exist before any test runs.
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        for (std::size_t i = 0; i < std::size(kTexts); ++i) {
            // The earlier text is saved before its entry is replaced, so TearDown can link it back
            // for later tests.
            before[i] = GetTableText(4, 5, kTexts[i].entry);
            LinkTableText(4, 5, kTexts[i].entry, kTexts[i].text);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(kTexts); ++i) LinkTableText(4, 5, kTexts[i].entry, before[i]);
        // Tests install sessions that live on their own stack, so the global pointer must be
        // dropped here.
        SetOnlineSession(nullptr);
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ShutdownUiSystem();
        CUiFixture::TearDown();
    }

    const char* before[std::size(kTexts)] = {};
};

TEST_F(OnlineErrorTest, CodesMapToTheirMessageAndDetail) {
    struct SCase {
        std::uint32_t code;
        bool session;
        std::int32_t detail;
        std::int32_t message;
        std::int32_t detailAfter;
    };
    // The detail goes in and comes out changed for some codes. 0x803C2004 with a session gives
    // message 0 and turns detail 5 into 0, but without a session it gives message 14. The unknown
    // code 0x12345678 also falls to 14 and keeps its detail of 7.
    const SCase cases[] = {
        {0x803C2004u, true, 5, 0, 0},   {0x803C2004u, false, 5, 14, 0}, {0x9000000Eu, true, 2, 0, 2},
        {0x90000001u, false, 3, 19, 3}, {0x90000005u, false, 2, 5, 0},  {0x9000000Cu, false, 3, 14, 0},
        {0x90000020u, false, 1, 6, 1},  {0x90000070u, false, 9, 24, 9}, {0x900000A1u, false, 1, 27, 1},
        {0x90000009u, false, 2, 14, 2}, {0x12345678u, false, 7, 14, 7},
    };
    COnlineSession session;
    for (const SCase& c : cases) {
        SetOnlineSession(c.session ? &session : nullptr);
        std::int32_t detail = c.detail;
        EXPECT_EQ(MapOnlineErrorToMessage(c.code, &detail), c.message) << std::hex << c.code;
        EXPECT_EQ(detail, c.detailAfter) << std::hex << c.code;
    }
}

TEST_F(OnlineErrorTest, TextsCarryTheirSuffixAndTheNameAsItStands) {
    struct SCase {
        std::uint32_t code;
        std::int32_t detail;
        const char* name;  // null: no session
        std::uint32_t onlineFlags;
        const char* text;
    };
    // Details 1 and 3 choose the suffix of entry 28, detail 2 that of entry 29, and 0 or -1 adds
    // none. The name "%d%s" comes out unchanged because it is an argument of the format, never the
    // format itself.
    const SCase cases[] = {
        {0x90000001u, 3, nullptr, 0, "No server (Try again)"},
        {0x90000001u, 2, nullptr, 0, "No server (Check cable)"},
        {0x90000001u, -1, nullptr, 0, "No server"},
        {0x90000009u, 0, nullptr, 0, "Error 100%"},
        {0x90000020u, 0, "%d%s", 0, "%d%s left"},
        // No name: the text of entry 0.
        {0x90000020u, 0, "", 0, "Ended"},
        {0x90000020u, 0, nullptr, 0, "Ended"},
        {0x90000080u, 0, "Kay", 0, "Ended"},
        {0x90000080u, 1, "Kay", SOnlineFlags::kPlayersCommitted, "Kay left (Try again)"},
    };
    COnlineSession session;
    for (const SCase& c : cases) {
        // For code 0x90000080 the flags decide: "Kay" with no flags gives "Ended", and with
        // kPlayersCommitted it gives "Kay left (Try again)".
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        // The size counts the terminator, as a name in a message would.
        if (c.name != nullptr) session.SetPeerName(c.name, std::string(c.name).size() + 1);
        SetOnlineSession(c.name != nullptr ? &session : nullptr);
        EXPECT_EQ(std::string(FormatOnlineError(c.code, c.detail)), c.text) << std::hex << c.code;
    }
}

// The peer's name record names it where the session does not; the name shows as it stands.
TEST_F(OnlineErrorTest, TheNameThePeerSentNamesItWhenTheSessionDoesNot) {
    CNetworkSystem& network = GetNetworkSystem();
    ASSERT_EQ(network.InitMessagePool(), 1);
    RegisterNetMessageFactories();
    // The record is written to bytes and read back through the receive path, so the name gets the
    // same treatment as one that came from the peer.
    auto receive = [](const char* name, std::uint8_t keep) {
        CNetMsgPeerName record;
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        record.keepFlag = keep;
        std::uint8_t bytes[CNetMsgPeerName::kRecordBytes];
        const std::int32_t size = WriteNetRecord(record, bytes, sizeof(bytes));
        return ReceiveNetRecord(bytes, size, 1);
    };
    COnlineSession session;
    SetOnlineSession(&session);
    EXPECT_EQ(receive("[b]Ann%d\x01", 1), 1);
    EXPECT_EQ(std::string(FormatOnlineError(0x90000080u, 0)), "Ended") << "a kept record names nobody";
    EXPECT_EQ(receive("[b]Ann%d\x01", 0), 1);
    // Bit 0x200 of the online flags is set once the name has been received.
    EXPECT_NE(GetProgressRecord()->OnlineFlags() & 0x200u, 0u);
    EXPECT_EQ(GetProgressRecord()->RunWord(0), 0u) << "the record's name word is never pointed at the record";
    // The received "[b]Ann%d\x01" loses its control byte and has its opening bracket doubled,
    // while "%d" stays literal. Entry 6 then adds " left", and detail 2 adds entry 29 in brackets.
    EXPECT_EQ(std::string(FormatOnlineError(0x90000080u, 2)), "[[b]Ann%d left (Check cable)");
    EXPECT_EQ(std::string(FormatOnlineError(0x90000020u, 0)), "[[b]Ann%d left");
    session.SetPeerName("Kay", 4);
    EXPECT_EQ(std::string(FormatOnlineError(0x90000020u, 0)), "Kay left") << "the session's name comes first";
    // Code 0x90000080 takes the session's name only when the players are committed. Without that
    // flag it still uses the name from the record.
    EXPECT_EQ(std::string(FormatOnlineError(0x90000080u, 0)), "[[b]Ann%d left") << "not committed";
    // The fixture's TearDown knows nothing of this pool, so the test releases it and resets the
    // network system itself.
    network.ReleaseMessagePool();
    network = CNetworkSystem{};
}

TEST_F(OnlineErrorTest, ALongTextIsCutAt511Bytes) {
    const std::string longText(700, 'x');
    // Entry 14 is one of the entries saved in SetUp, so TearDown replaces this long text as well.
    LinkTableText(4, 5, 14, longText.c_str());
    const std::string shown = FormatOnlineError(0x90000009u, 0);
    EXPECT_EQ(shown, std::string(511, 'x'));
    // The limit holds for the finished text: 700 characters plus a suffix still end at 511 bytes.
    EXPECT_EQ(std::string(FormatOnlineError(0x90000009u, 1)).size(), 511u) << "with its suffix too";
}

TEST_F(OnlineErrorTest, FollowUpCodes) {
    COnlineSession session;
    for (const std::uint32_t code : {0x90000005u, 0x9000000Bu, 0x9000000Cu, 0x9000000Du, 0x90000020u}) {
        EXPECT_EQ(IsOnlineErrorWithFollowUp(code), 1) << std::hex << code;
    }
    for (const std::uint32_t code : {0x90000002u, 0x90000009u, 0x90000080u, 0u}) {
        EXPECT_EQ(IsOnlineErrorWithFollowUp(code), 0) << std::hex << code;
    }
    // This code alone depends on the session: 1 with none installed, 0 at status 3, and 1 again
    // once the session is established.
    EXPECT_EQ(IsOnlineErrorWithFollowUp(0x9000000Eu), 1) << "no session";
    SetOnlineSession(&session);
    session.status = 3;
    EXPECT_EQ(IsOnlineErrorWithFollowUp(0x9000000Eu), 0);
    session.status = COnlineSession::kStatusEstablished;
    EXPECT_EQ(IsOnlineErrorWithFollowUp(0x9000000Eu), 1);
}

// The sample content's online error list: the used entries in every language, the named one with its "%s".
class SampleOnlineErrorTextsTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        // These tests read the texts from the sample tables instead of linking their own, so the
        // files must be started before the tables can load.
        StartFiles(WithSampleTables());
        if (HasFatalFailure()) return;
        ASSERT_EQ(LoadAllTextTables(), 1);
    }
    void TearDown() override {
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }
};

TEST_F(SampleOnlineErrorTextsTest, TheUsedEntriesAreThereAndTheRestUnset) {
    EXPECT_STREQ(GetTableText(4, 5, 6), "%s has left the session.");
    // The sample joins message and suffix without brackets, unlike the fixture's entry 30. The
    // layout is a matter of the text table, not of the code.
    EXPECT_STREQ(GetTableText(4, 5, 30), "%s %s");
    EXPECT_STREQ(GetTableText(4, 5, 1), "Online error 1.");
    for (std::uint32_t entry = 0; entry <= 30; ++entry) EXPECT_STRNE(GetTableText(4, 5, entry), "") << entry;
    // Entries 31 to 55 must read as empty strings, not as null, since the comparison needs a valid
    // string.
    for (std::uint32_t entry = 31; entry < 56; ++entry) EXPECT_STREQ(GetTableText(4, 5, entry), "") << entry;
}

}  // namespace
