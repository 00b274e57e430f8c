// Writes the sample content tree into the folder given as the one argument.
#include <cstdio>

#include "tools/content/sample_content.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (!content::WriteSampleContent(argv[1])) {
        std::fprintf(stderr, "%s: could not write the sample content under %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
