// The program takes no arguments.
#include "app/entry_point.h"

int main() {
    return GameMain();
}
