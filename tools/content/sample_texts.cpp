#include "tools/content/sample_texts.h"

#include <cstddef>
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

// Help lines of the menus (entries 639 + line of the message table, kind 0 section 1): 44 and 45 for the
// portrait plate, 123 and 124 for it on the loading screen. Each button label starts with its glyph (U+E000
// confirm, U+E001 cancel, U+E00A and U+E00B the shoulder buttons).
constexpr std::uint32_t kFirstHelpText = 639;
struct SHelpLine {
    int line;
    const char* texts[kTextLanguageCount];
};
const SHelpLine kHelpLines[] = {
    {44,
     {"[$DECIDE]\xEE\x80\x80 Confirm[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Valider[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Conferma[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 Best\xC3\xA4tigen[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC"
      "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Aceptar[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
    {45,
     {"[$L1]\xEE\x80\x8A\xEE\x80\x8B Page[$] [$DECIDE]\xEE\x80\x80 Confirm[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B Page[$] [$DECIDE]\xEE\x80\x80 Valider[$] [$CANCEL]\xEE\x80\x81 "
      "Retour[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B Pagina[$] [$DECIDE]\xEE\x80\x80 Conferma[$] [$CANCEL]\xEE\x80\x81 "
      "Indietro[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B Seite[$] [$DECIDE]\xEE\x80\x80 Best\xC3\xA4tigen[$] "
      "[$CANCEL]\xEE\x80\x81 Zur\xC3\xBC"
      "ck[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B P\xC3\xA1gina[$] [$DECIDE]\xEE\x80\x80 Aceptar[$] [$CANCEL]\xEE\x80\x81 "
      "Volver[$]"}},
    {123,
     {"[$DECIDE]\xEE\x80\x80 Next[$]", "[$DECIDE]\xEE\x80\x80 Suivant[$]", "[$DECIDE]\xEE\x80\x80 Avanti[$]",
      "[$DECIDE]\xEE\x80\x80 Weiter[$]", "[$DECIDE]\xEE\x80\x80 Siguiente[$]"}},
    {124,
     {"[$L1]\xEE\x80\x8A\xEE\x80\x8B Page[$] [$DECIDE]\xEE\x80\x80 Next[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B Page[$] [$DECIDE]\xEE\x80\x80 Suivant[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B Pagina[$] [$DECIDE]\xEE\x80\x80 Avanti[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B Seite[$] [$DECIDE]\xEE\x80\x80 Weiter[$]",
      "[$L1]\xEE\x80\x8A\xEE\x80\x8B P\xC3\xA1gina[$] [$DECIDE]\xEE\x80\x80 Siguiente[$]"}},
};

// System texts (kind 4 section 2) of the growth item icons and the material catalogue: the separator
// between a slot's points and its maximum, and the catalogue's two page titles.
struct SSystemText {
    std::size_t index;
    const char* texts[kTextLanguageCount];
};
const SSystemText kItemSystemTexts[] = {
    {105, {"/", "/", "/", "/", "/"}},
    {155, {"Materials", "Mat\xC3\xA9riaux", "Materiali", "Materialien", "Materiales"}},
    {156,
     {"Effect materials", "Mat\xC3\xA9riaux \xC3\xA0 effet", "Materiali con effetto", "Effektmaterialien",
      "Materiales con efecto"}},
};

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
    if (kind == 4) {
        for (const SSystemText& text : kItemSystemTexts) {
            if (sections[2].size() <= text.index) sections[2].resize(text.index + 1);
            sections[2][text.index] = text.texts[language];
        }
    }
    if (kind == 0) {
        for (const SHelpLine& help : kHelpLines) {
            const std::size_t index = kFirstHelpText + static_cast<std::size_t>(help.line);
            if (sections[1].size() <= index) sections[1].resize(index + 1);
            sections[1][index] = help.texts[language];
        }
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
