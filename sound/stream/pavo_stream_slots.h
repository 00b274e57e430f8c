// The in-memory stream engine: one stream slot per voice of the in-memory stream player, each with its own
// stream core and reader work buffer. Once per device tick it turns the voice records' pending changes
// into one staged command per slot and hands the staged commands to the cores. Runs under the in-memory
// player's lock.
#pragma once

#include <cstdint>

#include "sound/core/se_fader.h"
#include "sound/fx/pavo_panner.h"
#include "sound/stream/pavo_stream_core.h"

class CPavoDeviceCore;
struct InMemoryStreamVoice;

// The in-memory player's creation record.
struct InMemoryPlayerParams {
    std::uint32_t reserved;
    std::uint32_t voiceCount;  // 1 to 4
    std::uint32_t workBytes;   // per voice; 0 means 0x20000
    std::uint32_t reserved2;
    std::uint8_t route;
};

class CPavoStreamSlot {
public:
    CPavoStreamSlot(std::uint32_t index, CPavoDeviceCore* device) : index(index), core(device) {}

    std::uint32_t index;
    CPavoStreamCore core;
    StreamCommand staged{};  // flags 0: nothing staged
    PavoEmitter emitter{};
    std::uint8_t emitterChanged = 0;
    std::uint8_t is3D = 0;
};

class CPavoStreamSlots {
public:
    static constexpr std::uint32_t kMaxSlots = 4;
    static constexpr std::uint32_t kDefaultWorkBytes = 0x20000;

    // The memory n slots with b bytes of reader work buffer each take (16-byte aligned).
    static std::uint32_t GetMemorySize(std::uint32_t slotCount, std::uint32_t workBytes);

    explicit CPavoStreamSlots(CPavoDeviceCore* device) : device(device) {}
    ~CPavoStreamSlots();
    CPavoStreamSlots(const CPavoStreamSlots&) = delete;
    CPavoStreamSlots& operator=(const CPavoStreamSlots&) = delete;

    // Constructs the slots in memory (16-byte aligned, GetMemorySize bytes) and opens their cores: -5
    // without memory or for a slot count outside 1..4, else the first core's failure.
    int Initialize(const InMemoryPlayerParams* params, void* memory);
    // Closes and destroys every slot.
    void Shutdown();
    // Turns the pending changes of the records on the list into staged commands: -3 without slots.
    int Tick(InMemoryStreamVoice* records);
    // Hands every staged command to its core, or an emitter change when nothing is staged.
    void Submit();
    // The slot core's status, | 3 while a play is staged; -5 for a bad slot or null.
    int GetStatus(std::uint32_t slot, StreamStatus* status);

private:
    CPavoStreamSlot& Slot(std::uint32_t i);
    void Translate(InMemoryStreamVoice* record, CPavoStreamSlot& slot);

    CPavoDeviceCore* device;
    SeFader master{};
    CPavoStreamSlot* slots = nullptr;
    std::uint32_t slotCount = 0;
};
