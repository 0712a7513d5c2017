// The converter: the dialogue of a pass, the conversion of a bulletin and the
// lookup of satellite names, with the program state they share.
#pragma once

namespace keplout {

/// The whole program on this host: arguments, start-up, the dialogue, one ending.
int program_main(int argc, char** argv);

}  // namespace keplout
