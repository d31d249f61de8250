// The shared library's entries for the backends built as modules (backend.h): each loads its
// module beside this library on first use. The static library links the backends themselves.
#include "io/io_util.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace qub::detail {

namespace {

struct Module {
  Module(const char* file_, const char* label_) : file(file_), label(label_) {}
  const char* file;   // beside this library
  const char* label;  // for the error
  std::once_flag once;
  const FormatModule* entries = nullptr;
  std::string error;
};

Module g_dicom{"libqub_dicom.so", "DICOM"};
Module g_hdf5{"libqub_hdf5.so", "HDF5"};

std::string DirectoryOfThisLibrary() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<const void*>(&DirectoryOfThisLibrary), &info) || !info.dli_fname) return "";
  const std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

const FormatModule& Load(Module& m, const std::string& name) {
  std::call_once(m.once, [&m] {
    const std::string path = DirectoryOfThisLibrary() + m.file;
    // Never unloaded: its readers and exceptions may outlive any call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = handle ? nullptr : dlerror();
    if (handle) m.entries = static_cast<const FormatModule*>(dlsym(handle, kFormatModuleSymbol));
    if (!m.entries) m.error = error ? error : path + " lacks " + kFormatModuleSymbol;
  });
  if (!m.entries) Fail(name, std::string(m.label) + " files cannot be read or written here: " + m.error);
  return *m.entries;
}

}  // namespace

std::unique_ptr<FormatReader> OpenDicom(const Source& src) { return Load(g_dicom, src.name).open(src); }

std::unique_ptr<FormatReader> OpenHdf5(const Source& src) { return Load(g_hdf5, src.name).open(src); }
void CheckHdf5Writable(const std::string& name, const ImageView& v) { Load(g_hdf5, name).checkWritable(name, v); }
void WriteHdf5(const std::string& path, const std::string& name, const ImageView& v) {
  Load(g_hdf5, name).write(path, name, v);
}

}  // namespace qub::detail
