/* Private TGA-only build of the stb image decoder: static symbols, so nothing clashes with a
   system copy that decodes every format. format_tga.cpp checks the header before calling it. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
/* For the whole file: the unused-function warnings of the header come at the end. */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>

unsigned char* qub_stb_tga_decode(const unsigned char* data, int size, int* width, int* height, int components,
                                  const char** failure) {
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(data, size, width, height, &channels, components);
  if (!pixels) *failure = stbi_failure_reason();
  return pixels;
}

void qub_stb_tga_free(unsigned char* pixels) { stbi_image_free(pixels); }
