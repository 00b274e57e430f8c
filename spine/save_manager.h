// The save manager: the player's progress in one save file under the user's documents folder, written and
// read by one request at a time (save, load, automatic save, automatic load, check). The calling scene
// state steps a request once per frame and draws its two dialogs; the file work runs on a named worker.
//
// Save file "ZRF\Varnholt\SAVEDATA\VH9WIN0000.dat" (app/save_format.h). The scrambler and the checksum
// guard against accidents, not tampering. A save is written to "VH9WIN0000_BACKUP.dat", flushed and then
// renamed over the main file, so the main file is always either the old save or the new one whole.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "app/save_format.h"
#include "ui/system_dialog.h"

namespace zuno {
class IMemoryAllocator;
}
class CNamedThread;

// Saves need this much free space on the documents volume, in KB.
inline constexpr std::int32_t kSaveRequiredSpaceKb = 2600;
// The slot in use before anything was saved or loaded.
inline constexpr std::int32_t kNoSlotInUse = INT_MAX;
// Room for a save file path.
inline constexpr std::size_t kSaveFilePathSize = 260;

// Outcome flags of a request.
inline constexpr std::uint8_t kSaveOutcomeWritten = 0x01;
inline constexpr std::uint8_t kSaveOutcomeLoaded = 0x02;
inline constexpr std::uint8_t kSaveOutcomeNoSpace = 0x04;
inline constexpr std::uint8_t kSaveOutcomeNoData = 0x08;
inline constexpr std::uint8_t kSaveOutcomeUnreadable = 0x10;
// A save that wrote nothing: no folder, no staging file, no image or a failed rename.
inline constexpr std::uint8_t kSaveOutcomeFailed = 0x20;
inline constexpr std::uint8_t kSaveOutcomeStagingWritten = 0x40;

// Kinds given to BeginRequest.
inline constexpr std::uint8_t kSaveKindSave = 0;
inline constexpr std::uint8_t kSaveKindLoad = 1;
inline constexpr std::uint8_t kSaveKindAutoSave = 3;
inline constexpr std::uint8_t kSaveKindAutoLoad = 4;
inline constexpr std::uint8_t kSaveKindCheck = 5;
inline constexpr std::uint8_t kSaveKindNone = 6;

// Requests made from the kinds.
inline constexpr std::int32_t kSaveRequestSave = 0;
inline constexpr std::int32_t kSaveRequestLoad = 1;
inline constexpr std::int32_t kSaveRequestNone = 2;
inline constexpr std::int32_t kSaveRequestAutoSave = 3;
inline constexpr std::int32_t kSaveRequestAutoLoad = 4;
inline constexpr std::int32_t kSaveRequestCheck = 6;
inline constexpr std::int32_t kSaveRequestEnded = 8;

inline constexpr std::int32_t kSaveStateEnding = 8;
inline constexpr std::int32_t kSaveStateIdle = 10;

// The worker and the main thread share the request's fields without a lock: the worker writes them and
// then clears workerRunning (release); the main thread reads them only once it sees it clear (acquire).
class CSaveManager {
public:
    // The image buffer is the owner's and stays with the manager.
    CSaveManager(zuno::IMemoryAllocator* owner, std::uint8_t* imageBuffer);
    ~CSaveManager();
    CSaveManager(const CSaveManager&) = delete;
    CSaveManager& operator=(const CSaveManager&) = delete;

    // Starts a request of the kind (0 save, 1 load, 3 automatic save, 4 automatic load, 5 check, any other
    // none) with the allocator for its temporary buffers, and answers the request. A save's progress image
    // and summary are taken from the live record here, on the calling (main) thread.
    std::int32_t BeginRequest(std::uint8_t kind, zuno::IMemoryAllocator* workAllocator);
    // Advances the request once a frame: 1 while it runs, 0 once it has ended. A loaded image is applied
    // to the live record here, on the calling (main) thread.
    std::int32_t Step();
    // Ends the request after its outcome was read; clears the outcome.
    void EndRequest();

