// Reaches down, which is allowed.
#pragma once

#include "low/Low.h"
