// JPEG through the libjpeg API: one 8-bit plane, gray or RGB. Lossy: for views, not for data.
//
// libjpeg reports errors by longjmp; every libjpeg call that can fail runs inside one of the
// C-style functions below, whose frames hold no object with a destructor.
#include "io/description_text.h"
#include "io/io_util.h"
#include "io/jpeg_frame.h"

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <vector>

namespace qub::detail {
namespace {

// A sequential Huffman file spends at least 2 bits on each 8 x 8 block of a component, so one
// byte decodes to well under 2048 bytes of RGB. Progressive and arithmetic-coded files have no
// such bound; max_memory_to_use limits what libjpeg itself allocates for them.
constexpr std::uint64_t kSequentialRatio = 2048;
// Each scan of a progressive file runs over the whole coefficient buffer; a file of thousands
// of tiny scans would take minutes.
constexpr int kMaxScans = 1000;
// libjpeg needs some room of its own even for a tiny image.
constexpr std::uint64_t kMinDecoderMemory = 16u << 20;

// Holds libjpeg's error manager as its first member, so the cinfo->err pointer libjpeg hands back
// can be cast to JpegError in the callbacks. jump is the return point armed by whichever C-style
// frame is running, code keeps libjpeg's message code, and an empty message means libjpeg gave no
// text.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int code;
  char message[JMSG_LENGTH_MAX];
};

// pub comes first so cinfo->progress can be cast back to JpegProgress. tooManyScans lets the
// caller tell the scan limit apart from other failures, since both leave through the same error
// exit.
struct JpegProgress {
  jpeg_progress_mgr pub;
  int tooManyScans;
};

// Never returns to libjpeg. It records the code and text, then jumps to the setjmp of the current
// frame, which makes that frame return 0.
extern "C" void JpegOnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  err->code = err->pub.msg_code;
  (*err->pub.format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg reports truncated and corrupt data only as warnings and then fills in the rest;
// those are errors here. Only the harmless ones stay warnings.
extern "C" void JpegOnMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Non-negative levels are trace messages. Only negative levels are warnings.
  if (level >= 0) return;  // trace output
  // Counts the warning just as libjpeg's own handler does.
  ++err->pub.num_warnings;
  // These four warnings leave the pixels intact and are ignored. Every other warning, such as
  // corrupt or premature data, is turned into an error and stops the decode.
  switch (err->pub.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
      return;
    default:
      JpegOnError(cinfo);
  }
}

// libjpeg calls this between passes and scans. Compressors are let through.
extern "C" void JpegOnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  // The flag is set before error_exit is called, because error_exit is JpegOnError and never comes
  // back here.
  if (d->input_scan_number > kMaxScans) {
    reinterpret_cast<JpegProgress*>(cinfo->progress)->tooManyScans = 1;
    (*cinfo->err->error_exit)(cinfo);
  }
}

// Must run before jpeg_create_*, because the create call needs cinfo->err in place. Only the exit
// and message hooks are replaced; the standard formatter stays.
void InitErrors(JpegError* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegOnError;
  err->pub.emit_message = JpegOnMessage;
  err->code = 0;
  err->message[0] = 0;
}

// ---- C-style frames ----

int JpegCreate(j_decompress_ptr cinfo, JpegError* err) {
  // setjmp returns nonzero only when JpegOnError jumps back, so failure shows as 0. Each frame
  // arms the buffer again, since a jump target is valid only while the frame that set it is live.
  if (setjmp(err->jump)) return 0;
  jpeg_create_decompress(cinfo);
  return 1;
}

// Reads from the stdio stream when f is set, otherwise from the memory block.
int JpegReadHeader(j_decompress_ptr cinfo, JpegError* err, std::FILE* f, const unsigned char* data, size_t size) {
  if (setjmp(err->jump)) return 0;
  if (f)
    jpeg_stdio_src(cinfo, f);
  else
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  // Keeps every COM marker, up to a full segment, so the caller can read the key=value comment
  // from marker_list.
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  // TRUE requires an image, so a stream holding only tables fails here.
  jpeg_read_header(cinfo, TRUE);
  return 1;
}

