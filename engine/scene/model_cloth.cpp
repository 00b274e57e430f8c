// The cloth and hair chunks NUNO, NUNV, NUNS and HAIR: record tables whose header words size the arrays
// read after each header, carved from the model block (16-byte-aligned arrays from its top).
#include "engine/scene/model_data_local.h"

#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"

namespace zuno {

namespace mf = model_format;

namespace {

// A record table of count records; null (the table left empty) for a count of 0.
template <class TRecord>
TModelTable<TRecord>* CarveRecords(CModelReader& reader, std::uint32_t count) {
    // The null here and the null of a failed carve look the same to the callers: their loops test
    // the table before the first record, so neither case touches a record.
    if (count == 0) return nullptr;
    // The count comes from the file, so it is widened before the multiplication: where size_t has
    // 32 bits, a large count would otherwise wrap to a small table that the loops then overrun.
    auto* table = static_cast<TModelTable<TRecord>*>(
        reader.CarveLow(sizeof(TModelTable<TRecord>) + std::uint64_t{count} * sizeof(TRecord)));
    if (table != nullptr) table->count = count;
    return table;
}

}  // namespace

// One pass fills two tables: ReadSubSections hands the lambda each sub-section's type and count,
// and the type picks cloth objects or ponytails.
bool CModelReader::ReadCloth(std::uint32_t version) {
    // Decided once for both record kinds. With short heads only the leading header words are read,
    // and nothing here fills the rest.
    const bool shortHeads = version <= mf::kShortClothHeads;
    return ReadSubSections(
        mf::kSubSectionFirst, mf::kSubSectionSecond, [&](std::uint16_t type, std::uint32_t count) {
            if (type == mf::kSubSectionFirst) {
                auto* table = CarveRecords<S_CLOTH_OBJECT_RECORD>(*this, count);
                model->clothObjects = table;
                // Ok() is tested before each record, so after a failed read no further header is
                // read and used to size arrays.
                for (std::uint32_t i = 0; table != nullptr && i < count && Ok(); ++i) {
                    S_CLOTH_OBJECT_RECORD& record = (*table)[i];
                    // w only aliases the header, which is still unread at this point; its words
                    // mean something only after the Read below.
                    const std::uint32_t* w = record.header;
                    Read(record.header, 4 * (shortHeads ? mf::kShortClothHeadWords : mf::kClothHeadWords));
                    // w[1] sizes this array and the next, so the two run in parallel, one element
                    // of each per index.
                    ReadArray(&record.arrays[0], w[1], 16, true);
                    ReadArray(&record.arrays[1], w[1], 24, false);
                    ReadArray(&record.arrays[2], w[2], 48, true);
                    // One array holds two runs whose lengths are added: 300 and 200 give 500
                    // elements of 4 bytes. The sum is taken in 64 bits, as two 32-bit counts could
                    // wrap to a small number.
                    ReadArray(&record.arrays[3], std::uint64_t{w[3]} + w[4], 4, false);
                    ReadArray(&record.arrays[4], w[5], 4, false);
                }
                return;
            }
            // Every type but the first lands here, so a third kind of sub-section would need its
            // own test above.
            auto* table = CarveRecords<S_PONYTAIL_RECORD>(*this, count);
            model->ponytails = table;
            for (std::uint32_t i = 0; table != nullptr && i < count && Ok(); ++i) {
                S_PONYTAIL_RECORD& record = (*table)[i];
                Read(record.header, 4 * (shortHeads ? mf::kShortPonytailHeadWords : mf::kPonytailHeadWords));
                ReadArray(&record.arrays[0], record.header[2], mf::kPonytailNodeBytes, true);
                ReadArray(&record.arrays[1], record.header[3], 4, false);
            }
        });
}

bool CModelReader::ReadVerlet() {
    // The same type is passed as both bounds, so there is one kind of table and the lambda ignores
    // its type argument.
    return ReadSubSections(mf::kSubSectionFirst, mf::kSubSectionFirst,
                           [&](std::uint16_t, std::uint32_t count) {
                               auto* table = CarveRecords<S_VERLET_CLOTH_RECORD>(*this, count);
                               model->verletCloths = table;
                               for (std::uint32_t i = 0; table != nullptr && i < count && Ok(); ++i) {
                                   S_VERLET_CLOTH_RECORD& record = (*table)[i];
                                   const std::uint32_t* w = record.header;
                                   Read(record.header, 4 * mf::kVerletHeadWords);
                                   ReadArray(&record.arrays[0], w[1], 16, true);
                                   ReadArray(&record.arrays[1], w[1], 24, false);
                                   ReadArray(&record.arrays[2], w[2], 48, true);
                                   // Unlike the cloth objects' fourth array, this one is sized by
                                   // a single header word.
                                   ReadArray(&record.arrays[3], w[3], 4, false);
                               }
                           });
}

bool CModelReader::ReadSkinned() {
    return ReadSubSections(mf::kSubSectionFirst, mf::kSubSectionFirst,
                           [&](std::uint16_t, std::uint32_t count) {
                               auto* table = CarveRecords<S_SKINNED_CLOTH_RECORD>(*this, count);
                               model->skinnedCloths = table;
                               for (std::uint32_t i = 0; table != nullptr && i < count && Ok(); ++i) {
                                   S_SKINNED_CLOTH_RECORD& record = (*table)[i];
                                   const std::uint32_t* w = record.header;
                                   Read(record.header, 4 * mf::kSkinnedHeadWords);
                                   // w[1] sizes three parallel arrays here; w[2] sizes none and
                                   // serves only the default pair below.
                                   ReadArray(&record.arrays[0], w[1], 16, true);
                                   ReadArray(&record.arrays[1], w[1], mf::kSkinnedNeighbourBytes, false);
                                   ReadArray(&record.arrays[2], w[1], 4, false);
                                   ReadArray(&record.arrays[3], w[3], 4, false);
                                   ReadArray(&record.arrays[4], w[4], mf::kClothSkinRecordBytes, false);
                                   ReadArray(&record.arrays[5], w[5], mf::kSkinnedTagBytes, false);
                                   ReadArray(&record.arrays[6], w[6], 1, true);
                                   ReadArray(&record.arrays[7], w[7], 8, false);
                                   // Ok() keeps a failed read from being taken for a record
                                   // without pairs.
                                   if (w[7] == 0 && Ok()) {
                                       // Without pairs, one pair covers every point.
                                       auto* pair = static_cast<std::uint32_t*>(CarveLow(8));
                                       if (pair == nullptr) return;
                                       pair[0] = 0;
                                       // Both ends are inclusive: a w[2] of 120 gives the pair (0,
                                       // 119).
                                       pair[1] = w[2] - 1;
                                       // The header's w[7] stays 0 although one pair now exists,
                                       // so that word alone does not tell how many pairs the array
                                       // holds.
                                       record.arrays[7] = pair;
                                   }
                               }
                           });
}

bool CModelReader::ReadHair(std::uint32_t version) {
    // Checked before any sub-section is read, because the version decides how many header words
    // each record has.
    if (version != mf::kHairShortVersion && version != mf::kHairVersion)
        return Fail("an unknown hair version");
    return ReadSubSections(
        mf::kSubSectionFirst, mf::kSubSectionFirst, [&](std::uint16_t, std::uint32_t count) {
            auto* table = CarveRecords<S_HAIR_RECORD>(*this, count);
            model->hairs = table;
            for (std::uint32_t i = 0; table != nullptr && i < count && Ok(); ++i) {
                S_HAIR_RECORD& record = (*table)[i];
                const std::uint32_t* w = record.header;
                if (version == mf::kHairShortVersion) {
                    Read(record.header, 4 * mf::kHairShortHeadWords);
                    // Fills the first word after the short header with a fixed value, so that it
                    // is set for both versions.
                    record.header[mf::kHairShortHeadWords] = mf::kHairShortLastWord;
                } else {
                    Read(record.header, 4 * mf::kHairHeadWords);
                }
                // The three arrays are one block: the records, the values, the links.
                const std::uint64_t recordBytes = std::uint64_t{w[1]} * mf::kHairRecordBytes;
                const std::uint64_t listBytes = std::uint64_t{w[2]} * 4;
                void* block = nullptr;
                // The element size is 1, so the 64-bit sum is the length in bytes. Returning on
                // failure keeps the pointers below from being built on a block that was not read.
                if (!ReadArray(&block, recordBytes + listBytes + std::uint64_t{w[3]} * mf::kHairLinkBytes, 1,
                               false)) {
                    return;
                }
                // A null block after a successful read still needs a base for the pointers below;
                // carving zero bytes asks for one without using up space.
                auto* bytes = static_cast<std::uint8_t*>(block != nullptr ? block : CarveLow(0));
                record.records = bytes;
                // With w[2] at 0 this address would be the start of the links, so null marks the
                // missing list instead.
                record.values = w[2] != 0 ? bytes + recordBytes : nullptr;
                // With 320 bytes of records and a w[2] of 10, the values start at byte 320 and the
                // links at 360.
                record.links = bytes + recordBytes + listBytes;
            }
        });
}

}  // namespace zuno
