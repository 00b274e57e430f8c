/*
 * Turns movie numbers and event ids into the names and paths of their .wmv files. Both path
 * functions end in one helper, which formats into a narrow buffer and widens the result only once
 * it is known to fit. Full-screen movies are indexed directly by number, while event movies are
 * searched by id. The tables are constant and no state is kept, so calls may come in any order.
 */
#include "app/movie_names.h"

#include <cstdio>

namespace {

// The position is the movie number, so a new name may only go at the end. The suffixed names shift
// what follows them: WN007 is 82, WN007B 83 and WN008 84. PM021_NA stands last at 118, away from
// PM021_EU at 21. Fewer names than kMovieCount would still compile and leave null entries at the
// end.
constexpr const char* kMovieNames[kMovieCount] = {
    "PM000",       "PM001",       "PM002",  "PM003",    "PM004", "PM005",      "PM006", "PM007", "PM008",
    "PM009",       "PM010",       "PM011",  "PM012",    "PM013", "PM014",      "PM015", "PM016", "PM017",
    "PM018_EFIGS", "PM019_EFIGS", "PM020",  "PM021_EU", "PM022", "VIREO_LOGO", "JK000", "JK001", "JK002",
    "JK003",       "JK004",       "JK005",  "JK006",    "JK007", "JK008",      "JK009", "JK010", "JK011",
    "JK012",       "JK013",       "JK014",  "JK015",    "JK016", "JK017",      "JK018", "JK019", "JK020",
    "JK021",       "JK022",       "JK023",  "JK024",    "JK025", "JK026",      "JK027", "JK028", "JK029",
    "FA000",       "FA001",       "FA002",  "FA003",    "FA004", "FA005",      "FA006", "FA007", "FA008",
    "FA009",       "FA010",       "FA011",  "FA012",    "FA013", "FA014",      "FA015", "FA016", "FA017",
    "FA018",       "FA019",       "FA020",  "WN000",    "WN001", "WN002",      "WN003", "WN004", "WN005",
    "WN006",       "WN007",       "WN007B", "WN008",    "WN009", "WN010",      "WN011", "WN012", "WN013",
    "WN014",       "WN015",       "WN016",  "WN016B",   "WN017", "WN018",      "WN019", "WN020", "WN021",
    "WN022",       "WN023",       "WN024",  "WN025",    "WN026", "WN027",      "WN028", "WN029", "WN030",
    "WN031",       "WN032",       "WN033",  "WN034",    "WN035", "WN036",      "WN037", "WN038", "WN039",
    "WN040",       "PM021_NA",
};

// An MXnnn_dmkk movie has the id 15729 + 16 nnn + kk, an MXnnn_dskk movie 8 more.
constexpr SEventMovieRow kEventMovies[kEventMovieCount] = {
    {"MX000_dm00", 15729}, {"MX001_dm00", 15745}, {"MX001_dm01", 15746}, {"MX001_dm02", 15747},
    {"MX001_dm03", 15748}, {"MX001_dm04", 15749}, {"MX001_dm05", 15750}, {"MX001_dm06", 15751},
    {"MX002_dm00", 15761}, {"MX002_dm01", 15762}, {"MX005_dm00", 15809}, {"MX005_dm01", 15810},
    {"MX005_dm02", 15811}, {"MX007_dm00", 15841}, {"MX007_dm01", 15842}, {"MX010_dm00", 15889},
    {"MX010_dm01", 15890}, {"MX010_dm02", 15891}, {"MX011_dm00", 15905}, {"MX012_dm00", 15921},
    {"MX012_dm01", 15922}, {"MX012_dm02", 15923}, {"MX012_dm03", 15924}, {"MX014_dm00", 15953},
    {"MX014_dm01", 15954}, {"MX014_dm02", 15955}, {"MX014_ds00", 15961}, {"MX016_dm00", 15985},
    {"MX016_dm01", 15986}, {"MX018_dm00", 16017}, {"MX020_dm00", 16049}, {"MX020_dm01", 16050},
    {"MX020_dm02", 16051}, {"MX020_dm03", 16052}, {"MX020_dm04", 16053}, {"MX020_dm05", 16054},
    {"MX020_dm06", 16055}, {"MX021_dm00", 16065}, {"MX022_dm00", 16081}, {"MX022_dm01", 16082},
    {"MX022_dm02", 16083}, {"MX023_dm00", 16097}, {"MX024_dm00", 16113}, {"MX025_dm00", 16129},
    {"MX028_dm00", 16177}, {"MX028_dm01", 16178}, {"MX028_dm02", 16179}, {"MX028_dm03", 16180},
    {"MX029_dm00", 16193}, {"MX030_dm00", 16209}, {"MX030_dm01", 16210}, {"MX030_dm02", 16211},
    {"MX032_dm00", 16241}, {"MX032_dm01", 16242}, {"MX032_dm02", 16243}, {"MX032_dm03", 16244},
    {"MX032_dm04", 16245}, {"MX032_dm05", 16246}, {"MX032_dm06", 16247}, {"MX033_dm00", 16257},
    {"MX034_dm00", 16273}, {"MX035_dm00", 16289}, {"MX036_dm00", 16305}, {"MX037_dm00", 16321},
    {"MX038_dm00", 16337}, {"MX038_dm01", 16338}, {"MX038_dm02", 16339}, {"MX041_dm00", 16385},
    {"MX041_dm01", 16386}, {"MX041_dm02", 16387}, {"MX041_dm03", 16388}, {"MX041_dm04", 16389},
    {"MX041_dm05", 16390}, {"MX041_dm06", 16391}, {"MX043_dm00", 16417}, {"MX043_dm01", 16418},
    {"MX043_ds00", 16425}, {"MX044_dm00", 16433}, {"MX044_dm01", 16434}, {"MX044_dm02", 16435},
    {"MX044_dm03", 16436}, {"MX044_dm04", 16437}, {"MX046_dm00", 16465}, {"MX046_dm01", 16466},
    {"MX047_dm00", 16481}, {"MX048_dm00", 16497}, {"MX049_dm00", 16513}, {"MX050_dm00", 16529},
    {"MX051_dm00", 16545},
};

// Formats a narrow path and widens it (paths are ASCII) into the buffer; false when it does not fit.
bool WritePath(wchar_t* buffer, std::size_t capacity, const char* format, const char* first,
               const char* second) {
    char narrow[256];
    const int length = std::snprintf(narrow, sizeof(narrow), format, first, second);
    // snprintf returns the length the whole text needs without its terminator, so a length equal
    // to either size already means that it does not fit. FILE_DX9/MOVIE/PM000.wmv has 24
    // characters and needs a capacity of 25.
    if (buffer == nullptr || length < 0 || static_cast<std::size_t>(length) >= sizeof(narrow) ||
        static_cast<std::size_t>(length) >= capacity) {
        return false;
    }
    // The loop runs through length itself so that the terminator is copied too. The cast keeps a
    // byte above 127 from being sign-extended.
    for (int i = 0; i <= length; ++i) buffer[i] = static_cast<unsigned char>(narrow[i]);
    return true;
}

}  // namespace

