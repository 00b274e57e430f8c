/*
 * Builds the sample text tables for every language and kind, plus one file of tag names per
 * language, and stores them in the archives. Each table starts as numbered placeholders in every
 * section; fixed tables of translated texts are then laid over them, and what they leave open
 * stays a placeholder or an empty string. The overlay steps run in a set order, since some clear
 * or refill whole sections and a later write to the same entry replaces the earlier one. A new
 * text usually needs a new table row, not new code.
 */
#include "tools/content/sample_texts.h"

#include <cstddef>
#include <iterator>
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

// Help lines of the menus (entries 639 + line of the message table, kind 0 section 1): 0 for the pre-battle
// menu, 44 and 45 for the portrait plate, 123 and 124 for it on the loading screen. Each button label starts
// with its glyph (U+E000 confirm, U+E001 cancel, U+E00A and U+E00B the shoulder buttons).
constexpr std::uint32_t kFirstHelpText = 639;
// One help line in all languages. Kind and section are not stored, because the loops that read
// these rows write to section 1 of kind 0 and run for that kind alone.
struct SHelpLine {
    int line;
    // In the order of kLanguageNames, UTF-8 encoded. A row with fewer than kTextLanguageCount
    // texts still compiles, but the rest are null pointers, and making a std::string from a null
    // pointer is undefined behaviour. Give every language a text, even if it is an empty one.
    const char* texts[kTextLanguageCount];
};
// Some literals are cut in two after an escape because \x takes every hex digit that follows it.
// In "Zur\xC3\xBC" "ck" the c would otherwise be read as part of the escape; the same goes for any
// text going on with 0 to 9, a to f or A to F. Letters such as the t in "Best\xC3\xA4tigen" need
// no cut. The compiler joins the pieces, so the stored text has no gap.
const SHelpLine kHelpLines[] = {
    {0,
     {"[$DECIDE]\xEE\x80\x80 Start battle[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Lancer la bataille[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Inizia la battaglia[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 Schlacht beginnen[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC"
      "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Empezar la batalla[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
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

// The main menu's texts: the entries' descriptions (item captions and a menu text), its questions (dialog
// texts and a menu text), the suspended game's info lines (system texts 8 and 290, formats), the icon
// figures' separator and the grid's two filter captions (system texts 105, 155, 156), and its help line.
struct STextEntry {
    // Selects the text table the row belongs to. One array may mix kinds: the main menu's rows use
    // 4, 5 and 0, and PlaceTexts picks out the ones for the table being built.
    int kind;
    // Zero-based section within that kind. It has to be below kTextSectionCounts[kind]; PlaceTexts
    // indexes with it unchecked and adds no sections.
    int section;
    // Zero-based place within the section. Rows need not be sorted or gapless: the section grows
    // to the highest index used, and the places skipped over become empty strings.
    std::size_t index;
    // One text per language, by the same rule as SHelpLine::texts. Texts that hold printf
    // conversions such as %d or %s need the same conversions in each translation, since the
    // caller's arguments do not change with the language.
    const char* texts[kTextLanguageCount];
};
// Rows of kind 4, section 1 replace single entries of the 135 numbered descriptions that
// SampleKind puts there first. Entries 0, 1, 3, 5 and 6 get real texts, while entry 2, which has
// no row, still reads "English description 2" in the English table.
const STextEntry kMainMenuTexts[] = {
    {4,
     1,
     0,
     {"Follow the story", "Suivre l'histoire", "Segui la storia", "Der Geschichte folgen",
      "Seguir la historia"}},
    {4,
     1,
     1,
     {"Fight free battles", "Combats libres", "Battaglie libere", "Freie K\xC3\xA4mpfe", "Batallas libres"}},
    {4,
     1,
     3,
     {"Play with your profile", "Jouer avec votre profil", "Gioca con il profilo", "Mit dem Profil spielen",
      "Jugar con tu perfil"}},
    {4,
     1,
     5,
     {"Look at your collection", "Voir la collection", "Guarda la collezione", "Sammlung ansehen",
      "Ver la colecci\xC3\xB3n"}},
    {4,
     1,
     6,
     {"Change the settings", "Changer les options", "Cambia le opzioni", "Einstellungen \xC3\xA4ndern",
      "Cambiar las opciones"}},
    {5,
     0,
     48,
     {"Quit the game?", "Quitter le jeu ?", "Uscire dal gioco?", "Spiel beenden?",
      "\xC2\xBFSalir del juego?"}},
    {5, 0, 220, {"End the game", "Quitter le jeu", "Esci dal gioco", "Spiel beenden", "Salir del juego"}},
    {4,
     3,
     0,
     {"Start anew? The suspended game will be lost.", "Recommencer ? La partie suspendue sera perdue.",
      "Ricominciare? La partita sospesa andr\xC3\xA0 persa.",
      "Neu beginnen? Das unterbrochene Spiel geht verloren.",
      "\xC2\xBF"
      "Empezar de nuevo? La partida suspendida se perder\xC3\xA1."}},
    {4,
     3,
     1,
     {"Resume the suspended game?", "Reprendre la partie suspendue ?", "Riprendere la partita sospesa?",
      "Unterbrochenes Spiel fortsetzen?", "\xC2\xBFReanudar la partida suspendida?"}},
    {4,
     3,
     110,
     {"This mode keeps its own progress.", "Ce mode a sa propre progression.",
      "Questa modalit\xC3\xA0 ha i suoi progressi.", "Dieser Modus hat einen eigenen Fortschritt.",
      "Este modo tiene su propio progreso."}},
    {4, 2, 8, {"Stage %d", "\xC3\x89tape %d", "Livello %d", "Etappe %d", "Etapa %d"}},
    {4, 2, 105, {"/", "/", "/", "/", "/"}},
    {4, 2, 155, {"All", "Tout", "Tutti", "Alle", "Todo"}},
    {4, 2, 156, {"Listed", "List\xC3\xA9s", "Elencati", "Gelistet", "Listados"}},
    {4, 2, 290, {"Level: %s", "Niveau : %s", "Livello: %s", "Stufe: %s", "Nivel: %s"}},
    {0,
     1,
     kFirstHelpText,
     {"[$DECIDE]\xEE\x80\x80 Confirm[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Valider[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Conferma[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 OK[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC"
      "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Aceptar[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
};
// The start-up's texts: the save check's questions (dialog texts 8, 18, 22, 23, 25), the first run's question
// (101), the title's online notices (26, 48, 59, 60), the message before the save check looks for save data
// (menu text 1), and the profile slot screen's question before a slot is started anew (dialog text 206).
const STextEntry kStartUpTexts[] = {
    {4, 3, 8,
     {"The save data could not be created. Go on without save data?",
      "Impossible de cr\xC3\xA9"
      "er les donn\xC3\xA9"
      "es de sauvegarde. Continuer sans donn\xC3\xA9"
      "es de sauvegarde ?",
      "Impossibile creare i dati di salvataggio. Continuare senza dati di salvataggio?",
      "Die Speicherdaten konnten nicht erstellt werden. Ohne Speicherdaten fortfahren?",
      "No se han podido crear los datos de guardado. \xC2\xBF"
      "Continuar sin datos de guardado?"}},
    {4, 3, 18,
     {"No save data was found. Create save data?",
      "Aucune donn\xC3\xA9"
      "e de sauvegarde trouv\xC3\xA9"
      "e. Cr\xC3\xA9"
      "er des donn\xC3\xA9"
      "es de sauvegarde ?",
      "Nessun dato di salvataggio trovato. Creare i dati di salvataggio?",
      "Keine Speicherdaten gefunden. Speicherdaten erstellen?",
      "No se han encontrado datos de guardado. \xC2\xBF"
      "Crear datos de guardado?"}},
    {4, 3, 22,
     {"Without save data, your progress will not be saved. Continue anyway?",
      "Sans donn\xC3\xA9"
      "es de sauvegarde, votre progression ne sera pas sauvegard\xC3\xA9"
      "e. Continuer quand m\xC3\xAA"
      "me ?",
      "Senza dati di salvataggio, i progressi non verranno salvati. Continuare comunque?",
      "Ohne Speicherdaten wird dein Fortschritt nicht gespeichert. Trotzdem fortfahren?",
      "Sin datos de guardado, tu progreso no se guardar\xC3\xA1. \xC2\xBF"
      "Continuar de todos modos?"}},
    {4, 3, 23,
     {"Without checking the save data, your progress will not be saved. Continue anyway?",
      "Sans v\xC3\xA9rification des donn\xC3\xA9"
      "es de sauvegarde, votre progression ne sera pas sauvegard\xC3\xA9"
      "e. Continuer quand m\xC3\xAA"
      "me ?",
      "Senza controllare i dati di salvataggio, i progressi non verranno salvati. Continuare comunque?",
      "Ohne Pr\xC3\xBC"
      "fung der Speicherdaten wird dein Fortschritt nicht gespeichert. Trotzdem fortfahren?",
      "Sin comprobar los datos de guardado, tu progreso no se guardar\xC3\xA1. \xC2\xBF"
      "Continuar de todos modos?"}},
    {4, 3, 25,
     {"The save data is damaged. Create new save data?",
      "Les donn\xC3\xA9"
      "es de sauvegarde sont endommag\xC3\xA9"
      "es. Cr\xC3\xA9"
      "er de nouvelles donn\xC3\xA9"
      "es de sauvegarde ?",
      "I dati di salvataggio sono danneggiati. Creare nuovi dati di salvataggio?",
      "Die Speicherdaten sind besch\xC3\xA4"
      "digt. Neue Speicherdaten erstellen?",
      "Los datos de guardado est\xC3\xA1n da\xC3\xB1"
      "ados. \xC2\xBF"
      "Crear nuevos datos de guardado?"}},
    {4, 3, 26,
     {"No online data has been set up yet.",
      "Aucune donn\xC3\xA9"
      "e en ligne n'a encore \xC3\xA9t\xC3\xA9 configur\xC3\xA9"
      "e.",
      "Non sono ancora stati configurati dati online.", "Es wurden noch keine Online-Daten eingerichtet.",
      "Todav\xC3\xAD"
      "a no se han configurado datos en l\xC3\xADnea."}},
    {4, 3, 48,
     {"The online data has been reset.",
      "Les donn\xC3\xA9"
      "es en ligne ont \xC3\xA9t\xC3\xA9 r\xC3\xA9initialis\xC3\xA9"
      "es.",
      "I dati online sono stati reimpostati.", "Die Online-Daten wurden zur\xC3\xBC"
                                               "ckgesetzt.",
      "Se han restablecido los datos en l\xC3\xADnea."}},
    {4, 3, 59,
     {"Some online results were not sent. Discard them?",
      "Des r\xC3\xA9sultats en ligne n'ont pas \xC3\xA9t\xC3\xA9 envoy\xC3\xA9s. Les supprimer ?",
      "Alcuni risultati online non sono stati inviati. Eliminarli?",
      "Einige Online-Ergebnisse wurden nicht gesendet. Verwerfen?",
      "Algunos resultados en l\xC3\xADnea no se han enviado. \xC2\xBF"
      "Descartarlos?"}},
    {4, 3, 60,
     {"Keep the unsent results and go on?", "Conserver les r\xC3\xA9sultats non envoy\xC3\xA9s et continuer ?",
      "Conservare i risultati non inviati e continuare?", "Nicht gesendete Ergebnisse behalten und fortfahren?",
      "\xC2\xBF"
      "Conservar los resultados no enviados y continuar?"}},
    {4, 3, 101,
     {"Show the hints for new players?", "Afficher les conseils pour les nouveaux joueurs ?",
      "Mostrare i suggerimenti per i nuovi giocatori?", "Tipps f\xC3\xBCr neue Spieler anzeigen?",
      "\xC2\xBF"
      "Mostrar los consejos para jugadores nuevos?"}},
    {5,
     0,
     1,
     {"This game autosaves.", "Ce jeu sauvegarde automatiquement.", "Questo gioco salva automaticamente.",
      "Dieses Spiel speichert automatisch.", "Este juego guarda autom\xC3\xA1ticamente."}},
    {4,
     3,
     206,
     {"Start this slot anew? Its saved progress will be lost.",
      "Recommencer cet emplacement ? Sa progression sera perdue.",
      "Ricominciare questo slot? I progressi salvati andranno persi.",
      "Diesen Platz neu beginnen? Sein Fortschritt geht verloren.",
      "\xC2\xBF" "Empezar de nuevo esta ranura? Se perder\xC3\xA1 su progreso."}},
};
// The skip question over event scenes and presentations (dialog text 76).
const STextEntry kSceneTexts[] = {
    {4, 3, 76,
     {"Skip this scene?", "Passer cette sc\xC3\xA8ne ?", "Saltare questa scena?", "Diese Szene \xC3\xBC"
                                                                                "berspringen?",
      "\xC2\xBFSaltar esta escena?"}},
};
// The guide lines (kind 4 section 12: 12 guides x 7 positions) and the guides' names, at the character name
// entries the sample guide name rows give (kind 3 section 0).
constexpr std::size_t kGuideLines = 84;
// Entries 0 to 199 of the name section come before the guides, so guide g is entry 200 + g and the
// last one, guide 11, is entry 211. The number has to agree with the sample guide name rows.
constexpr std::size_t kGuideNameFirst = 200;
// Changing this alone is not enough: kGuideLines is written out as 84 = 12 * 7, and the 7 appears
// again where the guide lines are numbered.
constexpr std::size_t kGuideCount = 12;

// The save manager's messages for a save that wrote nothing (menu texts 8, and 83 with the space needed in KB).
const STextEntry kSaveTexts[] = {
    {5,
     0,
     8,
     {"The data could not be saved.",
      "Les donn\xC3\xA9"
      "es n'ont pas pu \xC3\xAA"
      "tre sauvegard\xC3\xA9"
      "es.",
      "Impossibile salvare i dati.", "Die Daten konnten nicht gespeichert werden.",
      "No se han podido guardar los datos."}},
    {5,
     0,
     83,
     {"There is not enough free space to save. %d KB of free space are needed.",
      "Espace libre insuffisant pour sauvegarder. %d Ko d'espace libre sont n\xC3\xA9"
      "cessaires.",
      "Spazio libero insufficiente per salvare. Sono necessari %d KB di spazio libero.",
      "Nicht genug freier Speicherplatz zum Speichern. Es werden %d KB freier Speicherplatz ben\xC3\xB6"
      "tigt.",
      "No hay suficiente espacio libre para guardar. Se necesitan %d KB de espacio libre."}},
};

// The character choice's texts: the variant list's title (system text 6), "locked" and "none" (32, 33), the
// equipment captions (203, 313), the level cap's captions, note, result and top note (228, 229, 230, 217,
// 331), the level mark (241), the warning before key row 4 and the profile's refusal (dialog texts 145 and
// 171), the uncleared stage's notice (dialog 181) and the sample equipment entries' names (entry names 0..3).
const STextEntry kCharacterChoiceTexts[] = {
    {4, 2, 6, {"Variants", "Variantes", "Varianti", "Varianten", "Variantes"}},
    {4, 2, 32, {"Locked", "Verrouill\xC3\xA9", "Bloccato", "Gesperrt", "Bloqueado"}},
    {4, 2, 33, {"---", "---", "---", "---", "---"}},
    {4, 2, 203, {"Equipment", "\xC3\x89quipement", "Equipaggiamento", "Ausr\xC3\xBCstung", "Equipo"}},
    {4, 2, 217, {"Money", "Argent", "Denaro", "Geld", "Dinero"}},
    {4, 2, 228, {"Price", "Prix", "Prezzo", "Preis", "Precio"}},
    {4, 2, 229,
     {"Levels up to %d are open.", "Niveaux ouverts jusqu'au %d.", "Livelli aperti fino al %d.",
      "Stufen bis %d sind offen.", "Niveles abiertos hasta el %d."}},
    {4, 2, 230, {"The level rose.", "Le niveau a augment\xC3\xA9.", "Il livello \xC3\xA8 salito.",
                 "Die Stufe ist gestiegen.", "El nivel ha subido."}},
    {4, 2, 241, {"+", "+", "+", "+", "+"}},
    {4, 2, 313, {"Choose an entry", "Choisir un \xC3\xA9l\xC3\xA9ment", "Scegli una voce", "Eintrag w\xC3\xA4hlen",
                 "Elige una entrada"}},
    {4, 2, 331, {"The top level is reached.", "Le niveau maximal est atteint.", "Livello massimo raggiunto.",
                 "H\xC3\xB6""chste Stufe erreicht.", "Nivel m\xC3\xA1ximo alcanzado."}},
    {4, 3, 145,
     {"This stage is hard for this character. Go on?", "Cette \xC3\xA9tape est dure pour ce personnage. Continuer ?",
      "Questo livello \xC3\xA8 duro per questo personaggio. Continuare?",
      "Diese Etappe ist schwer f\xC3\xBCr diese Figur. Weiter?",
      "\xC2\xBF""Esta etapa es dura para este personaje. \xC2\xBF""Seguir?"}},
    {4, 3, 171,
     {"This profile does not allow that character.", "Ce profil n'autorise pas ce personnage.",
      "Questo profilo non consente quel personaggio.", "Dieses Profil erlaubt diese Figur nicht.",
      "Este perfil no permite ese personaje."}},
    {4, 3, 181,
     {"Clear the stage first.", "Terminez d'abord l'\xC3\xA9tape.", "Completa prima il livello.",
      "Schlie\xC3\x9F""e zuerst die Etappe ab.", "Completa primero la etapa."}},
    {1, 0, 0, {"Guard charm", "Charme de garde", "Amuleto di guardia", "Schutzamulett", "Amuleto de guardia"}},
    {1, 0, 1, {"Swift boots", "Bottes rapides", "Stivali rapidi", "Schnelle Stiefel", "Botas r\xC3\xA1pidas"}},
    {1, 0, 2, {"Iron band", "Bande de fer", "Fascia di ferro", "Eisenband", "Banda de hierro"}},
    {1, 0, 3, {"Ember stone", "Pierre de braise", "Pietra di brace", "Glutstein", "Piedra de brasa"}},
};

// The battle result's and the growth screens' texts: what new levels unlock (dialog text 30 joining dialog
// texts 40 to 50; 48 is the online reset notice's), the floor notice of the grade page (112), the growth
// screen's spend-all question (176), the growth item page's question (191) and its money line (system 342).
const STextEntry kResultTexts[] = {
    {4, 3, 30,
     {"New with the levels gained:\n%s", "Nouveau avec les niveaux gagn\xC3\xA9s :\n%s",
      "Novit\xC3\xA0 con i livelli ottenuti:\n%s", "Neu mit den gewonnenen Stufen:\n%s",
      "Novedades con los niveles ganados:\n%s"}},
    {4, 3, 40, {"A new skill slot", "Un nouvel emplacement", "Un nuovo slot", "Ein neuer Platz", "Una nueva ranura"}},
    {4, 3, 41, {"A stronger guard", "Une garde plus solide", "Una guardia pi\xC3\xB9 forte", "Eine st\xC3\xA4rkere Deckung",
                "Una guardia m\xC3\xA1s fuerte"}},
    {4, 3, 42, {"A longer combo", "Un combo plus long", "Una combo pi\xC3\xB9 lunga", "Eine l\xC3\xA4ngere Kombo",
                "Un combo m\xC3\xA1s largo"}},
    {4, 3, 43, {"A charge attack", "Une attaque charg\xC3\xA9""e", "Un attacco caricato", "Ein Ladeangriff",
                "Un ataque cargado"}},
    {4, 3, 44, {"A new costume", "Un nouveau costume", "Un nuovo costume", "Ein neues Kost\xC3\xBCm", "Un nuevo traje"}},
    {4, 3, 45, {"A faster dash", "Un sprint plus rapide", "Uno scatto pi\xC3\xB9 rapido", "Ein schnellerer Sprint",
                "Un sprint m\xC3\xA1s r\xC3\xA1pido"}},
    {4, 3, 46, {"A second weapon", "Une seconde arme", "Una seconda arma", "Eine zweite Waffe", "Una segunda arma"}},
    {4, 3, 47, {"A special move", "Un coup sp\xC3\xA9""cial", "Una mossa speciale", "Eine Spezialtechnik",
                "Un movimiento especial"}},
    {4, 3, 49, {"A mounted attack", "Une attaque mont\xC3\xA9""e", "Un attacco a cavallo", "Ein Angriff zu Pferd",
                "Un ataque montado"}},
    {4, 3, 50, {"The highest cap", "Le plafond maximal", "Il limite massimo", "Die h\xC3\xB6""chste Grenze",
                "El l\xC3\xADmite m\xC3\xA1ximo"}},
    {4, 3, 112,
     {"A criterion fell below its floor and was raised to it.", "Un crit\xC3\xA8re est pass\xC3\xA9 sous son plancher.",
      "Un criterio \xC3\xA8 sceso sotto il minimo.", "Ein Kriterium fiel unter seine Untergrenze.",
      "Un criterio baj\xC3\xB3 de su m\xC3\xADnimo."}},
    {4, 3, 176,
     {"Use every owned material that fits?", "Utiliser tous les mat\xC3\xA9riaux qui conviennent ?",
      "Usare tutti i materiali adatti?", "Alle passenden Materialien verwenden?",
      "\xC2\xBFUsar todos los materiales que encajen?"}},
    {4, 3, 191,
     {"Shall %s use the items obtained?", "%s doit-il utiliser les objets obtenus ?", "%s user\xC3\xA0 gli oggetti ottenuti?",
      "Soll %s die erhaltenen Gegenst\xC3\xA4nde verwenden?", "\xC2\xBF""Debe %s usar los objetos obtenidos?"}},
    {4, 2, 342, {"Items sold", "Objets vendus", "Oggetti venduti", "Verkaufte Gegenst\xC3\xA4nde", "Objetos vendidos"}},
};

// Copies one language's texts of the given kind from a table into the sections, overwriting what
// is there. N is deduced from the array, so a table can gain rows without a count to update, but a
// plain pointer is not accepted. It never shrinks a section and reports nothing; if two rows name
// the same place, the one written last stays. Both language and the rows' section numbers are used
// as indexes without a check.
template <std::size_t N>
void PlaceTexts(std::vector<TextSection>& sections, const STextEntry (&entries)[N], int kind, int language) {
    for (const STextEntry& entry : entries) {
        // SampleKind hands over each table for each kind, so rows of other kinds are normal here
        // and not an error. Without this test a row for kind 5, section 0 would also land in
        // section 0 of every other table.
        if (entry.kind != kind) continue;
        // The reference stays valid through the resize below, because that moves only this
        // section's strings and not the outer vector of sections.
        TextSection& section = sections[static_cast<std::size_t>(entry.section)];
        // Grows just far enough for the entry. In kind 4, section 3 starts with three
        // placeholders; the first start-up row, index 8, takes it to nine entries, with 3 to 7
        // empty. Later index 206 takes it to 207, after which the scene question at 76 fits
        // without growing. The test also prevents a small index from cutting off entries already
        // placed.
        if (section.size() <= entry.index) section.resize(entry.index + 1);
        // Copies the literal into the section's own string, so the table built from it does not
        // depend on these arrays.
        section[entry.index] = entry.texts[language];
    }
}

// The top menu's and the collection screens' texts: the locked name (system text 32), the completion
// labels and the percent sign (system texts 123, 301, 310), the online session's notice (dialog text 106),
// and the help lines of the top menu (4 browsing, 8 the command column) and the collection (88, 105).
const STextEntry kTopMenuTexts[] = {
    {4, 2, 32, {"???", "???", "???", "???", "???"}},
    {4, 2, 123, {"Collection", "Collection", "Collezione", "Sammlung", "Colecci\xC3\xB3n"}},
    {4, 2, 301, {"Characters", "Personnages", "Personaggi", "Figuren", "Personajes"}},
    {4, 2, 310, {"%", "%", "%", "%", "%"}},
    {4,
     3,
     106,
     {"The online session has news.", "La session en ligne a du nouveau.", "Novit\xC3\xA0 nella sessione online.",
      "Neuigkeiten in der Online-Sitzung.", "Novedades en la sesi\xC3\xB3n en l\xC3\xAD" "nea."}},
};
const SHelpLine kTopMenuHelpLines[] = {
    {4,
     {"[$DECIDE]\xEE\x80\x80 Choose[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Choisir[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Scegli[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 W\xC3\xA4hlen[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC" "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Elegir[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
    {8,
     {"[$DECIDE]\xEE\x80\x80 Go[$] [$CANCEL]\xEE\x80\x81 Close[$]",
      "[$DECIDE]\xEE\x80\x80 Aller[$] [$CANCEL]\xEE\x80\x81 Fermer[$]",
      "[$DECIDE]\xEE\x80\x80 Vai[$] [$CANCEL]\xEE\x80\x81 Chiudi[$]",
      "[$DECIDE]\xEE\x80\x80 Los[$] [$CANCEL]\xEE\x80\x81 Schlie\xC3\x9F" "en[$]",
      "[$DECIDE]\xEE\x80\x80 Ir[$] [$CANCEL]\xEE\x80\x81 Cerrar[$]"}},
    {88,
     {"[$DECIDE]\xEE\x80\x80 Open[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Ouvrir[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Apri[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 \xC3\x96" "ffnen[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC" "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Abrir[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
    {105,
     {"[$DECIDE]\xEE\x80\x80 Open[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Ouvrir[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Apri[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 \xC3\x96" "ffnen[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC" "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Abrir[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
};

// The settings screens' texts: the option rows and their choices (system texts 131..171, 209, 210, 334,
// 335), the discard question (dialog text 9), the button configuration's headers, columns, button names and
// refusals (menu texts 50..73, 221, 222), the pad options' labels (223..226), the graphics page's question
// and notice while a battle is suspended (79, 80), and the key names (menu texts 84..199, the same in every
// language).
const STextEntry kSettingsTexts[] = {
    {4, 2, 131, {"Restore defaults", "Par d\xC3\xA9" "faut", "Predefiniti", "Standard", "Predeterminado"}},
    {4, 2, 132, {"Apply", "Appliquer", "Applica", "\xC3\x9C" "bernehmen", "Aplicar"}},
    {4, 2, 133, {"On", "Oui", "S\xC3\xAC", "An", "S\xC3\xAD"}},
    {4, 2, 134, {"Off", "Non", "No", "Aus", "No"}},
    {4, 2, 135, {"Level", "Niveau", "Livello", "Stufe", "Nivel"}},
    {4, 2, 136, {"Easy", "Facile", "Facile", "Leicht", "F\xC3\xA1" "cil"}},
    {4, 2, 137, {"Normal", "Normal", "Normale", "Normal", "Normal"}},
    {4, 2, 138, {"Hard", "Difficile", "Difficile", "Schwer", "Dif\xC3\xAD" "cil"}},
    {4, 2, 139, {"Expert", "Expert", "Esperto", "Experte", "Experto"}},
    {4, 2, 140, {"Hints", "Astuces", "Suggerimenti", "Hinweise", "Consejos"}},
    {4, 2, 141, {"Subtitles", "Sous-titres", "Sottotitoli", "Untertitel", "Subt\xC3\xAD" "tulos"}},
    {4, 2, 142, {"Auto save", "Sauvegarde auto", "Salvataggio auto", "Autom. Speichern", "Autoguardado"}},
    {4, 2, 144, {"Camera", "Cam\xC3\xA9ra", "Telecamera", "Kamera", "C\xC3\xA1mara"}},
    {4, 2, 157, {"Guard", "Garde", "Difesa", "Abwehr", "Defensa"}},
    {4, 2, 158, {"Strong attack", "Attaque forte", "Attacco forte", "Starker Angriff", "Ataque fuerte"}},
    {4, 2, 159, {"Special", "Sp\xC3\xA9" "cial", "Speciale", "Spezial", "Especial"}},
    {4, 2, 160, {"Jump", "Saut", "Salto", "Sprung", "Salto"}},
    {4, 2, 161, {"Attack", "Attaque", "Attacco", "Angriff", "Ataque"}},
    {4, 2, 166, {"On", "Oui", "S\xC3\xAC", "An", "S\xC3\xAD"}},
    {4, 2, 167, {"Off", "Non", "No", "Aus", "No"}},
    {4, 2, 168, {"Music", "Musique", "Musica", "Musik", "M\xC3\xBAsica"}},
    {4, 2, 169, {"Sound effects", "Effets sonores", "Effetti sonori", "Soundeffekte", "Efectos"}},
    {4, 2, 170, {"Voices", "Voix", "Voci", "Stimmen", "Voces"}},
    {4, 2, 171, {"Movies", "Films", "Filmati", "Filme", "V\xC3\xAD" "deos"}},
    {4, 2, 209, {"Title voice", "Voix du titre", "Voce del titolo", "Titelstimme", "Voz del t\xC3\xAD" "tulo"}},
    {4, 2, 210, {"Any", "Au hasard", "Casuale", "Zuf\xC3\xA4llig", "Al azar"}},
    {4, 2, 334, {"Near", "Proche", "Vicina", "Nah", "Cerca"}},
    {4, 2, 335, {"Far", "Loin", "Lontana", "Fern", "Lejos"}},
    {4,
     3,
     9,
     {"Discard the changes?", "Annuler les modifications ?", "Annullare le modifiche?",
      "\xC3\x84nderungen verwerfen?", "\xC2\xBF" "Descartar los cambios?"}},
    {5, 0, 50, {"Choose an action", "Choisissez une action", "Scegli un'azione", "Aktion w\xC3\xA4hlen",
                "Elige una acci\xC3\xB3n"}},
    {5, 0, 51, {"Press a button or a key", "Appuyez sur un bouton ou une touche", "Premi un tasto",
                "Taste dr\xC3\xBC" "cken", "Pulsa un bot\xC3\xB3n o una tecla"}},
    {5, 0, 53, {"This cannot be assigned here.", "Impossible de l'attribuer ici.", "Non assegnabile qui.",
                "Hier nicht zuweisbar.", "No se puede asignar aqu\xC3\xAD."}},
    {5, 0, 54, {"Player 1 uses this key.", "Le joueur 1 utilise cette touche.", "Il giocatore 1 usa questo tasto.",
                "Spieler 1 nutzt diese Taste.", "El jugador 1 usa esta tecla."}},
    {5, 0, 55, {"Player 2 uses this key.", "Le joueur 2 utilise cette touche.", "Il giocatore 2 usa questo tasto.",
                "Spieler 2 nutzt diese Taste.", "El jugador 2 usa esta tecla."}},
    {5, 0, 56, {"Action", "Action", "Azione", "Aktion", "Acci\xC3\xB3n"}},
    {5, 0, 57, {"Key", "Touche", "Tasto", "Taste", "Tecla"}},
    {5, 0, 58, {"Button", "Bouton", "Pulsante", "Knopf", "Bot\xC3\xB3n"}},
    {5, 0, 59, {"Lock on", "Verrouiller", "Aggancia", "Anvisieren", "Fijar"}},
    {5, 0, 60, {"Menu", "Menu", "Men\xC3\xB9", "Men\xC3\xBC", "Men\xC3\xBA"}},
    {5, 0, 61, {"Pause", "Pause", "Pausa", "Pause", "Pausa"}},
    {5, 0, 62, {"Move left", "Aller \xC3\xA0 gauche", "Sinistra", "Nach links", "Izquierda"}},
    {5, 0, 63, {"Move up", "Monter", "Su", "Nach oben", "Arriba"}},
    {5, 0, 64, {"Move down", "Descendre", "Gi\xC3\xB9", "Nach unten", "Abajo"}},
    {5, 0, 65, {"Move right", "Aller \xC3\xA0 droite", "Destra", "Nach rechts", "Derecha"}},
    {5, 0, 66, {"Camera left", "Cam\xC3\xA9ra gauche", "Visuale sinistra", "Kamera links", "C\xC3\xA1mara izq."}},
    {5, 0, 67, {"Camera up", "Cam\xC3\xA9ra haut", "Visuale su", "Kamera oben", "C\xC3\xA1mara arriba"}},
    {5, 0, 68, {"Camera down", "Cam\xC3\xA9ra bas", "Visuale gi\xC3\xB9", "Kamera unten", "C\xC3\xA1mara abajo"}},
    {5, 0, 69, {"Camera right", "Cam\xC3\xA9ra droite", "Visuale destra", "Kamera rechts", "C\xC3\xA1mara der."}},
    {5, 0, 70, {"Map left", "Carte gauche", "Mappa sinistra", "Karte links", "Mapa izq."}},
    {5, 0, 71, {"Map up", "Carte haut", "Mappa su", "Karte oben", "Mapa arriba"}},
    {5, 0, 72, {"Map down", "Carte bas", "Mappa gi\xC3\xB9", "Karte unten", "Mapa abajo"}},
    {5, 0, 73, {"Map right", "Carte droite", "Mappa destra", "Karte rechts", "Mapa der."}},
    {5,
     0,
     79,
     {"A suspended battle is saved before these settings change. Continue?",
      "La bataille suspendue sera sauvegard\xC3\xA9" "e avant ce changement. Continuer ?",
      "La battaglia sospesa verr\xC3\xA0 salvata prima della modifica. Continuare?",
      "Die unterbrochene Schlacht wird vorher gespeichert. Fortfahren?",
      "La batalla suspendida se guardar\xC3\xA1 antes del cambio. \xC2\xBF" "Continuar?"}},
    {5,
     0,
     80,
     {"The suspended battle was saved.", "La bataille suspendue a \xC3\xA9t\xC3\xA9 sauvegard\xC3\xA9" "e.",
      "La battaglia sospesa \xC3\xA8 stata salvata.", "Die unterbrochene Schlacht wurde gespeichert.",
      "La batalla suspendida se ha guardado."}},
    {5, 0, 221, {"Player 1", "Joueur 1", "Giocatore 1", "Spieler 1", "Jugador 1"}},
    {5, 0, 222, {"Player 2", "Joueur 2", "Giocatore 2", "Spieler 2", "Jugador 2"}},
    {5, 0, 223, {"Vibration (1P)", "Vibration (J1)", "Vibrazione (G1)", "Vibration (S1)", "Vibraci\xC3\xB3n (J1)"}},
    {5, 0, 224, {"Camera turn (1P)", "Rotation cam\xC3\xA9ra (J1)", "Rotazione visuale (G1)", "Kameradrehung (S1)",
                 "Giro de c\xC3\xA1mara (J1)"}},
    {5, 0, 225, {"Vibration (2P)", "Vibration (J2)", "Vibrazione (G2)", "Vibration (S2)", "Vibraci\xC3\xB3n (J2)"}},
    {5, 0, 226, {"Camera turn (2P)", "Rotation cam\xC3\xA9ra (J2)", "Rotazione visuale (G2)", "Kameradrehung (S2)",
                 "Giro de c\xC3\xA1mara (J2)"}},
};

// Key names by text id from 84: codes 0..39 name themselves from 84, 41..85 from 124, and the listed keys
// from 167 on.
const char* const kKeyNames[] = {
    // 84..123: codes 0..39
    "", "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab", "Q", "W", "E",
    "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Left Ctrl", "A", "S", "D", "F", "G", "H", "J", "K",
    "L", ";",
    // 124..168: codes 41..85
    "`", "Left Shift", "\\", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", "Right Shift", "Num *",
    "Left Alt", "Space", "Caps Lock", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock",
    "Scroll Lock", "Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6", "Num +", "Num 1", "Num 2",
    "Num 3", "Num 0", "Num .", "<>", "F11",
    // 169..199: the listed keys from code 88 on (167 and 168 name codes 86 and 87, and 84 and 85 with them)
    "F12", "F13", "F14", "F15", "Kana", "Key 115", "Convert", "No Convert", "Yen", "Key 144", "@", ":",
    "Num Enter", "Right Ctrl", "Num /", "Print", "Right Alt", "Pause", "Home", "Up", "Page Up", "Left", "Right",
    "End", "Down", "Page Down", "Insert", "Delete", "Left Win", "Right Win", "Menu",
};
// Turns a key code into a menu text entry. For codes 0 to 39 the entry is 84 + code, so A, code
// 30, is entry 114. From 41 to 85 it is 83 + code, one less because code 40 has no name of its own
// in the list: Space, code 57, is entry 140. The keys after that follow their order in the list
// and not a formula.
constexpr std::size_t kFirstKeyName = 84;
// Entries 84 to 199 make 116 names. The check catches a name left out or added, and also a
// forgotten comma, which would silently join two neighbouring literals into one name. It does not
// catch two names in the wrong order.
static_assert(std::size(kKeyNames) == 199 - kFirstKeyName + 1);

// Help lines of the settings screens (65..67 game options, 69..73 button configuration, 74..81 pad options
// and volume).
const SHelpLine kSettingsHelpLines[] = {
    {65,
     {"[$DECIDE]\xEE\x80\x80 Listen[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 \xC3\x89" "couter[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Ascolta[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 Anh\xC3\xB6ren[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC" "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Escuchar[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
    {69,
     {"[$DECIDE]\xEE\x80\x80 Choose[$] [$CANCEL]\xEE\x80\x81 Back[$]",
      "[$DECIDE]\xEE\x80\x80 Choisir[$] [$CANCEL]\xEE\x80\x81 Retour[$]",
      "[$DECIDE]\xEE\x80\x80 Scegli[$] [$CANCEL]\xEE\x80\x81 Indietro[$]",
      "[$DECIDE]\xEE\x80\x80 W\xC3\xA4hlen[$] [$CANCEL]\xEE\x80\x81 Zur\xC3\xBC" "ck[$]",
      "[$DECIDE]\xEE\x80\x80 Elegir[$] [$CANCEL]\xEE\x80\x81 Volver[$]"}},
};

void AddTopMenuTexts(std::vector<TextSection>& sections, int kind, int language) {
    PlaceTexts(sections, kTopMenuTexts, kind, language);
    // The plain texts above sort themselves by kind, but the help rows carry none. Without this
    // return they would be written into section 1 of the other kinds as well.
    if (kind != 0) return;
    for (const SHelpLine& help : kTopMenuHelpLines) {
        const std::size_t index = kFirstHelpText + static_cast<std::size_t>(help.line);
        if (sections[1].size() <= index) sections[1].resize(index + 1);
        sections[1][index] = help.texts[language];
    }
}

// Lays the main menu's texts over the sections and fills two places by rule instead of by table:
// the guides' lines in kind 4 and the guides' names in kind 3. For other kinds only the table rows
// apply. The description rows expect SampleKind to have refilled kind 4, section 1 already, since
// a refill afterwards would wipe them out.
void AddMainMenuTexts(std::vector<TextSection>& sections, int kind, int language) {
    PlaceTexts(sections, kMainMenuTexts, kind, language);
    const std::string name = kLanguageNames[language];
    if (kind == 4) {
        // Drops the three placeholders, so that the first line pushed becomes entry 0. If they
        // stayed, each guide line would sit three places too far back.
        sections[12].clear();
        for (std::size_t i = 0; i < kGuideLines; ++i)
            sections[12].push_back(name + ": guide " + std::to_string(i / 7) + ", line " +
                                   std::to_string(i % 7));
    }
    if (kind == 3) {
        // Sets the size to 200 + 12 = 212. Entries 0 to 2 keep what SampleKind wrote, 3 to 199 are
        // empty strings, and the loop below fills the rest. Unlike the growth in PlaceTexts this
        // has no size test, so it would cut off any entry that an earlier step had put at 212 or
        // above.
        sections[0].resize(kGuideNameFirst + kGuideCount);
        // The names carry no language, unlike the guide lines: "Guide 4" at entry 204 is the same
        // in all five tables.
        for (std::size_t g = 0; g < kGuideCount; ++g)
            sections[0][kGuideNameFirst + g] = "Guide " + std::to_string(g);
    }
}

// The online error texts (kind 4 section 5): 56 entries of which 0 to 30 are used. Entry 6 names the other
// player ("%s"), 28 and 29 are the suffixes and 30 joins a text and its suffix; the rest say which failure
// they stand for.
constexpr std::size_t kOnlineErrorTextCount = 56;
// A text for one numbered failure. It needs no kind or section, as AddOnlineErrorTexts receives
// the one section it applies to.
struct SOnlineErrorText {
    // Has to stay below kOnlineErrorTextCount: the section is given its full size once and is not
    // grown for a row, so a larger number would write past its end.
    std::size_t entry;
    const char* texts[kTextLanguageCount];
};
// Rows here replace the numbered text of the same entry. The 18 rows leave 13 of the used entries,
// such as 1, 3 and 4, with their numbered text. With entry 30 as the joining format, entry 14 and
// suffix 28 read "A communication error occurred. Please try again later."
const SOnlineErrorText kOnlineErrorTexts[] = {
    {0,
     {"The online session has ended.", "La session en ligne est termin\xC3\xA9" "e.",
      "La sessione online \xC3\xA8 terminata.", "Die Online-Sitzung wurde beendet.",
      "La sesi\xC3\xB3n en l\xC3\xAD" "nea ha terminado."}},
    {2,
     {"The session is full.", "La session est compl\xC3\xA8te.", "La sessione \xC3\xA8 piena.",
      "Die Sitzung ist voll.", "La sesi\xC3\xB3n est\xC3\xA1 llena."}},
    {5,
     {"The session could not be joined.", "Impossible de rejoindre la session.",
      "Impossibile unirsi alla sessione.", "Der Sitzung konnte nicht beigetreten werden.",
      "No se pudo unir a la sesi\xC3\xB3n."}},
    {6,
     {"%s has left the session.", "%s a quitt\xC3\xA9 la session.", "%s ha lasciato la sessione.",
      "%s hat die Sitzung verlassen.", "%s ha abandonado la sesi\xC3\xB3n."}},
    {7,
     {"No session was found.", "Aucune session trouv\xC3\xA9" "e.", "Nessuna sessione trovata.",
      "Keine Sitzung gefunden.", "No se encontr\xC3\xB3 ninguna sesi\xC3\xB3n."}},
    {9,
     {"The session was closed by its host.", "L'h\xC3\xB4te a ferm\xC3\xA9 la session.",
      "L'host ha chiuso la sessione.", "Der Gastgeber hat die Sitzung geschlossen.",
      "El anfitri\xC3\xB3n ha cerrado la sesi\xC3\xB3n."}},
    {10,
     {"The online service is busy.", "Le service en ligne est occup\xC3\xA9.",
      "Il servizio online \xC3\xA8 occupato.", "Der Online-Dienst ist ausgelastet.",
      "El servicio en l\xC3\xAD" "nea est\xC3\xA1 ocupado."}},
    {14,
     {"A communication error occurred.", "Une erreur de communication s'est produite.",
      "Si \xC3\xA8 verificato un errore di comunicazione.", "Ein Kommunikationsfehler ist aufgetreten.",
      "Se ha producido un error de comunicaci\xC3\xB3n."}},
    {15,
     {"The session is no longer available.", "La session n'est plus disponible.",
      "La sessione non \xC3\xA8 pi\xC3\xB9 disponibile.", "Die Sitzung ist nicht mehr verf\xC3\xBC" "gbar.",
      "La sesi\xC3\xB3n ya no est\xC3\xA1 disponible."}},
    {19,
     {"The online service could not be reached.", "Impossible de joindre le service en ligne.",
      "Impossibile raggiungere il servizio online.", "Der Online-Dienst ist nicht erreichbar.",
      "No se pudo acceder al servicio en l\xC3\xAD" "nea."}},
    {20,
     {"The connection was lost.", "La connexion a \xC3\xA9t\xC3\xA9 perdue.",
      "La connessione \xC3\xA8 stata persa.", "Die Verbindung wurde unterbrochen.",
      "Se ha perdido la conexi\xC3\xB3n."}},
    {21,
     {"You are not signed in.", "Vous n'\xC3\xAAtes pas connect\xC3\xA9.", "Non hai effettuato l'accesso.",
      "Du bist nicht angemeldet.", "No has iniciado sesi\xC3\xB3n."}},
    {24,
     {"The battle could not be started.", "Le combat n'a pas pu commencer.",
      "Impossibile avviare la battaglia.", "Der Kampf konnte nicht beginnen.",
      "No se pudo iniciar la batalla."}},
    {25,
     {"The results could not be sent.", "Les r\xC3\xA9sultats n'ont pas pu \xC3\xAAtre envoy\xC3\xA9s.",
      "Impossibile inviare i risultati.", "Die Ergebnisse konnten nicht gesendet werden.",
      "No se pudieron enviar los resultados."}},
    {27,
     {"This version cannot play online.", "Cette version ne peut pas jouer en ligne.",
      "Questa versione non pu\xC3\xB2 giocare online.", "Diese Version kann nicht online spielen.",
      "Esta versi\xC3\xB3n no puede jugar en l\xC3\xAD" "nea."}},
    {28,
     {"Please try again later.", "Veuillez r\xC3\xA9" "essayer plus tard.", "Riprova pi\xC3\xB9 tardi.",
      "Bitte sp\xC3\xA4ter erneut versuchen.", "Int\xC3\xA9ntalo de nuevo m\xC3\xA1s tarde."}},
    {29,
     {"Please check your network settings.", "V\xC3\xA9rifiez vos param\xC3\xA8tres r\xC3\xA9seau.",
      "Controlla le impostazioni di rete.", "Bitte pr\xC3\xBC" "fe die Netzwerkeinstellungen.",
      "Comprueba la configuraci\xC3\xB3n de red."}},
    {30, {"%s %s", "%s %s", "%s %s", "%s %s", "%s %s"}},
};
// The other used entries name their failure by number.
constexpr const char* kOnlineErrorWords[kTextLanguageCount] = {"Online error", "Erreur en ligne", "Errore online",
                                                              "Online-Fehler", "Error en l\xC3\xAD" "nea"};
// One more than the highest used entry, 30. A row for an entry from 31 on would still be placed,
// but without raising this number the entries skipped before it would stay empty.
constexpr std::size_t kOnlineErrorUsedCount = 31;

// Builds the whole online error section in three passes: all entries empty, then a numbered text
// for each used entry, then the written texts on top. The passes cannot be swapped, because each
// one overwrites part of what the one before it wrote. The result does not depend on what the
// section held before the call.
void AddOnlineErrorTexts(TextSection& section, int language) {
    // Assigning replaces the placeholders as well as setting the size, so entries 31 to 55 end up
    // as empty strings and not as leftover sample text.
    section.assign(kOnlineErrorTextCount, std::string());
    // Gives every used entry a text that identifies it. In English entry 3 becomes "Online error
    // 3." and keeps it, while entry 2 is replaced below by "The session is full."
    for (std::size_t entry = 0; entry < kOnlineErrorUsedCount; ++entry)
        section[entry] = std::string(kOnlineErrorWords[language]) + " " + std::to_string(entry) + ".";
    // Runs after the numbered texts so that the written ones win. The suffixes 28 and 29 and the
    // joining format 30 depend on this too: a numbered text left in entry 30 would have no %s to
    // take the two parts.
    for (const SOnlineErrorText& text : kOnlineErrorTexts) section[text.entry] = text.texts[language];
}

// Builds all sections of one text table, for one kind in one language, and returns them ready for
// BuildTextTable. It works from general to special: placeholders everywhere, then sections that
// are replaced or extended as a whole, then single entries from the tables, and last the key names
// and help lines. A step that clears or assigns a section has to come before the tables that write
// into it. Both arguments are used as array indexes, so they must lie within the counts
// AddSampleTexts loops over.
std::vector<TextSection> SampleKind(int kind, int language) {
    // Creates the sections empty and fixes their number for good; later steps only change what is
    // inside them. The section numbers written out below rely on it: kind 1 must have a section 9,
    // kind 4 a section 12, and kinds 0 and 3 a section 1.
    std::vector<TextSection> sections(kTextSectionCounts[kind]);
    const std::string prefix = std::string(kLanguageNames[language]) + " ";
    for (int s = 0; s < kTextSectionCounts[kind]; ++s) {
        // Three placeholders per section, each naming its own place. "Deutsch 4.2.1" is entry 1 of
        // section 2 in the German table of kind 4, so a text that shows up where no table row was
        // given can be traced back to its entry.
        for (int i = 0; i < 3; ++i) {
            sections[s].push_back(prefix + std::to_string(kind) + "." + std::to_string(s) + "." +
                                  std::to_string(i));
        }
    }
    // The first menu text shows a button glyph, as the help texts do.
    sections[0][0] = prefix + "[$START] Start";
    // Replaces the whole section, placeholders included, so a format's position in kMessageFormats
    // is its entry number. The empty strings in that list hold places: removing one would move
    // every format after it. The formats are not translated; each language gets the same English
    // list.
    if (kind == 1) sections[9] = kMessageFormats;
    // The cursor lists' description balloons: one text for each of the 135 description ids.
    if (kind == 4) {
        // Without the clear the three placeholders would stay in front and description 0 would be
        // entry 3, so the main menu's rows would replace the wrong descriptions.
        sections[1].clear();
        // Fills entries 0 to 134, for instance "English description 7" at entry 7.
        // AddMainMenuTexts later puts real captions over a few of the first ones.
        for (int i = 0; i < 135; ++i) sections[1].push_back(prefix + "description " + std::to_string(i));
        // Discards the placeholders of section 5 by itself, so no clear is needed before the call.
        AddOnlineErrorTexts(sections[5], language);
    }
    // The stage names (kind 3 section 1): one for each of the 22 stages of the story.
    if (kind == 3) {
        // Starts at 3 because the general loop has already made entries 0 to 2 in the same form.
        // The numbering runs on without a break up to "English 3.1.21", which gives 22 names.
        // Clearing the section first, or starting at 0, would break the match between entry number
        // and name.
        for (int i = 3; i < 22; ++i) sections[1].push_back(prefix + "3.1." + std::to_string(i));
    }
    // The tables from here on overwrite single entries, and where two share a place the later call
    // decides. None of them shrinks a section, so tables without a common place can change order
    // freely. The character choice and the top menu do share one, which ties AddTopMenuTexts to
    // its position after kCharacterChoiceTexts.
    PlaceTexts(sections, kStartUpTexts, kind, language);
    PlaceTexts(sections, kSceneTexts, kind, language);
    PlaceTexts(sections, kSaveTexts, kind, language);
    PlaceTexts(sections, kCharacterChoiceTexts, kind, language);
    PlaceTexts(sections, kResultTexts, kind, language);
    // Not only a table overlay: for kind 4 it also rebuilds section 12 and for kind 3 it resizes
    // section 0. A table row for either place has to be applied after this call, or it may be
    // lost.
    AddMainMenuTexts(sections, kind, language);
    AddTopMenuTexts(sections, kind, language);
    PlaceTexts(sections, kSettingsTexts, kind, language);
    // Key names go in after the tables, so they take entries 84 to 199 of the menu texts whatever
    // was there. The tables above stay clear of that range: the highest row before it is 83, the
    // next one after it 220.
    if (kind == 5) {
        TextSection& menu = sections[0];
        // The section has to reach 84 + 116 = 200 entries. The settings' row 226 has already made
        // it 227 long, so the resize is skipped; it matters only if the rows above 199 are taken
        // out. Resizing without the test would cut those rows off.
        if (menu.size() < kFirstKeyName + std::size(kKeyNames)) menu.resize(kFirstKeyName + std::size(kKeyNames));
        // Key names are the same for each language, so no language index is used here. Entry 84,
        // for code 0, is set to an empty string on purpose, and entry 85 is "Esc".
        for (std::size_t i = 0; i < std::size(kKeyNames); ++i) menu[kFirstKeyName + i] = kKeyNames[i];
    }
    if (kind == 0) {
        for (const SHelpLine& help : kSettingsHelpLines) {
            const std::size_t index = kFirstHelpText + static_cast<std::size_t>(help.line);
            if (sections[1].size() <= index) sections[1].resize(index + 1);
            sections[1][index] = help.texts[language];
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

// Writes one text table per language and kind and one tag name file per language. Everything is
// rebuilt from the constants above at each call, so calling it again gives the same bytes and
// replaces those stored under these ids. kMessageFormats is a vector filled during program
// start-up; a call from another source file's static initialiser could come before that and find
// it empty.
void AddSampleTexts(ArchiveContent& archives) {
    // One list serves all languages. The names are written without the brackets and the dollar
    // sign that surround them in the texts, where START appears as [$START].
    const std::vector<std::string> tagNames = {"RU", "RD", "RL", "RR",    "L1",
                                               "R1", "L2", "R2", "START", "SELECT"};
    for (int language = 0; language < kTextLanguageCount; ++language) {
        // A language's text files lie at a fixed distance from the English ones. Language 0 has
        // step 0 and so uses the English ids themselves; for German, language 3, each id moves up
        // by 3 * kTextLanguageFileStep. The cast keeps the sum in the unsigned type.
        const std::uint32_t step = kTextLanguageFileStep * static_cast<std::uint32_t>(language);
        for (int kind = 0; kind < kTextKindCount; ++kind) {
            // The same language index picks both the texts and the file id, so the order of
            // kLanguageNames and of each row's texts has to be the order of the files.
            archives[kEnglishTextFileIds[kind] + step].bytes = BuildTextTable(SampleKind(kind, language));
        }
        // Tag name files take their ids from a list with one id per language, not from the step
        // the text tables use. This stands outside the inner loop because the file does not depend
        // on the kind.
        archives[kTagNameFileIds[language]].bytes = BuildTagNameFile(tagNames);
    }
}

}  // namespace content
