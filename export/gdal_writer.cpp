#include "export/gdal_writer.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "export/gdal_library.h"
#include "export/number_format.h"
#include "export/segment_lines.h"
#include "export/track_attributes.h"
#include "export/uninterrupted.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace {

// The fields, in the layer's order; FieldIndex names their places.
struct FieldRow {
  const char* name;  // ten characters at most: a DBF's field names are no longer
  OGRFieldType type;
};
constexpr FieldRow kFields[] = {
    {"name", OFTString},      {"route_code", OFTInteger}, {"route_name", OFTString},
    {"segments", OFTInteger}, {"points", OFTInteger},     {"length_m", OFTReal},
    {"source", OFTString},
};
enum FieldIndex : int { kName, kRouteCode, kRouteName, kSegments, kPoints, kLength, kSource };

// A real field's digits after the point: the length's millimetres, as the other formats write it.
constexpr int kLengthDecimals = 3;
constexpr int kLengthWidth = 16;  // a DBF's width: a length up to a billion metres

// A GeoPackage syncs the disk at each commit: per feature, unless a transaction holds many.
constexpr std::size_t kFeaturesPerTransaction = 10000;

constexpr int kJgd2011 = 6668;
constexpr int kWgs84 = 4326;

// Whether every point of the run went GSI's path from the Tokyo datum to JGD2011: the points are
// then JGD2011's, and the layer says so.
bool allJgd2011(const ShiftCounts& counts) {
  return counts.grid > 0 && counts.fallback == 0 && counts.threeShifts == 0 &&
         counts.unshifted == 0;
}

class GdalWriter : public FormatWriter {
 public:
  GdalWriter(OutputFile& out, const GdalFormat& format)
      : gdal_(Gdal::load()), format_(format), out_(out) {
    // GDAL's own messages go nowhere: its failures are asked for after each call and said by the
    // program in one line.
    gdal_.set_error_handler(gdal_.quiet_error_handler);
    // A GeoPackage's rollback journal in memory, not a file beside the document that a signal
    // would leave: a failed document is removed whole, never rolled back, and the journal of a
    // new file holds little.
    gdal_.set_config_option("OGR_SQLITE_JOURNAL", "MEMORY");
    // Only the format's own driver: a GDAL with more gives no more formats.
    driver_ = gdal_.driver(format_.driver, format_.registration);
    if (driver_ == nullptr) {
      throw ExportError(ExitStatus::system,
                        std::string("GDAL here has no driver ") + format_.driver);
    }
  }

  ~GdalWriter() override {
    // A run that failed: GDAL lets go of its files, which OutputFile then removes.
    if (multi_ != nullptr) gdal_.geometry_destroy(multi_);
    if (dataset_ != nullptr) gdal_.close(dataset_);
  }

  bool measuresLines() const override { return true; }

  void begin(const Survey&) override {
    makeDocument(out_.documentPath(), kJgd2011);
    startTransaction();
  }

  void beginTrack(const TrackInfo& track) override {
    track_ = track;
    figures_.startTrack();
    multi_ = gdal_.geometry_create(wkbMultiLineString);
  }

  void writePoints(const PointPiece& piece) override {
    figures_.piece(piece);
    lines_.add(
        piece,
        [this] {
          longitudes_.clear();
          latitudes_.clear();
          figures_.startLine();
        },
        [this](const Position& p) {
          const double longitude = printedDegrees(p.longitude);
          const double latitude = printedDegrees(p.latitude);
          longitudes_.push_back(longitude);
          latitudes_.push_back(latitude);
          figures_.position();
        },
        [this] {
          OGRGeometryH line = gdal_.geometry_create(wkbLineString);
          gdal_.geometry_set_points(line, static_cast<int>(longitudes_.size()), longitudes_.data(),
                                    sizeof(double), latitudes_.data(), sizeof(double), nullptr, 0);
          gdal_.geometry_add_directly(multi_, line);
        });
  }

