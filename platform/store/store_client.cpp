#include "platform/store/store_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/store/store_achievement_file.h"
#include "platform/store/store_control.h"
#include "platform/win32/win32_env.h"
#include "platform/win32/win32_shell.h"

namespace store {

namespace {

using SQueuedResult = std::variant<SUserStatsReceived, SUserStatsStored, SUserAchievementStored>;

struct SClient {
    // Guards everything below; never held while a callback object runs.
    std::mutex lock;
    bool running = false;
    std::string language;
    bool statsReceived = false;
    std::set<std::string> stored;    // unlocked and kept in the file
    std::set<std::string> unlocked;  // stored, and set since the last store
    std::deque<SQueuedResult> queue;
    std::vector<CStoreCallbackBase*> callbacks;
    bool delivering = false;
    // The results being delivered, swapped with the queue; only the delivering call touches it, without
    // the lock. Kept, like the queue, so that a frame's pump allocates nothing.
    std::deque<SQueuedResult> due;
    SStoreTestSettings settings;
};

SClient& Client() {
    static SClient client;
    return client;
}

class CStoreUtils final : public IStoreUtils {};
class CStoreUser final : public IStoreUser {};
class CStoreUserStats final : public IStoreUserStats {};

CStoreUtils utilsObject;
CStoreUser userObject;
CStoreUserStats userStatsObject;

CAchievementFile AchievementFile() {
    return CAchievementFile(GetStoreAchievementsPath());
}

std::string LanguageOfLocale() {
    switch (win32::PRIMARYLANGID(win32::GetUserDefaultLangID())) {
        case win32::LANG_FRENCH:
            return "french";
        case win32::LANG_ITALIAN:
            return "italian";
        case win32::LANG_GERMAN:
            return "german";
        case win32::LANG_SPANISH:
            return "spanish";
        default:
            return "english";
    }
}

// VARNHOLT_STORE_LANGUAGE when it is a language name (letters only), else the user's locale.
std::string InterfaceLanguage() {
    std::string setting = win32::GetPlatformSetting("VARNHOLT_STORE_LANGUAGE");
    const bool letters = !setting.empty() && setting.size() <= 32 &&
                         std::all_of(setting.begin(), setting.end(),
                                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
    if (!letters) return LanguageOfLocale();
    std::transform(setting.begin(), setting.end(), setting.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return setting;
}

bool RequestsAllowed(const SClient& client) {
    return client.running && !client.settings.loggedOff && !client.settings.refuseRequests;
}

}  // namespace

CStoreCallbackBase::~CStoreCallbackBase() {
    if (registered) StoreUnregisterCallback(this);
}

bool StoreInit() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    if (client.running) return true;
    if (client.settings.failInit || win32::GetPlatformSetting("VARNHOLT_STORE") != "1") return false;
    const CAchievementFile file = AchievementFile();
    // A damaged file counts as empty and is replaced at once, so that it is not read again.
    if (file.Read(&client.stored) == EAchievementFileState::Damaged) file.Write(client.stored);
    client.unlocked = client.stored;
    client.language = InterfaceLanguage();
    client.statsReceived = false;
    client.queue.clear();
    client.running = true;
    return true;
}

void StoreShutdown() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    client.running = false;
    client.statsReceived = false;
    client.queue.clear();
    client.stored.clear();
    client.unlocked.clear();
}

void StoreRunCallbacks() {
    SClient& client = Client();
    std::deque<SQueuedResult>& due = client.due;
    {
        std::lock_guard<std::mutex> guard(client.lock);
        // A callback object that pumps again would take results out of order.
        if (client.delivering || !client.running) return;
        client.delivering = true;
        due.swap(client.queue);
    }
    for (SQueuedResult& result : due) {
        std::vector<CStoreCallbackBase*> targets;
        {
            std::lock_guard<std::mutex> guard(client.lock);
            // A callback object may have shut the client down: the rest is dropped as a shutdown drops it.
            if (!client.running) break;
            const int id = std::visit([](const auto& record) { return record.kCallbackId; }, result);
            if (const auto* received = std::get_if<SUserStatsReceived>(&result)) {
                if (received->result == kResultOK) client.statsReceived = true;
            }
            for (CStoreCallbackBase* callback : client.callbacks) {
                if (callback->GetCallbackId() == id) targets.push_back(callback);
            }
        }
        for (CStoreCallbackBase* callback : targets) {
            {
                // An earlier callback object of this result may have unregistered this one.
                std::lock_guard<std::mutex> guard(client.lock);
                if (std::find(client.callbacks.begin(), client.callbacks.end(), callback) ==
                    client.callbacks.end()) {
                    continue;
                }
            }
            std::visit([callback](auto& record) { callback->Run(&record); }, result);
        }
    }
    due.clear();
    std::lock_guard<std::mutex> guard(client.lock);
    client.delivering = false;
}

bool StoreRegisterCallback(CStoreCallbackBase* callback, int callbackId) {
    if (callback == nullptr || callbackId != callback->GetCallbackId()) return false;
    if (callbackId != SUserStatsReceived::kCallbackId && callbackId != SUserStatsStored::kCallbackId &&
        callbackId != SUserAchievementStored::kCallbackId) {
        return false;
    }
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    if (!callback->registered) client.callbacks.push_back(callback);
    callback->registered = true;
    return true;
}

void StoreUnregisterCallback(CStoreCallbackBase* callback) {
    if (callback == nullptr) return;
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    std::erase(client.callbacks, callback);
    callback->registered = false;
}

const char* IStoreUtils::GetInterfaceLanguage() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    return client.language.c_str();
}

