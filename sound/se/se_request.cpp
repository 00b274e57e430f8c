/*
 * Gives request slots their handles, links them into lists by index and turns their pending bits
 * into manager calls. Init has to run before AssignHandle, which builds the handle's low half from
 * the recorded slot index. Each node has one pair of links, so it can be in one list at a time.
 */
#include "sound/se/se_request.h"

#include <atomic>
#include <cstring>

#include "sound/se/pavo_se_manager.h"

namespace {

// Advanced for every new handle by whichever thread plays; a value whose low half is 0 is skipped.
std::atomic<std::uint32_t> g_handleCounter{0};

std::uint32_t NextHandleCounter() {
    std::uint32_t value;
    do {
        // The shift in AssignHandle keeps just the low half, and a zero there would give slot 0
        // the handle 0, which means free. After 0xFFFF the counter passes over 0x10000 to 0x10001.
        value = ++g_handleCounter;
    } while ((value & 0xFFFFu) == 0);
    return value;
}

}  // namespace

void SetSeHandleCounterForTest(std::uint32_t value) {
    g_handleCounter = value;
}

void SeRequestNode::Init(std::uint16_t index) {
    std::memset(this, 0, sizeof(*this));
    next = previous = kSeNoNode;
    request.slotIndex = index;
}

void SeRequestNode::AssignHandle() {
    handle = (NextHandleCounter() << 16) | (request.slotIndex & 0xFFFFu);
    flags = kSeNodeAllocated;
}

void SeRequestNode::ApplyPending(CPavoSeManager* manager) {
    if ((pending & kSePendingPlay) != 0) {
        // Returns with every pending bit kept, so the play is tried again at a later commit once
        // the pause bit is gone.
        if ((pending & kSePendingPause) != 0) return;
        if (manager->Play(&request, (flags & kSeNode3D) != 0) == 0) flags |= kSeNodeSounding;
    } else {
        if ((pending & kSePendingUpdates) != 0) manager->UpdateRequest(&request, pending & kSePendingUpdates);
        if ((pending & kSePendingStop) != 0) manager->StopRequest(&request, stopMode, stopFadeMs);
    }
    pending = 0;
}

void SeRequestList::Clear() {
    head = tail = kSeNoNode;
    count = 0;
}

void SeRequestList::PushBack(SeRequestNode* nodes, std::uint16_t index) {
    SeRequestNode& node = nodes[index];
    node.next = kSeNoNode;
    node.previous = tail;
    if (tail != kSeNoNode) {
        nodes[tail].next = index;
    } else {
        head = index;
    }
    tail = index;
    ++count;
}

SeRequestNode* SeRequestList::PopFront(SeRequestNode* nodes) {
    if (head == kSeNoNode) return nullptr;
    const std::uint16_t index = head;
    Remove(nodes, index);
    return &nodes[index];
}

// The node must be in this list: an unlinked one would look like the sole entry and empty head and
// tail.
void SeRequestList::Remove(SeRequestNode* nodes, std::uint16_t index) {
    SeRequestNode& node = nodes[index];
    if (node.previous != kSeNoNode) {
        nodes[node.previous].next = node.next;
    } else {
        head = node.next;
    }
    if (node.next != kSeNoNode) {
        nodes[node.next].previous = node.previous;
    } else {
        tail = node.previous;
    }
    node.next = node.previous = kSeNoNode;
    --count;
}