// Decodes into dst, which the caller sized from the header. If the started decoder reports other
// dimensions or components, it returns 0 with its own message and leaves code unchanged.
int JpegDecode(j_decompress_ptr cinfo, JpegError* err, unsigned char* dst, size_t rowBytes, JDIMENSION expectW,
               JDIMENSION expectH, int expectComps) {
  if (setjmp(err->jump)) return 0;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != expectW || cinfo->output_height != expectH || cinfo->output_components != expectComps) {
    std::snprintf(err->message, sizeof err->message, "decoder output does not match the header");
    return 0;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    // Each row is placed by the decoder's own scanline count. For example, 100 RGB pixels give
    // rowBytes 300, so scanline 2 starts at byte 600.
    JSAMPROW row = dst + size_t(cinfo->output_scanline) * rowBytes;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return 1;
}

// Gathers every input to JpegWrite in a plain struct, so that frame builds no C++ object. comment
// and pixels are borrowed and must outlive the call.
struct JpegWriteJob {
  JDIMENSION width, height;
  int components;
  J_COLOR_SPACE space;
  UINT8 densityUnit;
  UINT16 xDensity, yDensity;
  const unsigned char* comment;
  size_t commentBytes;
  const unsigned char* pixels;
  size_t rowBytes;
};

int JpegWrite(j_compress_ptr cinfo, JpegError* err, std::FILE* f, const JpegWriteJob* job) {
  if (setjmp(err->jump)) return 0;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, f);
  cinfo->image_width = job->width;
  cinfo->image_height = job->height;
  cinfo->input_components = job->components;
  cinfo->in_color_space = job->space;
  jpeg_set_defaults(cinfo);
  // Quality 95, with values forced into the baseline range.
  jpeg_set_quality(cinfo, 95, TRUE);
  cinfo->optimize_coding = TRUE;
  cinfo->write_JFIF_header = TRUE;
  cinfo->density_unit = job->densityUnit;
  cinfo->X_density = job->xDensity;
  cinfo->Y_density = job->yDensity;
  // COM markers can only be written after jpeg_start_compress and before the first scanline.
  jpeg_start_compress(cinfo, TRUE);
  // A COM segment holds at most 65533 bytes; readers join consecutive ones.
  for (size_t at = 0; at < job->commentBytes; at += 65533) {
    // For example, a 140000-byte comment goes out as 65533, 65533 and 8934 bytes.
    const size_t n = job->commentBytes - at < 65533 ? job->commentBytes - at : 65533;
    jpeg_write_marker(cinfo, JPEG_COM, job->comment + at, unsigned(n));
  }
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job->pixels + size_t(cinfo->next_scanline) * job->rowBytes);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return 1;
}

