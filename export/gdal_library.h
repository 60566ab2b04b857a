// GDAL's vector functions, taken from its library when a GeoPackage, FlatGeobuf or Shapefile is
// written, as PROJ's are (proj_library.h): GDAL brings some hundred libraries of its own, whose
// loading would add their start-up time and memory to every run.
#pragma once

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace trkexport {

// The functions the writer calls: the member that holds it and GDAL's name for it.
#define ROADTRK_GDAL_FUNCTIONS(X)                         \
  X(driver_by_name, GDALGetDriverByName)                  \
  X(create, GDALCreate)                                   \
  X(open, GDALOpenEx)                                     \
  X(close, GDALClose)                                     \
  X(set_metadata_item, GDALSetMetadataItem)               \
  X(create_layer, GDALDatasetCreateLayer)                 \
  X(layer, GDALDatasetGetLayer)                           \
  X(start_transaction, GDALDatasetStartTransaction)       \
  X(commit_transaction, GDALDatasetCommitTransaction)     \
  X(field_create, OGR_Fld_Create)                         \
  X(field_set_width, OGR_Fld_SetWidth)                    \
  X(field_set_precision, OGR_Fld_SetPrecision)            \
  X(field_destroy, OGR_Fld_Destroy)                       \
  X(layer_create_field, OGR_L_CreateField)                \
  X(layer_definition, OGR_L_GetLayerDefn)                 \
  X(layer_create_feature, OGR_L_CreateFeature)            \
  X(layer_next_feature, OGR_L_GetNextFeature)             \
  X(layer_test_capability, OGR_L_TestCapability)          \
  X(layer_alter_geometry_field, OGR_L_AlterGeomFieldDefn) \
  X(feature_create, OGR_F_Create)                         \
  X(feature_destroy, OGR_F_Destroy)                       \
  X(feature_set_string, OGR_F_SetFieldString)             \
  X(feature_set_integer, OGR_F_SetFieldInteger)           \
  X(feature_set_integer64, OGR_F_SetFieldInteger64)       \
  X(feature_set_double, OGR_F_SetFieldDouble)             \
  X(feature_set_null, OGR_F_SetFieldNull)                 \
  X(feature_set_geometry, OGR_F_SetGeometryDirectly)      \
  X(feature_set_from, OGR_F_SetFrom)                      \
  X(geometry_create, OGR_G_CreateGeometry)                \
  X(geometry_add_directly, OGR_G_AddGeometryDirectly)     \
  X(geometry_set_points, OGR_G_SetPoints)                 \
  X(geometry_destroy, OGR_G_DestroyGeometry)              \
  X(geometry_field_create, OGR_GFld_Create)               \
  X(geometry_field_set_srs, OGR_GFld_SetSpatialRef)       \
  X(geometry_field_destroy, OGR_GFld_Destroy)             \
  X(srs_create, OSRNewSpatialReference)                   \
  X(srs_from_epsg, OSRImportFromEPSG)                     \
  X(srs_axis_order, OSRSetAxisMappingStrategy)            \
  X(srs_release, OSRRelease)                              \
  X(set_error_handler, CPLSetErrorHandler)                \
  X(quiet_error_handler, CPLQuietErrorHandler)            \
  X(error_reset, CPLErrorReset)                           \
  X(last_error_type, CPLGetLastErrorType)                 \
  X(last_error_message, CPLGetLastErrorMsg)               \
  X(set_config_option, CPLSetConfigOption)

// Loaded when a writer of these formats is made; its functions are taken with the types of GDAL's
// headers, so that a change there fails the build. The library stays loaded to the process's end.
struct Gdal {
  // Loads the library; throws ExportError (system) when it cannot.
  static Gdal load();

  // The driver of GDAL's short name `driver`, registered alone by GDAL's function `registration`
  // (GDALAllRegister would load every plugin GDAL has, their libraries and their memory, for
  // drivers the program never uses); null when this GDAL has not got it.
  GDALDriverH driver(const char* name, const char* registration) const;

  void* library = nullptr;

#define ROADTRK_GDAL_MEMBER(member, symbol) decltype(&symbol) member;
  ROADTRK_GDAL_FUNCTIONS(ROADTRK_GDAL_MEMBER)
#undef ROADTRK_GDAL_MEMBER
};

}  // namespace trkexport
