// The built-in demo: a small lit, textured and fogged scene drawn straight through the device,
// rendered headless to PNG files. It is what `scenara demo` shows on a machine with nothing
// else to play, and a quick check that the device layer works on this machine.
#pragma once

#include <string>
#include <vector>

namespace scenara {

// scenara demo [-o OUT.png|DIR] [--size WxH] [--time T] [--frames N --fps F]
int RunDemoCommand(const std::vector<std::string>& args);

}  // namespace scenara