// ---- key=value text (also what the other text-carrying formats write) ----

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  // Returns the largest value on overflow, which then acts as no limit.
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The constructor opens the source, reads the header, picks the voxel type, bounds the size and
// reads the geometry. ReadVoxels then decodes the single image once, into the caller's buffer.
class JpegReader final : public FormatReader {
 public:
  explicit JpegReader(const Source& src) : m_name(src.name) {
    const std::uint64_t fileBytes = SourceSize(src);
    InitErrors(&m_err);
    m_cinfo.err = &m_err.pub;
    m_progress.pub.progress_monitor = JpegOnProgress;
    m_progress.tooManyScans = 0;
    if (!src.InMemory()) {
      m_file = std::fopen(src.name.c_str(), "rb");
      if (!m_file) Fail(m_name, std::string("cannot open: ") + std::strerror(errno));
    }
    if (!JpegCreate(&m_cinfo, &m_err)) ThrowLibjpeg("cannot start the JPEG decoder");
    m_created = true;
    // Set after JpegCreate, because creating the decompressor clears the struct except for err.
    m_cinfo.progress = &m_progress.pub;
    if (fileBytes == 0) Fail(m_name, "file is empty");
    if (!JpegReadHeader(&m_cinfo, &m_err, m_file, src.data, src.size)) {
      // This build decodes 8-bit JPEG only; a 12-bit file is well formed but not readable here.
      if (m_err.code == JERR_BAD_PRECISION && m_cinfo.image_width && m_cinfo.image_height) {
        m_header.storedType = std::to_string(m_cinfo.data_precision) + "-bit JPEG";
        m_header.type = VT_UNKNOWN;
        m_header.size = {m_cinfo.image_width, m_cinfo.image_height, 1};
        m_header.res = CompleteResolution(kNoRes, kNoneKnown);
        return;
      }
      ThrowLibjpeg("not a readable JPEG file");
    }

    switch (m_cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
        m_header.type = VT_GRAY8;
        m_cinfo.out_color_space = JCS_GRAYSCALE;
        break;
      // libjpeg converts YCbCr to RGB on output.
      case JCS_YCbCr:
      case JCS_RGB:
        m_header.type = VT_RGB8;
        m_cinfo.out_color_space = JCS_RGB;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        m_header.storedType = "CMYK JPEG";
        m_header.type = VT_UNKNOWN;
        break;
      default:
        m_header.storedType = std::to_string(m_cinfo.num_components) + "-component JPEG";
        m_header.type = VT_UNKNOWN;
    }
    m_header.size = {m_cinfo.image_width, m_cinfo.image_height, 1};
    if (m_header.type != VT_UNKNOWN) {
      // The 2048 bound holds only for sequential Huffman data. For example, a 10000-byte file may
      // claim at most 20480000 output bytes.
      const bool bounded = !m_cinfo.progressive_mode && !m_cinfo.arith_code;
      CheckSize(m_name, m_header.size, VoxelTypeBytes(m_header.type),
                bounded ? SaturatingMul(fileBytes, kSequentialRatio) : std::numeric_limits<std::uint64_t>::max());
    }

    // Geometry: JFIF density in dots per inch or per cm (at most 6.5 per µm); exact keys in COM win.
    float res[3] = {1.f, 1.f, 1.f};
    bool known[3] = {false, false, false};
    if (m_cinfo.saw_JFIF_marker && m_cinfo.X_density > 0 && m_cinfo.Y_density > 0 &&
        (m_cinfo.density_unit == 1 || m_cinfo.density_unit == 2)) {
      // Unit 1 is dots per inch and 2 is dots per cm, and an inch is 25400 µm. For example, 300
      // dpi gives about 0.0118 dots per µm.
      const double perMicron = m_cinfo.density_unit == 1 ? 1.0 / 25400 : 1.0 / 10000;
      res[0] = float(m_cinfo.X_density * perMicron);
      res[1] = float(m_cinfo.Y_density * perMicron);
      known[0] = known[1] = true;
    }
    m_header.res = CompleteResolution(res, known);
    std::string comment;
    // Joins the COM segments in file order, which undoes the writer's split.
    for (jpeg_saved_marker_ptr m = m_cinfo.marker_list; m; m = m->next)
      if (m->marker == JPEG_COM) comment.append(reinterpret_cast<const char*>(m->data), m->data_length);
    Description keys;
    LinesToDescription(comment, EscapeStyle::LetterE, keys);
    // Runs after the density step, so geometry keys from the comment override JFIF values.
    KeysToGeometry(keys, m_header);
    m_header.desc = std::move(keys);
  }

  const ImageHeader& Header() const override { return m_header; }

  // Only one read is allowed, because the decompressor passes through the stream once.
  void ReadVoxels(void* dst, size_t bytes) override {
    if (m_header.type == VT_UNKNOWN)
      Fail(m_name, "holds " + m_header.storedType + " voxels, a type this program does not read");
    const int comps = m_header.type == VT_RGB8 ? 3 : 1;
    const size_t rowBytes = m_header.size.x * comps;
    if (bytes != rowBytes * m_header.size.y) throw InternalException(m_name + ": voxel buffer has the wrong size");
    if (m_used) throw InternalException(m_name + ": JPEG voxels were already read");
    m_used = true;
    // What the decoder may allocate besides our array: beyond it libjpeg would need a backing
    // store, which this build refuses, so a lying progressive header fails instead of eating memory.
    const std::uint64_t budget = MemoryBudget();
    // For example, a 1 GiB budget and a 100 MiB image leave 924 MiB. When the image exceeds the
    // budget, 0 is left and the 16 MiB floor applies.
    const std::uint64_t left = budget > bytes ? budget - bytes : 0;
    m_cinfo.mem->max_memory_to_use =
        long(std::min<std::uint64_t>(std::max(left, kMinDecoderMemory), std::numeric_limits<long>::max()));
    if (!JpegDecode(&m_cinfo, &m_err, static_cast<unsigned char*>(dst), rowBytes, JDIMENSION(m_header.size.x),
                    JDIMENSION(m_header.size.y), comps)) {
      // The scan limit is checked first, because the code recorded on that path comes from the
      // last message, not from the limit.
      if (m_progress.tooManyScans) Fail(m_name, "JPEG has more than " + std::to_string(kMaxScans) + " scans");
      if (m_err.code == JERR_NO_BACKING_STORE || m_err.code == JERR_OUT_OF_MEMORY)
        Fail(m_name, "decoding this JPEG needs more memory than allowed (" + FormatBytes(left) + ")");
      ThrowLibjpeg("JPEG data are damaged or cut short");
    }
  }

