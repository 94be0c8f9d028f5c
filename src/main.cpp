/*
 * Hands the whole process to run, which never returns here.
 */
#include "lib/run.h"

int main(int argc, char** argv) {
    kestran::run(argc, argv);
}
