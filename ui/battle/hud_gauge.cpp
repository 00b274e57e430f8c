#include "ui/battle/hud_gauge.h"
