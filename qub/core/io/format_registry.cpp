// Format detection, dispatch to the backends and the atomic write.
#include "io/io_util.h"

#include <qub/file_extensions.h>
#include <qub/save_target.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace qub::detail {

namespace {

struct Backend {
  FileFormat code;
  const char* label;
  std::unique_ptr<FormatReader> (*open)(const Source&);
  void (*checkWritable)(const std::string&, const ImageView&);
  void (*write)(const std::string&, const std::string&, const ImageView&);
};

const Backend kBackends[] = {
    {FF_ICS, "ICS", OpenIcs, CheckIcsWritable, WriteIcs},
    {FF_TIFF, "TIFF", OpenTiff, CheckTiffWritable, WriteTiff},
    {FF_JPEG, "JPEG", OpenJpeg, CheckJpegWritable, WriteJpeg},
    {FF_TGA, "TGA", OpenTga, CheckTgaWritable, WriteTga},
    {FF_PNG, "PNG", OpenPng, CheckPngWritable, WritePng},
    {FF_HDF5, "HDF5", OpenHdf5, CheckHdf5Writable, WriteHdf5},
    {FF_DICOM, "DICOM", OpenDicom, nullptr, nullptr},
    {FF_QUB, "QUB", OpenQub, CheckQubWritable, WriteQub},
};

const Backend& BackendFor(FileFormat fmt, const char* what) {
  for (const Backend& b : kBackends)
    if (b.code == fmt) return b;
  throw InternalException(std::string(what) + ": unknown file format code " + std::to_string(fmt));
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

// The extension of the last path component, dot included and lower case ("" when none).
std::string Extension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size() ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return "";
  return Lower(name.substr(dot));
}

struct ExtensionEntry {
  const char* ext;
  FileFormat fmt;
};
const ExtensionEntry kExtensions[] = {
    {".ics", FF_ICS},   {".tif", FF_TIFF},    {".tiff", FF_TIFF}, {".jpg", FF_JPEG},  {".jpeg", FF_JPEG},
    {".tga", FF_TGA},   {".png", FF_PNG},     {".h5", FF_HDF5},   {".hdf5", FF_HDF5}, {".hdf", FF_HDF5},
    {".dcm", FF_DICOM}, {".dicom", FF_DICOM}, {".qub", FF_QUB},
};

const char* kWritableExtensions = ".ics, .tif, .tiff, .png, .jpg, .jpeg, .tga, .h5, .hdf5, .hdf, .qub";

// The first bytes of the file or buffer (fewer when it is shorter).
size_t ReadPrefix(const Source& src, unsigned char* buf, size_t want) {
  if (src.InMemory()) {
    const size_t n = std::min(want, src.size);
    std::memcpy(buf, src.data, n);
    return n;
  }
  const RegularFile file(src.name);
  int err = 0;
  const size_t got = PreadUpTo(file.fd(), buf, want, 0, err);
  if (err) Fail(src.name, std::string("cannot be read: ") + std::strerror(err));
  return got;
}

bool Starts(const unsigned char* p, size_t n, const char* sig, size_t len) {
  return n >= len && std::memcmp(p, sig, len) == 0;
}

FileFormat Sniff(const Source& src) {
  const std::string ext = Extension(src.name);
  // An ICS data file is raw voxels: its first bytes mean nothing.
  if (ext == ".ids") {
    SourceSize(src);
    return FF_ICS;
  }
  unsigned char b[132];
  const size_t n = ReadPrefix(src, b, sizeof b);
  if (n == 0) Fail(src.name, "is empty");
  // A DICOM preamble is free-form and often starts with a TIFF signature: test it first.
  if (n >= 132 && std::memcmp(b + 128, "DICM", 4) == 0) return FF_DICOM;
  if (Starts(b, n, "II*\0", 4) || Starts(b, n, "MM\0*", 4) || Starts(b, n, "II+\0", 4) || Starts(b, n, "MM\0+", 4))
    return FF_TIFF;
  if (Starts(b, n, "\x89PNG\r\n\x1a\n", 8)) return FF_PNG;
  if (Starts(b, n, "\xff\xd8\xff", 3)) return FF_JPEG;
  if (Starts(b, n, "\x89HDF\r\n\x1a\n", 8)) return FF_HDF5;
  if (Starts(b, n, "\x89QUB\r\n\x1a\n", 8)) return FF_QUB;
  const size_t icsWindow = std::min<size_t>(n, 32);
  static const char kIcs[] = "ics_version";
  if (icsWindow >= sizeof kIcs - 1 && std::search(b, b + icsWindow, kIcs, kIcs + sizeof kIcs - 1) != b + icsWindow)
    return FF_ICS;
  // Formats whose content may carry no signature at the start.
  if (ext == ".dcm" || ext == ".dicom") return FF_DICOM;
  if (ext == ".h5" || ext == ".hdf5" || ext == ".hdf") return FF_HDF5;
  if (ext == ".tga") return FF_TGA;
  // Our own format: a damaged signature is worth naming as such.
  if (ext == ".qub") return FF_QUB;
  Fail(src.name, "not an image file this program reads (no known signature, extension '" + ext + "')");
}

[[noreturn]] void OutOfMemory(const std::string& name) { Fail(name, "not enough memory to read this file"); }

std::atomic<unsigned> g_tempCounter{0};

// The file being written: inside a private folder beside the target, under the target's own
// name (plus ext when it lacks it), so a format that records its file name in the file (ICS
// does) records the final one; the rename out of the folder stays on one file system.
struct Temporary {
  std::string dir;   // the private folder
  std::string file;  // the file in it

