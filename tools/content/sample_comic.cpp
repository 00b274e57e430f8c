/*
 * Builds a short comic and stores its script, texts and art in the archives under their file ids.
 * AddSampleComic hands the sample script and messages to AddComicFiles as comic 0; other comics
 * can be added through AddComicFiles directly. Script, pictures and size tables get ids derived
 * from the comic's number, while messages, window, balloons and plates have fixed ids, so a later
 * call replaces those of an earlier one.
 */
#include "tools/content/sample_comic.h"

#include "tools/content/comic_script_writer.h"
#include "tools/content/size_table_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

constexpr std::int32_t kSampleSound = 0;
// Frame flags: a left tail, a right tail, a plain window.
constexpr std::int32_t kLeftTail = 0x002;
constexpr std::int32_t kRightTail = 0x008;
constexpr std::int32_t kPlain = 0x001;
constexpr std::int32_t kSlowPan = 1;
constexpr std::int32_t kSlideFromRight = 29;
constexpr std::int32_t kTopRight = 1;

// Sizes are powers of two: 8 and 7 give a 256 x 128 image, 6 and 6 one of 64 x 64.
STextureImage Solid(std::uint32_t log2Width, std::uint32_t log2Height, std::uint16_t rgb565) {
    return SolidBlockImage(log2Width, log2Height, rgb565);
}

}  // namespace

// Panels and messages start with the index of their line in SampleComicMessages, 0 to 3 in order,
// then the speaker. A command without a line has -1 and kNoSpeaker there.
std::vector<SComicCommand> SampleComicScript() {
    return {
        ComicCommand(kComicDelayedSound, {kSampleSound, 0}),
        // Background picture 2 set first, no line.
        ComicCommand(kComicBackground, {-1, kNoSpeaker, 0, 2, kPlain, 0, -1, 0}),
        ComicCommand(kComicPicturePanel, {0, kSampleComicSpeakers[0], 0, 0, kLeftTail, kSlowPan}),
        ComicCommand(kComicPicturePanel, {1, kSampleComicSpeakers[1], 0, 1, kRightTail, 0}),
        ComicCommand(kComicInsetPicture, {-1, kNoSpeaker, 0, 0, 0, kSlideFromRight, kTopRight, 0}),
        ComicCommand(kComicMessage, {2, kSampleComicSpeakers[0], 0}),
        ComicCommand(kComicMessage, {3, kSampleComicSpeakers[1], 2}),
        ComicCommand(kComicMusicStop, {30}),
    };
}

std::vector<std::string> SampleComicMessages() {
    return {"The gate is open.", "Then we ride at dawn.", "Hold the line!", "For Varnholt!"};
}

void AddSampleComic(ArchiveContent& archives) {
    AddComicFiles(archives, 0, SampleComicScript(), SampleComicMessages());
}

void AddComicFiles(ArchiveContent& archives, std::int32_t comic, const std::vector<SComicCommand>& script,
                   const std::vector<std::string>& messages) {
    // The number must not be negative, as it is added to the id bases: comic 0's script is 15417,
    // comic 1's 15418.
    const auto index = static_cast<std::uint32_t>(comic);
    archives[kComicScriptFileBase + index] = {WriteComicScript(script)};
    // One table goes under each language's id, so the text is the same in all five languages.
    const std::vector<std::uint8_t> table = WriteMessageTable(messages);
    for (std::uint32_t id : kMessageTableFileIds) archives[id] = {table};
    const std::uint32_t pictures = kComicPictureFileBase + kComicPictureFileStep * index;
    const std::uint32_t sizes = kComicSizeTableFileBase + kComicSizeTableFileStep * index;
    // Panel pictures 0..2 (2 is the background), a second file for 16..31, and one inset picture.
    archives[pictures] = {
        WriteTextureFile("0600", {Solid(8, 7, 0x001F), Solid(8, 7, 0x07E0), Solid(8, 7, 0x8410)}), true};
    archives[pictures + 1] = {WriteTextureFile("0600", {Solid(8, 7, 0xF800)}), true};
    archives[pictures + 2] = {WriteTextureFile("0600", {Solid(7, 7, 0xFFE0)}), true};
    // The first table belongs to the three panel pictures and the second to the inset, which is
    // the third picture file. The entries repeat the image sizes and must change with them.
    archives[sizes] = {WriteSizeTable({{256, 128}, {256, 128}, {256, 128}})};
    archives[sizes + 1] = {WriteSizeTable({{128, 128}})};
    // The window: corner, part, two emphasised parts, two jagged tiles, unused, border, auto, caption frame.
    archives[kMessageWindowTextureFileId] = {
        WriteTextureFile("0600", std::vector<STextureImage>(kMessageWindowImageCount, Solid(6, 6, 0x2104))), true};
    // Ten entries in the order of the images listed above, with 0 x 0 for the unused one. The
    // images are all 64 x 64, so the smaller sizes exist only in this table.
    archives[kMessageWindowSizeTableFileId] = {WriteSizeTable(
        {{64, 64}, {64, 64}, {64, 64}, {64, 64}, {32, 16}, {32, 16}, {0, 0}, {64, 8}, {64, 32}, {64, 48}})};
    archives[kBalloonTextureFileId] = {WriteTextureFile("0600", std::vector<STextureImage>(8, Solid(6, 6, 0xFFFF))),
                                       true};
    archives[kBalloonSizeTableFileId] = {WriteSizeTable(std::vector<SSizeTableEntry>(8, {64, 64}))};
    const std::vector<std::uint8_t> plate = WriteTextureFile("0600", {Solid(7, 5, 0x7BEF)});
    // The language file is only required to be there.
    const std::vector<std::uint8_t> languageFile(16, 0);
    // Each language gets its file and one plate per sample speaker at the language's base +
    // speaker number, ten plates in all from the same image. A script with other speakers gets no
    // plates for them here.
    for (int language = 0; language < 5; ++language) {
        archives[kMessageLanguageFileIds[language]] = {languageFile};
        for (std::int32_t speaker : kSampleComicSpeakers)
            archives[kSpeakerPlateFileBases[language] + static_cast<std::uint32_t>(speaker)] = {plate, true};
    }
}

}  // namespace content