AppId IStoreUtils::GetAppID() {
    return kLocalAppId;
}

bool IStoreUser::IsLoggedOn() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    return client.running && !client.settings.loggedOff;
}

bool IStoreUserStats::RequestCurrentStats() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    if (!RequestsAllowed(client)) return false;
    client.queue.push_back(SUserStatsReceived{kLocalAppId, client.settings.statsResult, kLocalUserId});
    return true;
}

bool IStoreUserStats::GetAchievement(const char* name, bool* achieved) {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    if (!client.running || !client.statsReceived || achieved == nullptr || !IsValidAchievementName(name)) {
        return false;
    }
    *achieved = client.unlocked.contains(name);
    return true;
}

bool IStoreUserStats::SetAchievement(const char* name) {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    if (!client.running || !client.statsReceived || !IsValidAchievementName(name)) return false;
    client.unlocked.insert(name);
    return true;
}

bool IStoreUserStats::StoreStats() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    if (!RequestsAllowed(client) || !client.statsReceived) return false;
    std::vector<std::string> changed;
    std::set_difference(client.unlocked.begin(), client.unlocked.end(), client.stored.begin(),
                        client.stored.end(), std::back_inserter(changed));
    if (!changed.empty() && !AchievementFile().Write(client.unlocked)) return false;
    client.stored = client.unlocked;
    client.queue.push_back(SUserStatsStored{kLocalAppId, kResultOK});
    for (const std::string& name : changed) {
        SUserAchievementStored record{kLocalAppId, {}};
        std::memcpy(record.achievementName, name.c_str(),
                    std::min(name.size(), sizeof(record.achievementName) - 1));
        client.queue.push_back(record);
    }
    return true;
}

IStoreUtils* StoreUtils() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    return client.running ? &utilsObject : nullptr;
}

IStoreUser* StoreUser() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    return client.running ? &userObject : nullptr;
}

IStoreUserStats* StoreUserStats() {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    return client.running ? &userStatsObject : nullptr;
}

void SetStoreTestSettings(const SStoreTestSettings& settings) {
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    client.settings = settings;
}

bool PreUnlockStoreAchievement(const char* name) {
    if (!IsValidAchievementName(name)) return false;
    SClient& client = Client();
    std::lock_guard<std::mutex> guard(client.lock);
    const CAchievementFile file = AchievementFile();
    std::set<std::string> kept;
    file.Read(&kept);
    kept.insert(name);
    if (!file.Write(kept)) return false;
    if (client.running) {
        client.stored.insert(name);
        client.unlocked.insert(name);
    }
    return true;
}

std::string GetStoreAchievementsPath() {
    return win32::GetPlatformHome() + "/store_achievements.dat";
}

void ResetStoreForTest() {
    StoreShutdown();
    SClient& client = Client();
    std::vector<CStoreCallbackBase*> registered;
    {
        std::lock_guard<std::mutex> guard(client.lock);
        registered = client.callbacks;
        client.settings = SStoreTestSettings{};
    }
    for (CStoreCallbackBase* callback : registered) StoreUnregisterCallback(callback);
}

}  // namespace store