  // Creates both; file is empty, with the rights of the regular file it will replace.
  Temporary(const std::string& target, const std::string& name, const std::string& ext) {
    const size_t slash = target.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A short prefix of the name is enough to tell whose temporary it is.
    const std::string stem = parent + "." + base.substr(0, std::min<size_t>(base.size(), 32)) + ".part";
    for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
      const std::string path = stem + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
      if (::mkdir(path.c_str(), 0700) == 0)
        dir = path;
      else if (errno != EEXIST)
        Fail(name, std::string("cannot be written: ") + std::strerror(errno));
    }
    if (dir.empty()) Fail(name, "cannot be written: no free temporary name in its directory");
    const bool hasExt = base.size() >= ext.size() && Lower(base.substr(base.size() - ext.size())) == ext;
    file = dir + "/" + base + (hasExt ? "" : ext);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int e = errno;
      ::rmdir(dir.c_str());
      Fail(name, std::string("cannot be written: ") + std::strerror(e));
    }
    struct stat st;
    // Replacing a file keeps its permissions.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
  }
  ~Temporary() {
    ::unlink(file.c_str());  // gone already after a successful rename
    ::rmdir(dir.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
};

// A backend's message names the file the user chose, never the temporary.
std::string Unveiled(std::string text, const std::string& temp, const std::string& name) {
  for (const std::string& from : {temp + ": ", temp}) {
    const std::string to = from.size() > temp.size() ? std::string() : name;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::unique_ptr<FormatReader> OpenReader(const Source& src, FileFormat fmt) {
  try {
    if (fmt == FF_AUTO) fmt = Sniff(src);
    const Backend& b = BackendFor(fmt, "ReadImage");
    if (!src.InMemory()) SourceSize(src);
    Source warning = src;
    warning.warn = Warn;
    return b.open(warning);
  } catch (const std::bad_alloc&) {
    OutOfMemory(src.name);
  } catch (const LibException&) {
    throw;
  } catch (const std::exception& e) {
    Fail(src.name, e.what());
  }
}

void WriteImage(const char* cname, FileFormat fmt, const ImageView& v, bool overwrite) {
  const std::string name = cname ? cname : "";
  if (name.empty()) Fail("(no name)", "cannot be written: the file name is empty");
  const std::string ext = Extension(name);
  if (fmt == FF_AUTO) {
    for (const ExtensionEntry& e : kExtensions)
      if (ext == e.ext) fmt = e.fmt;
    if (fmt == FF_AUTO)
      Fail(name, (ext.empty() ? std::string("has no extension") : "has the unknown extension '" + ext + "'") +
                     "; images can be written as " + kWritableExtensions);
  }
  const Backend& b = BackendFor(fmt, "SaveImage");
  if (!b.write) Fail(name, std::string("writing ") + b.label + " is not supported");

  // The ICS library appends ".ics" to any other name, so the file lands there.
  std::string target = name;
  std::string tempExt = ext;
  if (fmt == FF_ICS) {
    if (ext != ".ics") target += ".ics";
    tempExt = ".ics";
  }

  try {
    b.checkWritable(name, v);
    // A link stays a link: the file it names is replaced.
    target = SaveTarget(target);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
      if (!overwrite) Fail(name, "exists already and may not be overwritten");
      if (!S_ISREG(st.st_mode)) Fail(name, "is not a regular file");
      // A read-only file is refused here, under its own name: the temporary would inherit
      // its rights and the format library would report the temporary's name instead.
      if (::access(target.c_str(), W_OK) != 0) Fail(name, std::string("cannot be written: ") + std::strerror(errno));
    }
    const Temporary temp(target, name, tempExt);
    try {
      b.write(temp.file, name, v);
    } catch (const IOException& e) {
      throw IOException(Unveiled(e.what(), temp.file, name));
    }
    int r;
    if (overwrite) {
      r = ::rename(temp.file.c_str(), target.c_str());
    } else {
      // Never replace a file that appeared meanwhile.
      r = ::link(temp.file.c_str(), target.c_str());
    }
    if (r != 0) {
      const int e = errno;
      if (e == EEXIST) Fail(name, "exists already and may not be overwritten");
      Fail(name, std::string("cannot be written: ") + std::strerror(e));
    }
  } catch (const std::bad_alloc&) {
    Fail(name, "not enough memory to write this file");
  } catch (const LibException&) {
    throw;
  } catch (const std::exception& e) {
    Fail(name, e.what());
  }
}

}  // namespace qub::detail

namespace qub {

std::vector<std::string> FileExtensions(FileFormat format) {
  std::vector<std::string> found;
  for (const detail::ExtensionEntry& e : detail::kExtensions)
    if (format == FF_AUTO || e.fmt == format) found.push_back(e.ext);
  return found;
}

}  // namespace qub