// kNoMovie equals kMovieCount, so it is out of range here and gives null as well.
const char* GetMovieName(std::int32_t movie) {
    return movie >= 0 && movie < kMovieCount ? kMovieNames[movie] : nullptr;
}

const SEventMovieRow* GetEventMovieRows() {
    return kEventMovies;
}

bool GetMoviePath(wchar_t* buffer, std::size_t capacity, std::int32_t movie) {
    const char* name = GetMovieName(movie);
    if (name == nullptr) return false;
    char file[64];
    // The longest name has 11 characters, which makes 21 with folder and extension, so the 64 are
    // enough.
    std::snprintf(file, sizeof(file), "MOVIE/%s.wmv", name);
    return WritePath(buffer, capacity, "%s/%s", kMovieFolder, file);
}

std::int32_t GetEventMoviePath(wchar_t* buffer, std::size_t capacity, std::int32_t eventId) {
    for (std::int32_t row = 0; row < kEventMovieCount; ++row) {
        if (kEventMovies[row].eventId != eventId) continue;
        // kEventMovieFolder ends in a slash, unlike kMovieFolder, so the format adds none. Id
        // 15747 stops at row 3 and gives MX001_dm02. The ids are distinct, so a path that does not
        // fit ends the search at once.
        return WritePath(buffer, capacity, "%s%s.wmv", kEventMovieFolder, kEventMovies[row].name) ? row : -1;
    }
    return -1;
}