  void endTrack() override {
    OGRFeatureH feature = gdal_.feature_create(gdal_.layer_definition(layer_));
    gdal_.feature_set_string(feature, kName, track_.name.c_str());
    if (const auto number = routeNumber(track_)) {
      gdal_.feature_set_integer(feature, kRouteCode, *number);
    } else {
      gdal_.feature_set_null(feature, kRouteCode);
    }
    gdal_.feature_set_string(feature, kRouteName, std::string(routeName(track_)).c_str());
    gdal_.feature_set_integer(feature, kSegments, static_cast<int>(figures_.segments()));
    gdal_.feature_set_integer(feature, kPoints, static_cast<int>(figures_.points()));
    gdal_.feature_set_double(feature, kLength, figures_.lengthMetres());
    gdal_.feature_set_string(feature, kSource, track_.source.c_str());
    gdal_.feature_set_geometry(feature, multi_);
    multi_ = nullptr;
    gdal_.error_reset();
    const OGRErr e = gdal_.layer_create_feature(layer_, feature);
    gdal_.feature_destroy(feature);
    if (e != OGRERR_NONE) fail("cannot write");
    if (inTransaction_ && ++featuresInTransaction_ == kFeaturesPerTransaction) {
      commitTransaction();
      startTransaction();
    }
  }

  void datumCounts(const ShiftCounts& counts) override { jgd2011_ = allJgd2011(counts); }
  void datumMethod(const std::string& text) override { method_ = text; }

  void end() override {
    if (inTransaction_) commitTransaction();
    if (!jgd2011_) declareCrs(kWgs84);
    if (format_.keepsMetadata) {
      gdal_.set_metadata_item(dataset_, "datum_shift", method_.c_str(), nullptr);
    }
    close();
  }