    // A request was begun and has not ended yet (Step still answers 1).
    std::int32_t IsBusy() const { return state != kSaveStateIdle ? 1 : 0; }
    std::int32_t GetRequest() const { return request; }
    std::int32_t GetState() const { return state; }
    std::uint8_t GetOutcome() const { return outcome; }
    // 0, 1 (not enough space) or -1 (nothing written, or an unreadable save).
    std::int32_t GetResult() const { return result; }
    // 1 once a save or load succeeded since start-up or the last check; automatic requests need it.
    std::int32_t IsBound() const { return bound; }
    std::int32_t GetRequiredSpace() const { return requiredSpace; }
    // The message of a save that wrote nothing, by the last request's result, which stays until the next
    // request begins: the not-enough-space text with the space needed (result 1), else the not-saved text.
    // Formatted into text when it takes the space; answers the text to show.
    const char* FormatFailureText(char (&text)[kSaveDetailsSize]) const;
    CYesNoDialog& GetConfirmDialog() { return confirmDialog; }
    COkDialog& GetMessageDialog() { return messageDialog; }
    // The last worker started (null when none is kept); its thread handle is signalled once its routine
    // has returned.
    CNamedThread* GetWorker() const { return worker; }

private:
    friend void DestroySaveManager();
    using SaveMember = void (CSaveManager::*)();
    template <SaveMember kRun>
    static std::uint32_t RunWorker(CNamedThread* thread, void* manager);

    // 0 when the worker started, 1 when no thread could be made.
    std::int32_t StartWorker(std::uint32_t (*routine)(CNamedThread*, void*), const char* name);
    void JoinWorker();
    void PrepareSaveImage();
    void ApplyLoadedImage();
    void DropLoadedImage();
    void FailSave();

    // Worker routines, run on the worker thread.
    void InitDialog();
    void Save();
    void Load();
    void AutoSave();
    void AutoLoad();
    void Check();
    void WriteSaveFiles();
    void ReadSaveFile();

    std::int32_t slotNumber = 0;
    std::int32_t request = kSaveRequestEnded;
    std::atomic<std::int32_t> workerRunning{0};
    std::int32_t active = 0;
    std::int32_t result = 0;
    std::int32_t bound = 0;
    std::int32_t requiredSpace = 0;
    zuno::IMemoryAllocator* owner;
    zuno::IMemoryAllocator* workAllocator = nullptr;
    std::int32_t state = kSaveStateIdle;
    std::uint8_t kind = kSaveKindNone;
    std::uint8_t outcome = 0;
    std::int32_t fileIndex = 0;
    CYesNoDialog confirmDialog;
    COkDialog messageDialog;
    std::int32_t dialogReady = 0;
    std::int32_t saveFileExists = 0;

    std::uint8_t* image;
    // The image buffer holds a save's plain image from BeginRequest on.
    bool imagePrepared = false;
    // A checked image read by the load worker, waiting for Step to apply it.
    std::uint8_t* loadedImage = nullptr;
    CNamedThread* worker = nullptr;
};

// Creates the manager and its image buffer on the owner allocator once; 1 when it exists, 0 when either
// cannot be had. The slot in use starts unset.
int CreateSaveManager(zuno::IMemoryAllocator* owner);
// Ends any request, waits for its worker and frees the manager and its buffer; nothing when there is none.
void DestroySaveManager();
CSaveManager* GetSaveManager();
// The slot of the last save written or loaded; kNoSlotInUse before. Any thread.
std::int32_t GetSlotInUse();

// The main file's path (selector 0) or the staging file's (any other); 0 when the documents folder is
// missing or the path does not fit.
int BuildSaveFilePath(char* out, std::size_t capacity, std::int32_t selector);

// Seals a plain save image (null: none could be made) and writes it as the save file: the documents and
// save folders are made when missing and the volume needs more than kSaveRequiredSpaceKb free, then the
// staging file is written, flushed and renamed over the main file. Answers the outcome flags: written and
// staging written; no space; or failed (with staging written when only the rename failed). Any thread.
std::uint8_t WriteSaveFile(std::uint8_t* image);

// The 16-bit sum of the little-endian words of the bytes (a last odd byte is not counted).
std::uint16_t SumWords16(const void* data, std::size_t byteCount);
// Stores checksum and seed (the low 16 bits of the game's random state) and scrambles the image in place;
// 0 without touching it when the size is not kSaveImageSize, else 1.
int SealSaveImage(std::uint8_t* image, std::size_t size);
// Unscrambles the image in place; 1 when its checksum matches, 0 when not or when the size is not
// kSaveImageSize (then the image is not touched).
int OpenSaveImage(std::uint8_t* image, std::size_t size);

// Play time in sixtieths of a second as whole minutes, the seconds within the minute and the milliseconds
// within the second; any output may be null.
void SplitPlayTime(std::uint32_t frames, std::int32_t* minutes, std::int32_t* seconds,
                   std::int32_t* milliseconds);
// The share of the 270 condition-group flags as the summary shows it: 0 only for none, 100 only for all.
std::int32_t ComputeCollectionPercent(std::int32_t groupFlagCount);
// The details line (system text 258: hours, minutes, collection and completion percentages) of the live
// record; the empty line without one.
void FormatSaveSummary(char (&details)[kSaveDetailsSize]);
