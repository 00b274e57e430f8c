// The store platform client the game talks to for its interface language, its per-frame callback pump
// and its achievements. Ours is local: it runs when VARNHOLT_STORE=1 (otherwise StoreInit answers false
// and the game goes on without it) and keeps the user's achievements in a file under the platform home.
//
// Results (statistics received, statistics stored, achievement stored) are queued by the requests and
// delivered to the registered callback objects only inside StoreRunCallbacks, on the thread calling it.
// Callbacks are registered, unregistered and run on that one thread; the requests may come from any.
#pragma once

#include <cstdint>

namespace store {

using AppId = std::uint32_t;

inline constexpr AppId kLocalAppId = 1000001;
inline constexpr std::uint64_t kLocalUserId = 1;

// Result codes of the callback records.
inline constexpr int kResultOK = 1;
inline constexpr int kResultFail = 2;

// The callback records, by callback id.
struct SUserStatsReceived {
    static constexpr int kCallbackId = 1101;
    std::uint64_t gameId;
    int result;
    std::uint64_t userId;
};

struct SUserStatsStored {
    static constexpr int kCallbackId = 1102;
    std::uint64_t gameId;
    int result;
};

struct SUserAchievementStored {
    static constexpr int kCallbackId = 1103;
    std::uint64_t gameId;
    char achievementName[128];
};

// A callback object: receives the records of one callback id while registered. Destroying a
// registered one unregisters it.
class CStoreCallbackBase {
public:
    CStoreCallbackBase(const CStoreCallbackBase&) = delete;
    CStoreCallbackBase& operator=(const CStoreCallbackBase&) = delete;

    int GetCallbackId() const { return callbackId; }
    bool IsRegistered() const { return registered; }

    // Called inside StoreRunCallbacks with the record of this object's callback id.
    virtual void Run(void* result) = 0;

protected:
    explicit CStoreCallbackBase(int id) : callbackId(id) {}
    virtual ~CStoreCallbackBase();

private:
    friend bool StoreRegisterCallback(CStoreCallbackBase* callback, int callbackId);
    friend void StoreUnregisterCallback(CStoreCallbackBase* callback);

    const int callbackId;
    bool registered = false;
};

// Calls object->*handler with the record; TResult is one of the records above.
template <typename TObject, typename TResult>
class CStoreCallback final : public CStoreCallbackBase {
public:
    using Handler = void (TObject::*)(TResult* result);

    CStoreCallback(TObject* target, Handler call)
        : CStoreCallbackBase(TResult::kCallbackId), object(target), handler(call) {}

    void Run(void* result) override { (object->*handler)(static_cast<TResult*>(result)); }

private:
    TObject* object;
    Handler handler;
};

// Starts the client: true when VARNHOLT_STORE=1; true at once when it already runs.
bool StoreInit();
// Stops the client; results not yet delivered are dropped, achievements set but not stored are lost.
void StoreShutdown();
// Delivers the results queued before this call, oldest first, to every callback object registered for
// each; results queued meanwhile wait for the next call.
void StoreRunCallbacks();
// False when the id is not the object's own or not one of 1101, 1102 and 1103.
bool StoreRegisterCallback(CStoreCallbackBase* callback, int callbackId);
void StoreUnregisterCallback(CStoreCallbackBase* callback);

class IStoreUtils {
public:
    // "english", "french", "italian", "german", "spanish" (or another language's name), read at start;
    // the text stays valid until the next start.
    const char* GetInterfaceLanguage();
    AppId GetAppID();

protected:
    IStoreUtils() = default;
};

class IStoreUser {
public:
    bool IsLoggedOn();

protected:
    IStoreUser() = default;
};

class IStoreUserStats {
public:
    // Queues callback 1101; false when the user is not logged on or the request is refused.
    bool RequestCurrentStats();
    // False until statistics were received (callback 1101 with kResultOK was delivered).
    bool GetAchievement(const char* name, bool* achieved);
    bool SetAchievement(const char* name);
    // Keeps the achievements in the file and queues 1102, then 1103 for each achievement set since the
    // last store; false (and nothing queued) when the request is refused or the file cannot be written.
    bool StoreStats();

protected:
    IStoreUserStats() = default;
};

// Null while the client does not run.
IStoreUtils* StoreUtils();
IStoreUser* StoreUser();
IStoreUserStats* StoreUserStats();

}  // namespace store
