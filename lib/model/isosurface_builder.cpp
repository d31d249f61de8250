#include "model/isosurface_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pld {
namespace isosurface_tables {

const int kCornerOffset[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                 {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
const int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                 {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

namespace {

// Each entry ends with -1; the rest of the row is unused.
const signed char kTriangles[256][16] = {
    {-1},
    {0, 8, 3, -1},
    {0, 1, 9, -1},
    {1, 8, 3, 9, 8, 1, -1},
    {1, 2, 10, -1},
    {0, 8, 3, 1, 2, 10, -1},
    {9, 2, 10, 0, 2, 9, -1},
    {2, 8, 3, 2, 10, 8, 10, 9, 8, -1},
    {3, 11, 2, -1},
    {0, 11, 2, 8, 11, 0, -1},
    {1, 9, 0, 2, 3, 11, -1},
    {1, 11, 2, 1, 9, 11, 9, 8, 11, -1},
    {3, 10, 1, 11, 10, 3, -1},
    {0, 10, 1, 0, 8, 10, 8, 11, 10, -1},
    {3, 9, 0, 3, 11, 9, 11, 10, 9, -1},
    {9, 8, 10, 10, 8, 11, -1},
    {4, 7, 8, -1},
    {4, 3, 0, 7, 3, 4, -1},
    {0, 1, 9, 8, 4, 7, -1},
    {4, 1, 9, 4, 7, 1, 7, 3, 1, -1},
    {1, 2, 10, 8, 4, 7, -1},
    {3, 4, 7, 3, 0, 4, 1, 2, 10, -1},
    {9, 2, 10, 9, 0, 2, 8, 4, 7, -1},
    {2, 10, 9, 2, 9, 7, 2, 7, 3, 7, 9, 4, -1},
    {8, 4, 7, 3, 11, 2, -1},
    {11, 4, 7, 11, 2, 4, 2, 0, 4, -1},
    {9, 0, 1, 8, 4, 7, 2, 3, 11, -1},
    {4, 7, 11, 9, 4, 11, 9, 11, 2, 9, 2, 1, -1},
    {3, 10, 1, 3, 11, 10, 7, 8, 4, -1},
    {1, 11, 10, 1, 4, 11, 1, 0, 4, 7, 11, 4, -1},
    {4, 7, 8, 9, 0, 11, 9, 11, 10, 11, 0, 3, -1},
    {4, 7, 11, 4, 11, 9, 9, 11, 10, -1},
    {9, 5, 4, -1},
    {9, 5, 4, 0, 8, 3, -1},
    {0, 5, 4, 1, 5, 0, -1},
    {8, 5, 4, 8, 3, 5, 3, 1, 5, -1},
    {1, 2, 10, 9, 5, 4, -1},
    {3, 0, 8, 1, 2, 10, 4, 9, 5, -1},
    {5, 2, 10, 5, 4, 2, 4, 0, 2, -1},
    {2, 10, 5, 3, 2, 5, 3, 5, 4, 3, 4, 8, -1},
    {9, 5, 4, 2, 3, 11, -1},
    {0, 11, 2, 0, 8, 11, 4, 9, 5, -1},
    {0, 5, 4, 0, 1, 5, 2, 3, 11, -1},
    {2, 1, 5, 2, 5, 8, 2, 8, 11, 4, 8, 5, -1},
    {10, 3, 11, 10, 1, 3, 9, 5, 4, -1},
    {4, 9, 5, 0, 8, 1, 8, 10, 1, 8, 11, 10, -1},
    {5, 4, 0, 5, 0, 11, 5, 11, 10, 11, 0, 3, -1},
    {5, 4, 8, 5, 8, 10, 10, 8, 11, -1},
    {9, 7, 8, 5, 7, 9, -1},
    {9, 3, 0, 9, 5, 3, 5, 7, 3, -1},
    {0, 7, 8, 0, 1, 7, 1, 5, 7, -1},
    {1, 5, 3, 3, 5, 7, -1},
    {9, 7, 8, 9, 5, 7, 10, 1, 2, -1},
    {10, 1, 2, 9, 5, 0, 5, 3, 0, 5, 7, 3, -1},
    {8, 0, 2, 8, 2, 5, 8, 5, 7, 10, 5, 2, -1},
    {2, 10, 5, 2, 5, 3, 3, 5, 7, -1},
    {7, 9, 5, 7, 8, 9, 3, 11, 2, -1},
    {9, 5, 7, 9, 7, 2, 9, 2, 0, 2, 7, 11, -1},
    {2, 3, 11, 0, 1, 8, 1, 7, 8, 1, 5, 7, -1},
    {11, 2, 1, 11, 1, 7, 7, 1, 5, -1},
    {9, 5, 8, 8, 5, 7, 10, 1, 3, 10, 3, 11, -1},
    {5, 7, 0, 5, 0, 9, 7, 11, 0, 1, 0, 10, 11, 10, 0, -1},
    {11, 10, 0, 11, 0, 3, 10, 5, 0, 8, 0, 7, 5, 7, 0, -1},
    {11, 10, 5, 7, 11, 5, -1},
    {10, 6, 5, -1},
    {0, 8, 3, 5, 10, 6, -1},
    {9, 0, 1, 5, 10, 6, -1},
    {1, 8, 3, 1, 9, 8, 5, 10, 6, -1},
    {1, 6, 5, 2, 6, 1, -1},
    {1, 6, 5, 1, 2, 6, 3, 0, 8, -1},
    {9, 6, 5, 9, 0, 6, 0, 2, 6, -1},
    {5, 9, 8, 5, 8, 2, 5, 2, 6, 3, 2, 8, -1},
    {2, 3, 11, 10, 6, 5, -1},
    {11, 0, 8, 11, 2, 0, 10, 6, 5, -1},
    {0, 1, 9, 2, 3, 11, 5, 10, 6, -1},
    {5, 10, 6, 1, 9, 2, 9, 11, 2, 9, 8, 11, -1},
    {6, 3, 11, 6, 5, 3, 5, 1, 3, -1},
    {0, 8, 11, 0, 11, 5, 0, 5, 1, 5, 11, 6, -1},
    {3, 11, 6, 0, 3, 6, 0, 6, 5, 0, 5, 9, -1},
    {6, 5, 9, 6, 9, 11, 11, 9, 8, -1},
    {5, 10, 6, 4, 7, 8, -1},
    {4, 3, 0, 4, 7, 3, 6, 5, 10, -1},
    {1, 9, 0, 5, 10, 6, 8, 4, 7, -1},
    {10, 6, 5, 1, 9, 7, 1, 7, 3, 7, 9, 4, -1},
    {6, 1, 2, 6, 5, 1, 4, 7, 8, -1},
    {1, 2, 5, 5, 2, 6, 3, 0, 4, 3, 4, 7, -1},
    {8, 4, 7, 9, 0, 5, 0, 6, 5, 0, 2, 6, -1},
    {7, 3, 9, 7, 9, 4, 3, 2, 9, 5, 9, 6, 2, 6, 9, -1},
    {3, 11, 2, 7, 8, 4, 10, 6, 5, -1},
    {5, 10, 6, 4, 7, 2, 4, 2, 0, 2, 7, 11, -1},
    {0, 1, 9, 4, 7, 8, 2, 3, 11, 5, 10, 6, -1},
    {9, 2, 1, 9, 11, 2, 9, 4, 11, 7, 11, 4, 5, 10, 6, -1},
    {8, 4, 7, 3, 11, 5, 3, 5, 1, 5, 11, 6, -1},
    {5, 1, 11, 5, 11, 6, 1, 0, 11, 7, 11, 4, 0, 4, 11, -1},
    {0, 5, 9, 0, 6, 5, 0, 3, 6, 11, 6, 3, 8, 4, 7, -1},
    {6, 5, 9, 6, 9, 11, 4, 7, 9, 7, 11, 9, -1},
    {10, 4, 9, 6, 4, 10, -1},
    {4, 10, 6, 4, 9, 10, 0, 8, 3, -1},
    {10, 0, 1, 10, 6, 0, 6, 4, 0, -1},
    {8, 3, 1, 8, 1, 6, 8, 6, 4, 6, 1, 10, -1},
    {1, 4, 9, 1, 2, 4, 2, 6, 4, -1},
    {3, 0, 8, 1, 2, 9, 2, 4, 9, 2, 6, 4, -1},
    {0, 2, 4, 4, 2, 6, -1},
    {8, 3, 2, 8, 2, 4, 4, 2, 6, -1},
    {10, 4, 9, 10, 6, 4, 11, 2, 3, -1},
    {0, 8, 2, 2, 8, 11, 4, 9, 10, 4, 10, 6, -1},
    {3, 11, 2, 0, 1, 6, 0, 6, 4, 6, 1, 10, -1},
    {6, 4, 1, 6, 1, 10, 4, 8, 1, 2, 1, 11, 8, 11, 1, -1},
    {9, 6, 4, 9, 3, 6, 9, 1, 3, 11, 6, 3, -1},
    {8, 11, 1, 8, 1, 0, 11, 6, 1, 9, 1, 4, 6, 4, 1, -1},
    {3, 11, 6, 3, 6, 0, 0, 6, 4, -1},
    {6, 4, 8, 11, 6, 8, -1},
    {7, 10, 6, 7, 8, 10, 8, 9, 10, -1},
    {0, 7, 3, 0, 10, 7, 0, 9, 10, 6, 7, 10, -1},
    {10, 6, 7, 1, 10, 7, 1, 7, 8, 1, 8, 0, -1},
    {10, 6, 7, 10, 7, 1, 1, 7, 3, -1},
    {1, 2, 6, 1, 6, 8, 1, 8, 9, 8, 6, 7, -1},
    {2, 6, 9, 2, 9, 1, 6, 7, 9, 0, 9, 3, 7, 3, 9, -1},
    {7, 8, 0, 7, 0, 6, 6, 0, 2, -1},
    {7, 3, 2, 6, 7, 2, -1},
    {2, 3, 11, 10, 6, 8, 10, 8, 9, 8, 6, 7, -1},
    {2, 0, 7, 2, 7, 11, 0, 9, 7, 6, 7, 10, 9, 10, 7, -1},
    {1, 8, 0, 1, 7, 8, 1, 10, 7, 6, 7, 10, 2, 3, 11, -1},
    {11, 2, 1, 11, 1, 7, 10, 6, 1, 6, 7, 1, -1},
    {8, 9, 6, 8, 6, 7, 9, 1, 6, 11, 6, 3, 1, 3, 6, -1},
    {0, 9, 1, 11, 6, 7, -1},
    {7, 8, 0, 7, 0, 6, 3, 11, 0, 11, 6, 0, -1},
    {7, 11, 6, -1},
    {7, 6, 11, -1},
    {3, 0, 8, 11, 7, 6, -1},
    {0, 1, 9, 11, 7, 6, -1},
    {8, 1, 9, 8, 3, 1, 11, 7, 6, -1},
    {10, 1, 2, 6, 11, 7, -1},
    {1, 2, 10, 3, 0, 8, 6, 11, 7, -1},
    {2, 9, 0, 2, 10, 9, 6, 11, 7, -1},
    {6, 11, 7, 2, 10, 3, 10, 8, 3, 10, 9, 8, -1},
    {7, 2, 3, 6, 2, 7, -1},
    {7, 0, 8, 7, 6, 0, 6, 2, 0, -1},
    {2, 7, 6, 2, 3, 7, 0, 1, 9, -1},
    {1, 6, 2, 1, 8, 6, 1, 9, 8, 8, 7, 6, -1},
    {10, 7, 6, 10, 1, 7, 1, 3, 7, -1},
    {10, 7, 6, 1, 7, 10, 1, 8, 7, 1, 0, 8, -1},
    {0, 3, 7, 0, 7, 10, 0, 10, 9, 6, 10, 7, -1},
    {7, 6, 10, 7, 10, 8, 8, 10, 9, -1},
    {6, 8, 4, 11, 8, 6, -1},
    {3, 6, 11, 3, 0, 6, 0, 4, 6, -1},
    {8, 6, 11, 8, 4, 6, 9, 0, 1, -1},
    {9, 4, 6, 9, 6, 3, 9, 3, 1, 11, 3, 6, -1},
    {6, 8, 4, 6, 11, 8, 2, 10, 1, -1},
    {1, 2, 10, 3, 0, 11, 0, 6, 11, 0, 4, 6, -1},
    {4, 11, 8, 4, 6, 11, 0, 2, 9, 2, 10, 9, -1},
    {10, 9, 3, 10, 3, 2, 9, 4, 3, 11, 3, 6, 4, 6, 3, -1},
    {8, 2, 3, 8, 4, 2, 4, 6, 2, -1},
    {0, 4, 2, 4, 6, 2, -1},
    {1, 9, 0, 2, 3, 4, 2, 4, 6, 4, 3, 8, -1},
    {1, 9, 4, 1, 4, 2, 2, 4, 6, -1},
    {8, 1, 3, 8, 6, 1, 8, 4, 6, 6, 10, 1, -1},
    {10, 1, 0, 10, 0, 6, 6, 0, 4, -1},
    {4, 6, 3, 4, 3, 8, 6, 10, 3, 0, 3, 9, 10, 9, 3, -1},
    {10, 9, 4, 6, 10, 4, -1},
    {4, 9, 5, 7, 6, 11, -1},
    {0, 8, 3, 4, 9, 5, 11, 7, 6, -1},
    {5, 0, 1, 5, 4, 0, 7, 6, 11, -1},
    {11, 7, 6, 8, 3, 4, 3, 5, 4, 3, 1, 5, -1},
    {9, 5, 4, 10, 1, 2, 7, 6, 11, -1},
    {6, 11, 7, 1, 2, 10, 0, 8, 3, 4, 9, 5, -1},
    {7, 6, 11, 5, 4, 10, 4, 2, 10, 4, 0, 2, -1},
    {3, 4, 8, 3, 5, 4, 3, 2, 5, 10, 5, 2, 11, 7, 6, -1},
    {7, 2, 3, 7, 6, 2, 5, 4, 9, -1},
    {9, 5, 4, 0, 8, 6, 0, 6, 2, 6, 8, 7, -1},
    {3, 6, 2, 3, 7, 6, 1, 5, 0, 5, 4, 0, -1},
    {6, 2, 8, 6, 8, 7, 2, 1, 8, 4, 8, 5, 1, 5, 8, -1},
    {9, 5, 4, 10, 1, 6, 1, 7, 6, 1, 3, 7, -1},
    {1, 6, 10, 1, 7, 6, 1, 0, 7, 8, 7, 0, 9, 5, 4, -1},
    {4, 0, 10, 4, 10, 5, 0, 3, 10, 6, 10, 7, 3, 7, 10, -1},
    {7, 6, 10, 7, 10, 8, 5, 4, 10, 4, 8, 10, -1},
    {6, 9, 5, 6, 11, 9, 11, 8, 9, -1},
    {3, 6, 11, 0, 6, 3, 0, 5, 6, 0, 9, 5, -1},
    {0, 11, 8, 0, 5, 11, 0, 1, 5, 5, 6, 11, -1},
    {6, 11, 3, 6, 3, 5, 5, 3, 1, -1},
    {1, 2, 10, 9, 5, 11, 9, 11, 8, 11, 5, 6, -1},
    {0, 11, 3, 0, 6, 11, 0, 9, 6, 5, 6, 9, 1, 2, 10, -1},
    {11, 8, 5, 11, 5, 6, 8, 0, 5, 10, 5, 2, 0, 2, 5, -1},
    {6, 11, 3, 6, 3, 5, 2, 10, 3, 10, 5, 3, -1},
    {5, 8, 9, 5, 2, 8, 5, 6, 2, 3, 8, 2, -1},
    {9, 5, 6, 9, 6, 0, 0, 6, 2, -1},
    {1, 5, 8, 1, 8, 0, 5, 6, 8, 3, 8, 2, 6, 2, 8, -1},
    {1, 5, 6, 2, 1, 6, -1},
    {1, 3, 6, 1, 6, 10, 3, 8, 6, 5, 6, 9, 8, 9, 6, -1},
    {10, 1, 0, 10, 0, 6, 9, 5, 0, 5, 6, 0, -1},
    {0, 3, 8, 5, 6, 10, -1},
    {10, 5, 6, -1},
    {11, 5, 10, 7, 5, 11, -1},
    {11, 5, 10, 11, 7, 5, 8, 3, 0, -1},
    {5, 11, 7, 5, 10, 11, 1, 9, 0, -1},
    {10, 7, 5, 10, 11, 7, 9, 8, 1, 8, 3, 1, -1},
    {11, 1, 2, 11, 7, 1, 7, 5, 1, -1},
    {0, 8, 3, 1, 2, 7, 1, 7, 5, 7, 2, 11, -1},
    {9, 7, 5, 9, 2, 7, 9, 0, 2, 2, 11, 7, -1},
    {7, 5, 2, 7, 2, 11, 5, 9, 2, 3, 2, 8, 9, 8, 2, -1},
    {2, 5, 10, 2, 3, 5, 3, 7, 5, -1},
    {8, 2, 0, 8, 5, 2, 8, 7, 5, 10, 2, 5, -1},
    {9, 0, 1, 5, 10, 3, 5, 3, 7, 3, 10, 2, -1},
    {9, 8, 2, 9, 2, 1, 8, 7, 2, 10, 2, 5, 7, 5, 2, -1},
    {1, 3, 5, 3, 7, 5, -1},
    {0, 8, 7, 0, 7, 1, 1, 7, 5, -1},
    {9, 0, 3, 9, 3, 5, 5, 3, 7, -1},
    {9, 8, 7, 5, 9, 7, -1},
    {5, 8, 4, 5, 10, 8, 10, 11, 8, -1},
    {5, 0, 4, 5, 11, 0, 5, 10, 11, 11, 3, 0, -1},
    {0, 1, 9, 8, 4, 10, 8, 10, 11, 10, 4, 5, -1},
    {10, 11, 4, 10, 4, 5, 11, 3, 4, 9, 4, 1, 3, 1, 4, -1},
    {2, 5, 1, 2, 8, 5, 2, 11, 8, 4, 5, 8, -1},
    {0, 4, 11, 0, 11, 3, 4, 5, 11, 2, 11, 1, 5, 1, 11, -1},
    {0, 2, 5, 0, 5, 9, 2, 11, 5, 4, 5, 8, 11, 8, 5, -1},
    {9, 4, 5, 2, 11, 3, -1},
    {2, 5, 10, 3, 5, 2, 3, 4, 5, 3, 8, 4, -1},
    {5, 10, 2, 5, 2, 4, 4, 2, 0, -1},
    {3, 10, 2, 3, 5, 10, 3, 8, 5, 4, 5, 8, 0, 1, 9, -1},
    {5, 10, 2, 5, 2, 4, 1, 9, 2, 9, 4, 2, -1},
    {8, 4, 5, 8, 5, 3, 3, 5, 1, -1},
    {0, 4, 5, 1, 0, 5, -1},
    {8, 4, 5, 8, 5, 3, 9, 0, 5, 0, 3, 5, -1},
    {9, 4, 5, -1},
    {4, 11, 7, 4, 9, 11, 9, 10, 11, -1},
    {0, 8, 3, 4, 9, 7, 9, 11, 7, 9, 10, 11, -1},
    {1, 10, 11, 1, 11, 4, 1, 4, 0, 7, 4, 11, -1},
    {3, 1, 4, 3, 4, 8, 1, 10, 4, 7, 4, 11, 10, 11, 4, -1},
    {4, 11, 7, 9, 11, 4, 9, 2, 11, 9, 1, 2, -1},
    {9, 7, 4, 9, 11, 7, 9, 1, 11, 2, 11, 1, 0, 8, 3, -1},
    {11, 7, 4, 11, 4, 2, 2, 4, 0, -1},
    {11, 7, 4, 11, 4, 2, 8, 3, 4, 3, 2, 4, -1},
    {2, 9, 10, 2, 7, 9, 2, 3, 7, 7, 4, 9, -1},
    {9, 10, 7, 9, 7, 4, 10, 2, 7, 8, 7, 0, 2, 0, 7, -1},
    {3, 7, 10, 3, 10, 2, 7, 4, 10, 1, 10, 0, 4, 0, 10, -1},
    {1, 10, 2, 8, 7, 4, -1},
    {4, 9, 1, 4, 1, 7, 7, 1, 3, -1},
    {4, 9, 1, 4, 1, 7, 0, 8, 1, 8, 7, 1, -1},
    {4, 0, 3, 7, 4, 3, -1},
    {4, 8, 7, -1},
    {9, 10, 8, 10, 11, 8, -1},
    {3, 0, 9, 3, 9, 11, 11, 9, 10, -1},
    {0, 1, 10, 0, 10, 8, 8, 10, 11, -1},
    {3, 1, 10, 11, 3, 10, -1},
    {1, 2, 11, 1, 11, 9, 9, 11, 8, -1},
    {3, 0, 9, 3, 9, 11, 1, 2, 9, 2, 11, 9, -1},
    {0, 2, 11, 8, 0, 11, -1},
    {3, 2, 11, -1},
    {2, 3, 8, 2, 8, 10, 10, 8, 9, -1},
    {9, 10, 2, 0, 9, 2, -1},
    {2, 3, 8, 2, 8, 10, 0, 1, 8, 1, 10, 8, -1},
    {1, 10, 2, -1},
    {1, 3, 8, 9, 1, 8, -1},
    {0, 9, 1, -1},
    {0, 3, 8, -1},
    {-1},
};
static_assert(sizeof(kTriangles) / sizeof(kTriangles[0]) == 256, "one row per corner pattern");

struct EdgeTableData {
  uint16_t bits[256];
  EdgeTableData() {
    for (int c = 0; c < 256; ++c) {
      uint16_t b = 0;
      for (int e = 0; e < 12; ++e) {
        const bool in0 = (c >> kEdgeCorners[e][0]) & 1;
        const bool in1 = (c >> kEdgeCorners[e][1]) & 1;
        if (in0 != in1) b = uint16_t(b | (1u << e));
      }
      bits[c] = b;
    }
  }
};

}  // namespace

const uint16_t* EdgeTable() {
  static const EdgeTableData data;
  return data.bits;
}

const signed char (*TriangleTable())[16] { return kTriangles; }

}  // namespace isosurface_tables

namespace detail {

vol3D_MeshStore::vol3D_MeshStore(size_t bytes) : capacity(bytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  if (bytes >= kHuge / 4) {
    // Whole huge pages at a huge-page boundary, so that none is split into small ones: a few
    // faults instead of one per small page, also for the second half of a small block.
    const size_t length = (bytes + kHuge - 1) & ~(kHuge - 1);
    if (length < bytes || length + kHuge < length) throw std::bad_alloc();
    void* raw = ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = (std::uintptr_t(raw) + kHuge - 1) & ~std::uintptr_t(kHuge - 1);
    const size_t head = start - std::uintptr_t(raw);
    if (head) ::munmap(raw, head);
    if (kHuge - head) ::munmap(reinterpret_cast<void*>(start + length), kHuge - head);
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);  // only advice
    base = reinterpret_cast<char*>(start);
    capacity = mapped = length;
  } else if (bytes) {
    base = static_cast<char*>(::operator new(bytes));
  }
}

vol3D_MeshStore::~vol3D_MeshStore() {
  if (mapped)
    ::munmap(base, mapped);
  else
    ::operator delete(base);
}

}  // namespace detail

namespace {
using namespace isosurface_tables;
constexpr uint32_t kNoMesh = std::numeric_limits<uint32_t>::max();
}  // namespace

namespace {

// Vertex slots of one plane, for each voxel whose label differs from a neighbour at x + 1, memory
// row - 1 (scan y + 1) or z + 1: per axis the vertex numbers of the meshes on either end of that
// edge, slot 0 for the label at the voxel itself, slot 1 for the label at the other end. Only
// such voxels have slots, so that a plane's slots stay in the cache; entryOf maps a voxel to its.
constexpr size_t kSlotsPerVoxel = 6;

// Where a cube edge's slots lie: the plane (0 bottom, 1 top), the offset of the edge's own voxel
// from the cube's first corner within the plane, the axis, and the corner at the edge's own voxel.
struct CubeEdge {
  int plane;
  std::ptrdiff_t dx, dRow;  // dRow in memory rows
  int axis;
  int ownCorner;
};

// The edge's own voxel is its end with the lower scan coordinate along the edge; in memory that is
// the lower x, the higher row (rows run against scan y) or the lower z.
std::array<CubeEdge, 12> CubeEdges() {
  std::array<CubeEdge, 12> edges{};
  for (int e = 0; e < 12; ++e) {
    const int c0 = kEdgeCorners[e][0], c1 = kEdgeCorners[e][1];
    int axis = 0;
    while (kCornerOffset[c0][axis] == kCornerOffset[c1][axis]) ++axis;
    const int own = kCornerOffset[c0][axis] < kCornerOffset[c1][axis] ? c0 : c1;
    const int* o = kCornerOffset[own];
    edges[size_t(e)] = {o[2], o[0], -std::ptrdiff_t(o[1]), axis, own};
  }
  return edges;
}

struct TriangleCounts {
  unsigned char n[256];
  TriangleCounts() {
    for (int c = 0; c < 256; ++c) {
      int k = 0;
      while (TriangleTable()[c][k] != -1) ++k;
      n[c] = static_cast<unsigned char>(k / 3);
    }
  }
};

// Voxels (or cubes) tested at once by the run tests below.
constexpr size_t kBlock = 8;

// Bit i set when voxel x + i differs from its neighbour at x + i + 1, in `above` or in `next`.
// Reads voxels up to x + n; the plain form also serves the ends of rows.
inline unsigned EdgeVoxelsPlain(const unsigned short* row, const unsigned short* above, const unsigned short* next,
                                size_t x, size_t n) {
  unsigned bits = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned short own = row[x + i];
    if (row[x + i + 1] != own || above[x + i] != own || next[x + i] != own) bits |= 1u << i;
  }
  return bits;
}

// Bit i set when cube x + i (corners at x + i and x + i + 1 of the four rows) holds more than one
// label. Reads voxels up to x + n.
inline unsigned MixedCubesPlain(const unsigned short* r0, const unsigned short* r1, const unsigned short* r4,
                                const unsigned short* r5, size_t x, size_t n) {
  unsigned bits = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t a = x + i, b = a + 1;
    const unsigned short l = r0[a];
    if (r0[b] != l || r1[a] != l || r1[b] != l || r4[a] != l || r4[b] != l || r5[a] != l || r5[b] != l) bits |= 1u << i;
  }
  return bits;
}

#ifdef __SSE2__
inline __m128i Load8(const unsigned short* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One bit per 16-bit lane that is not all ones: lanes packed to bytes, then their sign bits.
inline unsigned Differing(__m128i same) { return unsigned(~_mm_movemask_epi8(_mm_packs_epi16(same, same))) & 0xFFu; }

inline unsigned EdgeVoxels(const unsigned short* row, const unsigned short* above, const unsigned short* next,
                           size_t x) {
  const __m128i own = Load8(row + x);
  const __m128i same =
      _mm_and_si128(_mm_cmpeq_epi16(own, Load8(row + x + 1)),
                    _mm_and_si128(_mm_cmpeq_epi16(own, Load8(above + x)), _mm_cmpeq_epi16(own, Load8(next + x))));
  return Differing(same);
}

inline unsigned MixedCubes(const unsigned short* r0, const unsigned short* r1, const unsigned short* r4,
                           const unsigned short* r5, size_t x) {
  const __m128i a = Load8(r0 + x), b = Load8(r0 + x + 1);
  const __m128i sameA =
      _mm_and_si128(_mm_cmpeq_epi16(a, Load8(r1 + x)),
                    _mm_and_si128(_mm_cmpeq_epi16(a, Load8(r4 + x)), _mm_cmpeq_epi16(a, Load8(r5 + x))));
  const __m128i sameB =
      _mm_and_si128(_mm_cmpeq_epi16(b, Load8(r1 + x + 1)),
                    _mm_and_si128(_mm_cmpeq_epi16(b, Load8(r4 + x + 1)), _mm_cmpeq_epi16(b, Load8(r5 + x + 1))));
  return Differing(_mm_and_si128(_mm_cmpeq_epi16(a, b), _mm_and_si128(sameA, sameB)));
}

// For the cubes x .. x + 7: bit i set when cube x + i holds one label besides background, with
// that label and the pattern of corners without it (bit k for corner k) stored at i.
inline unsigned OneLabelCubes(const unsigned short* r0, const unsigned short* r1, const unsigned short* r4,
                              const unsigned short* r5, size_t x, unsigned short* label, unsigned short* pattern) {
  const __m128i c[8] = {Load8(r0 + x), Load8(r1 + x), Load8(r1 + x + 1), Load8(r0 + x + 1),
                        Load8(r4 + x), Load8(r5 + x), Load8(r5 + x + 1), Load8(r4 + x + 1)};
  __m128i top = c[0];  // unsigned maximum: b + (a - b saturated at 0)
  for (int k = 1; k < 8; ++k) top = _mm_adds_epu16(c[k], _mm_subs_epu16(top, c[k]));
  const __m128i zero = _mm_setzero_si128();
  __m128i ok = _mm_cmpeq_epi16(zero, zero), bits = zero;
  for (int k = 0; k < 8; ++k) {
    const __m128i in = _mm_cmpeq_epi16(c[k], top);
    ok = _mm_and_si128(ok, _mm_or_si128(in, _mm_cmpeq_epi16(c[k], zero)));
    bits = _mm_or_si128(bits, _mm_andnot_si128(in, _mm_set1_epi16(short(1 << k))));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(label), top);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pattern), bits);
  return ~Differing(ok) & 0xFFu;
}
#else
inline unsigned OneLabelCubes(const unsigned short*, const unsigned short*, const unsigned short*,
                              const unsigned short*, size_t, unsigned short*, unsigned short*) {
  return 0;  // every cube takes the general way
}
inline unsigned EdgeVoxels(const unsigned short* row, const unsigned short* above, const unsigned short* next,
                           size_t x) {
  return EdgeVoxelsPlain(row, above, next, x, kBlock);
}
inline unsigned MixedCubes(const unsigned short* r0, const unsigned short* r1, const unsigned short* r4,
                           const unsigned short* r5, size_t x) {
  return MixedCubesPlain(r0, r1, r4, r5, x, kBlock);
}
#endif

