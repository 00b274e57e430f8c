// Least form: no behaviour step, march, area check or enemy search runs yet; Update and Timers record
// their call and change nothing.
// The officer AI record that an officer holds as its handle: once per officer update it decides where the
// officer and its squads go (which officer it goes after, which area it attacks or holds, when it stops),
// and it counts the officer's warning, rally and march timers. The roster hands the records out and takes
// them back.
#pragma once

namespace zuno {
class IMemoryAllocator;
}

class COfficer;

class COfficerAi {
public:
    COfficerAi(COfficer* officer, zuno::IMemoryAllocator* allocator)
        : officer(officer), allocator(allocator) {}

    // A record holding the officer, from the roster's allocator (tag 43); null without a roster or memory.
    static COfficerAi* Take(COfficer* officer);
    // Destroys the record and returns it to the allocator it came from; nothing for null.
    static void Give(COfficerAi* ai);

    // The behaviour's step, then the target gate, the follower clean-up and the rally.
    void Update();
    // Counts the cooldowns and the march down and ends a movement order that arrived.
    void Timers(float dt);

    COfficer* officer;

private:
    // Where the record goes back to, whatever roster is current then.
    zuno::IMemoryAllocator* allocator;
};