 private:
  // The dataset at `path` and its layer, with the fields and the CRS EPSG:`epsg`.
  void makeDocument(const std::string& path, int epsg) {
    gdal_.error_reset();
    dataset_ = gdal_.create(driver_, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (dataset_ == nullptr) fail("cannot create the file");
    OGRSpatialReferenceH srs = spatialReference(epsg);
    layer_ = gdal_.create_layer(dataset_, "tracks", srs, wkbMultiLineString,
                                const_cast<char**>(format_.layerOptions));
    gdal_.srs_release(srs);
    if (layer_ == nullptr) fail("cannot create the layer");
    for (const FieldRow& row : kFields) {
      OGRFieldDefnH field = gdal_.field_create(row.name, row.type);
      if (row.type == OFTString && format_.stringWidth > 0) {
        gdal_.field_set_width(field, format_.stringWidth);
      }
      if (row.type == OFTReal) {
        gdal_.field_set_width(field, kLengthWidth);
        gdal_.field_set_precision(field, kLengthDecimals);
      }
      const OGRErr e = gdal_.layer_create_field(layer_, field, TRUE);
      gdal_.field_destroy(field);
      if (e != OGRERR_NONE) fail("cannot create the field " + std::string(row.name));
    }
  }

  OGRSpatialReferenceH spatialReference(int epsg) {
    OGRSpatialReferenceH srs = gdal_.srs_create(nullptr);
    if (gdal_.srs_from_epsg(srs, epsg) != OGRERR_NONE) {
      gdal_.srs_release(srs);
      throw ExportError(ExitStatus::system,
                        "GDAL cannot make the CRS EPSG:" + std::to_string(epsg) + gdalReason());
    }
    gdal_.srs_axis_order(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
  }

  // The layer was made as JGD2011's, before any point was shifted; a run whose points are not
  // all JGD2011's changes it at the end. A format that cannot change a layer's CRS (FlatGeobuf
  // writes it in the header before the features) is copied, feature by feature, into a document
  // made with the right one, which then takes the first one's place.
  void declareCrs(int epsg) {
    if (!gdal_.layer_test_capability(layer_, OLCAlterGeomFieldDefn)) {
      copyWithCrs(epsg);
      return;
    }
    OGRSpatialReferenceH srs = spatialReference(epsg);
    OGRGeomFieldDefnH field = gdal_.geometry_field_create("", wkbMultiLineString);
    gdal_.geometry_field_set_srs(field, srs);
    gdal_.srs_release(srs);
    gdal_.error_reset();
    const OGRErr e =
        gdal_.layer_alter_geometry_field(layer_, 0, field, ALTER_GEOM_FIELD_DEFN_SRS_FLAG);
    gdal_.geometry_field_destroy(field);
    if (e != OGRERR_NONE) fail("cannot set the layer's CRS");
  }

  void copyWithCrs(int epsg) {
    close();
    gdal_.error_reset();
    const std::string& written = out_.documentPath();
    GDALDatasetH from =
        gdal_.open(written.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (from == nullptr) fail("cannot read the document back");
    OGRLayerH source = gdal_.layer(from, 0);
    const std::string scratch = out_.scratchPath();
    try {
      makeDocument(scratch, epsg);
      OGRFeatureDefnH definition = gdal_.layer_definition(layer_);
      while (OGRFeatureH feature = gdal_.layer_next_feature(source)) {
        OGRFeatureH copy = gdal_.feature_create(definition);
        gdal_.feature_set_from(copy, feature, TRUE);
        gdal_.feature_destroy(feature);
        const OGRErr e = gdal_.layer_create_feature(layer_, copy);
        gdal_.feature_destroy(copy);
        if (e != OGRERR_NONE) fail("cannot write");
      }
    } catch (...) {
      gdal_.close(from);
      throw;
    }
    gdal_.close(from);
    close();
    if (uninterrupted([&] { return sys::rename(scratch.c_str(), written.c_str()); }) != 0) {
      throw ExportError(ExitStatus::unwritable, out_.displayName(),
                        std::string("cannot write: ") + std::strerror(errno));
    }
  }

  void startTransaction() {
    if (!format_.usesTransactions) return;
    gdal_.error_reset();
    if (gdal_.start_transaction(dataset_, FALSE) != OGRERR_NONE) fail("cannot write");
    inTransaction_ = true;
    featuresInTransaction_ = 0;
  }

  void commitTransaction() {
    gdal_.error_reset();
    inTransaction_ = false;
    if (gdal_.commit_transaction(dataset_) != OGRERR_NONE) fail("cannot write");
  }

  // GDAL writes much of a document as it closes it (a FlatGeobuf's index and features, a
  // Shapefile's header): its failures then are the document's.
  void close() {
    gdal_.error_reset();
    GDALDatasetH dataset = dataset_;
    dataset_ = nullptr;
    gdal_.close(dataset);
    if (gdal_.last_error_type() >= CE_Failure) fail("cannot write");
  }

  // ": " and GDAL's last failure, the temporary file's name in it as the document's.
  std::string gdalReason() const {
    if (gdal_.last_error_type() < CE_Failure) return {};
    std::string reason = gdal_.last_error_message();
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    const std::string& temporary = out_.documentPath();
    for (std::size_t at = reason.find(temporary); at != std::string::npos;
         at = reason.find(temporary, at)) {
      reason.replace(at, temporary.size(), out_.displayName());
      at += out_.displayName().size();
    }
    return reason.empty() ? reason : ": " + reason;
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw ExportError(ExitStatus::unwritable, out_.displayName(), what + gdalReason());
  }

  Gdal gdal_;
  const GdalFormat& format_;
  OutputFile& out_;
  GDALDriverH driver_ = nullptr;
  GDALDatasetH dataset_ = nullptr;
  OGRLayerH layer_ = nullptr;
  bool inTransaction_ = false;
  std::size_t featuresInTransaction_ = 0;
  bool jgd2011_ = true;
  std::string method_;
  TrackFigures figures_;
  SegmentLines lines_;
  TrackInfo track_;
  OGRGeometryH multi_ = nullptr;    // the track's lines so far
  std::vector<double> longitudes_;  // the line's so far
  std::vector<double> latitudes_;
};

}  // namespace

std::unique_ptr<FormatWriter> makeGdalWriter(OutputFile& out, const GdalFormat& format) {
  return std::make_unique<GdalWriter>(out, format);
}

}  // namespace trkexport