inline float Midpoint(size_t a, size_t b, float voxel) { return (float(a) * voxel + float(b) * voxel) * 0.5f; }

}  // namespace

// The counting pass has checked that the numbers fit and reserved the room.
void vol3D_IsosurfaceBuilder::AddVertex(vol3D_IsosurfaceMesh& mesh, float x, float y, float z, uint32_t& slot) {
  slot = uint32_t(mesh.vertexCount++);
  mesh.vertices.push_back(x);
  mesh.vertices.push_back(y);
  mesh.vertices.push_back(z);
}

// Calls visit(x, memory row, label at the voxel, labels at its neighbours along x, scan y and z)
// for every voxel of plane z whose label differs from one of those neighbours, in memory order. A
// neighbour outside the volume counts as the voxel's own label.
template <class Visit>
void vol3D_IsosurfaceBuilder::ForEachEdgeVoxel(size_t z, Visit&& visit) const {
  const size_t S = sliceStride, R = rowStride;
  const unsigned short* plane = labels + z * S;
  const bool hasNextPlane = z + 1 < sizeZ;
  for (size_t r = 0; r < sizeY; ++r) {
    const unsigned short* row = plane + r * R;
    const unsigned short* above = r > 0 ? row - R : row;  // scan y + 1
    const unsigned short* next = hasNextPlane ? row + S : row;
    auto one = [&](size_t x) {
      const unsigned short own = row[x];
      const unsigned short other[3] = {x + 1 < sizeX ? row[x + 1] : own, above[x], next[x]};
      visit(x, r, own, other);
    };
    size_t x = 0;
    for (; x + kBlock < sizeX; x += kBlock)
      for (unsigned bits = EdgeVoxels(row, above, next, x); bits; bits &= bits - 1)
        one(x + size_t(__builtin_ctz(bits)));
    for (unsigned bits = EdgeVoxelsPlain(row, above, next, x, sizeX - 1 - x); bits; bits &= bits - 1)
      one(x + size_t(__builtin_ctz(bits)));
    const size_t last = sizeX - 1;
    if (above[last] != row[last] || next[last] != row[last]) one(last);
  }
}

