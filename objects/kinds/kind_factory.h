// Makes the extension of an object kind from its kind number (objects/obj_kind.h), for the
// scene's "new object of kind" command and for scene files that name a kind.
#pragma once

#include <memory>

#include "objects/obj_kind.h"

namespace scenara {

struct Context;

// Null for kind numbers this program does not know; the scene file then keeps the object's
// kind data unchanged.
std::unique_ptr<CObjKind> MakeObjKind(Context& ctx, int kind);

}  // namespace scenara
