/*
 * Synthesises sine tones in memory and stores them in the archive map as sound-effect banks and
 * Ogg Vorbis voices, so no recorded audio is needed. A bank is built as cues that refer to waves
 * inside it, then split into a data entry and a header entry; voices are encoded one by one and
 * packed into an archive and its index. Both entry points assign the same two voice entries, so
 * AddSampleMenuVoices has to run after AddSampleSoundBanks, or the short voice list replaces the
 * long one.
 */
#include "tools/content/sample_sound_banks.h"

#include <cmath>
#include <utility>
#include <vector>

#include "game/sound/voice_index_format.h"

#include "tools/content/ambient_set_writer.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/sample_comic.h"
#include "tools/content/restricted_table_writer.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"
#include "tools/content/voice_archive_writer.h"

namespace content {

namespace {

constexpr std::uint32_t kRate = 48000;

// A tenth of a second of a sine tone that fades in and out, so a cue starts and ends without a click.
std::vector<float> Tone(float hertz, std::uint32_t frames) {
    std::vector<float> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The angle runs from 0 to just under pi over the whole tone, so the length given by the
        // caller sets the fade: 4800 frames peak at frame 2400. With 0 frames the loop never runs,
        // so nothing divides by zero.
        const float envelope = std::sin(3.14159265f * static_cast<float>(i) / static_cast<float>(frames));
        samples[i] = 0.4f * envelope * std::sin(6.2831853f * hertz * static_cast<float>(i) / kRate);
    }
    return samples;
}

// Adds the wave to the bank but leaves the cue itself to the caller, who may append it or
// overwrite an existing id. The track holds what AddSeWave returned for this bank, so the cue
// belongs in no other.
SSeCueContent Cue(SSeBankContent* bank, std::span<const float> samples, bool adpcm) {
    SSeCueContent cue;
    cue.tracks.push_back(AddSeWave(bank, samples, kRate, adpcm));
    return cue;
}

void AddBank(ArchiveContent& archives, const SSampleSoundBankFiles& files, const SSeBankContent& bank) {
    // Both payloads come from one write of the bank, so the header matches the data it is stored
    // with.
    const SSeBankPayloads payloads = WriteSeBank(bank);
    archives[files.dataFileId] = {WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data)};
    archives[files.headerFileId] = {WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header)};
}

// A bank of the two plain tones at a pitch of its own.
SSeBankContent ToneBank(float pitch) {
    SSeBankContent bank;
    // The order fixes the ids: 16-bit is cue 0 and ADPCM cue 1. The second is half as high again,
    // so a pitch of 330 gives 330 and 495 Hz.
    bank.cues.push_back(Cue(&bank, Tone(pitch, kRate / 10), false));
    bank.cues.push_back(Cue(&bank, Tone(pitch * 1.5f, kRate / 10), true));
    return bank;
}

// Voices 0 .. kSampleVoiceCount - 1.
std::vector<std::vector<std::uint8_t>> SampleVoices() {
    std::vector<std::vector<std::uint8_t>> voices;
    for (std::int32_t id = 0; id < kSampleVoiceCount; ++id) {
        SOggVorbisSettings settings;
        settings.channels = 1;
        // Ids 0, 1 and 2 get 392, 441 and 490 Hz.
        voices.push_back(EncodeOggVorbis(settings, Tone(392.0f + 49.0f * static_cast<float>(id), kRate / 4)));
    }
    return voices;
}

void AddVoiceArchive(ArchiveContent& archives, const std::vector<std::vector<std::uint8_t>>& voices) {
    SVoiceArchiveFiles voiceFiles = WriteVoiceArchive(voices);
    archives[SVoiceIndexLayout::kIndexFileId] = {std::move(voiceFiles.index)};
    archives[SVoiceIndexLayout::kArchiveFileId] = {std::move(voiceFiles.archive)};
}

}  // namespace

