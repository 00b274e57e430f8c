/*
 * Gathers the sample files in memory and writes them out at the end. WriteSampleContent hands one
 * map, keyed by file id, to the steps that add entries, and WriteArchives then turns the finished
 * map into archives in a folder under root. The movie, music and scenario steps also work on root
 * and can fail, which ends the run before the archives are written.
 */
#include "tools/content/sample_content.h"

#include <filesystem>

#include "tools/content/ai_reaction_writer.h"
#include "tools/content/archive_writer.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/display_part_table_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/key_set_writer.h"
#include "tools/content/map_region_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/sample_character_icons.h"
#include "tools/content/sample_comic.h"
#include "tools/content/sample_effects.h"
#include "tools/content/sample_hud.h"
#include "tools/content/sample_menu_background.h"
#include "tools/content/sample_mission.h"
#include "tools/content/sample_movie.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_system_tables.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/sample_texts.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_pictures.h"
#include "tools/content/sample_ui_resources.h"
#include "tools/content/stage_param_writer.h"
#include "tools/content/voice_line_writer.h"
#include "tools/content/battle_message_writer.h"

namespace content {

bool WriteSampleContent(const std::string& root) {
    // Each format the game learns to read adds its entries here.
    ArchiveContent archives;
    AddSampleGameDatabase(archives);
    AddSampleAiReactions(archives);
    AddSampleSystemTables(archives);
    // Entries are assigned by id, so a later step that assigned the same id would replace this
    // one.
    archives[kKeySetFileId] = {WriteKeySets(DefaultKeySets())};
    AddSampleParamFiles(archives);
    AddSampleDisplayPartTables(archives);
    AddSampleTexts(archives);
    AddSampleUi(archives);
    AddSampleComic(archives);
    AddSampleUiPictures(archives);
    AddSampleHud(archives);
    AddSampleMapRegions(archives);
    AddSampleUiBootSet(archives);
    AddSampleUiTitleSets(archives);
    AddSampleCharacterIcons(archives);
    AddSampleMenuBackground(archives);
    AddSamplePoolFiles(archives);
    AddSampleCharacterActions(archives);
    AddSampleShaders(archives);
    // Builds all the sample effects but stores only two: the battle list gets the fountain and
    // then the smoke, the stage list the fountain alone.
    AddSampleEffectResources(archives);
    AddSampleSoundBanks(archives);
    AddSampleMenuVoices(archives);
    AddSampleVoiceLines(archives);
    AddSampleTerrain(archives);
    AddSampleStage(archives);
    AddSampleStageParams(archives);
    AddSampleMission(archives);
    AddSampleBattleMessages(archives);
    // Takes the map as well as root, so it has to run before WriteArchives.
    if (!AddSampleMovie(archives, root)) return false;
    if (!AddSampleMusic(root)) return false;
    if (!AddSampleScenarioPackage(root)) return false;
    // An entry added after this call would not reach the disk.
    return WriteArchives((std::filesystem::path(root) / kArchiveFolder).string(), archives);
}

}  // namespace content
