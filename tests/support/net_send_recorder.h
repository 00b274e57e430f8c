// Keeps the bytes every online sender writes while the recorder is alive (the send sink of the senders).
#pragma once

#include <cstdint>
#include <vector>

#include "online/net_command.h"

class CNetSendRecorder {
public:
    CNetSendRecorder() { SetNetSendSinkForTest(Keep, this); }
    ~CNetSendRecorder() { SetNetSendSinkForTest(nullptr, nullptr); }
    CNetSendRecorder(const CNetSendRecorder&) = delete;
    CNetSendRecorder& operator=(const CNetSendRecorder&) = delete;

    // The records written since the last take, oldest first.
    std::vector<std::vector<std::uint8_t>> Take() {
        std::vector<std::vector<std::uint8_t>> taken;
        taken.swap(records);
        return taken;
    }

private:
    static void Keep(const std::uint8_t* bytes, std::int32_t size, void* context) {
        static_cast<CNetSendRecorder*>(context)->records.emplace_back(bytes, bytes + size);
    }

    std::vector<std::vector<std::uint8_t>> records;
};
