#include "converter/converter.h"

namespace keplout {

int program_main(int, char**) { return 0; }

}  // namespace keplout
