// What the online session asks of the system message window, which the UI implements above online/; the
// composition root registers it at start-up.
#pragma once

#include <cstdint>

class ISystemMessageService {
public:
    // Forgets the window's pending error, unless it is the lost connection.
    virtual void ClearPendingError() = 0;
    // Stores an online error code unless one is stored already: the first failure is the one shown.
    virtual void StoreError(std::uint32_t code) = 0;

protected:
    ~ISystemMessageService() = default;
};

// The registered service, or null (nothing is cleared). Main thread.
void SetSystemMessageService(ISystemMessageService* service);
ISystemMessageService* GetSystemMessageService();
