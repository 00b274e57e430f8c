// Least form: the queue holds no requests and its pump only records its call.
// The queue of background texture requests that the UI system pumps once per frame. The system itself
// never places a request, so the pump finds the queue empty.
#pragma once

class CTextureRequestQueue {
public:
    // The per-frame pump, from the UI update.
    void Update();
};

CTextureRequestQueue& GetTextureRequestQueue();
