// Music programs (game/sound/music/music_program_format.h): the header check and the load checks of a
// program read into the music stream player's buffer, and the graph and list operations its thread plans
// segments with. Everything here reads a program that passed CheckProgram.
#pragma once

#include <cstdint>

class CPavoStrFile;

// What ReadProgramHeader found.
inline constexpr int kProgramInvalid = -1;
inline constexpr int kProgramPlain = 0;
inline constexpr int kProgramGraph = 1;
inline constexpr int kProgramList = 2;

// One per engine player: what the engine node under `key` was planned from.
struct SectionSlot {
    std::uint32_t key = 0;     // engine node key, 0 = free
    std::int32_t kind = 0;     // kProgramGraph or kProgramList
    std::int32_t origin = 0;   // graph: the node planned from; list: the entry index
    std::int32_t node = 0;     // graph: the node played
    std::int32_t segment = 0;  // graph: its segment index
};
static_assert(sizeof(SectionSlot) == 20);

// The section slots of one program run whose segments are queued, in the order they were queued.
struct SInFlightSlots {
    static constexpr int kCapacity = 4;
    std::int32_t slots[kCapacity] = {-1, -1, -1, -1};  // -1 = empty

    int Count() const;
    // Takes the first empty place; false when all four are taken.
    bool Push(std::int32_t slot);
    // Drops the slot; later ones move up.
    void Remove(std::int32_t slot);
    // The slot queued last, or -1.
    std::int32_t Last() const;
};

// Frees every slot of count whose key the engine no longer holds (held[i] false for slot i) and drops it
// from inFlight. Answers the last free slot, or -1 when none is free.
std::int32_t RefreshSectionSlots(SectionSlot* slots, std::int32_t count, const bool* held,
                                 SInFlightSlots* inFlight);

struct SGraphNode {
    std::uint16_t sectionId = 0;
    std::uint16_t segment = 0;
    std::int32_t next = -1;
    std::int32_t alternative = -1;
};

struct SGraphSegment {
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t leadIn = 0;
    std::uint32_t length = 0;
};

struct SListEntry {
    std::uint32_t id = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t rate = 0;
    std::uint32_t length = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;
    std::uint32_t leadIn = 0;
    std::uint32_t transitionTable = 0;
    std::uint32_t transitionCount = 0;
};

struct SListRule {
    std::uint32_t flags = 0;
    std::uint32_t windowStart = 0;
    std::uint32_t windowEnd = 0;
    std::uint32_t start = 0;
    std::uint32_t fadeOut = 0;
    std::uint32_t fadeIn = 0;
    std::uint8_t threshold = 0;
};

// The arguments a fired rule queues its target entry with (ATStreamEngine::QueueTransition).
struct SListQueueArgs {
    std::uint32_t mode = 0;
    std::int32_t startMs = 0;  // negative: the target's lead-in before the change
    std::uint32_t fadeInMs = 0;
    std::uint32_t fadeOutMs = 0;
    std::uint32_t previousEnd = 0;
};

// The head's kind for a program buffer of bufferSize bytes: kProgramGraph or kProgramList with its total
// size in *totalSize, kProgramPlain for another magic, kProgramInvalid for a bad head of either magic.
int CheckProgramHeader(const std::uint8_t* head, std::uint32_t bufferSize, std::uint32_t* totalSize);

// Whether a whole program of total bytes, whose head passed CheckProgramHeader, can be played from a
// stream of streamBytes: every table inside the total, every node and target index inside its table, every
// segment's and entry's data inside the stream, a graph with a first node, and no entry of rate 0.
bool CheckProgram(const std::uint8_t* program, std::uint32_t total, std::uint32_t streamBytes);

// Reads the head at streamBase of file into buffer and, for a program longer than its head, the rest once
// mayReadRest (called just before, may be null) agrees. Answers CheckProgramHeader's kind, or
// kProgramInvalid when a read fails, the program does not fit the buffer or fails CheckProgram.
int ReadProgramHeader(CPavoStrFile* file, std::uint32_t streamBase, std::uint32_t streamBytes,
                      std::uint8_t* buffer, std::uint32_t bufferSize, bool (*mayReadRest)(void* user),
                      void* user);

// The header's pre-roll, or 1000 ms when it gives 0.
std::uint32_t ProgramPreroll(const std::uint8_t* program);
// The engine's pre-roll for the program: ProgramPreroll, plus ListMargin for a list, when that exceeds 99 ms;
// else current stays.
std::uint32_t ProgramEnginePreroll(const std::uint8_t* program, std::uint32_t current);
// A list's scheduling margin: the header word from version 0x01020000 on, else 0.
std::uint32_t ListMargin(const std::uint8_t* program);
// A rule's flags as the mode of ATStreamEngine::QueueTransition: curves and overlap.
std::uint32_t RuleFlagsToNodeFlags(std::uint32_t ruleFlags);

// The list rules' generator: advances seed and answers r, its bits 16 to 23.
std::uint32_t NextRandomStep(std::uint32_t* seed);

std::uint32_t GetGraphNodeCount(const std::uint8_t* program);
SGraphNode GetGraphNode(const std::uint8_t* program, std::int32_t index);
SGraphSegment GetGraphSegment(const std::uint8_t* program, std::uint32_t index);
// Whether the node plays a segment (a jump node does not).
bool GraphNodeHasSegment(const std::uint8_t* program, const SGraphNode& node);

// Answers of WalkGraph besides a node index.
inline constexpr std::int32_t kWalkEnd = -1;
inline constexpr std::int32_t kWalkCycle = -2;

// The node after `node` on the way to section `target`: its next node, unless its id is not the target and
// the first node of its alternative chain with that id is a jump node with a next node.
std::int32_t GraphSuccessor(const std::uint8_t* program, std::int32_t node, std::int32_t target);
// Follows GraphSuccessor from start to the first node with a segment; kWalkEnd at the end of the program,
// kWalkCycle when it meets its first successor again or has taken as many steps as there are nodes.
std::int32_t WalkGraph(const std::uint8_t* program, std::int32_t start, std::int32_t target);

// The next queued graph segment to re-plan for section target, looked for from in-flight place `from` on:
// its place in *place and the node to play instead (a node with a segment), or -1 when no later slot needs
// one: a slot already on the target is passed over, a walk back to a slot's own node ends the search, and a
// walk to the end or into a cycle leaves that slot. After a failed replacement the caller looks on from
// *place + 1.
std::int32_t FindGraphReplan(const std::uint8_t* program, const SectionSlot* slots,
                             const SInFlightSlots& inFlight, int from, std::int32_t target, int* place);

std::uint32_t GetListEntryCount(const std::uint8_t* program);
SListEntry GetListEntry(const std::uint8_t* program, std::uint32_t index);
// The first entry whose id is section, or -1.
std::int32_t FindListEntry(const std::uint8_t* program, std::int32_t section);
// A request's start position (play flags' unit bits 0xc000) in ms of the entry.
std::uint32_t ListStartPositionMs(const SListEntry& entry, std::uint32_t playFlags, std::uint32_t position);

// Looks for a way from entry `from`, elapsed ms into it, to entry `to`: its first transition to `to`, else
// its last to any entry, whose rules are tried in order. preroll is ProgramPreroll. True with the queue
// arguments of the rule that fired (or of the one a random choice took); false when none fires this pass.
bool ChooseListTransition(const std::uint8_t* program, std::int32_t from, std::int32_t to,
                          std::uint32_t elapsed, std::uint32_t preroll, std::uint32_t* randomSeed,
                          SListQueueArgs* out);
