/*
 * Checks the save manager from the bytes of its sealed file image up to whole requests played
 * frame by frame with real worker threads and dialogs. Tests of the image, the play-time split and
 * the collection percentage call free functions with literal cases. The others use a fixture that
 * builds a database, texts, a record and a manager, then calls BeginRequest, Step until it returns
 * 0, and EndRequest. Outcome and result have to be read before EndRequest, which clears the
 * outcome. File hooks and the set free-space figure stay in force until reset, so they are cleared
 * between cases and after a test.
 */
#include "spine/save_manager.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/save_format.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_path.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/dialog_answer.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/text_table_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// Limit in milliseconds for a wait on a worker or an event, so that a stuck thread becomes a
// failed test after ten seconds instead of a hang.
constexpr win32::DWORD kBound = 10000;

// Gives a menu entry a text that names its own index, so "menu 8" tells a test which entry a
// dialog showed. Entry 83 is a format instead: with 2600 filled in it reads "Needs 2600 KB".
std::string MenuText(int index) {
    return index == 83 ? "Needs %d KB" : "menu " + std::to_string(index);
}

// A file that cannot be opened gives an empty vector, because an iterator over a failed stream is
// at its end at once. A missing file therefore looks like an empty one here, and tests ask
// fs::exists where the difference counts.
Bytes ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file, so nothing of a longer earlier one remains behind the new bytes; an
// empty vector leaves a file of size 0. The parent folder must exist, since a stream does not
// create it.
void WriteHostFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A heap of its own over a buffer, to starve one allocation of the manager at a time.
struct STightHeap {
    explicit STightHeap(std::int64_t size) : buffer(new std::uint8_t[size]) {
        heap.Setup(buffer.get(), size, 16);
    }
    // Takes every block that is left.
    void Exhaust() {
        // Asks for the largest free block again and again, so a fragmented heap loses its holes
        // one by one, until an allocation returns null. The floor of 16 keeps the request above
        // zero once nothing is left.
        while (void* block = heap.Allocate(std::max(heap.LargestFreeBlock(), 16), &kGameAllocInfo))
            taken.push_back(block);
    }
    // Returns what Exhaust took and forgets it, so Exhaust can be used again and BytesInUse then
    // counts just what the code under test still holds.
    void GiveBack() {
        for (void* block : taken) heap.Free(block);
        taken.clear();
    }
    // Declared before the heap, so it exists when Setup hands it over and is freed after the heap
    // object is gone.
    std::unique_ptr<std::uint8_t[]> buffer;
    zuno::CMemoryAllocator heap;
    // An ordinary vector, whose own memory does not come from the starved heap, so noting a block
    // takes no room there.
    std::vector<void*> taken;
};

// Holds a worker inside its reads of one file: `entered` is set when it gets there, and it goes on once
// `release` is set. Letting go sets `release` first, so that a worker still held never waits on a closed
// event.
struct SHeldRead {
    SHeldRead() = default;
    // Copying is barred because the destructor closes both events, and a copy would close the same
    // handles twice.
    SHeldRead(const SHeldRead&) = delete;
    SHeldRead& operator=(const SHeldRead&) = delete;
    ~SHeldRead() {
        // The hooks go first, so no later read starts with a callback whose events are about to
        // close. A test's local object is destroyed before TearDown runs, so even a test that
        // stops early has let its worker go before the manager is destroyed.
        win32::ResetFileHooksForTest();
        win32::SetEvent(release);
        win32::CloseHandle(entered);
        win32::CloseHandle(release);
    }

    // Hooks the one path given, which the tests pass in the form GamePath makes, and returns
    // whether the hook was accepted. The callback copies the two handle values. Its wait is
    // bounded too, so a worker that is not released goes on after ten seconds.
    bool Hold(const std::string& path) {
        win32::SFileHooksForTest hooks;
        hooks.beforeRead = [entered = entered, release = release](win32::ULONGLONG, win32::DWORD) {
            win32::SetEvent(entered);
            win32::WaitForSingleObject(release, kBound);
        };
        return win32::SetFileHooksForTest(path.c_str(), hooks);
    }

    // Both events are manual-reset and start unset. Once release is set, later reads pass straight
    // through, so a test that wants to hold a second worker must reset both first.
    const win32::HANDLE entered = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    const win32::HANDLE release = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
};

// What one request did, frame by frame.
struct SRun {
    // States entered, without the one the request began in: a request that starts in 0 and moves
    // to 1 lists 1 first.
    std::vector<int> states;
    // Thread names in the order of their start, which show the job the manager chose.
    Strings workers;
    Strings texts;
    // Stays false when the frame limit ran out before Step returned 0.
    bool ended = false;
};

// The sample parameter database (the record's reset reads it), a progress record, the menu and system texts
// the manager shows, and the manager on pool 1 with pool 6 for its requests, as the game makes them. The
// documents folder lies under the test's platform home.
class SaveManagerTest : public CSampleDatabaseFixture {
protected:
    SaveManagerTest() : CSampleDatabaseFixture("save_") {}