// Calls visit(mesh, corner pattern, memory index of the cube's first corner within its plane) for
// each mesh with a corner in each cube of layer z (between planes z and z + 1) that holds more
// than one label: cubes in scan order, meshes by number. The pattern has a bit set for each
// corner outside the mesh's label.
template <class Visit>
void vol3D_IsosurfaceBuilder::ForEachSurfaceCube(size_t z, const uint32_t* meshOf, Visit&& visit) {
  const size_t S = sliceStride, R = rowStride;
  for (size_t y = 0; y + 1 < sizeY; ++y) {
    const size_t rowStart = z * S + (sizeY - 1 - y) * R;
    // Corner rows: scan y+1 is the memory row before.
    const unsigned short* r0 = labels + rowStart;  // (y, z)
    const unsigned short* r1 = r0 - R;             // (y+1, z)
    const unsigned short* r4 = r0 + S;             // (y, z+1)
    const unsigned short* r5 = r1 + S;             // (y+1, z+1)
    const std::ptrdiff_t rowSlot = std::ptrdiff_t((sizeY - 1 - y) * R);
    auto cube = [&](size_t x) {
      const unsigned short corner[8] = {r0[x], r1[x], r1[x + 1], r0[x + 1], r4[x], r5[x], r5[x + 1], r4[x + 1]};
      uint32_t set[8];
      int setSize = 0;
      for (int k = 0; k < 8; ++k) {
        if (corner[k] == 0) continue;
        const uint32_t i = meshOf[corner[k]];
        if (i == kNoMesh) continue;
        meshes[i].cubeIndex ^= uint64_t(1) << k;
        // Insert i into the small sorted set unless it is there.
        int pos = 0;
        while (pos < setSize && set[pos] < i) ++pos;
        if (pos < setSize && set[pos] == i) continue;
        for (int k2 = setSize; k2 > pos; --k2) set[k2] = set[k2 - 1];
        set[pos] = i;
        ++setSize;
      }
      const std::ptrdiff_t cubeSlot = rowSlot + std::ptrdiff_t(x);
      for (int s = 0; s < setSize; ++s) {
        vol3D_IsosurfaceMesh& mesh = meshes[set[s]];
        const unsigned c = unsigned(mesh.cubeIndex);
        mesh.cubeIndex = 255;
        visit(set[s], c, cubeSlot);
      }
    };
    size_t x = 0;
    for (; x + kBlock < sizeX; x += kBlock) {
      unsigned mixed = MixedCubes(r0, r1, r4, r5, x);
      if (!mixed) continue;
      // Most surface cubes hold one label and background: their pattern comes from the compares.
      unsigned short label[kBlock], pattern[kBlock];
      const unsigned one = OneLabelCubes(r0, r1, r4, r5, x, label, pattern);
      for (; mixed; mixed &= mixed - 1) {
        const unsigned i = unsigned(__builtin_ctz(mixed));
        if (!(one >> i & 1)) {
          cube(x + i);
          continue;
        }
        const uint32_t mesh = meshOf[label[i]];
        if (mesh != kNoMesh) visit(mesh, unsigned(pattern[i]), rowSlot + std::ptrdiff_t(x + i));
      }
    }
    for (unsigned bits = MixedCubesPlain(r0, r1, r4, r5, x, sizeX - 1 - x); bits; bits &= bits - 1)
      cube(x + size_t(__builtin_ctz(bits)));
  }
}

