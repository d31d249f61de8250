// resave <input> <output>: reads an image of any format and voxel type, as the viewer would, and
// saves it in the format the output's extension names; the read warnings go to stderr. For
// checking what other programs make of our files.
#include <qub/image3d.h>
#include <qub/read_warning.h>
#include <qub/voxel_type.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

template <class T>
void Resave(const char* in, const char* out) {
  const qub::Image3d<T> image(in, nullptr, false, -1, nullptr, nullptr);
  image.SaveImage(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resave <input> <output>\n");
    return 2;
  }
  qub::SetReadWarningHandler([](const std::string& text) { std::fprintf(stderr, "warning: %s\n", text.c_str()); });
  try {
    switch (qub::ReadImageType(argv[1])) {
      case qub::VT_BINARY:
        Resave<bool>(argv[1], argv[2]);
        break;
      case qub::VT_GRAY8:
        Resave<unsigned char>(argv[1], argv[2]);
        break;
      case qub::VT_GRAY16:
        Resave<unsigned short>(argv[1], argv[2]);
        break;
      case qub::VT_INT32:
        Resave<int>(argv[1], argv[2]);
        break;
      case qub::VT_RGB8:
        Resave<qub::RGB_generic<unsigned char>>(argv[1], argv[2]);
        break;
      case qub::VT_RGB16:
        Resave<qub::RGB_generic<unsigned short>>(argv[1], argv[2]);
        break;
      case qub::VT_FLOAT:
        Resave<float>(argv[1], argv[2]);
        break;
      case qub::VT_DOUBLE:
        Resave<double>(argv[1], argv[2]);
        break;
      case qub::VT_COMPLEX_FLOAT:
        Resave<std::complex<float>>(argv[1], argv[2]);
        break;
      case qub::VT_COMPLEX_DOUBLE:
        Resave<std::complex<double>>(argv[1], argv[2]);
        break;
      case qub::VT_UINT64:
        Resave<std::uint64_t>(argv[1], argv[2]);
        break;
      case qub::VT_UNKNOWN:
        std::fprintf(stderr, "%s: holds voxels of a type this program does not read\n", argv[1]);
        return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
