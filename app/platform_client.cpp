/*
 * Holds the store client's two lifetimes: a bare start and shutdown that keeps no state, and a
 * run-long connection recorded in g_connection and g_client. StartPlatformConnection makes the
 * connection holder first and the client second, and ReleasePlatformConnection undoes them in
 * reverse. RunPlatformCallbacks pumps only while g_client is set, so the short start gets no
 * callbacks.
 */
#include "app/platform_client.h"

#include "app/game_object.h"
#include "platform/store/store_client.h"

namespace {

// Its existence means the client was initialised for the run.
struct CPlatformClient {
    zuno::IMemoryAllocator* owner;
};

struct SPlatformConnection {
    zuno::IMemoryAllocator* owner;
};

CPlatformClient* g_client = nullptr;
SPlatformConnection* g_connection = nullptr;

CPlatformClient* StartRunClient(zuno::IMemoryAllocator* allocator) {
    CPlatformClient* client = NewGameObject<CPlatformClient>(allocator);
    // Returning before StoreInit means this path has no store to shut down.
    if (client == nullptr) return nullptr;
    client->owner = allocator;
    if (store::StoreInit()) return client;
    store::StoreShutdown();
    DeleteGameObject(client, allocator);
    return nullptr;
}

}  // namespace

bool StartPlatformClient() {
    if (store::StoreInit()) return true;
    store::StoreShutdown();
    return false;
}

void ShutdownPlatformClient() {
    store::StoreShutdown();
}

const char* GetPlatformInterfaceLanguage() {
    store::IStoreUtils* utils = store::StoreUtils();
    return utils != nullptr ? utils->GetInterfaceLanguage() : nullptr;
}

bool StartPlatformConnection(zuno::IMemoryAllocator* allocator) {
    if (g_connection != nullptr) return true;
    g_connection = NewGameObject<SPlatformConnection>(allocator);
    if (g_connection == nullptr) return false;
    g_connection->owner = allocator;
    g_client = StartRunClient(allocator);
    if (g_client != nullptr) return true;
    // g_client is null here, so only the connection holder is freed; StartRunClient has already
    // called StoreShutdown.
    ReleasePlatformConnection();
    return false;
}

void ReleasePlatformConnection() {
    if (g_connection == nullptr) return;
    if (g_client != nullptr) {
        store::StoreShutdown();
        // The owner is read from the holder before the holder is freed.
        DeleteGameObject(g_client, g_client->owner);
        g_client = nullptr;
    }
    DeleteGameObject(g_connection, g_connection->owner);
    g_connection = nullptr;
}

void RunPlatformCallbacks() {
    if (g_client != nullptr) store::StoreRunCallbacks();
}