void AddSampleSoundBanks(ArchiveContent& archives) {
    for (std::uint32_t index = 0; index < 4; ++index) {
        // Gives 330, 440, 550 and 660 Hz for banks 0 to 3.
        const float pitch = 330.0f + 110.0f * static_cast<float>(index);
        SSeBankContent bank = ToneBank(pitch);
        if (index == 0) {
            // The menus play bank 0's low ids as short sounds (a dialog's decide sound is id 2): every id below
            // the looping cue is a one-shot tone, so no menu sound plays on for ever.
            while (bank.cues.size() < kSampleLoopingCue) {
                // The remainder picks cue 0 for even ids and cue 1 for odd ones. The copies reuse
                // those cues' tracks, so filling up to id 126 adds no waves.
                const SSeCueContent tone = bank.cues[bank.cues.size() % 2];
                bank.cues.push_back(tone);
            }
            // Whole periods of 480 Hz, so the loop joins without a step.
            std::vector<float> period(kRate / 20);
            // 2400 samples hold 24 periods of 100 samples each. Tone's fade is left out, as it
            // would be heard on every pass of the loop.
            for (std::size_t i = 0; i < period.size(); ++i)
                period[i] = 0.3f * std::sin(6.2831853f * 480.0f * static_cast<float>(i) / kRate);
            // Replaces a filler copy, so the fill above must already have created this id.
            bank.cues[kSampleStampCue] = Cue(&bank, Tone(kSampleStampHertz, kRate / 10), false);
            bank.cues[kSampleLevelUpCue] = Cue(&bank, Tone(kSampleLevelUpHertz, kRate / 10), false);
            SSeCueContent loop = Cue(&bank, period, false);
            loop.flags = kSeCueLoop;
            loop.tracks[0].flags = kSeTrackLoop;
            // The bank holds exactly 127 cues here, which makes this one id 127,
            // kSampleLoopingCue.
            bank.cues.push_back(loop);
        }
        AddBank(archives, kSampleSoundBankFiles[index], bank);
    }
    AddBank(archives, kSampleStageBankFiles[0], ToneBank(220.0f));
    AddBank(archives, kSampleStageBankFiles[1], ToneBank(247.0f));
    AddBank(archives, kSampleFixedBank7Files[0], ToneBank(262.0f));
    AddBank(archives, kSampleFixedBank7Files[1], ToneBank(294.0f));
    AddBank(archives, kSampleEventSceneBankFiles, ToneBank(kSampleEventSceneBankHertz));
    archives[kSampleRestrictedTableFile] = {WriteRestrictedTable(kSampleRestrictedAllowed)};
    archives[kSampleAmbientFile] = {WriteAmbientSetFile(WriteEmptyAmbientPayload())};

    AddVoiceArchive(archives, SampleVoices());
}

void AddSampleMenuVoices(ArchiveContent& archives) {
    std::vector<std::vector<std::uint8_t>> voices = SampleVoices();
    // A voice's id is its position, so the list grows to 3599 slots; ids that get no tone below
    // stay as empty byte vectors.
    voices.resize(kSampleVolumeVoice + 1);
    SOggVorbisSettings settings;
    settings.channels = 1;
    const std::vector<std::uint8_t> menuVoice = EncodeOggVorbis(settings, Tone(523.0f, kRate / 4));
    // The last id is 3207 + 7 * 36 = 3459, just short of the guide's 3462.
    for (std::int32_t i = 0; i < kSampleMenuVoiceCount; ++i)
        voices[kSampleMenuVoiceFirst + kSampleMenuVoiceStep * i] = menuVoice;
    voices[kSampleGuideVoice] = EncodeOggVorbis(settings, Tone(587.0f, kRate / 2));
    voices[kSampleVolumeVoice] = EncodeOggVorbis(settings, Tone(kSampleVolumeVoiceHertz, kRate / 4));
    voices[kSampleLevelUpVoice] = EncodeOggVorbis(settings, Tone(kSampleLevelUpVoiceHertz, kRate / 4));
    const std::vector<std::uint8_t> gradeVoice = EncodeOggVorbis(settings, Tone(kSampleGradeVoiceHertz, kRate / 4));
    for (std::int32_t i = 0; i < kSampleGradeVoiceCount; ++i) voices[kSampleGradeVoiceFirst + i] = gradeVoice;
    const std::vector<std::uint8_t> comicVoice = EncodeOggVorbis(settings, Tone(kSampleComicVoiceHertz, kRate / 2));
    // Indexing does not grow the list, so the comic ids must stay below 3599; being written last,
    // they would win over any id they shared with the voices above.
    for (std::int32_t i = 0; i < kSampleComicMessages; ++i) voices[kComicVoiceBase + i] = comicVoice;
    AddVoiceArchive(archives, voices);
}

}  // namespace content
