// The build without GDAL (Windows): its formats are in the table, and say that they are not here.
#include "export/export_error.h"
#include "export/gdal_writer.h"

namespace trkexport {

std::unique_ptr<FormatWriter> makeGdalWriter(OutputFile&, const GdalFormat& format) {
  throw NotInThisBuild(std::string("this build has no GDAL: ") + format.driver +
                       " is not among its formats");
}

}  // namespace trkexport
