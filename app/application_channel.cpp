/*
 * Lets one thread queue calls while a worker runs those queued earlier, using two node pools that
 * swap roles. AddCall writes to the side named by the selector and WorkerRoutine walks the
 * opposite one, so the lists need no lock as long as the selectors change only while the worker
 * waits. The worker leaves its nodes in the list, so a side has to be recycled before it collects
 * new calls, or the old ones would run again.
 */
#include "app/application_channel.h"

#include <cstring>

#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

int CCallNodePool::Init(std::int32_t nodeCount, zuno::IMemoryAllocator* owner) {
    if (nodes != nullptr) Release();
    auto* array = static_cast<SCallNode*>(
        owner->AllocateAligned(static_cast<std::int32_t>(sizeof(SCallNode)) * nodeCount, 16, &kGameAllocInfo));
    // On failure the pool stays empty with no free node, so Add drops each call.
    if (array == nullptr) return 0;
    allocator = owner;
    capacity = nodeCount;
    nodes = array;
    std::memset(nodes, 0, sizeof(SCallNode) * static_cast<std::size_t>(nodeCount));
    // The last node keeps the null next from the memset, which ends the free list: three nodes
    // chain 0, 1, 2, null.
    for (std::int32_t i = 0; i + 1 < nodeCount; ++i) nodes[i].next = &nodes[i + 1];
    freeHead = nodeCount > 0 ? &nodes[0] : nullptr;
    head = nullptr;
    tail = nullptr;
    usedCount = 0;
    return 1;
}

void CCallNodePool::Add(ChannelRoutine routine, std::uintptr_t dataWord, const void* arguments) {
    SCallNode* node = freeHead;
    if (node == nullptr) return;
    freeHead = node->next;
    node->next = nullptr;
    node->previous = tail;
    if (tail != nullptr) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++usedCount;
    node->routine = routine;
    node->dataWord = dataWord;
    // Copies the full 16 bytes whatever the routine uses, so arguments must point to at least that
    // many readable bytes.
    if (arguments != nullptr) std::memcpy(node->arguments, arguments, sizeof(node->arguments));
}

void CCallNodePool::Recycle() {
    while (head != nullptr) {
        SCallNode* node = head;
        // The successor is read before next is reused for the free list. Nodes are pushed at the
        // front, so a used list A, B, C is handed out again as C, B, A.
        head = node->next;
        node->previous = nullptr;
        node->next = freeHead;
        freeHead = node;
    }
    tail = nullptr;
    usedCount = 0;
}

void CCallNodePool::Release() {
    if (nodes != nullptr && allocator != nullptr) allocator->Free(nodes);
    nodes = nullptr;
    head = nullptr;
    tail = nullptr;
    freeHead = nullptr;
    usedCount = 0;
    capacity = 0;
}

// The 0 here replaces the default of 1 in the class, so a new channel starts with no reference
// counted.
CApplicationChannel::CApplicationChannel(zuno::IMemoryAllocator* owner) : refCount(0), allocator(owner) {}

void CApplicationChannel::AddCall(ChannelRoutine routine, std::uintptr_t dataWord, const void* arguments) {
    pools[*listSelector & 1].Add(routine, dataWord, arguments);
}

std::uint32_t CApplicationChannel::WorkerRoutine(zuno::CDX9SimpleThread* worker, void* self) {
    auto* channel = static_cast<CApplicationChannel*>(self);
    while (channel->stop.load() == 0) {
        // Both selectors are read again on each pass to pick up a flip; with selector 0 the worker
        // reads side 1. The first pass runs before any wait, so the pools must be ready when the
        // thread starts.
        CCallNodePool& list = channel->pools[(*channel->listSelector & 1) ^ 1];
        void* buffer = channel->dataBuffers[(*channel->bufferSelector & 1) ^ 1];
        for (SCallNode* node = list.GetHead(); node != nullptr; node = node->next) {
            node->routine(buffer, node->dataWord, node->arguments);
        }
        // Cleared only after the last call has returned, since the owner may then flip the sides.
        channel->busy.store(0);
        channel->busyAck.store(0);
        win32::WaitForSingleObject(worker->GetStartEvent(), win32::INFINITE);
    }
    return 0;
}

void CApplicationChannel::Destroy() {
    pools[(*listSelector & 1) ^ 1].Recycle();
    if (thread != nullptr) {
        // Stop is set before the wake, so a waiting worker leaves its loop without another pass.
        // The join then keeps the pools alive until the worker has ended.
        stop.store(1);
        win32::SetEvent(thread->GetStartEvent());
        win32::WaitForSingleObject(thread->GetHandle(), win32::INFINITE);
        win32::DWORD exitCode = 0;
        win32::GetExitCodeThread(thread->GetHandle(), &exitCode);
        thread->Release();
        thread = nullptr;
    }
    pools[0].Release();
    pools[1].Release();
    // Copied to a local because the destructor ends the life of the members; the storage itself
    // must have come from this allocator.
    zuno::IMemoryAllocator* owner = allocator;
    this->~CApplicationChannel();
    owner->Free(this);
}
