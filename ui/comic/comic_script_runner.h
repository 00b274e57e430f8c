// The comic's script: a flat list of commands that says which panels, insets and movies appear, which
// message is shown with which speaker and voice, and when music, sounds, screen effects, captions and waits
// happen. A step runs commands until one shows something the reader has to look at. Main thread.
#pragma once

#include <cstdint>

#include "ui/comic/comic_element.h"
#include "ui/comic/comic_format.h"

namespace zuno {
class IMemoryAllocator;
}
class CComicEventPlayer;

// The element request of a command of type 0..4.
SComicElementRequest BuildElementRequest(const SComicCommand& command);

// The commands present in a script image (the count cut to the file) and command k of it.
std::uint32_t ComicCommandCount(const std::uint8_t* script, std::uint32_t size);
SComicCommand ReadComicCommand(const std::uint8_t* script, std::uint32_t size, std::uint32_t k);

// From the last command back to command `stop`, the first music command (type 8 or 9); false when none.
bool FindLastMusicCommand(const std::uint8_t* script, std::uint32_t size, std::uint32_t stop,
                          SComicCommand* found);

class CComicScriptRunner {
public:
    static constexpr std::int32_t kDelayedSounds = 8;
    static constexpr std::int32_t kSoundBank = 7;
    static constexpr float kFramesPerSecond = 60.0f;

    struct SDelayedSound {
        std::int32_t id = 0;
        float delay = -1.0f;
    };

    explicit CComicScriptRunner(CComicEventPlayer* owner) : owner(owner) {}
    ~CComicScriptRunner();
    CComicScriptRunner(const CComicScriptRunner&) = delete;
    CComicScriptRunner& operator=(const CComicScriptRunner&) = delete;

    // Script 15417 + comic: movies and speakers and voices listed, command groups built; 0 when missing.
    std::int32_t Load(std::int32_t comic);
    // The script as a file image (tests and Load).
    void LoadImage(std::uint8_t* image, std::uint32_t size, zuno::IMemoryAllocator* from);
    void BuildCommandGroups();
    // 0 once the script has run out.
    std::int32_t RunStep();
    void Execute(const SComicCommand& command);
    void ShowMessage(const SComicCommand& command);
    void UpdateTimers(float dt);
    void ResetTimers();
    void StopScriptEffects();
    // Frees the script and clears every timer.
    void Reset();
    SComicCommand Command(std::uint32_t k) const;
    bool InsetMovieAhead(std::uint32_t k, bool firstOnly) const;

    CComicEventPlayer* owner;
    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* file = nullptr;
    std::uint32_t fileBytes = 0;
    std::uint32_t commandCount = 0;
    std::uint32_t cursor = 0;
    std::int32_t endFlag = 0;
    float waitTimer = 0;
    std::int32_t musicTrack = 0;
    std::int32_t musicArgument = 0;
    float musicDelay = -1.0f;
    float advanceDelay = -1.0f;
    std::int32_t advanceVoice = -1;
    SDelayedSound sounds[kDelayedSounds];
};
