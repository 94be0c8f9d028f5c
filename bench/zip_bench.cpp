// extract_archive on the command line, for timing next to the standard tools:
//   zip_bench ARCHIVE DESTINATION
#include <cstdio>

#include "install/extract.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zip_bench ARCHIVE DESTINATION\n");
        return 2;
    }
    auto result = kestran::extract_archive(argv[1], argv[2]);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