    // Works from the bottom up: the database, an empty disk, the texts, then the record and the
    // manager. The documents folder is removed so that a save left by an earlier run is not found.
    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base class leaves just the base's SetUp, so this one has to ask
        // before it goes on without a database.
        if (HasFatalFailure()) return;
        std::error_code ignored;
        fs::remove_all(Documents(), ignored);
        LoadTexts();
        ASSERT_EQ(CProgressRecord::Create(Heap()), 1);
        ASSERT_EQ(CreateSaveManager(Heap()), 1);
        manager = GetSaveManager();
        // Sealing stores the low 16 bits of RandomState in the file as the seed of its scramble,
        // so a fixed start makes a test's files repeatable.
        RandomState = kRandomStart;
    }

    void TearDown() override {
        // The dialogs' sounds wait in the process-wide request pool: later tests must not start them.
        GetSeManager().GetRequestPool().StopAll();
        // The manager goes while the record still exists, the reverse of SetUp. Tests that
        // destroyed the manager themselves arrive here with none, which the call accepts. The
        // hooks, the free-space figure and the seam calls are cleared whatever the test did, so
        // that they do not carry over into the next one.
        DestroySaveManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        win32::ResetFileHooksForTest();
        win32::ClearDiskFreeSpaceForTest();
        TakeSeamCalls();
        std::error_code ignored;
        fs::remove_all(Documents(), ignored);
        CSampleDatabaseFixture::TearDown();
    }

    // The details format takes hours, minutes, collection percent and completion percent, in that
    // order: 61 hours and 5 minutes with nothing collected reads "61:05 0% 0%".
    void LoadTexts() {
        std::vector<content::TextSection> menu(1);
        for (int i = 0; i < 90; ++i) menu[0].push_back(MenuText(i));
        std::vector<content::TextSection> systemTexts(3);
        // Sized so that index 260 exists; entries without a text of their own stay empty.
        systemTexts[2].resize(261);
        systemTexts[2][258] = "%d:%02d %d%% %d%%";
        systemTexts[2][260] = "Slot %d";
        Fill(content::BuildTextTable(menu), 5);
        Fill(content::BuildTextTable(systemTexts), 4);
    }

    // The table is built in storage owned by the fixture, which lasts as long as the test. When
    // the outer vector grows it moves the inner ones, and their buffers keep their addresses. A
    // result other than 1 fails the test here.
    void Fill(const Bytes& image, int kind) {
        texts.emplace_back(8192, '\0');
        std::uint32_t used = 0;
        ASSERT_EQ(FillTextTable(image.data(), static_cast<std::uint32_t>(image.size()), texts.back().data(),
                                8192, &used, kind),
                  1);
    }

    static zuno::IMemoryAllocator* Heap() { return GetPool(1); }
    static zuno::IMemoryAllocator* Work() { return GetPool(6); }
    static CProgressRecord& Record() { return *GetProgressRecord(); }

    static fs::path Documents() { return fs::path(win32::GetPlatformHome()) / "Documents"; }
    static fs::path Folder() { return Documents() / "ZRF" / "Varnholt" / "SAVEDATA"; }
    static fs::path MainFile() { return Folder() / "VH9WIN0000.dat"; }
    static fs::path StagingFile() { return Folder() / "VH9WIN0000_BACKUP.dat"; }
    // File hooks and BuildSaveFilePath use the game's form of a path, with a drive and
    // backslashes, while the tests open files by host path. This turns the second into the first.
    static std::string GamePath(const fs::path& path) {
        std::string game = win32::ToDriveForm(path.string());
        for (char& c : game) c = c == '/' ? '\\' : c;
        return game;
    }

    // The saved regions the tests change, and the whole record to see that nothing else moved.
    static void SetProgress(std::uint32_t playTime, std::uint8_t option) {
        // Tests save one pair of values, set another and load, so the pair tells which of the two
        // states the record holds. The values need only differ.
        Record().playTime = playTime;
        Record().options[10] = option;
    }
    // Copies the first kProgressBlockSize bytes of the record object, so a comparison also covers
    // fields the test never set.
    static Bytes RecordBytes() {
        const auto* start = reinterpret_cast<const std::uint8_t*>(&Record());
        return Bytes(start, start + kProgressBlockSize);
    }

    // Having no worker is not an error, since some states run without one. A timeout ends just
    // this helper: the failure is recorded and the caller goes on.
    void WaitForWorker() const {
        if (CNamedThread* worker = manager->GetWorker()) {
            ASSERT_EQ(win32::WaitForSingleObject(worker->GetThread()->GetHandle(), kBound),
                      win32::WAIT_OBJECT_0);
        }
    }

    // Begins a request and steps it to its end: each worker is waited for (bounded), each dialog that opens
    // is answered through the pad records (the confirmation with choice), and each state the manager moves
    // to is kept, once per visit (a dialog holds its state for the frames it is shown).
    SRun Run(std::uint8_t kind, int choice = 0, zuno::IMemoryAllocator* work = nullptr,
             const std::function<void()>& afterBegin = nullptr) {
        SRun run;
        // No worker exists yet when afterBegin runs, because threads are started by Step. In this
        // gap a test can change the record after the request has taken its snapshot, or fill a
        // heap before the thread needs it.
        manager->BeginRequest(kind, work != nullptr ? work : Work());
        if (afterBegin) afterBegin();
        // The limit of 512 frames catches a request that does not finish; the tests then fail on
        // ended.
        for (int frame = 0; frame < 512 && !run.ended; ++frame) {
            const int before = manager->GetState();
            // Clears the press of the last frame before making a new one. State 2 shows the
            // confirmation, where choice 0 is yes and 1 is no; state 7 shows the closing message.
            ReleaseDialogPads();
            if (before == 2) PressForDialog(manager->GetConfirmDialog(), choice);
            if (before == 7) PressForDialog(manager->GetMessageDialog(), 0);
            const std::int32_t active = manager->Step();
            if (manager->GetState() != before) run.states.push_back(manager->GetState());
            // A worker starts on the step from 0 to 1, where it prepares the dialog, or on a step
            // taken in 4, where it does the job. After a failed start GetWorker is null and there
            // is no name to record.
            const bool started = (before == 0 && manager->GetState() == 1) || before == 4;
            if (started && manager->GetWorker() != nullptr) {
                run.workers.push_back(manager->GetWorker()->GetThread()->GetName());
            }
            // Waiting here makes the sequence of frames independent of thread timing: a started
            // worker has finished before the next Step looks at it.
            WaitForWorker();
            // A dialog counts as just opened while its step counter is 0, so its text is kept once
            // although it is shown for many frames.
            for (CSystemDialog* dialog : {static_cast<CSystemDialog*>(&manager->GetConfirmDialog()),
                                          static_cast<CSystemDialog*>(&manager->GetMessageDialog())}) {
                if (dialog->GetState() == CSystemDialog::kStateOpening && dialog->stepCounter == 0) {
                    run.texts.push_back(dialog->GetText());
                }
            }
            run.ended = active == 0;
        }
        ReleaseDialogPads();
        return run;
    }

    // A save answered yes, with its outcome checked.
    void SaveOk() {
        // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // in order to stop as well.
        const SRun run = Run(kSaveKindSave);
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(manager->GetOutcome(), kSaveOutcomeWritten | kSaveOutcomeStagingWritten);
        manager->EndRequest();
    }

    // A load answered yes; the outcome and result stay readable until the next request.
    void Load() { ASSERT_TRUE(Run(kSaveKindLoad).ended); }

    std::vector<std::vector<char>> texts;
    // Has to be fetched again whenever a test destroys and creates the manager, because the old
    // pointer then refers to a destroyed object.
    CSaveManager* manager = nullptr;
};

// ---- The save image ----

