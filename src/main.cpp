// keplout: converts orbital-element bulletins into three-line element sets.
#include "converter/converter.h"

int main(int argc, char** argv) { return keplout::program_main(argc, argv); }
