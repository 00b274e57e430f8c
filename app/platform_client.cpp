#include "app/platform_client.h"

#include "app/game_object.h"
#include "game/flow/seam_log.h"
#include "platform/store/store_client.h"

namespace {

struct SPlatformConnection {
    zuno::IMemoryAllocator* owner;
};

SPlatformConnection* g_connection = nullptr;

}  // namespace

bool StartPlatformClient() {
    RecordSeamCall("StartPlatformClient");
    return store::StoreInit();
}

void ShutdownPlatformClient() {
    RecordSeamCall("ShutdownPlatformClient");
    store::StoreShutdown();
}

const char* GetPlatformInterfaceLanguage() {
    store::IStoreUtils* utils = store::StoreUtils();
    return utils != nullptr ? utils->GetInterfaceLanguage() : nullptr;
}

bool StartPlatformConnection(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("StartPlatformConnection");
    if (g_connection != nullptr) return true;
    g_connection = NewGameObject<SPlatformConnection>(allocator);
    if (g_connection == nullptr) return false;
    g_connection->owner = allocator;
    if (store::StoreInit()) return true;
    ReleasePlatformConnection();
    return false;
}

void ReleasePlatformConnection() {
    if (g_connection == nullptr) return;
    RecordSeamCall("ReleasePlatformConnection");
    store::StoreShutdown();
    DeleteGameObject(g_connection, g_connection->owner);
    g_connection = nullptr;
}

void RunPlatformCallbacks() {
    RecordSeamCall("RunPlatformCallbacks");
    if (g_connection != nullptr) store::StoreRunCallbacks();
}