TEST(SaveImage, SumWords16AddsLittleEndianWordsModulo65536) {
    struct SSumCase {
        Bytes bytes;
        std::uint16_t sum;
    };
    // The low byte comes first: 34 12 is 0x1234, and adding 1 gives 0x1235. The sum wraps at 16
    // bits: 0xFFFF + 1 is 0x10000 and leaves 0, and 0xFFFF twice plus 2 is 0x20000, which leaves 0
    // as well.
    const SSumCase cases[] = {
        {{}, 0},
        {{0x01, 0x00}, 1},
        {{0x34, 0x12, 0x01, 0x00}, 0x1235},
        {{0xFF, 0xFF, 0x01, 0x00}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}, 0},
        {{0x01, 0x00, 0x07}, 1},  // a last odd byte is not a word
    };
    for (const SSumCase& c : cases)
        EXPECT_EQ(SumWords16(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes.size();
}

TEST(SaveImage, SealThenOpenRestoresThePlainImage) {
    Bytes plain(kSaveImageSize);
    // The term i >> 11 raises the pattern by one at each step of 2048 bytes, so distant stretches
    // of the image differ and one put in the wrong place would show. The four header bytes stay 0
    // because sealing fills them.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
    plain[0] = plain[1] = plain[2] = plain[3] = 0;
    // Taken over the plain payload: the stored checksum has to match the data before scrambling,
    // not the scrambled bytes.
    const std::uint16_t checksum = SumWords16(plain.data() + 4, kSaveImageSize - 4);

    RandomState = 0xABCD1234u;
    Bytes image = plain;
    ASSERT_EQ(SealSaveImage(image.data(), image.size()), 1);
    // The header is little-endian: bytes 0 and 1 hold the checksum, bytes 2 and 3 the low half of
    // RandomState, which is 0x1234 for 0xABCD1234.
    EXPECT_EQ(image[0] | (image[1] << 8), checksum);
    EXPECT_EQ(image[2] | (image[3] << 8), 0x1234);
    // A random-looking scramble leaves about one byte in 256 equal by chance. The limit of one in
    // 64 allows four times that and still catches a large stretch left plain.
    std::size_t same = 0;
    for (std::size_t i = 4; i < image.size(); ++i) same += image[i] == plain[i];
    EXPECT_LT(same, image.size() / 64) << "the payload is scrambled";

    ASSERT_EQ(OpenSaveImage(image.data(), image.size()), 1);
    EXPECT_TRUE(std::equal(image.begin() + 4, image.end(), plain.begin() + 4));
}

// The format scrambles word n with state n of one linear congruential generator started at the seed,
// however many words the sealer works on at once: the states of a sealed zero payload must all follow from
// the first three.
TEST(SaveImage, TheScrambleIsOneGeneratorSequenceFromTheSeed) {
    // Word n of the payload, counted after the 4 header bytes, so word 2 lies at offset 12. With a
    // zero payload it is the generator state itself. memcpy keeps the read free of alignment
    // rules.
    const auto word = [](const Bytes& image, std::uint32_t n) {
        std::uint32_t value = 0;
        std::memcpy(&value, &image[4 + 4 * n], 4);
        return value;
    };
    // The seeds fit in 16 bits, so the header holds the whole starting state and the check on word
    // 0 can use the seed as it is.
    for (std::uint32_t seed : {0x0001u, 0x7F00u, 0xFFFFu}) {
        Bytes image(kSaveImageSize, 0);
        RandomState = seed;
        ASSERT_EQ(SealSaveImage(image.data(), image.size()), 1);
        // With next = state * multiplier + addend modulo 2^32, the difference of two neighbours is
        // the difference before it times the multiplier. Three words give two differences and so
        // the multiplier; one pair of words then gives the addend.
        std::uint32_t first = word(image, 0);
        std::uint32_t step = word(image, 1) - first;
        // Differences of successive states grow by the multiplier; an odd one can be divided by.
        std::uint32_t n = 0;
        // An even difference has no inverse modulo 2^32, so the window moves on by one word. The
        // bound ends the search, and the assertion after it fails if no odd difference turned up.
        while ((step & 1) == 0 && n + 3 < kSaveProgressAreaSize / 4) {
            ++n;
            first = word(image, n);
            step = word(image, n + 1) - first;
        }
        ASSERT_EQ(step & 1, 1u);
        // Finds the inverse by Newton's method. An odd number squared is 1 modulo 8, so the start
        // is right in 3 bits, and a round doubles that: 6, 12, 24, 48. Four rounds cover 32 bits
        // and the fifth changes nothing. For step 3 the first round gives 3 * (2 - 9) = -21, and 3
        // * -21 = -63, which is 1 modulo 64.
        std::uint32_t inverse = step;
        for (int i = 0; i < 5; ++i) inverse *= 2 - step * inverse;
        const std::uint32_t multiplier = (word(image, n + 2) - word(image, n + 1)) * inverse;
        const std::uint32_t addend = word(image, n + 1) - first * multiplier;
        // The seed is not itself a word of the payload: word 0 already lies one step past it. A
        // generator used before its first advance would put the seed there.
        if (n == 0) {
            EXPECT_EQ(word(image, 0), seed * multiplier + addend) << "the state is advanced before use";
        }
        std::uint32_t state = first;
        const std::uint32_t words = (kSaveImageSize - 4) / 4;
        // Words n + 1 and n + 2 match by construction, since the constants came from them. From n
        // + 3 to the last word the loop proves that one sequence runs through the payload without
        // a restart.
        for (std::uint32_t i = n + 1; i < words; ++i) {
            state = state * multiplier + addend;
            ASSERT_EQ(word(image, i), state) << "word " << i << " seed " << seed;
        }
    }
}

TEST(SaveImage, AnyFlippedBitAfterTheHeaderFailsTheChecksum) {
    Bytes sealed(kSaveImageSize, 0x5A);
    ASSERT_EQ(SealSaveImage(sealed.data(), sealed.size()), 1);
    // One changed bit in a plain word moves the sum by a power of two from 1 to 32768, which is
    // not a multiple of 65536 and so cannot cancel out. The offsets include the first byte after
    // the header and the last byte of the file.
    for (std::size_t offset : {std::size_t{4}, std::size_t{131}, std::size_t{1283}, std::size_t{1284},
                               std::size_t{634000}, std::size_t{kSaveImageSize - 1}}) {
        for (int bit : {0, 7}) {
            // Opening works in place, so a flip starts from a fresh copy of the sealed bytes.
            Bytes image = sealed;
            image[offset] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_EQ(OpenSaveImage(image.data(), image.size()), 0) << offset << " bit " << bit;
        }
    }
}

TEST(SaveImage, OtherSizesAreLeftUntouched) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{kSaveImageSize - 1}, std::size_t{kSaveImageSize + 1}}) {
        // The spare byte gives data() real storage even for size 0, so the refusal has to come
        // from the size and not from a null pointer. It also lets a write just past the given size
        // show in the comparison.
        Bytes image(size + 1, 0x77);
        EXPECT_EQ(SealSaveImage(image.data(), size), 0) << size;
        EXPECT_EQ(OpenSaveImage(image.data(), size), 0) << size;
        EXPECT_EQ(image, Bytes(size + 1, 0x77)) << size;
    }
    EXPECT_EQ(SealSaveImage(nullptr, kSaveImageSize), 0);
    EXPECT_EQ(OpenSaveImage(nullptr, kSaveImageSize), 0);
}

// ---- Summary ----

TEST(SaveSummary, PlayTimeSplitsIntoMinutesSecondsAndMilliseconds) {
    struct SSplitCase {
        std::uint32_t frames;
        std::int32_t minutes;
        std::int32_t seconds;
        std::int32_t milliseconds;
    };
    // Sixty frames make a second, and the remainder is cut to whole milliseconds: 59 * 1000 / 60
    // gives 983. The count 4294967295 is 71582788 seconds and 15 frames, hence 1193046 minutes, 28
    // seconds and 250 milliseconds. The split has no cap of its own; the details line applies one.
    const SSplitCase cases[] = {
        {0, 0, 0, 0},
        {59, 0, 0, 983},
        {60, 0, 1, 0},
        {3599, 0, 59, 983},
        {3600, 1, 0, 0},
        {kPlayTimeLimit, 59999, 59, 0},
        {0xFFFFFFFFu, 1193046, 28, 250},
    };
    for (const SSplitCase& c : cases) {
        std::int32_t minutes = -1;
        std::int32_t seconds = -1;
        std::int32_t milliseconds = -1;
        SplitPlayTime(c.frames, &minutes, &seconds, &milliseconds);
        EXPECT_EQ(minutes, c.minutes) << c.frames;
        EXPECT_EQ(seconds, c.seconds) << c.frames;
        EXPECT_EQ(milliseconds, c.milliseconds) << c.frames;
    }
    // Null is allowed for each of the three results; the check passes by returning.
    SplitPlayTime(3600, nullptr, nullptr, nullptr);
}

