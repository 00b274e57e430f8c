/*
 * Resets a line from a default-constructed one, so the member initialisers decide its values.
 */
#include "game/data/text_line.h"

void CTextLine::Reset() {
    *this = CTextLine();
}
