/*
 * Resets a caller's draw parameters, inherited style included, from the member initialisers.
 */
#include "draw2d/text/text_style.h"

CTextDrawParams* InitTextDrawParams(CTextDrawParams* params) {
    *params = CTextDrawParams();
    return params;
}