TEST(SaveSummary, CollectionPercentIsZeroOnlyForNoneAndHundredOnlyForAll) {
    // The whole is 270 flags and the figure is rounded down: 268 is 99.26 percent and 269 is
    // 99.63, both shown as 99. One flag is 0.37 percent but is lifted to 1, and 300, more than the
    // whole, stays at 100.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},    {1, 1},    {2, 1},    {27, 10},   {54, 20},   {135, 50},
        {243, 90}, {268, 99}, {269, 99}, {270, 100}, {300, 100},
    };
    for (const auto& [flags, percent] : cases) EXPECT_EQ(ComputeCollectionPercent(flags), percent) << flags;
}

TEST_F(SaveManagerTest, DetailsLineNeverShowsMoreThan999HoursOr59Minutes) {
    Record().contentFlags = {};
    // Hours are capped apart from minutes: 4294967295 frames are 1193046 minutes, or 19884 hours
    // and 6 minutes, so the hours become 999 and the 6 stays. kPlayTimeLimit is 59999 minutes,
    // which is 999:59 with no capping.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0:00 0% 0%"},
        {(61 * 60 + 5) * 60 * 60, "61:05 0% 0%"},
        {kPlayTimeLimit, "999:59 0% 0%"},
        {0xFFFFFFFFu, "999:06 0% 0%"},
    };
    for (const auto& [playTime, shown] : cases) {
        Record().playTime = playTime;
        char details[kSaveDetailsSize];
        FormatSaveSummary(details);
        EXPECT_STREQ(details, shown) << playTime;
    }
}

TEST_F(SaveManagerTest, CollectionFigureCountsTheAvailableFlagsOfThe30ConditionGroups) {
    auto& groups = Record().contentFlags.conditionGroups;
    struct SFlagCase {
        std::uint32_t setFlags;  // the first n flags of groups 0..29, in order
        std::uint8_t value;
        const char* shown;
    };
    // Obtained and provided flags count alike, while new ones do not: 270 new flags still show 0%.
    const SFlagCase cases[] = {
        {0, kContentObtained, "0:00 0% 0%"},     {1, kContentObtained, "0:00 1% 0%"},
        {1, kContentProvided, "0:00 1% 0%"},     {270, kContentNew, "0:00 0% 0%"},
        {135, kContentObtained, "0:00 50% 0%"},  {269, kContentObtained, "0:00 99% 0%"},
        {270, kContentObtained, "0:00 100% 0%"},
    };
    Record().playTime = 0;
    Record().contentFlags = {};
    for (const SFlagCase& c : cases) {
        // Clears what a longer earlier case set, for example before 135 flags follow 270.
        std::memset(groups, 0, sizeof(groups));
        // Flags past the 30 groups do not count.
        std::memset(groups[30], kContentObtained, sizeof(groups[30]));
        // A group has nine flags: index 10 falls in group 1 at position 1, and 270 flags fill
        // groups 0 to 29 exactly.
        for (std::uint32_t n = 0; n < c.setFlags; ++n) groups[n / 9][n % 9] = c.value;
        char details[kSaveDetailsSize];
        FormatSaveSummary(details);
        EXPECT_STREQ(details, c.shown) << c.setFlags;
    }
}

// The fourth figure is the completion over the collection categories: 0 with nothing, 100 with all.
TEST_F(SaveManagerTest, CompletionFigureIsTheRecordsCompletionPercent) {
    // Fills a table of whatever shape byte by byte, which relies on a flag taking one byte.
    const auto obtain = [](auto& table) { std::memset(&table, kContentObtained, sizeof(table)); };
    // Leaves out conditionGroups, which feed the collection figure: that has to stay at 0% while
    // the completion reaches 100%.
    const auto obtainAll = [&obtain](SContentFlags& flags) {
        obtain(flags.pairs);
        obtain(flags.table81);
        obtain(flags.galleryColumn0);
        obtain(flags.galleryColumn1);
        obtain(flags.galleryColumn2);
        obtain(flags.galleryColumn3);
        obtain(flags.table80);
        obtain(flags.keyRewards);
    };
    struct SCompletionCase {
        std::function<void(SContentFlags&)> change;
        std::uint32_t lowest;
        std::uint32_t highest;
    };
    // One full table has to give more than nothing and less than everything. The exact share is
    // left open, and the shown text is compared with ComputeCompletionPercent instead.
    const SCompletionCase cases[] = {
        {[](SContentFlags&) {}, 0, 0},
        {[&obtain](SContentFlags& flags) { obtain(flags.table81); }, 1, 99},
        {obtainAll, 100, 100},
    };
    Record().playTime = 0;
    for (const SCompletionCase& c : cases) {
        Record().contentFlags = {};
        c.change(Record().contentFlags);
        const std::uint32_t percent = ComputeCompletionPercent(Record());
        EXPECT_GE(percent, c.lowest);
        EXPECT_LE(percent, c.highest);
        char details[kSaveDetailsSize];
        FormatSaveSummary(details);
        EXPECT_EQ(details, "0:00 0% " + std::to_string(percent) + "%");
    }
}

// ---- Saving ----

TEST_F(SaveManagerTest, SaveWritesTheWholeFileAndNoStagingFile) {
    SetProgress(123456, 0x42);
    RandomState = 0x00C0FFEEu;
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    EXPECT_EQ(manager->GetResult(), 0);
    EXPECT_EQ(manager->IsBound(), 1);
    EXPECT_EQ(GetSlotInUse(), 0);
    EXPECT_FALSE(fs::exists(StagingFile()));
    ASSERT_TRUE(fs::exists(MainFile()));
    EXPECT_EQ(fs::file_size(MainFile()), kSaveImageSize);

    // The plain image: summary texts, then the progress image as the record writes it.
    Bytes image = ReadHostFile(MainFile());
    // Read before OpenSaveImage works on the buffer in place. 0xFFEE is the low half of the
    // 0x00C0FFEE set above.
    EXPECT_EQ(image[2] | (image[3] << 8), 0xFFEE);
    ASSERT_EQ(OpenSaveImage(image.data(), image.size()), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[kSaveTitleOffset]), "menu 0");
    // Slots are shown counted from 1, so slot 0 reads "Slot 1".
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[kSaveSlotLineOffset]), "Slot 1");
    char details[kSaveDetailsSize];
    FormatSaveSummary(details);
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[kSaveDetailsOffset]), details);
    // Starts as zeros, so what the record does not write stays 0, and the file's progress area has
    // to match that over its full size.
    Bytes expected(kSaveProgressAreaSize);
    std::uint8_t* cursor = expected.data();
    ASSERT_EQ(Record().WriteSaveImage(&cursor), 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin() + kSaveProgressOffset));
}

