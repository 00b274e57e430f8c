// What the settings pages ask of the game flow above the UI when a change of graphics settings drops the
// suspended battle: an automatic save of the progress record. The flow implements it and the root registers
// it at start-up.
#pragma once

#include <cstdint>

class IAutoSaveService {
public:
    // Whether a save is bound, so that an automatic save can be made at all.
    virtual bool IsSavingEnabled() = 0;
    // 1 when the save started.
    virtual std::int32_t StartAutoSave() = 0;
    // 0 while the save runs; 1 once it is over, with its result (0 saved, 2 failed, 3 disabled).
    virtual std::int32_t PollAutoSave(std::int32_t* result) = 0;

protected:
    ~IAutoSaveService() = default;
};

// The registered service, or null (no automatic save is made). Main thread.
void SetAutoSaveService(IAutoSaveService* service);
IAutoSaveService* GetAutoSaveService();
