#include "scene/context.h"