TEST_F(SaveManagerTest, TwoSeedsGiveDifferentBytesThatLoadTheSameRecord) {
    SetProgress(5000, 7);
    const Bytes saved = RecordBytes();
    std::vector<Bytes> files;
    for (std::uint32_t seed : {0x1111u, 0x2222u}) {
        RandomState = seed;
        ASSERT_NO_FATAL_FAILURE(SaveOk());
        files.push_back(ReadHostFile(MainFile()));
    }
    EXPECT_NE(files[0], files[1]);
    for (const Bytes& file : files) {
        WriteHostFile(MainFile(), file);
        // Disturbs the record first, so the equality below has to come from the load.
        SetProgress(1, 1);
        ASSERT_NO_FATAL_FAILURE(Load());
        EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeLoaded);
        EXPECT_EQ(RecordBytes(), saved);
        manager->EndRequest();
    }
}

TEST_F(SaveManagerTest, TheImageIsTheRecordAsItWasWhenTheRequestBegan) {
    SetProgress(1000, 1);
    const Bytes atBegin = RecordBytes();
    // The record changes before the first Step, so the image must be taken inside BeginRequest;
    // one built later by a worker would hold 2000.
    const SRun run = Run(kSaveKindSave, 0, nullptr, [] { SetProgress(2000, 2); });
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(manager->GetOutcome() & kSaveOutcomeWritten, kSaveOutcomeWritten);
    manager->EndRequest();
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(RecordBytes(), atBegin);
}

// One fault or limit met by a save, with the outcome, the messages and the two files expected
// afterwards.
struct SSaveFaultCase {
    const char* name;
    // Makes a good save before the fault is arranged, so the test can see whether its bytes
    // survive.
    bool priorSave;
    std::function<void(const fs::path& main, const fs::path& staging)> arrange;
    std::uint8_t outcome;
    std::int32_t result;
    Strings texts;
    bool mainIsNew;
    bool stagingLeft;
};

TEST_F(SaveManagerTest, FailedSavesSayTheyFailedAndKeepTheOldSave) {
    // Hooks on the staging file hit its opening and writing; the hook on the main file hits the
    // move that replaces it. A failed ASSERT leaves just this lambda, so the loop runs arrange
    // under ASSERT_NO_FATAL_FAILURE.
    const auto hook = [](const fs::path& path, auto set) {
        win32::SFileHooksForTest hooks;
        set(hooks);
        ASSERT_TRUE(win32::SetFileHooksForTest(GamePath(path).c_str(), hooks));
    };
    // A fault before the staging file is complete gives the failed outcome alone; a failed replace
    // adds the staging flag and leaves that file on disk. Free space is counted in whole KB and
    // must exceed 2600: 2662400 + 1023 bytes round down to 2600 and are refused, one byte more
    // makes 2601 and is enough. Cut to 32 bits, 2^32 + 1024 bytes would be 1 KB, so the success of
    // that case shows a wider count.
    const SSaveFaultCase cases[] = {
        {"no documents folder",
         false,
         [](const fs::path&, const fs::path&) { WriteHostFile(Documents(), {1}); },
         kSaveOutcomeFailed,
         -1,
         {"menu 4", "menu 8"},
         false,
         false},
        {"save folder not creatable",
         false,
         [](const fs::path&, const fs::path&) {
             fs::create_directories(Documents());
             // A plain file stands where the first folder of the save path belongs, so that folder
             // cannot be created.
             WriteHostFile(Documents() / "ZRF", {1});
         },
         kSaveOutcomeFailed,
         -1,
         {"menu 4", "menu 8"},
         false,
         false},
        {"staging file not creatable",
         true,
         [&](const fs::path&, const fs::path& staging) {
             hook(staging, [](auto& h) { h.openError = win32::ERROR_ACCESS_DENIED; });
         },
         kSaveOutcomeFailed,
         -1,
         {"menu 4", "menu 8"},
         false,
         false},
        {"staging write fails",
         true,
         [&](const fs::path&, const fs::path& staging) {
             hook(staging, [](auto& h) { h.writeError = win32::ERROR_DISK_FULL; });
         },
         kSaveOutcomeFailed,
         -1,
         {"menu 4", "menu 8"},
         false,
         false},
        {"replace fails",
         true,
         [&](const fs::path& main, const fs::path&) {
             hook(main, [](auto& h) { h.moveError = win32::ERROR_ACCESS_DENIED; });
         },
         kSaveOutcomeFailed | kSaveOutcomeStagingWritten,
         -1,
         {"menu 4", "menu 8"},
         false,
         true},
        {"2,600 KB free",
         true,
         [](const fs::path&, const fs::path&) { win32::SetDiskFreeSpaceForTest(2662400 + 1023); },
         kSaveOutcomeNoSpace,
         1,
         {"menu 4", "Needs 2600 KB"},
         false,
         false},
        {"2,601 KB free",
         true,
         [](const fs::path&, const fs::path&) { win32::SetDiskFreeSpaceForTest(2662400 + 1024); },
         kSaveOutcomeWritten | kSaveOutcomeStagingWritten,
         0,
         {"menu 4", "menu 6"},
         true,
         false},
        {"a free count above 32 bits",
         true,
         [](const fs::path&, const fs::path&) { win32::SetDiskFreeSpaceForTest((1ull << 32) + 1024); },
         kSaveOutcomeWritten | kSaveOutcomeStagingWritten,
         0,
         {"menu 4", "menu 6"},
         true,
         false},
    };
    for (const SSaveFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // The disk starts empty in each case but the manager is the same, so a binding from an
        // earlier case lasts. That is why the bound state is later compared with its value just
        // before the run.
        fs::remove_all(Documents(), ignored);
        SetProgress(100, 1);
        if (c.priorSave) {
            ASSERT_NO_FATAL_FAILURE(SaveOk());
        }
        const Bytes before = fs::exists(MainFile()) ? ReadHostFile(MainFile()) : Bytes{};
        ASSERT_NO_FATAL_FAILURE(c.arrange(MainFile(), StagingFile()));
        // Differs from the progress saved before, so a replaced main file cannot equal the old
        // one.
        SetProgress(200, 2);
        const std::int32_t boundBefore = manager->IsBound();

        const SRun run = Run(kSaveKindSave);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(manager->GetOutcome(), c.outcome);
        EXPECT_EQ(manager->GetResult(), c.result);
        EXPECT_EQ(run.texts, c.texts);
        // A failed save neither binds nor unbinds; a result of 0 binds.
        EXPECT_EQ(manager->IsBound(), c.result == 0 ? 1 : boundBefore);
        if (c.outcome & kSaveOutcomeNoSpace) {
            EXPECT_EQ(manager->GetRequiredSpace(), 2600);
        }
        manager->EndRequest();
        // The next case may begin with a save of its own that has to succeed, so the fault must be
        // gone by then.
        win32::ResetFileHooksForTest();
        win32::ClearDiskFreeSpaceForTest();

        if (c.mainIsNew) {
            EXPECT_NE(ReadHostFile(MainFile()), before);
        } else if (c.priorSave) {
            EXPECT_EQ(ReadHostFile(MainFile()), before) << "the old save is untouched";
        } else {
            EXPECT_FALSE(fs::exists(MainFile()));
        }
        EXPECT_EQ(fs::exists(StagingFile()), c.stagingLeft);
    }
}