 private:
  // Neutral resolution with no axis known, used when a header is readable but its precision is
  // not.
  static constexpr float kNoRes[3] = {1.f, 1.f, 1.f};
  static constexpr bool kNoneKnown[3] = {false, false, false};

  // Adds libjpeg's text when it gave any.
  [[noreturn]] void ThrowLibjpeg(const char* what) {
    Fail(m_name, m_err.message[0] ? std::string(what) + " (" + m_err.message + ")" : std::string(what));
  }

  std::string m_name;
  ImageHeader m_header;
  JpegError m_err;
  JpegProgress m_progress;
  // Destroyed even when the constructor throws.
  struct File {
    std::FILE* f = nullptr;
    ~File() {
      if (f) std::fclose(f);
    }
  } m_fileHolder;
  std::FILE*& m_file = m_fileHolder.f;
  // created is set only after JpegCreate succeeds, so destroy never runs on an uncreated struct.
  struct Decompressor {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~Decompressor() {
      if (created) jpeg_destroy_decompress(&cinfo);
    }
  } m_dec;
  jpeg_decompress_struct& m_cinfo = m_dec.cinfo;
  bool& m_created = m_dec.created;
  bool m_used = false;
};

// The same create-then-destroy guard for the local decompressor in DecodeJpegFrame.
struct FrameDecompressor {
  jpeg_decompress_struct cinfo{};
  bool created = false;
  ~FrameDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

}  // namespace

// Decodes one JPEG frame whose size and components the caller already knows. dst must hold width ×
// height × components bytes. Any mismatch in the stream is an error, not a new shape.
void DecodeJpegFrame(const std::string& name, const unsigned char* data, size_t size, unsigned width, unsigned height,
                     int components, bool ycc, unsigned char* dst) {
  JpegError err;
  InitErrors(&err);
  JpegProgress progress;
  progress.pub.progress_monitor = JpegOnProgress;
  progress.tooManyScans = 0;
  FrameDecompressor dec;
  dec.cinfo.err = &err.pub;
  auto failWith = [&](const char* what) {
    Fail(name, err.message[0] ? std::string(what) + " (" + err.message + ")" : std::string(what));
  };
  if (!JpegCreate(&dec.cinfo, &err)) failWith("cannot start the JPEG decoder");
  dec.created = true;
  dec.cinfo.progress = &progress.pub;
  if (size == 0 || !JpegReadHeader(&dec.cinfo, &err, nullptr, data, size)) failWith("a JPEG frame is damaged");
  // Checks precision, components and size against the caller's expectation before any pixel is
  // written.
  if (dec.cinfo.data_precision != 8 || dec.cinfo.num_components != components || dec.cinfo.image_width != width ||
      dec.cinfo.image_height != height)
    Fail(name, "a JPEG frame is " + std::to_string(dec.cinfo.image_width) + " x " +
                   std::to_string(dec.cinfo.image_height) + " with " + std::to_string(dec.cinfo.num_components) +
                   " components of " + std::to_string(dec.cinfo.data_precision) + " bits; " + std::to_string(width) +
                   " x " + std::to_string(height) + " with " + std::to_string(components) + " of 8 expected");
  if (components == 3) {
    // The data set, not markers in the stream, says whether the colours were transformed.
    dec.cinfo.jpeg_color_space = ycc ? JCS_YCbCr : JCS_RGB;
    dec.cinfo.out_color_space = JCS_RGB;
  } else {
    dec.cinfo.jpeg_color_space = JCS_GRAYSCALE;
    dec.cinfo.out_color_space = JCS_GRAYSCALE;
  }
  // The output bytes, taken from the budget exactly as in JpegReader::ReadVoxels.
  const std::uint64_t bytes = std::uint64_t(width) * height * unsigned(components);
  const std::uint64_t budget = MemoryBudget();
  const std::uint64_t left = budget > bytes ? budget - bytes : 0;
  dec.cinfo.mem->max_memory_to_use =
      long(std::min<std::uint64_t>(std::max(left, kMinDecoderMemory), std::numeric_limits<long>::max()));
  if (!JpegDecode(&dec.cinfo, &err, dst, size_t(width) * unsigned(components), width, height, components)) {
    if (progress.tooManyScans) Fail(name, "a JPEG frame has more than " + std::to_string(kMaxScans) + " scans");
    if (err.code == JERR_NO_BACKING_STORE || err.code == JERR_OUT_OF_MEMORY)
      Fail(name, "decoding a JPEG frame needs more memory than allowed (" + FormatBytes(left) + ")");
    failWith("a JPEG frame is damaged or cut short");
  }
}

