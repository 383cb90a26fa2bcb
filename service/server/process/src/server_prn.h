// The raster printer engine as the server uses it (queue thread only).
#pragma once

#include "prn_engine.h"