// The image is built once, in the manager's own buffer: a save borrows nothing of its work heap, so a full
// one cannot fail it, and the file holds the record as it stood when the request began.
TEST_F(SaveManagerTest, ASaveKeepsOneImageAndTakesNothingOfItsWorkHeap) {
    // 64 KB is far less than one image, and the heap is filled besides, so a borrowed copy could
    // not be had.
    STightHeap tight(64 << 10);
    tight.Exhaust();
    SetProgress(300, 3);
    const Bytes saved = RecordBytes();
    const SRun run = Run(kSaveKindSave, 0, &tight.heap, [] { SetProgress(400, 4); });
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeWritten | kSaveOutcomeStagingWritten);
    manager->EndRequest();
    tight.GiveBack();
    // With the test's own blocks returned, a byte still in use would be one the request had kept.
    EXPECT_EQ(tight.heap.BytesInUse(), 0);

    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeLoaded);
    EXPECT_EQ(RecordBytes(), saved);
}

TEST_F(SaveManagerTest, AStagingFileLeftByAFailedReplaceIsLoaded) {
    SetProgress(100, 1);
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    SetProgress(200, 2);
    // These bytes end up in the staging file alone: the main file keeps 100, and the failed
    // replace leaves 200 beside it.
    const Bytes newer = RecordBytes();
    win32::SFileHooksForTest hooks;
    hooks.moveError = win32::ERROR_ACCESS_DENIED;
    ASSERT_TRUE(win32::SetFileHooksForTest(GamePath(MainFile()).c_str(), hooks));
    ASSERT_TRUE(Run(kSaveKindSave).ended);
    ASSERT_EQ(manager->GetOutcome(), kSaveOutcomeFailed | kSaveOutcomeStagingWritten);
    manager->EndRequest();
    win32::ResetFileHooksForTest();

    // The main file missing, then unreadable: either way the staging file's newer image is loaded.
    const std::vector<std::function<void()>> spoil = {
        [] { fs::remove(MainFile()); },
        [] { WriteHostFile(MainFile(), Bytes(100, 0)); },
    };
    // The second round reads the staging file again, so loading from it must leave it in place.
    for (const auto& spoilMain : spoil) {
        spoilMain();
        SetProgress(300, 3);
        const SRun run = Run(kSaveKindLoad);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.texts, (Strings{"menu 5", "menu 7"}));
        EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeLoaded);
        EXPECT_EQ(RecordBytes(), newer);
        manager->EndRequest();
    }
}

// ---- Loading ----

TEST_F(SaveManagerTest, AGoodLoadSetsLoadedBoundAndTheSlotInUse) {
    SetProgress(4321, 9);
    const Bytes saved = RecordBytes();
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    // A new start-up: nothing bound, no slot in use.
    DestroySaveManager();
    ASSERT_EQ(CreateSaveManager(Heap()), 1);
    manager = GetSaveManager();
    // Destroying the manager also dropped the slot that the save had set, so the 0 seen after the
    // load is set by the load.
    EXPECT_EQ(GetSlotInUse(), kNoSlotInUse);
    SetProgress(1, 1);

    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeLoaded);
    EXPECT_EQ(manager->GetResult(), 0);
    EXPECT_EQ(manager->IsBound(), 1);
    EXPECT_EQ(GetSlotInUse(), 0);
    EXPECT_EQ(RecordBytes(), saved);
}

// Rewrites the progress image's word at an offset of a sealed file and seals it again.
Bytes WithImageWord(Bytes file, std::uint32_t offset, std::uint32_t value) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Sealing again
    // gives the changed word a correct checksum, so a load has to refuse the file for its content.
    // Offsets count from the start of the progress image: 12 is its word 3.
    EXPECT_EQ(OpenSaveImage(file.data(), file.size()), 1);
    std::memcpy(&file[kSaveProgressOffset + offset], &value, 4);
    EXPECT_EQ(SealSaveImage(file.data(), file.size()), 1);
    return file;
}

TEST_F(SaveManagerTest, CorruptSavesReadAsUnreadableAndLeaveTheRecordAlone) {
    SetProgress(777, 7);
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    const Bytes good = ReadHostFile(MainFile());
    const auto flipped = [&good](std::size_t offset, int bit) {
        Bytes file = good;
        file[offset] ^= static_cast<std::uint8_t>(1 << bit);
        return file;
    };
    struct SCorruptCase {
        const char* name;
        Bytes file;
        std::uint8_t outcome;
        std::int32_t result;
    };
    // The result tells two kinds of refusal apart: a file of the wrong length ends with 0, one of
    // the right length with a bad checksum or content with -1. The outcome is the same for both.
    const SCorruptCase cases[] = {
        {"one byte short", Bytes(good.begin(), good.end() - 1), kSaveOutcomeUnreadable, 0},
        {"one byte long",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         kSaveOutcomeUnreadable, 0},
        {"empty", Bytes{}, kSaveOutcomeUnreadable, 0},
        {"bit in the title", flipped(4, 0), kSaveOutcomeUnreadable, -1},
        {"bit in the details", flipped(1283, 7), kSaveOutcomeUnreadable, -1},
        {"bit in the image", flipped(kSaveProgressOffset + 20, 3), kSaveOutcomeUnreadable, -1},
        {"last bit", flipped(kSaveImageSize - 1, 7), kSaveOutcomeUnreadable, -1},
        {"version 3", WithImageWord(good, 4, 3), kSaveOutcomeUnreadable, -1},
        {"word 3 set", WithImageWord(good, 12, 1), kSaveOutcomeUnreadable, -1},
    };
    // The save above left no staging file, so there is no second image to fall back on and the
    // main file alone decides.
    for (const SCorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(MainFile(), c.file);
        SetProgress(1, 1);
        const Bytes before = RecordBytes();
        const SRun run = Run(kSaveKindLoad);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.texts, (Strings{"menu 5", "menu 9"})) << "the unreadable-data message";
        EXPECT_EQ(manager->GetOutcome(), c.outcome);
        EXPECT_EQ(manager->GetResult(), c.result);
        EXPECT_EQ(RecordBytes(), before);
        manager->EndRequest();
    }

    // A load with dialogs tells the player itself and leaves the outcome at 0, while the automatic
    // one shows nothing and reports kSaveOutcomeNoData. The automatic load runs at all because the
    // first save bound the manager and the refused loads did not undo that.
    fs::remove(MainFile());
    const Bytes before = RecordBytes();
    SRun run = Run(kSaveKindLoad);
    EXPECT_EQ(run.texts, Strings{"menu 45"});
    EXPECT_EQ(manager->GetOutcome(), 0) << "the dialog says there is nothing to load";
    manager->EndRequest();
    run = Run(kSaveKindAutoLoad);
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeNoData);
    EXPECT_EQ(RecordBytes(), before);
}

// ---- The request machine ----

struct SMachineCase {
    const char* name;
    // Puts a file on disk and binds the manager, without which an automatic request ends at once.
    bool saveFirst;
    std::uint8_t kind;
    int choice;
    std::vector<int> states;
    Strings workers;
    Strings texts;
};

