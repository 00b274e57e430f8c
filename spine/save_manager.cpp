/*
 * Saves and loads the progress record through one scrambled, checksummed file and leads the player
 * through the dialogs. BeginRequest takes a plain image of the record, and Step, called again and
 * again, moves a state machine that asks, starts one worker thread for the file work and reports
 * the result. The worker leaves its findings in the manager's fields and clears workerRunning
 * last; Step reads them after that and applies a loaded image on its own thread. New data goes to
 * a staging file first, which then replaces the main file. Automatic requests work after a save or
 * load has bound the manager to a slot.
 */
#include "spine/save_manager.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/text_format.h"
#include "math/byte_reader.h"
#include "game/data/progress_evaluation.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_shell.h"

static_assert(std::endian::native == std::endian::little, "save images are read and written as they lie");
static_assert(kSaveProgressAreaSize == kSaveImageSpace);
// The progress image, a held snapshot included, is written in place into the save image's progress area.
static_assert(kSaveImageBaseSize + kSnapshotLengthLimit <= kSaveProgressAreaSize);

namespace {

constexpr char kSaveFolder[] = "ZRF\\Varnholt\\SAVEDATA";
// Printed with four digits, so the main file is VH9WIN0000.dat.
constexpr std::int32_t kSaveFileNumber = 0;

// The menu texts of the result messages.
constexpr std::uint32_t kSaveTextSaved = 6;
constexpr std::uint32_t kSaveTextLoaded = 7;
constexpr std::uint32_t kSaveTextNotSaved = 8;
constexpr std::uint32_t kSaveTextUnreadable = 9;
constexpr std::uint32_t kSaveTextNoSpace = 83;

// The scrambler only keeps the file from being read as text; it is no protection.
constexpr std::uint32_t kScrambledWords = (kSaveImageSize - kSaveScrambledOffset) / 4;

// 32 generator lanes, so that 32 words are scrambled per round without waiting on each other:
// s + 32 = a^32 s + c (a^31 + ... + 1). The lanes are vectors of eight words, which the compiler maps onto
// the widest registers of the processor the program runs on (target_clones below).
using SWordVector = std::uint32_t __attribute__((vector_size(32)));
constexpr std::uint32_t kWordsPerVector = sizeof(SWordVector) / 4;
constexpr std::uint32_t kLanes = 32;
// 32 lanes in vectors of 8 words make 4 vectors.
constexpr std::uint32_t kLaneVectors = kLanes / kWordsPerVector;
// The scrambling loop takes 32 words a round and has no code for a remainder, so the scrambled
// part must divide evenly.
static_assert(kScrambledWords % kLanes == 0);

struct SLaneStep {
    std::uint32_t multiplier;
    std::uint32_t addend;
};

// Folds 32 generator steps into one multiply and add. It starts from the step that changes
// nothing, {1, 0}, and adds one generator step per round. With multiplier 5 and addend 3, two
// rounds give {25, 18}: state 1 goes to 8 and then 43, and 25 * 1 + 18 is 43 too.
constexpr SLaneStep LaneStep() {
    SLaneStep step{1, 0};
    for (std::uint32_t i = 0; i < kLanes; ++i) {
        step.addend = step.addend * kSaveScrambleMultiplier + kSaveScrambleAddend;
        step.multiplier *= kSaveScrambleMultiplier;
    }
    return step;
}
constexpr SLaneStep kLaneStep = LaneStep();

// XORs every word after the header with the next generator state (the same call scrambles and
// unscrambles) and answers the 16-bit word sum of the plain payload: read before the XOR when sealing,
// after it when opening, so that the image is passed over once.
template <bool kPlainAfter>
[[gnu::always_inline]] inline std::uint16_t ScrambleAndSum(std::uint8_t* image, std::uint16_t seed) {
    SWordVector lanes[kLaneVectors];
    std::uint32_t state = seed;
    for (SWordVector& lane : lanes) {
        for (std::uint32_t i = 0; i < kWordsPerVector; ++i) {
            // The state is advanced before it is stored, so the first word is combined with the
            // state after the seed and not with the seed itself. The lanes then hold states 1 to
            // 32 of the sequence.
            state = state * kSaveScrambleMultiplier + kSaveScrambleAddend;
            lane[i] = state;
        }
    }
    // Two 16-bit words per 32-bit word; sums modulo 2^32 keep the sum modulo 2^16.
    SWordVector sums[kLaneVectors] = {};
    std::uint8_t* bytes = image + kSaveScrambledOffset;
    for (std::uint32_t word = 0; word < kScrambledWords; word += kLanes, bytes += 4 * kLanes) {
        for (std::uint32_t v = 0; v < kLaneVectors; ++v) {
            SWordVector block;
            std::memcpy(&block, bytes + sizeof(SWordVector) * v, sizeof(SWordVector));
            if (!kPlainAfter) sums[v] += (block & 0xFFFFu) + (block >> 16);
            block ^= lanes[v];
            if (kPlainAfter) sums[v] += (block & 0xFFFFu) + (block >> 16);
            // Each lane jumps 32 states ahead, to the word it meets in the next round. The result
            // is the same stream as stepping a single generator word by word.
            lanes[v] = lanes[v] * kLaneStep.multiplier + kLaneStep.addend;
            std::memcpy(bytes + sizeof(SWordVector) * v, &block, sizeof(SWordVector));
        }
    }
    // The partial sums of all lanes are folded into one, and the return keeps its low 16 bits.
    std::uint32_t sum = 0;
    for (const SWordVector& partial : sums) {
        for (std::uint32_t i = 0; i < kWordsPerVector; ++i) sum += partial[i];
    }
    return static_cast<std::uint16_t>(sum);
}

// The two directions, each built for AVX2 and plain x86-64; clang multiversions no function templates.
__attribute__((target_clones("avx2", "default"))) std::uint16_t SumAndScramble(std::uint8_t* image,
                                                                               std::uint16_t seed) {
    return ScrambleAndSum<false>(image, seed);
}

__attribute__((target_clones("avx2", "default"))) std::uint16_t UnscrambleAndSum(std::uint8_t* image,
                                                                                 std::uint16_t seed) {
    return ScrambleAndSum<true>(image, seed);
}

void WriteU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The path of the main file (selector 0) or the staging file in the save folder of a documents folder.
bool FormatSavePath(char* out, std::size_t capacity, const char* documents, std::int32_t selector) {
    const int length =
        selector != 0
            ? std::snprintf(out, capacity, "%s\\%s\\VH9WIN0000_BACKUP.dat", documents, kSaveFolder)
            : std::snprintf(out, capacity, "%s\\%s\\VH9WIN%04d.dat", documents, kSaveFolder, kSaveFileNumber);
    // snprintf answers the length the whole path would need without its terminator, so a length
    // equal to the capacity already means that the path was cut.
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

bool CanOpenForReading(const char* path) {
    const win32::HANDLE file =
        win32::CreateFileA(path, win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr, win32::OPEN_EXISTING,
                           win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that exists but cannot be opened for reading counts as absent.
    if (file == win32::InvalidHandleValue()) return false;
    win32::CloseHandle(file);
    return true;
}

// A save to load: the main file, or the staging file that a failed rename left behind.
bool SaveFileExists() {
    char path[kSaveFilePathSize];
    for (std::int32_t selector : {0, 1}) {
        if (BuildSaveFilePath(path, sizeof(path), selector) != 0 && CanOpenForReading(path)) return true;
    }
    return false;
}

// kNoFlag covers the cases where nothing could be learned about the data: the file size could not
// be read, there was no memory for the buffer, or there was no progress record. ReadSaveFile sets
// no outcome bit for it.
enum class ELoadCheck { kGood, kMissing, kNoFlag, kWrongSize, kUnreadable };

// Reads and checks one save file into a new buffer of the allocator; the buffer is the caller's only when
// the answer is kGood.
ELoadCheck ReadAndCheck(std::int32_t selector, zuno::IMemoryAllocator* allocator, std::uint8_t** out) {
    char path[kSaveFilePathSize];
    if (BuildSaveFilePath(path, sizeof(path), selector) == 0) return ELoadCheck::kMissing;
    const win32::HANDLE file =
        win32::CreateFileA(path, win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr, win32::OPEN_EXISTING,
                           win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win32::InvalidHandleValue()) return ELoadCheck::kMissing;
    ELoadCheck answer = ELoadCheck::kNoFlag;
    std::uint8_t* buffer = nullptr;
    win32::LARGE_INTEGER size{};
    const CProgressRecord* record = GetProgressRecord();
    if (win32::GetFileSizeEx(file, &size)) {
        // The size must match exactly, and it is tested before the buffer is allocated.
        if (size.QuadPart != kSaveImageSize) {
            answer = ELoadCheck::kWrongSize;
        } else if (allocator != nullptr && record != nullptr &&
                   (buffer = static_cast<std::uint8_t*>(
                        allocator->Allocate(kSaveImageSize, &kGameAllocInfo))) != nullptr) {
            win32::DWORD read = 0;
            SSaveImageLayout layout{};
            // The order matters: the whole file must be read before OpenSaveImage can unscramble
            // the buffer in place, and ValidateSaveImage needs the plain bytes that this leaves.
            // The first failure skips the rest.
            const bool good =
                win32::ReadFile(file, buffer, kSaveImageSize, &read, nullptr) && read == kSaveImageSize &&
                OpenSaveImage(buffer, kSaveImageSize) != 0 &&
                record->ValidateSaveImage(buffer + kSaveProgressOffset, kSaveProgressAreaSize, &layout) != 0;
            answer = good ? ELoadCheck::kGood : ELoadCheck::kUnreadable;
        }
    }
    win32::CloseHandle(file);
    if (answer == ELoadCheck::kGood) {
        *out = buffer;
    } else if (buffer != nullptr) {
        allocator->Free(buffer);
    }
    return answer;
}

CSaveManager* g_manager = nullptr;
// Atomic because the workers read and set it while the game's side reads it through Step and
// GetSlotInUse.
std::atomic<std::int32_t> g_slotInUse{kNoSlotInUse};

}  // namespace

// ---- The save image ----

std::uint16_t SumWords16(const void* data, std::size_t byteCount) {
    // Adds the little-endian 16-bit words of the data. The bytes 01 00 02 00 03 00 give 1 + 2 + 3
    // = 6, the last word coming from the two-byte tail; an odd last byte is not counted.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Two 16-bit words per 32-bit load; the sum modulo 2^32 keeps the sum modulo 2^16.
    std::uint32_t sum = 0;
    std::size_t at = 0;
    for (; at + 4 <= byteCount; at += 4) {
        std::uint32_t pair = 0;
        std::memcpy(&pair, bytes + at, 4);
        sum += (pair & 0xFFFFu) + (pair >> 16);
    }
    if (at + 2 <= byteCount) sum += zuno::LoadU16(bytes + at);
    return static_cast<std::uint16_t>(sum);
}

int SealSaveImage(std::uint8_t* image, std::size_t size) {
    if (image == nullptr || size != kSaveImageSize) return 0;
    // The low 16 bits of the game's random state start the generator. The seed is stored in the
    // image, since OpenSaveImage needs it to produce the same stream.
    const std::uint16_t seed = static_cast<std::uint16_t>(RandomState.load(std::memory_order_relaxed));
    // The image is scrambled in place, so it holds no plain data afterwards. Sealing it a second
    // time would scramble the scrambled bytes; a new save needs a freshly prepared image.
    WriteU16(image + kSaveChecksumOffset, SumAndScramble(image, seed));
    WriteU16(image + kSaveSeedOffset, seed);
    return 1;
}

int OpenSaveImage(std::uint8_t* image, std::size_t size) {
    if (image == nullptr || size != kSaveImageSize) return 0;
    // The buffer is unscrambled even when the sums differ, so after an answer of 0 it can be
    // neither used nor opened again.
    return zuno::LoadU16(image + kSaveChecksumOffset) ==
                   UnscrambleAndSum(image, zuno::LoadU16(image + kSaveSeedOffset))
               ? 1
               : 0;
}

int BuildSaveFilePath(char* out, std::size_t capacity, std::int32_t selector) {
    if (out == nullptr) return 0;
    char documents[win32::MAX_PATH];
    // A path is only looked up here, so the documents folder is not created. WriteSaveFile asks
    // for its creation.
    if (!win32::SHGetSpecialFolderPathA(nullptr, documents, win32::CSIDL_PERSONAL, win32::FALSE)) return 0;
    return FormatSavePath(out, capacity, documents, selector) ? 1 : 0;
}

std::uint8_t WriteSaveFile(std::uint8_t* image) {
    char documents[win32::MAX_PATH];
    if (!win32::SHGetSpecialFolderPathA(nullptr, documents, win32::CSIDL_PERSONAL | win32::CSIDL_FLAG_CREATE,
                                        win32::TRUE)) {
        return kSaveOutcomeFailed;
    }
    char folder[kSaveFilePathSize];
    char staging[kSaveFilePathSize];
    char main[kSaveFilePathSize];
    const int folderLength = std::snprintf(folder, sizeof(folder), "%s\\%s", documents, kSaveFolder);
    if (folderLength <= 0 || static_cast<std::size_t>(folderLength) >= sizeof(folder) ||
        !FormatSavePath(staging, sizeof(staging), documents, 1) ||
        !FormatSavePath(main, sizeof(main), documents, 0)) {
        return kSaveOutcomeFailed;
    }
    const win32::INT created = win32::SHCreateDirectoryExA(nullptr, folder, nullptr);
    // A folder that is already there is the normal case from the second save on.
    if (created != static_cast<win32::INT>(win32::ERROR_SUCCESS) &&
        created != static_cast<win32::INT>(win32::ERROR_ALREADY_EXISTS)) {
        return kSaveOutcomeFailed;
    }

    // Whole kilobytes only, and only on a volume whose free count fits 32 bits.
    constexpr win32::DWORD kRequiredBytes = static_cast<win32::DWORD>(kSaveRequiredSpaceKb) * 1024;
    win32::ULARGE_INTEGER freeBytes{};
    // With a high part above 0 at least 4 GB are free, which is enough. If the free space cannot
    // be read, the save is tried anyway. Otherwise the free bytes, rounded down to whole
    // kilobytes, must exceed the requirement; an equal amount is refused.
    if (win32::GetDiskFreeSpaceExA(documents, nullptr, nullptr, &freeBytes) && freeBytes.u.HighPart == 0 &&
        (freeBytes.u.LowPart & ~win32::DWORD{1023}) <= kRequiredBytes) {
        return kSaveOutcomeNoSpace;
    }
    // The caller passes null when no image could be prepared. The test comes after the space
    // check, so a full disk is reported as such even then.
    if (image == nullptr) return kSaveOutcomeFailed;

    // CREATE_ALWAYS empties a staging file left by an earlier save, and share mode 0 keeps others
    // from opening it while it is written.
    const win32::HANDLE file =
        win32::CreateFileA(staging, win32::GENERIC_WRITE, 0, nullptr, win32::CREATE_ALWAYS,
                           win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win32::InvalidHandleValue()) return kSaveOutcomeFailed;
    SealSaveImage(image, kSaveImageSize);
    win32::DWORD written = 0;
    // The flush must succeed before the rename; otherwise the main file could be replaced by one
    // whose data has not reached the disk.
    const bool complete = win32::WriteFile(file, image, kSaveImageSize, &written, nullptr) &&
                          written == kSaveImageSize && win32::FlushFileBuffers(file);
    win32::CloseHandle(file);
    if (!complete) {
        // A torn staging file is worth nothing; the main file was never touched.
        win32::DeleteFileA(staging);
        return kSaveOutcomeFailed;
    }
    // The rename replaces the main file whole or not at all; a staging file left by a failure still loads.
    if (!win32::MoveFileExA(staging, main,
                            win32::MOVEFILE_REPLACE_EXISTING | win32::MOVEFILE_WRITE_THROUGH)) {
        return kSaveOutcomeStagingWritten | kSaveOutcomeFailed;
    }
    return kSaveOutcomeStagingWritten | kSaveOutcomeWritten;
}

// ---- The summary ----

void SplitPlayTime(std::uint32_t frames, std::int32_t* minutes, std::int32_t* seconds,
                   std::int32_t* milliseconds) {
    // Play time counts 60 frames to the second. 3725 frames are 62 seconds with 5 frames over: 1
    // minute, 2 seconds and 5 * 1000 / 60 = 83 milliseconds. The minutes are not folded into
    // hours.
    const std::uint32_t totalSeconds = frames / 60;
    if (minutes != nullptr) *minutes = static_cast<std::int32_t>(totalSeconds / 60);
    if (seconds != nullptr) *seconds = static_cast<std::int32_t>(totalSeconds % 60);
    if (milliseconds != nullptr) *milliseconds = static_cast<std::int32_t>(frames % 60 * 1000 / 60);
}

std::int32_t ComputeCollectionPercent(std::int32_t groupFlagCount) {
    constexpr std::int32_t kGroupFlagCount = 270;
    if (groupFlagCount >= kGroupFlagCount) return 100;
    if (groupFlagCount <= 0) return 0;
    // Whole numbers over 270 are exact in a double, so a share such as 27 of 270 shows 10, not 9.
    const double percent = groupFlagCount * 100.0 / kGroupFlagCount;
    // The limits keep 100 for a full collection and 0 for an empty one: 1 of 270 is 0.37 percent
    // and shows 1, 269 of 270 is 99.6 and shows 99.
    return static_cast<std::int32_t>(std::clamp(percent, 1.0, 99.0));
}

void FormatSaveSummary(char (&details)[kSaveDetailsSize]) {
    // Emptied first, so that the caller has a valid string even without a progress record.
    details[0] = '\0';
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    std::int32_t minutes = 0;
    SplitPlayTime(record->playTime, &minutes, nullptr, nullptr);
    // Hours stop at 999 while the minutes run on: 61000 minutes are 1016 hours and 40 minutes and
    // show as 999 and 40.
    const STextArg args[] = {
        STextArg::Number(std::min(minutes / 60, 999)),
        STextArg::Number(std::min(minutes % 60, 59)),
        STextArg::Number(ComputeCollectionPercent(static_cast<std::int32_t>(CountGroupFlags(*record)))),
        STextArg::Number(static_cast<std::int32_t>(ComputeCompletionPercent(*record))),
    };
    FormatText(details, GetSystemText(258), args, 4);
}

// ---- The manager ----

CSaveManager::CSaveManager(zuno::IMemoryAllocator* owner, std::uint8_t* imageBuffer)
    : owner(owner), image(imageBuffer) {}

// The worker is joined first because it may still be setting loadedImage. The image buffer is not
// freed here; DestroySaveManager does that after this destructor.
CSaveManager::~CSaveManager() {
    JoinWorker();
    DropLoadedImage();
}

std::int32_t CSaveManager::BeginRequest(std::uint8_t newKind, zuno::IMemoryAllocator* newWorkAllocator) {
    // A worker of an ended request may still be writing; the new request must not race it.
    JoinWorker();
    // This must come before workAllocator is replaced, since the old image goes back to the
    // allocator it was made from.
    DropLoadedImage();
    workAllocator = newWorkAllocator;
    kind = newKind;
    outcome = 0;
    state = 0;
    fileIndex = 0;
    dialogReady = 0;
    saveFileExists = 0;
    switch (kind) {
        case kSaveKindSave:
            request = kSaveRequestSave;
            break;
        case kSaveKindLoad:
            request = kSaveRequestLoad;
            break;
        case kSaveKindAutoSave:
            request = kSaveRequestAutoSave;
            break;
        case kSaveKindAutoLoad:
            request = kSaveRequestAutoLoad;
            break;
        case kSaveKindCheck:
            request = kSaveRequestCheck;
            break;
        default:
            request = kSaveRequestNone;
            break;
    }
    result = 0;
    active = 1;
    imagePrepared = false;
    // An automatic save without a bound slot ends in the first Step, so it needs no image.
    if (request == kSaveRequestSave || (request == kSaveRequestAutoSave && bound != 0)) PrepareSaveImage();
    return request;
}

// The plain image of the live record, taken before any worker runs so that play never changes it halfway.
// It is written straight into the image buffer, the one copy a save keeps.
void CSaveManager::PrepareSaveImage() {
    CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return;
    std::memset(image, 0, kSaveImageSize);
    std::uint8_t* cursor = image + kSaveProgressOffset;
    // On failure imagePrepared stays false. WriteSaveFiles then passes null, and the request ends
    // as a failed save instead of writing a half-filled image.
    if (record->WriteSaveImage(&cursor) == 0) return;
    FormatText(reinterpret_cast<char*>(image + kSaveTitleOffset), kSaveTitleSize, GetMenuText(0), nullptr, 0);
    const STextArg slot = STextArg::Number(fileIndex + 1);
    FormatText(reinterpret_cast<char*>(image + kSaveSlotLineOffset), kSaveSlotLineSize, GetSystemText(260), &slot,
               1);
    char details[kSaveDetailsSize];
    FormatSaveSummary(details);
    std::memcpy(image + kSaveDetailsOffset, details, kSaveDetailsSize);
    imagePrepared = true;
}

// Call it until it answers 0. A confirmed manual save passes through states 0 to 7 and then
// kSaveStateEnding; an automatic one goes from 0 to 4 and straight to the ending.
std::int32_t CSaveManager::Step() {
    if (state != kSaveStateIdle) {
        // Nothing moves while a worker runs. The acquire pairs with the release store in
        // RunWorker, so once 0 is read here the worker's plain fields can be read too.
        if (workerRunning.load(std::memory_order_acquire) != 0) return active;
        // The record is changed here, on the thread that calls Step, and not by the worker that
        // read the file.
        if (loadedImage != nullptr) ApplyLoadedImage();
    }
    constexpr float kDialogStep = 1.0f;
    switch (state) {
        case 0:
            if (request == kSaveRequestSave || request == kSaveRequestLoad) {
                const bool saving = request == kSaveRequestSave;
                if (StartWorker(&RunWorker<&CSaveManager::InitDialog>,
                                saving ? "INIT_SAVE_DIALOG_THREAD" : "INIT_LOAD_DIALOG_THREAD") == 0) {
                    state = 1;
                } else {
                    // Without its thread the dialog would never be ready.
                    FailSave();
                    state = kSaveStateEnding;
                }
            } else if (request == kSaveRequestAutoSave || request == kSaveRequestAutoLoad) {
                // Automatic requests ask nothing and go on with the slot last saved or loaded;
                // without a bound slot they end at once.
                if (bound != 0) slotNumber = g_slotInUse.load();
                state = bound != 0 ? 4 : kSaveStateEnding;
            } else {
                state = request == kSaveRequestCheck ? 4 : kSaveStateEnding;
            }
            break;
        case 1:
            if (dialogReady == 0) break;
            // Saving is confirmed whether or not a file exists. Loading without one leads to a
            // plain message instead of a question.
            if (request == kSaveRequestSave || saveFileExists != 0) {
                confirmDialog.LayoutYesNo(0, 0);
                confirmDialog.SetText(GetMenuText(request == kSaveRequestSave ? 4 : 5),
                                      CSystemDialog::kWrapWidth);
                confirmDialog.Open();
                state = 2;
            } else {
                messageDialog.LayoutOk();
                messageDialog.SetText(GetMenuText(45), CSystemDialog::kWrapWidth);
                messageDialog.Open();
                state = 7;
            }
            break;
        case 2:
            if (confirmDialog.Update(kDialogStep) != 0 &&
                confirmDialog.GetState() == CSystemDialog::kStateAnswered) {
                const bool yes = confirmDialog.IsAnsweredWithChoice0();
                confirmDialog.Close();
                state = yes ? 3 : kSaveStateEnding;
            }
            break;
        case 3:
            state = 4;
            break;
        case 4: {
            std::uint32_t (*routine)(CNamedThread*, void*) = nullptr;
            const char* name = nullptr;
            switch (request) {
                case kSaveRequestSave:
                    routine = &RunWorker<&CSaveManager::Save>;
                    name = "SAVE_DATA_THREAD";
                    break;
                case kSaveRequestLoad:
                    routine = &RunWorker<&CSaveManager::Load>;
                    name = "LOAD_DATA_THREAD";
                    break;
                case kSaveRequestAutoSave:
                    if (bound != 0) {
                        routine = &RunWorker<&CSaveManager::AutoSave>;
                        name = "AUTO_SAVE_DATA_THREAD";
                    }
                    break;
                case kSaveRequestAutoLoad:
                    if (bound != 0) {
                        routine = &RunWorker<&CSaveManager::AutoLoad>;
                        name = "AUTO_LOAD_DATA_THREAD";
                    }
                    break;
                case kSaveRequestCheck:
                    routine = &RunWorker<&CSaveManager::Check>;
                    name = "CHECK_DATA_THREAD";
                    break;
                default:
                    break;
            }
            const bool started = routine != nullptr && StartWorker(routine, name) == 0;
            if (routine != nullptr && !started &&
                (request == kSaveRequestSave || request == kSaveRequestAutoSave)) {
                FailSave();
            }
            // The ending state can be set while the worker is still running, because the test at
            // the top of Step holds it back until the worker is done. State 5 is held back in the
            // same way.
            state = started && (request == kSaveRequestSave || request == kSaveRequestLoad)
                        ? 5
                        : kSaveStateEnding;
            break;
        }
        case 5:
            state = 6;
            break;
        case 6: {
            // Only what happened is reported: "saved" and "loaded" need their outcome, and a request that
            // wrote or read nothing says so.
            const char* text = nullptr;
            char failure[kSaveDetailsSize];
            if (request == kSaveRequestSave) {
                // A rename that fails sets both the staging bit and the failed bit, so it is
                // reported as not saved.
                const bool saved =
                    (outcome & kSaveOutcomeFailed) == 0 && (outcome & kSaveOutcomeWritten) != 0;
                text = saved ? GetMenuText(kSaveTextSaved) : FormatFailureText(failure);
            } else if (request == kSaveRequestLoad) {
                const bool loaded = (outcome & kSaveOutcomeLoaded) != 0;
                text = GetMenuText(loaded ? kSaveTextLoaded : kSaveTextUnreadable);
            }
            if (text != nullptr) {
                messageDialog.LayoutOk();
                messageDialog.SetText(text, CSystemDialog::kWrapWidth);
                messageDialog.Open();
                state = 7;
            } else {
                state = kSaveStateEnding;
            }
            break;
        }
        case 7: {
            const std::int32_t open = messageDialog.Update(kDialogStep);
            if (open == 0) {
                state = kSaveStateEnding;
            } else if (messageDialog.GetState() == CSystemDialog::kStateAnswered) {
                messageDialog.Close();
                state = kSaveStateEnding;
            }
            break;
        }
        case kSaveStateEnding:
            // In the idle state Step no longer looks at the worker, and further calls keep
            // answering 0.
            active = 0;
            state = kSaveStateIdle;
            break;
        default:
            break;
    }
    // A load binds the manager when its request ends, which lets later automatic requests run.
    if (active == 0 && (outcome & kSaveOutcomeLoaded) != 0) bound = 1;
    return active;
}

const char* CSaveManager::FormatFailureText(char (&text)[kSaveDetailsSize]) const {
    // Result 1 is set by WriteSaveFiles together with requiredSpace, which the text needs. In that
    // case the answer points into the caller's buffer, which must outlive its use.
    if (result != 1) return GetMenuText(kSaveTextNotSaved);
    const STextArg space = STextArg::Number(requiredSpace);
    FormatText(text, GetMenuText(kSaveTextNoSpace), &space, 1);
    return text;
}

void CSaveManager::EndRequest() {
    if (kind != kSaveKindNone) {
        kind = kSaveKindNone;
        outcome = 0;
    }
    // A worker still running keeps what it reads until the next request or the manager's end joins it.
    if (workerRunning.exchange(0, std::memory_order_acq_rel) == 0) DropLoadedImage();
    request = kSaveRequestEnded;
    // Nothing of an abandoned request may be stepped on while its worker finishes.
    state = kSaveStateIdle;
    active = 0;
}

void CSaveManager::ApplyLoadedImage() {
    CProgressRecord* record = GetProgressRecord();
    const std::uint8_t* cursor = loadedImage + kSaveProgressOffset;
    if (record != nullptr && record->ReadSaveImage(&cursor, kSaveProgressAreaSize) != 0) {
        outcome |= kSaveOutcomeLoaded;
        result = 0;
        // The slot counts as in use once its data is in the record; a refused image leaves the
        // earlier slot in place.
        g_slotInUse.store(slotNumber);
    } else {
        outcome |= kSaveOutcomeUnreadable;
        result = -1;
    }
    // Dropped in both cases, since a pointer left here would make the next Step apply the image
    // again.
    DropLoadedImage();
}

void CSaveManager::DropLoadedImage() {
    if (loadedImage == nullptr) return;
    workAllocator->Free(loadedImage);
    loadedImage = nullptr;
}

// ---- Workers ----

template <CSaveManager::SaveMember kRun>
std::uint32_t CSaveManager::RunWorker(CNamedThread* /*thread*/, void* context) {
    auto* manager = static_cast<CSaveManager*>(context);
    (manager->*kRun)();
    // This store must come last: after it, Step may read and change everything the routine wrote.
    manager->workerRunning.store(0, std::memory_order_release);
    return 0;
}

std::int32_t CSaveManager::StartWorker(std::uint32_t (*routine)(CNamedThread*, void*), const char* name) {
    // The thread object of the worker before is freed here, so the manager holds at most one.
    JoinWorker();
    constexpr std::int32_t kWorkerLevel = 3;
    constexpr std::uint32_t kWorkerStack = 0x8000;
    worker = CreateNamedThread(owner, this, routine, kWorkerLevel, false, kWorkerStack, name);
    // No thread was made and workerRunning is left as it was; the caller must choose the next
    // state itself.
    if (worker == nullptr) return 1;
    // Marked running before the routine may start, so that its end is never overwritten.
    workerRunning.store(1, std::memory_order_release);
    worker->Wake();
    return 0;
}

void CSaveManager::JoinWorker() {
    // With no worker there is nothing to do, so this can be called before the first start and
    // twice in a row.
    if (worker == nullptr) return;
    worker->Destroy(owner);
    owner->Free(worker);
    worker = nullptr;
}

void CSaveManager::InitDialog() {
    saveFileExists = SaveFileExists() ? 1 : 0;
    fileIndex = 0;
    // Set after saveFileExists, because state 1 decides by that field as soon as the dialog is
    // ready.
    dialogReady = 1;
}

void CSaveManager::Save() {
    WriteSaveFiles();
    if ((outcome & kSaveOutcomeWritten) != 0) g_slotInUse.store(slotNumber);
    // result is 0 from BeginRequest unless the write changed it, so a save that ran out of space
    // or failed does not bind the manager.
    if (result == 0) bound = 1;
}

void CSaveManager::Load() {
    ReadSaveFile();
}

void CSaveManager::AutoSave() {
    // Without a slot in use nothing is written, and the request ends with the no-data bit alone.
    if (g_slotInUse.load() == kNoSlotInUse) {
        outcome |= kSaveOutcomeNoData;
        return;
    }
    WriteSaveFiles();
}

void CSaveManager::AutoLoad() {
    if (g_slotInUse.load() == kNoSlotInUse) {
        outcome |= kSaveOutcomeNoData;
        return;
    }
    ReadSaveFile();
}

void CSaveManager::Check() {
    if (!SaveFileExists()) outcome |= kSaveOutcomeNoData;
    // A check unbinds the manager, so automatic requests end at once until a save or load succeeds
    // again.
    bound = 0;
}

// Results are 0 for no failure, 1 for too little space and -1 for other failures. Step uses this
// one when a save's thread cannot be started, so that the player is not left without an outcome.
void CSaveManager::FailSave() {
    outcome |= kSaveOutcomeFailed;
    result = -1;
}

void CSaveManager::WriteSaveFiles() {
    const std::uint8_t written = WriteSaveFile(imagePrepared ? image : nullptr);
    outcome |= written;
    // The no-space answer comes without the failed bit, and its own result value selects the
    // message that names the space needed.
    if ((written & kSaveOutcomeNoSpace) != 0) {
        requiredSpace = kSaveRequiredSpaceKb;
        result = 1;
    } else if ((written & kSaveOutcomeFailed) != 0) {
        result = -1;
    }
}

void CSaveManager::ReadSaveFile() {
    std::uint8_t* buffer = nullptr;
    // fileIndex serves as the selector, and 0 is the main file. If that is missing or bad, the
    // staging file is tried; if it is no better, the main file's answer is the one reported.
    ELoadCheck check = ReadAndCheck(fileIndex, workAllocator, &buffer);
    // The staging file is whole only when a save's rename failed after it was written and flushed.
    if (check != ELoadCheck::kGood && fileIndex == 0 &&
        ReadAndCheck(1, workAllocator, &buffer) == ELoadCheck::kGood) {
        check = ELoadCheck::kGood;
    }
    switch (check) {
        case ELoadCheck::kGood:
            // From here the manager owns the buffer. Step applies and frees it, or the next
            // request drops it.
            loadedImage = buffer;
            break;
        case ELoadCheck::kMissing:
            outcome |= kSaveOutcomeNoData;
            break;
        case ELoadCheck::kWrongSize:
            outcome |= kSaveOutcomeUnreadable;
            break;
        case ELoadCheck::kUnreadable:
            outcome |= kSaveOutcomeUnreadable;
            result = -1;
            break;
        case ELoadCheck::kNoFlag:
            break;
    }
}

// ---- Process-wide ----

int CreateSaveManager(zuno::IMemoryAllocator* owner) {
    if (g_manager != nullptr) return 1;
    if (owner == nullptr) return 0;
    auto* buffer = static_cast<std::uint8_t*>(owner->AllocateZeroed(kSaveImageSize, &kGameAllocInfo));
    if (buffer == nullptr) return 0;
    g_manager = NewGameObject<CSaveManager>(owner, owner, buffer);
    if (g_manager == nullptr) {
        // The manager did not come into being, so nothing else would free its image buffer.
        owner->Free(buffer);
        return 0;
    }
    g_slotInUse.store(kNoSlotInUse);
    return 1;
}

void DestroySaveManager() {
    if (g_manager == nullptr) return;
    g_manager->EndRequest();
    zuno::IMemoryAllocator* owner = g_manager->owner;
    std::uint8_t* buffer = g_manager->image;
    // Owner and buffer were read out before, as the manager is gone after this call. Its
    // destructor joins the worker, which may still be writing from the image, so the buffer is
    // freed afterwards.
    DeleteGameObject(g_manager, owner);
    owner->Free(buffer);
    g_manager = nullptr;
}

CSaveManager* GetSaveManager() {
    return g_manager;
}

std::int32_t GetSlotInUse() {
    return g_slotInUse.load();
}
