// What the background jobs' queue asks of the game above app/: the work routine of each kind, and the
// noting of a running battle's character changes in its progress. The composition root implements it and
// registers it at start-up.
#pragma once

#include <cstdint>

#include "app/back_read_mgr.h"

struct CBackgroundJobRequest;

class IBackgroundJobService {
public:
    // The work routine of a kind from 6 to 23.
    virtual BackReadWork GetRoutine(std::uint32_t kind) = 0;
    // Notes a request of kind 6, 7 or 8 in the progress record's battle section, for a resumed battle to
    // replay; nothing without a record.
    virtual void NoteCharacterRequest(const CBackgroundJobRequest& request) = 0;

protected:
    ~IBackgroundJobService() = default;
};

// The registered service, or null (requests are then dropped). Set before any job is submitted; read on
// every thread that submits one.
void SetBackgroundJobService(IBackgroundJobService* service);
IBackgroundJobService* GetBackgroundJobService();
