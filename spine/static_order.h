// The process-wide objects that are built before the entry point and torn down after it returns: one
// table in start-up order, and the list of exit routines, which run in the reverse order of registration.
// Only start values are set here: nothing allocates, starts a thread or touches a device.
#pragma once

#include <cstdint>
#include <span>

using StaticRoutine = void (*)(std::int32_t argument);

class CExitRoutineList {
public:
    static constexpr int kCapacity = 160;

    struct SEntry {
        const char* name;
        StaticRoutine routine;
        std::int32_t argument;
    };

    // Appends a routine; false, with nothing registered, when the list is full.
    bool Register(const char* name, StaticRoutine routine, std::int32_t argument);
    // Runs every registered routine once, the most recently registered first, and empties the list.
    void RunAll();

    int count = 0;
    SEntry entries[kCapacity] = {};
};

struct SStaticInitialiser {
    // The object's place in the start-up order, 1 to 87.
    std::int32_t order;
    const char* name;
    // Builds the object with its start values; null when the object starts as plain static data.
    StaticRoutine initialise;
    // Null when the object has nothing to undo at exit.
    StaticRoutine exit;
    std::int32_t argument;
};

// The rows of the start-up order that stand for objects of this program, in order.
std::span<const SStaticInitialiser> GetStaticInitialisers();
// Runs the initialisers in order, registering each exit routine right after its object is built.
void RunStaticInitialisers(CExitRoutineList& exits);
// The program's list: main runs the initialisers into it before the entry point and runs it after.
// Objects built later on first use register their exit routines here.
CExitRoutineList& GetProgramExitRoutines();
