// The image layer as the program links it, through its shared libraries: DICOM and HDF5 files
// are read and written by modules loaded with the first file of their format.
#include <gtest/gtest.h>

#include <qub/exceptions.h>
#include <qub/image3d.h>

#include <string>
#include <vector>

#include "mapped_libraries.h"
#include "temp_dir.h"

namespace {

std::string Corpus(const std::string& name) { return std::string(PLD_SOURCE_DIR) + "/tests/qub/fuzz/corpus/" + name; }

TEST(FormatModules, DicomAndHdf5FilesGoThroughModulesLoadedOnFirstUse) {
  pld::test::TempDir dir;
  const std::string h5 = dir.path() + "/ramp.h5";
  qub::Image3d<unsigned short> saved;
  saved.MakeRoom(6, 5, 3);
  for (size_t i = 0; i < saved.GetNumVoxels(); ++i) saved.SetVoxel(i, static_cast<unsigned short>(i * 7));
  saved.SaveImage(h5.c_str());
  qub::Image3d<unsigned short> read;
  read.ReadImage(h5.c_str());
  ASSERT_EQ(read.GetSize(), saved.GetSize());
  EXPECT_EQ(std::vector<unsigned short>(read.begin(), read.end()),
            std::vector<unsigned short>(saved.begin(), saved.end()));

  qub::Image3d<unsigned short> dicom;
  dicom.ReadImage(Corpus("dicom/big-endian.dcm").c_str());
  EXPECT_EQ(dicom.GetSize(), qub::Vector3d<size_t>(6, 4, 2));

  // An error of a module reaches the program as the layer's own exception, naming the file.
  const std::string damaged = Corpus("dicom/crash-meta-group-length-past-end.dcm");
  try {
    dicom.ReadImage(damaged.c_str());
    ADD_FAILURE() << "no exception";
  } catch (const qub::IOException& e) {
    EXPECT_EQ(std::string(e.what()).rfind(damaged, 0), 0u) << e.what();
  }

  const std::string loaded = pldtest::FormatModuleLibraries();
  EXPECT_NE(loaded.find("libqub_hdf5.so"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("libqub_dicom.so"), std::string::npos) << loaded;
}

}  // namespace
