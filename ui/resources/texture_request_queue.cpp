#include "ui/resources/texture_request_queue.h"

#include "game/seams/seam_log.h"

namespace {
CTextureRequestQueue g_queue;
}

void CTextureRequestQueue::Update() {
    RecordSeamCall("CTextureRequestQueue::Update");
}

CTextureRequestQueue& GetTextureRequestQueue() {
    return g_queue;
}
