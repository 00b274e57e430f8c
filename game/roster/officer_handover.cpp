#include "game/roster/officer_handover.h"

#include "app/math/byte_reader.h"

namespace {

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void COfficerHandover::Release() {
    officerA = kNoOfficer;
    officerB = kNoOfficer;
    slot = 0;
    team = kNoTeam;
}

void COfficerHandover::Write(std::uint8_t* out) const {
    Put16(out, static_cast<std::uint16_t>(flags));
    Put16(out + 2, static_cast<std::uint16_t>(flags >> 16));
    out[4] = slot;
    out[5] = static_cast<std::uint8_t>(team);
    out[6] = reserved6[0];
    out[7] = reserved6[1];
    Put16(out + 8, officerA);
    Put16(out + 10, officerB);
    for (std::uint32_t i = 0; i < 4; ++i) out[12 + i] = reserved12[i];
}

bool COfficerHandover::Read(zuno::CByteReader& in) {
    if (in.GetRemaining() < kSize) {
        in.Skip(kSize);
        return false;
    }
    flags = in.ReadU32();
    slot = in.ReadU8();
    team = static_cast<std::int8_t>(in.ReadU8());
    in.ReadBytes(reserved6, sizeof(reserved6));
    officerA = in.ReadU16();
    officerB = in.ReadU16();
    in.ReadBytes(reserved12, sizeof(reserved12));
    return true;
}