TEST_F(SaveManagerTest, EachRequestRunsItsStatesWorkersAndDialogs) {
    // With dialogs, 1 waits for the preparing worker, 2 asks, 4 starts the job, 5 waits for it and
    // 7 shows the message; a no goes from 2 straight to 8. Without dialogs the step from 4 leads
    // to 8, which does the waiting. Kind 2 and an unbound automatic request go directly to 8 and
    // start no thread. State 10 is idle.
    const SMachineCase cases[] = {
        {"save, yes",
         false,
         kSaveKindSave,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 10},
         {"INIT_SAVE_DIALOG_THREAD", "SAVE_DATA_THREAD"},
         {"menu 4", "menu 6"}},
        {"save, no", false, kSaveKindSave, 1, {1, 2, 8, 10}, {"INIT_SAVE_DIALOG_THREAD"}, {"menu 4"}},
        {"load, yes",
         true,
         kSaveKindLoad,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 10},
         {"INIT_LOAD_DIALOG_THREAD", "LOAD_DATA_THREAD"},
         {"menu 5", "menu 7"}},
        {"load, no", true, kSaveKindLoad, 1, {1, 2, 8, 10}, {"INIT_LOAD_DIALOG_THREAD"}, {"menu 5"}},
        {"load without a save",
         false,
         kSaveKindLoad,
         0,
         {1, 7, 8, 10},
         {"INIT_LOAD_DIALOG_THREAD"},
         {"menu 45"}},
        {"none", false, 2, 0, {8, 10}, {}, {}},
        {"check", false, kSaveKindCheck, 0, {4, 8, 10}, {"CHECK_DATA_THREAD"}, {}},
        {"automatic save, unbound", false, kSaveKindAutoSave, 0, {8, 10}, {}, {}},
        {"automatic save", true, kSaveKindAutoSave, 0, {4, 8, 10}, {"AUTO_SAVE_DATA_THREAD"}, {}},
        {"automatic load, unbound", false, kSaveKindAutoLoad, 0, {8, 10}, {}, {}},
        {"automatic load", true, kSaveKindAutoLoad, 0, {4, 8, 10}, {"AUTO_LOAD_DATA_THREAD"}, {}},
    };
    for (const SMachineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A binding left by one case would change how an automatic request runs in the next, so
        // the manager is made anew.
        DestroySaveManager();
        std::error_code ignored;
        fs::remove_all(Documents(), ignored);
        ASSERT_EQ(CreateSaveManager(Heap()), 1);
        manager = GetSaveManager();
        if (c.saveFirst) {
            ASSERT_NO_FATAL_FAILURE(SaveOk());
        }

        // Begun and ended without a Step, to see the return value before a worker exists. The
        // check and kind 2 return codes of their own; the other kinds return themselves.
        EXPECT_EQ(manager->BeginRequest(c.kind, Work()), c.kind == kSaveKindCheck ? kSaveRequestCheck
                                                         : c.kind == 2            ? kSaveRequestNone
                                                                                  : c.kind);
        manager->EndRequest();
        const SRun run = Run(c.kind, c.choice);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.states, c.states);
        EXPECT_EQ(run.workers, c.workers);
        EXPECT_EQ(run.texts, c.texts);
        EXPECT_EQ(manager->GetConfirmDialog().GetState(), CSystemDialog::kStateClosed);
        EXPECT_EQ(manager->GetMessageDialog().GetState(), CSystemDialog::kStateClosed);
        EXPECT_EQ(manager->Step(), 0) << "the idle state stays";
        EXPECT_EQ(manager->GetState(), kSaveStateIdle);
        manager->EndRequest();
        EXPECT_EQ(manager->GetRequest(), kSaveRequestEnded);
        EXPECT_EQ(manager->GetOutcome(), 0);
    }
}

TEST_F(SaveManagerTest, AutomaticSaveNeedsABoundSaveAndACheckUnbinds) {
    ASSERT_TRUE(Run(kSaveKindAutoSave).ended);
    EXPECT_EQ(manager->GetOutcome(), 0);
    EXPECT_FALSE(fs::exists(Folder())) << "nothing written before a save or load";
    manager->EndRequest();

    SetProgress(10, 1);
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    SetProgress(20, 2);
    const Bytes later = RecordBytes();
    ASSERT_TRUE(Run(kSaveKindAutoSave).ended);
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeWritten | kSaveOutcomeStagingWritten);
    manager->EndRequest();

    // An outcome of 0 means that the check found the file, and it unbinds all the same. The last
    // check, with the files removed, reports kSaveOutcomeNoData.
    ASSERT_TRUE(Run(kSaveKindCheck).ended);
    EXPECT_EQ(manager->GetOutcome(), 0);
    EXPECT_EQ(manager->IsBound(), 0);
    manager->EndRequest();
    ASSERT_TRUE(Run(kSaveKindAutoSave).ended);
    EXPECT_EQ(manager->GetOutcome(), 0) << "unbound again";
    manager->EndRequest();

    // The automatic save wrote the later progress.
    SetProgress(30, 3);
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(RecordBytes(), later);
    manager->EndRequest();

    std::error_code ignored;
    fs::remove_all(Documents(), ignored);
    ASSERT_TRUE(Run(kSaveKindCheck).ended);
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeNoData);
}

TEST_F(SaveManagerTest, StatesWaitForTheWorkerAndTheLoadIsAppliedByStep) {
    SetProgress(50, 5);
    const Bytes saved = RecordBytes();
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    SetProgress(60, 6);
    const Bytes before = RecordBytes();

    // The load worker is held inside its read of the main file.
    SHeldRead held;
    ASSERT_TRUE(held.Hold(GamePath(MainFile())));

    for (std::uint8_t kind : {kSaveKindLoad, kSaveKindAutoLoad}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The events stay set from the previous kind, and without a reset the worker would run
        // straight through its read.
        win32::ResetEvent(held.entered);
        win32::ResetEvent(held.release);
        manager->BeginRequest(kind, Work());
        // A request with dialogs waits for its worker in 5, one without them in the ending state.
        const int heldIn = kind == kSaveKindLoad ? 5 : kSaveStateEnding;
        for (int frame = 0; frame < 256 && manager->GetState() != heldIn; ++frame) {
            manager->Step();
            // Leaves before WaitForWorker: the worker just started is held in its read, and
            // waiting for it would run into the time limit and fail.
            if (manager->GetState() == heldIn) break;
            WaitForWorker();
            ReleaseDialogPads();
            if (manager->GetState() == 2) PressForDialog(manager->GetConfirmDialog(), 0);
        }
        ASSERT_EQ(manager->GetState(), heldIn);
        // Makes sure that the worker has reached its read, so the frames counted next really pass
        // while it is held.
        ASSERT_EQ(win32::WaitForSingleObject(held.entered, kBound), win32::WAIT_OBJECT_0);
        for (int frame = 0; frame < 5; ++frame) {
            EXPECT_EQ(manager->Step(), 1);
            EXPECT_EQ(manager->GetState(), heldIn);
        }
        win32::SetEvent(held.release);
        WaitForWorker();
        EXPECT_EQ(RecordBytes(), before) << "the worker does not touch the record";
        // The loaded image goes into the record during this call, on the thread that steps the
        // manager, once the worker is done.
        manager->Step();
        EXPECT_EQ(manager->GetOutcome() & kSaveOutcomeLoaded, kSaveOutcomeLoaded);
        EXPECT_EQ(RecordBytes(), saved);
        // Steps to the end of the request. The load still has its closing message to answer; the
        // automatic load has none.
        do {
            PressForDialog(manager->GetMessageDialog(), 0);
        } while (manager->Step() != 0);
        ReleaseDialogPads();
        manager->EndRequest();
        // Puts back the progress that before describes, for the next kind.
        SetProgress(60, 6);
    }
}

