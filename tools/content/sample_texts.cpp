#include "tools/content/sample_texts.h"

#include <string>
#include <vector>

#include "tools/content/text_table_writer.h"

namespace content {

namespace {

// English, French, Italian, German and Spanish, as each names itself.
constexpr const char* kLanguageNames[kTextLanguageCount] = {"English",
                                                            "Fran\xC3\xA7"
                                                            "ais",
                                                            "Italiano", "Deutsch", "Espa\xC3\xB1ol"};

// The message formats (kind 1, section 9): plain printf formats and argument-tag formats.
const std::vector<std::string> kMessageFormats = {"Earned %d points.",
                                                  "[0:%s] earned [1:%d] points.",
                                                  "Battle unlocked: %s",
                                                  "%s, stage %d cleared.",
                                                  "%s reached level %s.",
                                                  "Costume %d added.",
                                                  "Item %d added.",
                                                  "Weapon %d added.",
                                                  "New mode available.",
                                                  "[0:%s]: [1:%s]",
                                                  "Battle unlocked: %s",
                                                  "[0:%s] in [1:%s]",
                                                  "Gained %d experience.",
                                                  "Gained %d gold.",
                                                  "Gained %d skill points.",
                                                  "Ticket %d obtained.",
                                                  "Gallery opened.",
                                                  "Music opened.",
                                                  "Movies opened.",
                                                  "[0:%s] gained [1:%d] experience.",
                                                  "%s gained %d gold.",
                                                  "[0:%s] gained [1:%d] skill points.",
                                                  "[0:%s] got costume [1:%d].",
                                                  "[0:%s] learned [1:%s]",
                                                  "Archive opened.",
                                                  "Sound test opened.",
                                                  "%s mode opened.",
                                                  "%s option opened.",
                                                  "%s rule opened.",
                                                  "Credits opened.",
                                                  "%s joins.",
                                                  "",
                                                  "%s reached %d.",
                                                  "%s scored %d.",
                                                  "%s rank %s",
                                                  "",
                                                  "[0:%s] reward [1:%d]%",
                                                  "%s setting opened.",
                                                  "Bonus %d.",
                                                  "Extra %d."};

std::vector<TextSection> SampleKind(int kind, int language) {
    std::vector<TextSection> sections(kTextSectionCounts[kind]);
    const std::string prefix = std::string(kLanguageNames[language]) + " ";
    for (int s = 0; s < kTextSectionCounts[kind]; ++s) {
        for (int i = 0; i < 3; ++i) {
            sections[s].push_back(prefix + std::to_string(kind) + "." + std::to_string(s) + "." +
                                  std::to_string(i));
        }
    }
    // The first menu text shows a button glyph, as the help texts do.
    sections[0][0] = prefix + "[$START] Start";
    if (kind == 1) sections[9] = kMessageFormats;
    // The cursor lists' description balloons: one text for each of the 135 description ids.
    if (kind == 4) {
        sections[1].clear();
        for (int i = 0; i < 135; ++i) sections[1].push_back(prefix + "description " + std::to_string(i));
    }
    return sections;
}

}  // namespace

void AddSampleTexts(ArchiveContent& archives) {
    const std::vector<std::string> tagNames = {"RU", "RD", "RL", "RR",    "L1",
                                               "R1", "L2", "R2", "START", "SELECT"};
    for (int language = 0; language < kTextLanguageCount; ++language) {
        const std::uint32_t step = kTextLanguageFileStep * static_cast<std::uint32_t>(language);
        for (int kind = 0; kind < kTextKindCount; ++kind) {
            archives[kEnglishTextFileIds[kind] + step].bytes = BuildTextTable(SampleKind(kind, language));
        }
        archives[kTagNameFileIds[language]].bytes = BuildTagNameFile(tagNames);
    }
}

}  // namespace content
