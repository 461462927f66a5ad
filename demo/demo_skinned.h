// The demo project's skinned model: a tapering stalk of stacked bones that sways, written as a
// text DirectX .X file with its skin weights and one looping animation set.
#pragma once

#include <string>

namespace scenara::demo {

// A tube along +y from 0 to `height`, `radius` at the foot narrowing to a point, carried by
// `bones` bones of equal length, each vertex weighted between the two bones nearest to it. The
// animation "Sway" turns every bone about z, one after the other, looping every `period`
// seconds at 4800 ticks a second.
std::string WriteSwayingStalkX(float radius, float height, int bones, float period);

}  // namespace scenara::demo