void vol3D_IsosurfaceBuilder::Build(const unsigned short* labelVolume, const LabelIndex& labelIndex, size_t sx,
                                    size_t sy, size_t sz, float vx, float vy, float vz) {
  // The meshes of the last build are emptied, not freed: a rebuild (the next time point) writes
  // into the pages they hold instead of faulting in fresh ones.
  std::vector<vol3D_IsosurfaceMesh> storage;
  storage.swap(meshes);
  std::shared_ptr<detail::vol3D_MeshStore> block = std::move(store);
  Clear();
  const bool hasVoxels = sx != 0 && sy != 0 && sz != 0;
  if (hasVoxels && !labelVolume) throw std::invalid_argument("isosurface: no label volume");
  const size_t planeVoxels = sx * sy;
  if ((sy && planeVoxels / sy != sx) || planeVoxels > std::numeric_limits<size_t>::max() / 16) throw std::bad_alloc();
  // Scratch: the label look-up and the two planes of slot entries, in one block so that a first
  // build faults it in at once.
  detail::vol3D_MeshStore scratch(detail::vol3D_MeshStore::RoundUp(65536 * sizeof(uint32_t)) +
                                  detail::vol3D_MeshStore::RoundUp(2 * planeVoxels * sizeof(uint32_t)));
  // Flat look-up from label to mesh number; checked first so that a bad table changes nothing.
  uint32_t* const meshOf = static_cast<uint32_t*>(scratch.Take(65536 * sizeof(uint32_t)));
  std::fill_n(meshOf, 65536, kNoMesh);
  std::vector<bool> seen(labelIndex.size(), false);
  for (const auto& [label, index] : labelIndex) {
    if (label == 0 || index >= labelIndex.size() || seen[index])
      throw std::invalid_argument("isosurface: the label table must number labels 1.. as 0 .. n-1");
    seen[index] = true;
    meshOf[label] = uint32_t(index);
  }

  sizeX = sx;
  sizeY = sy;
  sizeZ = sz;
  voxelX = vx;
  voxelY = vy;
  voxelZ = vz;
  labels = labelVolume;
  sliceStride = sx * sy;
  rowStride = sx;
  meshes.swap(storage);
  for (auto& mesh : meshes) {  // their room in the block is given back with the block
    mesh.vertices = vol3D_IsosurfaceMesh::Floats();
    mesh.indices = vol3D_IsosurfaceMesh::Indices();
    mesh.normals = vol3D_IsosurfaceMesh::Floats();
    mesh.vertexCount = mesh.triangleCount = 0;
  }
  meshes.resize(labelIndex.size());
  for (const auto& [label, index] : labelIndex) {
    meshes[index].cubeIndex = 255;
    meshes[index].label = label;
  }

  if (hasVoxels && sx >= 2 && sy >= 2 && sz >= 2 && !meshes.empty()) {
    static const TriangleCounts triangleCounts;
    // A counting pass first, so that every mesh array is allocated once at its final size: grown
    // arrays are copied several times and, in fresh memory, fault in their pages again each time.
    std::vector<size_t> vertexTotal(meshes.size(), 0), triangleTotal(meshes.size(), 0);
    for (size_t z = 0; z < sz; ++z) {
      ForEachEdgeVoxel(z, [&](size_t, size_t, unsigned short own, const unsigned short* other) {
        const uint32_t ownMesh = meshOf[own];
        for (int axis = 0; axis < 3; ++axis) {
          if (other[axis] == own) continue;
          const uint32_t otherMesh = meshOf[other[axis]];
          if (ownMesh != kNoMesh) ++vertexTotal[ownMesh];
          if (otherMesh != kNoMesh) ++vertexTotal[otherMesh];
        }
      });
      if (z + 1 < sz)
        ForEachSurfaceCube(
            z, meshOf, [&](uint32_t mesh, unsigned c, std::ptrdiff_t) { triangleTotal[mesh] += triangleCounts.n[c]; });
    }
    size_t bytes = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
      if (vertexTotal[i] > std::numeric_limits<uint32_t>::max())
        throw std::length_error("isosurface: more vertices than 32-bit indices can address");
      bytes += 2 * detail::vol3D_MeshStore::RoundUp(3 * sizeof(float) * vertexTotal[i]) +
               detail::vol3D_MeshStore::RoundUp(3 * sizeof(uint32_t) * triangleTotal[i]);
    }
    // The last build's block is taken again when it is large enough and its meshes are gone: a
    // rebuild (the next time point) writes into pages that are already there.
    if (block && block.use_count() == 1 && block->Capacity() >= bytes) {
      block->Reset();
      store = std::move(block);
    } else {
      block.reset();
      store = std::make_shared<detail::vol3D_MeshStore>(bytes);
    }
    const vol3D_MeshAllocator<float> room(store);
    for (size_t i = 0; i < meshes.size(); ++i) {
      vol3D_IsosurfaceMesh& mesh = meshes[i];
      mesh.vertices = vol3D_IsosurfaceMesh::Floats(room);
      mesh.normals = vol3D_IsosurfaceMesh::Floats(room);
      mesh.indices = vol3D_IsosurfaceMesh::Indices(vol3D_MeshAllocator<uint32_t>(room));
      mesh.vertices.reserve(3 * vertexTotal[i]);
      mesh.normals.reserve(3 * vertexTotal[i]);
      mesh.indices.reserve(3 * triangleTotal[i]);
    }

    const size_t S = sliceStride, R = rowStride;
    static const std::array<CubeEdge, 12> cubeEdges = CubeEdges();
    // Slots of two planes: the cube layer's bottom and top, swapped as the scan moves up. The
    // voxel map is not cleared: it is read only at voxels the plane's pass has just given slots.
    uint32_t* const entryStore = static_cast<uint32_t*>(scratch.Take(2 * S * sizeof(uint32_t)));
    uint32_t* entryOf[2] = {entryStore, entryStore + S};
    std::vector<uint32_t> planeSlots[2];
    // Creates the vertices of every edge that starts in plane z and has different labels on its
    // ends, in memory order of that start and then by axis; so each mesh's vertices come out
    // sorted by edge, the order they have always been numbered in.
    auto numberPlane = [&](size_t z, uint32_t* entries, std::vector<uint32_t>& slots) {
      const float fz = Midpoint(z, z, voxelZ), fzNext = Midpoint(z, z + 1, voxelZ);
      ForEachEdgeVoxel(z, [&](size_t x, size_t r, unsigned short own, const unsigned short* other) {
        const size_t y = sizeY - 1 - r;
        const uint32_t ownMesh = meshOf[own];
        entries[r * R + x] = uint32_t(slots.size() / kSlotsPerVoxel);
        slots.resize(slots.size() + kSlotsPerVoxel);
        uint32_t* s = slots.data() + slots.size() - kSlotsPerVoxel;
        for (int axis = 0; axis < 3; ++axis) {
          if (other[axis] == own) continue;
          const uint32_t otherMesh = meshOf[other[axis]];
          const float fx = axis == 0 ? Midpoint(x, x + 1, voxelX) : Midpoint(x, x, voxelX);
          const float fy = axis == 1 ? Midpoint(y, y + 1, voxelY) : Midpoint(y, y, voxelY);
          const float fzAt = axis == 2 ? fzNext : fz;
          if (ownMesh != kNoMesh) AddVertex(meshes[ownMesh], fx, fy, fzAt, s[2 * axis]);
          if (otherMesh != kNoMesh) AddVertex(meshes[otherMesh], fx, fy, fzAt, s[2 * axis + 1]);
        }
      });
    };
    numberPlane(0, entryOf[0], planeSlots[0]);
    for (size_t z = 0; z + 1 < sz; ++z) {
      planeSlots[1].clear();
      numberPlane(z + 1, entryOf[1], planeSlots[1]);
      ForEachSurfaceCube(z, meshOf, [&](uint32_t i, unsigned c, std::ptrdiff_t cubeSlot) {
        const signed char* tri = TriangleTable()[c];
        // The vertex on edge e of the end this mesh holds (a clear bit in the pattern).
        auto vertexOf = [&](int e) {
          const CubeEdge& ce = cubeEdges[size_t(e)];
          const uint32_t entry = entryOf[ce.plane][cubeSlot + ce.dx + ce.dRow * std::ptrdiff_t(R)];
          const uint32_t* slot = planeSlots[ce.plane].data() + entry * kSlotsPerVoxel + 2 * ce.axis;
          return slot[(c >> ce.ownCorner) & 1];
        };
        vol3D_IsosurfaceMesh::Indices& indices = meshes[i].indices;
        for (int t = 0; tri[t] != -1; ++t) indices.push_back(vertexOf(tri[t]));
      });
      std::swap(entryOf[0], entryOf[1]);
      std::swap(planeSlots[0], planeSlots[1]);
    }
  }
  for (auto& mesh : meshes) {
    mesh.triangleCount = mesh.indices.size() / 3;
    ComputeNormals(mesh);
  }
  built = true;
}

void vol3D_IsosurfaceBuilder::ComputeNormals(vol3D_IsosurfaceMesh& mesh) {
  mesh.normals.assign(3 * mesh.vertexCount, 0.0f);
  const float* p = mesh.vertices.data();
  float* n = mesh.normals.data();
  for (size_t t = 0; t < mesh.triangleCount; ++t) {
    const uint32_t* tri = &mesh.indices[3 * t];
    const float* p0 = p + 3 * tri[0];
    const float* p1 = p + 3 * tri[1];
    const float* p2 = p + 3 * tri[2];
    const float a[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float b[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) n[3 * tri[k] + j] += c[j];
  }
  for (size_t v = 0; v < mesh.vertexCount; ++v) {
    float* q = n + 3 * v;
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (len > 0) {  // a vertex whose face normals cancel keeps the zero vector
      q[0] /= len;
      q[1] /= len;
      q[2] /= len;
    }
  }
}

void vol3D_IsosurfaceBuilder::Clear() {
  voxelX = voxelY = voxelZ = 0;
  sizeX = sizeY = sizeZ = 0;
  meshes.clear();
  store.reset();
  labels = nullptr;
  sliceStride = rowStride = 0;
  built = false;
}

}  // namespace pld