TEST_F(SaveManagerTest, AnAbandonedLoadIsNeverApplied) {
    SetProgress(50, 5);
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    SetProgress(60, 6);
    const Bytes before = RecordBytes();
    SHeldRead held;
    ASSERT_TRUE(held.Hold(GamePath(MainFile())));

    manager->BeginRequest(kSaveKindAutoLoad, Work());
    // The first step leads to 4; the second starts the worker and moves to the ending state.
    manager->Step();
    manager->Step();
    ASSERT_EQ(manager->GetState(), kSaveStateEnding);
    ASSERT_EQ(win32::WaitForSingleObject(held.entered, kBound), win32::WAIT_OBJECT_0);
    // Ends the request in the middle of the worker's read. The worker finishes afterwards with an
    // image that no longer belongs to a request, so the next Step must report 0 and stay idle.
    manager->EndRequest();
    win32::SetEvent(held.release);
    WaitForWorker();
    EXPECT_EQ(manager->Step(), 0);
    EXPECT_EQ(manager->GetState(), kSaveStateIdle);
    EXPECT_EQ(RecordBytes(), before);

    // The next request lets go of the abandoned image and runs as usual.
    win32::ResetFileHooksForTest();
    ASSERT_NO_FATAL_FAILURE(SaveOk());
}

TEST_F(SaveManagerTest, ARequestWhoseThreadCannotStartEnds) {
    // The manager on a heap of its own that has nothing left for a thread.
    DestroySaveManager();
    // Large enough for the image buffer and, while it is not exhausted, for the worker threads.
    STightHeap tight(4 << 20);
    ASSERT_EQ(CreateSaveManager(&tight.heap), 1);
    manager = GetSaveManager();
    tight.Exhaust();

    for (std::uint8_t kind : {kSaveKindSave, kSaveKindLoad}) {
        // A dialog request needs a thread on its first step, so it goes from 0 straight to 8 and
        // opens no dialog.
        const SRun run = Run(kind);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.states, (std::vector<int>{8, 10}));
        EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeFailed);
        EXPECT_EQ(manager->GetResult(), -1);
        EXPECT_TRUE(run.texts.empty());
        manager->EndRequest();
    }
    // A check starts its thread in 4, so that state is still visited.
    const SRun check = Run(kSaveKindCheck);
    EXPECT_EQ(check.states, (std::vector<int>{4, 8, 10}));
    EXPECT_EQ(manager->GetOutcome(), 0) << "a check without its worker says nothing";
    manager->EndRequest();

    // With room for threads again, a save works; an automatic save whose worker cannot start then fails.
    tight.GiveBack();
    SetProgress(10, 1);
    ASSERT_NO_FATAL_FAILURE(SaveOk());
    // Exhausted once the request has let go of the last worker.
    const SRun automatic = Run(kSaveKindAutoSave, 0, nullptr, [&tight] { tight.Exhaust(); });
    EXPECT_EQ(automatic.states, (std::vector<int>{4, 8, 10}));
    EXPECT_EQ(manager->GetOutcome(), kSaveOutcomeFailed);
    manager->EndRequest();
    tight.GiveBack();
    // The manager lies in this heap's buffer, so it has to go before the heap leaves scope at the
    // end of the test. TearDown then finds none.
    DestroySaveManager();
    EXPECT_EQ(tight.heap.BytesInUse(), 0);
}

TEST_F(SaveManagerTest, CreateAndDestroyKeepTheirMemoryOnTheHeapGiven) {
    DestroySaveManager();
    // Room for the image buffer and 64 KB for the rest; the tiny heap has just those 64 KB.
    STightHeap tight(kSaveImageSize + (64 << 10));
    STightHeap tiny(64 << 10);
    EXPECT_EQ(CreateSaveManager(&tiny.heap), 0) << "no room for the image buffer";
    EXPECT_EQ(tiny.heap.BytesInUse(), 0);
    EXPECT_EQ(GetSaveManager(), nullptr);
    ASSERT_EQ(CreateSaveManager(&tight.heap), 1);
    const CSaveManager* made = GetSaveManager();
    // Noted before the second create, to show that the call takes nothing from the heap it is
    // given when a manager exists.
    const std::int32_t heapBytes = Heap()->BytesInUse();
    EXPECT_EQ(CreateSaveManager(Heap()), 1) << "the existing manager stays";
    EXPECT_EQ(GetSaveManager(), made);
    EXPECT_EQ(Heap()->BytesInUse(), heapBytes);
    EXPECT_EQ(GetSaveManager()->GetState(), kSaveStateIdle);
    EXPECT_EQ(GetSaveManager()->GetRequest(), kSaveRequestEnded);
    EXPECT_GE(tight.heap.BytesInUse(), static_cast<std::int32_t>(kSaveImageSize));
    DestroySaveManager();
    EXPECT_EQ(tight.heap.BytesInUse(), 0);
    EXPECT_EQ(GetSaveManager(), nullptr);
    // Nothing is left to destroy.
    DestroySaveManager();
    EXPECT_EQ(tight.heap.BytesInUse(), 0);
    // Both heaps end with this test, so the fixture gets a manager on pool 1 again, as SetUp left
    // it.
    ASSERT_EQ(CreateSaveManager(Heap()), 1);
    manager = GetSaveManager();
}

TEST_F(SaveManagerTest, PathsNameTheMainAndStagingFilesOnlyWithADocumentsFolder) {
    char path[kSaveFilePathSize];
    EXPECT_EQ(BuildSaveFilePath(path, sizeof(path), 0), 0) << "no documents folder yet";
    // The documents folder alone is enough: the folders below it do not exist yet, and the path is
    // still built.
    fs::create_directories(Documents());
    ASSERT_EQ(BuildSaveFilePath(path, sizeof(path), 0), 1);
    EXPECT_EQ(std::string(path), GamePath(Documents()) + "\\ZRF\\Varnholt\\SAVEDATA\\VH9WIN0000.dat");
    // Index 0 names the main file and 3 the staging file in the same folder.
    ASSERT_EQ(BuildSaveFilePath(path, sizeof(path), 3), 1);
    EXPECT_EQ(std::string(path), GamePath(Documents()) + "\\ZRF\\Varnholt\\SAVEDATA\\VH9WIN0000_BACKUP.dat");
    // Too short for the path, so the call returns 0 instead of a cut-off name.
    char small[16];
    EXPECT_EQ(BuildSaveFilePath(small, sizeof(small), 0), 0);
}

}  // namespace
