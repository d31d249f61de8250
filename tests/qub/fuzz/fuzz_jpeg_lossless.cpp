#include "fuzz_common.h"

#include "io/jpeg_lossless.h"

#include <vector>

// One lossless JPEG code stream, as a DICOM frame holds it: its frame header, then the stream
// checked and decoded into a frame of that size, in bytes when the samples fit, else in 16-bit
// words. The outcome's z size is the component count.
QUB_FUZZ_TARGET(JpegLossless) {
  qub::fuzz::Outcome& outcome = qub::fuzz::LastOutcome();
  outcome = qub::fuzz::Outcome();
  try {
    const qub::detail::LosslessJpegFrame f = qub::detail::ReadLosslessJpegFrame("fuzz.jpg", "frame 1", data, size);
    // The reader's size checks stand in front of the decoder; here a bound on what small inputs
    // may claim keeps the fuzzer fast.
    const std::uint64_t samples = std::uint64_t(f.width) * f.height * f.components;
    if (samples > (std::uint64_t(1) << 20)) {
      outcome.refusal = "too large";
      return 0;
    }
    const unsigned bytes = f.precision <= 8 ? 1 : 2;
    // As the DICOM reader does: the whole stream checked before anything is decoded.
    qub::detail::CheckLosslessJpeg("fuzz.jpg", "frame 1", data, size, f.width, f.height, f.components, bytes);
    std::vector<unsigned char> out(size_t(samples) * bytes);
    qub::detail::DecodeLosslessJpeg("fuzz.jpg", "frame 1", data, size, f.width, f.height, f.components, bytes,
                                    out.data());
    outcome.read = true;
    outcome.type = bytes == 1 ? qub::VT_GRAY8 : qub::VT_GRAY16;
    outcome.size = qub::Vector3d<size_t>(f.width, f.height, f.components);
  } catch (const qub::LibException& e) {
    outcome.refusal = *e.what() ? e.what() : "(no message)";
  }
  return 0;
}
