#pragma once
// The voxel types a viewer can show (canvas types) and the label combinations of labeled viewers,
// for explicit instances and extern declarations. X may be a macro taking the type (and, for
// labeled viewers, the label and the label file type).
#include <qub/rgb.h>

#include <complex>

#define PLD_FOR_EACH_CANVAS_TYPE(X)   \
  X(unsigned char)                    \
  X(unsigned short)                   \
  X(int)                              \
  X(float)                            \
  X(qub::RGB_generic<unsigned char>)  \
  X(qub::RGB_generic<unsigned short>) \
  X(std::complex<float>)

// The canvas types that a viewer without labels shows: all but int, which only labeled viewers take.
#define PLD_FOR_EACH_IMAGE_VIEWER_TYPE(X) \
  X(unsigned char)                        \
  X(unsigned short)                       \
  X(float)                                \
  X(qub::RGB_generic<unsigned char>)      \
  X(qub::RGB_generic<unsigned short>)     \
  X(std::complex<float>)

// Every canvas type with every label file type: labels are unsigned short, read from 8-bit,
// 16-bit or binary files.
#define PLD_FOR_EACH_LABELED_TYPE(X)             \
  PLD_FOR_EACH_LABELED_TYPE_O(X, unsigned char)  \
  PLD_FOR_EACH_LABELED_TYPE_O(X, unsigned short) \
  PLD_FOR_EACH_LABELED_TYPE_O(X, bool)
#define PLD_FOR_EACH_LABELED_TYPE_O(X, O)                \
  X(unsigned char, unsigned short, O)                    \
  X(unsigned short, unsigned short, O)                   \
  X(int, unsigned short, O)                              \
  X(float, unsigned short, O)                            \
  X(qub::RGB_generic<unsigned char>, unsigned short, O)  \
  X(qub::RGB_generic<unsigned short>, unsigned short, O) \
  X(std::complex<float>, unsigned short, O)
