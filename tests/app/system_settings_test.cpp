/*
 * Tests loading and saving of the global SystemSettings through a registry that is kept as a text
 * file in the VARNHOLT_HOME directory. A test begins with that file deleted, the locale variables
 * unset and the app window reset, then sets the locale, desktop aspect or registry values it
 * needs, calls LoadSettings or SaveSettings and compares the values. The expectations keep two
 * kinds of default apart: one computed from the desktop and locale when nothing is stored, and a
 * fixed one from the table when a stored value is out of range. VARNHOLT_HOME has to be set
 * beforehand, since the file path is built from it.
 */
#include "app/system_settings.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/app_window.h"

namespace {

namespace fs = std::filesystem;

// An empty registry, the window's desktop class and the user's locale chosen by each test.
class SystemSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(fs::path(std::getenv("VARNHOLT_HOME")) / "registry.txt");
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            // The "\x01" text marks a variable that was not set at all, so that TearDown can unset
            // it again instead of leaving it defined but empty.
            saved[name] = value != nullptr ? std::string(value) : std::string("\x01");
            ::unsetenv(name);
        }
        ResetAppWindow();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value == "\x01") {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        ResetAppWindow();
    }

    // The read has to report 1, so a missing value fails under its own name and not only as a
    // wrong number in the caller's comparison.
    static std::uint32_t Stored(const char* name) {
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ReadRegistryDword(name, kSettingsSubKey, &value), 1) << name;
        return value;
    }

    std::map<std::string, std::string> saved;
};

TEST_F(SystemSettingsTest, MissingRegistryGivesTheDefaults) {
    ::setenv("LANG", "en_GB.UTF-8", 1);
    // A leftover in memory: loading has to replace it although the registry holds nothing for it.
    SystemSettings.values[kSettingVsync] = 2;
    LoadSettings();
    const CSystemSettings expected = {{3, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 2}};
    for (int i = 0; i < kSettingCount; ++i)
        EXPECT_EQ(SystemSettings.values[i], expected.values[i]) << kSettingInfo[i].name;
    // Loading keeps its defaults in memory only, so Resolution still cannot be read from the
    // registry afterwards.
    std::uint32_t value = 0;
    EXPECT_EQ(ReadRegistryDword("Resolution", kSettingsSubKey, &value), 0);
}

struct SComputedCase {
    const char* locale;
    int desktopAspect;
    std::uint32_t resolution;
    std::uint32_t language;
    std::uint32_t region;
};

class ComputedDefaultTest : public SystemSettingsTest, public ::testing::WithParamInterface<SComputedCase> {};

TEST_P(ComputedDefaultTest, FirstStartDerivesResolutionLanguageAndRegion) {
    ::setenv("LANG", GetParam().locale, 1);
    // Must be set before LoadSettings, which derives the resolution from it.
    GetAppWindow().desktopAspect = GetParam().desktopAspect;
    LoadSettings();
    EXPECT_EQ(SystemSettings.values[kSettingResolution], GetParam().resolution);
    EXPECT_EQ(SystemSettings.values[kSettingLanguage], GetParam().language);
    EXPECT_EQ(SystemSettings.values[kSettingRegion], GetParam().region);
}

// The resolution is 5 on the 4:3 desktops and 3 on the other aspects. The language comes from the
// first half of the locale (en 0, fr 2, it 3, de 4, es 5) and is 0 for ja and for "C". The region
// is 3 for en_US and en_DM and 2 for the rest.
INSTANTIATE_TEST_SUITE_P(Users, ComputedDefaultTest,
                         ::testing::Values(SComputedCase{"en_US.UTF-8", kAspect16x9, 3, 0, 3},  // nation 244
                                           SComputedCase{"de_DE.UTF-8", kAspect4x3, 5, 4, 2},
                                           SComputedCase{"fr_FR.UTF-8", kAspect16x10, 3, 2, 2},
                                           SComputedCase{"it_IT.UTF-8", kAspect5x4, 3, 3, 2},
                                           SComputedCase{"es_ES.UTF-8", kAspect4x3, 5, 5, 2},
                                           SComputedCase{"en_DM.UTF-8", kAspect16x9, 3, 0, 3},  // nation 63
                                           SComputedCase{"ja_JP.UTF-8", kAspect16x9, 3, 0, 2},
                                           SComputedCase{"C", kAspect16x9, 3, 0, 2}));

TEST_F(SystemSettingsTest, StoredValuesAtOrAboveTheirLimitReadAsTheTableDefault) {
    // The table default, not the computed one: 3 on a 4:3 desktop too.
    GetAppWindow().desktopAspect = kAspect4x3;
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // Overwritten by the 10 below, the largest value that is accepted; 11 gets its own load at the
    // end.
    ASSERT_EQ(WriteRegistryDword(11, "Resolution", kSettingsSubKey), 1);
    ASSERT_EQ(WriteRegistryDword(3, "Vsync", kSettingsSubKey), 1);
    ASSERT_EQ(WriteRegistryDword(7, "Language", kSettingsSubKey), 1);
    ASSERT_EQ(WriteRegistryDword(2, "WindowMode", kSettingsSubKey), 1);
    ASSERT_EQ(WriteRegistryDword(10, "Resolution", kSettingsSubKey), 1);
    ASSERT_EQ(WriteRegistryDword(1, "Shadow", kSettingsSubKey), 1);
    LoadSettings();
    EXPECT_EQ(SystemSettings.values[kSettingResolution], 10u);
    EXPECT_EQ(SystemSettings.values[kSettingShadow], 1u);
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 0u);
    // The locale de_DE would compute 4, so a 0 shows that an invalid stored value does not count
    // as a missing one.
    EXPECT_EQ(SystemSettings.values[kSettingLanguage], 0u);
    EXPECT_EQ(SystemSettings.values[kSettingWindowMode], 0u);

    ASSERT_EQ(WriteRegistryDword(11, "Resolution", kSettingsSubKey), 1);
    LoadSettings();
    EXPECT_EQ(SystemSettings.values[kSettingResolution], 3u);
}

TEST_F(SystemSettingsTest, SaveWritesEveryValueBelowItsLimitAndSkipsTheRest) {
    LoadSettings();
    SystemSettings.values[kSettingVsync] = 2;
    SystemSettings.values[kSettingFog] = 3;
    SaveSettings();
    EXPECT_EQ(Stored("Vsync"), 2u);
    EXPECT_EQ(Stored("Resolution"), 3u);
    EXPECT_EQ(Stored("Region"), SystemSettings.values[kSettingRegion]);
    // An invalid value is left out of the registry rather than clamped, so the next load finds no
    // Fog and gives its default, 1.
    std::uint32_t fog = 0;
    EXPECT_EQ(ReadRegistryDword("Fog", kSettingsSubKey, &fog), 0);

    LoadSettings();
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 2u);
    EXPECT_EQ(SystemSettings.values[kSettingFog], 1u);
}

// Reads the file as raw text, which pins the key path and the eight-digit hexadecimal form without
// going through ReadRegistryDword.
TEST_F(SystemSettingsTest, ValuesLiveUnderTheGamesKey) {
    ASSERT_EQ(WriteRegistryDword(2, "Vsync", kSettingsSubKey), 1);
    std::ifstream file(fs::path(std::getenv("VARNHOLT_HOME")) / "registry.txt");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Software\\ZRF\\Varnholt\\System]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Vsync\"=dword:00000002"), std::string::npos) << text;
}

}  // namespace
