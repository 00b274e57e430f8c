// What tests set on the local store client: a refused start, a logged-off user, a failed statistics
// answer, refused requests, and achievements unlocked by an earlier session.
#pragma once

#include <string>

#include "platform/store/store_client.h"

namespace store {

struct SStoreTestSettings {
    bool failInit = false;        // StoreInit answers false even with VARNHOLT_STORE=1
    bool loggedOff = false;       // IsLoggedOn answers false and requests are refused
    int statsResult = kResultOK;  // the result code callback 1101 carries
    bool refuseRequests = false;  // RequestCurrentStats and StoreStats answer false
};

void SetStoreTestSettings(const SStoreTestSettings& settings);

// Records the achievement as stored by an earlier session: in the file, and in the client when it runs.
// False for a name the client would refuse or a file that cannot be written.
bool PreUnlockStoreAchievement(const char* name);

// The file the achievements are kept in, under the platform home.
std::string GetStoreAchievementsPath();

// Stops the client, forgets every registered callback object and the test settings.
void ResetStoreForTest();

}  // namespace store
