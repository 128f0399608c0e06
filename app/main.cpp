#include "app/command_line.h"

using namespace d88;

int main(int argc, char** argv) { return ExtractMain(argc, argv); }