std::unique_ptr<FormatReader> OpenJpeg(const Source& src) { return std::make_unique<JpegReader>(src); }

// Accepts only non-empty single-plane 8-bit gray or RGB images within libjpeg's dimension limit.
void CheckJpegWritable(const std::string& name, const ImageView& v) {
  if (v.type != VT_GRAY8 && v.type != VT_RGB8)
    Fail(name, std::string("JPEG cannot hold ") + VoxelTypeName(v.type) + " voxels; only 8-bit gray and RGB");
  if (v.size.x == 0 || v.size.y == 0 || v.size.z == 0) Fail(name, "JPEG cannot hold an empty image");
  if (v.size.z != 1) Fail(name, "JPEG holds one plane; this image has " + std::to_string(v.size.z) + " slices");
  if (v.size.x > JPEG_MAX_DIMENSION || v.size.y > JPEG_MAX_DIMENSION)
    Fail(name, "JPEG holds at most " + std::to_string(JPEG_MAX_DIMENSION) + " x " + std::to_string(JPEG_MAX_DIMENSION) +
                   " pixels");
}

void WriteJpeg(const std::string& path, const std::string& name, const ImageView& v) {
  CheckJpegWritable(name, v);
  JpegWriteJob job{};
  job.width = JDIMENSION(v.size.x);
  job.height = JDIMENSION(v.size.y);
  job.components = v.type == VT_RGB8 ? 3 : 1;
  job.space = v.type == VT_RGB8 ? JCS_RGB : JCS_GRAYSCALE;
  job.pixels = static_cast<const unsigned char*>(v.voxels);
  job.rowBytes = v.size.x * job.components;
  // Unit 0 with a 1:1 density records only a square pixel aspect.
  job.densityUnit = 0;  // aspect ratio only
  job.xDensity = job.yDensity = 1;
  const Vector3d<float> r = v.res.GetRes();
  if (v.res.IsDefined() && v.res.IsValid()) {
    // The resolution per µm times 1e4 gives dots per cm. For example, 0.5 per µm gives 5000.
    // Values outside 1 to 65535 keep the aspect-only density.
    const double dx = std::round(double(r.x) * 1e4), dy = std::round(double(r.y) * 1e4);  // dots per cm
    if (dx >= 1 && dy >= 1 && dx <= 65535 && dy <= 65535) {
      job.densityUnit = 2;
      job.xDensity = UINT16(dx);
      job.yDensity = UINT16(dy);
    }
  }
  Description keys = v.desc ? *v.desc : Description();
  // Works on a copy, so v.desc is untouched. qub_ keys are dropped because GeometryToKeys writes
  // its own.
  for (auto it = keys.begin(); it != keys.end();)
    it = it->first.compare(0, 4, "qub_") == 0 ? keys.erase(it) : std::next(it);
  GeometryToKeys(v.offset, v.res, keys);
  const std::string comment = DescriptionToLines(keys, EscapeStyle::LetterE);
  job.comment = reinterpret_cast<const unsigned char*>(comment.data());
  job.commentBytes = comment.size();

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail(name, std::string("cannot create: ") + std::strerror(errno));
  JpegError err;
  InitErrors(&err);
  jpeg_compress_struct cinfo{};
  cinfo.err = &err.pub;
  const int ok = JpegWrite(&cinfo, &err, f, &job);
  // errno is saved before destroy and fclose can change it. It is used only for libjpeg's
  // file-write error.
  const int writeErrno = errno;
  jpeg_destroy_compress(&cinfo);
  // A close failure is reported only when the encode itself succeeded.
  const bool closed = std::fclose(f) == 0;
  if (!ok) {
    std::string why = err.message;
    if (err.code == JERR_FILE_WRITE) why = std::strerror(writeErrno);
    Fail(name, "cannot write JPEG: " + why);
  }
  if (!closed) Fail(name, std::string("cannot write JPEG: ") + std::strerror(errno));
}

}  // namespace qub::detail
