/*
 * Hands the command line to RunScdetect and returns its status.
 */
#include "run/app.h"

int main(int argc, char **argv) { return scdetect::RunScdetect(argc, argv); }
