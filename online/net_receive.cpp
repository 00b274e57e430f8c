/*
 * Turns received bytes into a message object and applies it, refusing the record whole at the
 * first failed check. The type byte selects both the size limit and the factory, and the new
 * record then reads its own fields through a CNetStream. Apply runs only after everything has been
 * read and checked.
 */
#include "online/net_receive.h"

#include "online/net_message.h"
#include "online/net_stream.h"
#include "online/network_system.h"

namespace {

constexpr std::int32_t kPlayers = 2;

// Returns the record to the pool however the receipt ends.
struct SRecordOwner {
    CNetMessage* record;
    ~SRecordOwner() { delete record; }
};

}  // namespace

std::int32_t ReceiveNetRecord(const std::uint8_t* bytes, std::int32_t size, std::int32_t sourcePlayer) {
    if (bytes == nullptr || size < CNetMessage::kHeaderBytes) return 0;
    if (sourcePlayer < 0 || sourcePlayer >= kPlayers) return 0;
    const std::int32_t type = bytes[0];
    const SNetMessageKind* kind = FindNetMessageKind(type);
    // The kind's size is only an upper bound; the exact length is settled after Serialize, where
    // the position must equal size.
    if (kind == nullptr || size > kind->recordBytes) return 0;
    const CNetMessageFactoryTable* table = GetNetworkSystem().factoryTable;
    const CNetMessageFactoryTable::Factory factory = table != nullptr ? table->Find(type) : nullptr;
    if (factory == nullptr) return 0;
    SRecordOwner owner{factory()};
    if (owner.record == nullptr) return 0;
    CNetStream stream = CNetStream::ForReading(bytes, size);
    owner.record->Serialize(stream);
    if (stream.Failed() || stream.Position() != size || !owner.record->IsWellFormed()) return 0;
    return owner.record->Apply(sourcePlayer);
}
