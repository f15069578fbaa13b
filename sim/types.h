#pragma once
// The match records live at the bottom of the include graph, in core/, so
// that maps can use them without reaching up into the simulation.
#include "core/types.h"
