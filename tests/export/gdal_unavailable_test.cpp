// The build without GDAL (Windows): its formats are still the table's, and each says in one line,
// with the usage status, that this build has not got it, leaving nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "export/export_error.h"
#include "export/gdal_writer.h"
#include "export/output_file.h"

namespace {

TEST(GdalUnavailable, AFormatOfGdalsSaysItIsNotInThisBuild) {
  char pattern[] = "/tmp/gdal-unavailable-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  constexpr std::string_view kFiles[] = {".gpkg"};
  const trkexport::GdalFormat gpkg{"GPKG", "RegisterOGRGeoPackage", nullptr, 0, true, true};
  try {
    trkexport::OutputFile out(dir + "/roads.gpkg", {}, trkexport::OutputMode::byPath, kFiles);
    trkexport::makeGdalWriter(out, gpkg);
    ADD_FAILURE() << "a writer made";
  } catch (const trkexport::NotInThisBuild& e) {
    EXPECT_EQ(e.status(), trkexport::ExitStatus::usage);
    EXPECT_EQ(std::string(e.what()), "this build has no GDAL: GPKG is not among its formats");
  }
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "the folder is not empty";
}

}  // namespace
