#pragma once
// The voxel types a viewer can show (canvas types) and the label combinations of labeled viewers,
// for explicit instances and extern declarations; the one place these lists are written. X may be a
// macro taking the type (and, for labeled viewers, the label and the label file type); arguments
// given after X are passed on after each type.
#include "model/voxel_types.h"

#include <qub/rgb.h>

#include <complex>

// The types of one channel's values: what a gray canvas shows, and what the levels, thresholds,
// histograms and controls of a channel work on.
#define PLD_FOR_EACH_CHANNEL_TYPE(X) \
  X(unsigned char)                   \
  X(unsigned short)                  \
  X(int)                             \
  X(float)

// The canvas types that a viewer without labels shows.
#define PLD_FOR_EACH_IMAGE_VIEWER_TYPE(X, ...)                   \
  X(unsigned char __VA_OPT__(, ) __VA_ARGS__)                    \
  X(unsigned short __VA_OPT__(, ) __VA_ARGS__)                   \
  X(float __VA_OPT__(, ) __VA_ARGS__)                            \
  X(qub::RGB_generic<unsigned char> __VA_OPT__(, ) __VA_ARGS__)  \
  X(qub::RGB_generic<unsigned short> __VA_OPT__(, ) __VA_ARGS__) \
  X(std::complex<float> __VA_OPT__(, ) __VA_ARGS__)

// Every canvas type: int is shown only by labeled viewers.
#define PLD_FOR_EACH_CANVAS_TYPE(X, ...) \
  X(int __VA_OPT__(, ) __VA_ARGS__) PLD_FOR_EACH_IMAGE_VIEWER_TYPE(X __VA_OPT__(, ) __VA_ARGS__)

// Every canvas type with every label file type, as (T, L, O): labels are unsigned short, read from
// the label file types of the model.
#define PLD_FOR_EACH_LABELED_TYPE(X) HYX_FOR_EACH_LABEL_FILE_TYPE(PLD_LABELED_TYPES_OF_FILE_TYPE, X)
#define PLD_LABELED_TYPES_OF_FILE_TYPE(O, X) PLD_FOR_EACH_CANVAS_TYPE(X, unsigned short, O)

// The labeled viewers the program opens, as (T, O): the image types that label sequences are read
// against, with every label file type.
#define PLD_FOR_EACH_LABELED_VIEWER_TYPE(X) HYX_FOR_EACH_LABEL_FILE_TYPE(PLD_LABELED_VIEWERS_OF_FILE_TYPE, X)
#define PLD_LABELED_VIEWERS_OF_FILE_TYPE(O, X) HYX_FOR_EACH_REFERENCE_TYPE(X, O)
