#include "tool/extract.h"

int main(int argc, char** argv) { return ExtractMain(argc, argv); }
