// Reaches up: the layer check must name this line.
#pragma once

#include "high/High.h"
