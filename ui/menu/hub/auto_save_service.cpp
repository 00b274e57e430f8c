/*
 * Holds one borrowed service pointer; a later registration replaces it, and null clears it.
 */
#include "ui/menu/hub/auto_save_service.h"

namespace {

IAutoSaveService* g_autoSave = nullptr;

}  // namespace

void SetAutoSaveService(IAutoSaveService* service) {
    g_autoSave = service;
}

IAutoSaveService* GetAutoSaveService() {
    return g_autoSave;
}
