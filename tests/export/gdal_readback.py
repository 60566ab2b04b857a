#!/usr/bin/python3
"""Reads a GeoPackage, FlatGeobuf or Shapefile of roadtrk-export back with GDAL's Python
bindings (osgeo.ogr) and checks it against the GeoJSON document of the same run.

    gdal_readback.py DOCUMENT GEOJSON EPSG LAYER

DOCUMENT must hold one layer, named LAYER, with one feature per GeoJSON feature: the same fields
(names and types), the same values, the CRS EPSG:EPSG, and every coordinate equal to the GeoJSON
document's to its last printed digit (seven decimals). Says what differs on standard error and
ends with status 1 then.
"""
import json
import re
import sys

from osgeo import ogr

ogr.UseExceptions()

FIELDS = [("name", "String"), ("route_code", "Integer"), ("route_name", "String"),
          ("segments", "Integer"), ("points", "Integer"), ("length_m", "Real"),
          ("source", "String")]

document, geojson, epsg, layer_name = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
problems = []

with open(geojson, encoding="utf-8") as f:
    text = f.read()
collection = json.loads(text)
# The GeoJSON numbers as printed, in order: the coordinates' own digits, not Python's floats.
printed = re.findall(r"\[(-?[0-9]+\.[0-9]+),(-?[0-9]+\.[0-9]+)[],]", text)

dataset = ogr.Open(document)
if dataset.GetLayerCount() != 1:
    problems.append(f"{dataset.GetLayerCount()} layers, not 1")
layer = dataset.GetLayer(0)
if layer.GetName() != layer_name:
    problems.append(f"the layer is {layer.GetName()!r}, not {layer_name!r}")
definition = layer.GetLayerDefn()
fields = [(definition.GetFieldDefn(i).GetName(), definition.GetFieldDefn(i).GetTypeName())
          for i in range(definition.GetFieldCount())]
if fields != FIELDS:
    problems.append(f"the fields are {fields}, not {FIELDS}")
srs = layer.GetSpatialRef()
code = srs.GetAuthorityCode(None) if srs is not None else None
if code != epsg:
    problems.append(f"the CRS is EPSG:{code}, not EPSG:{epsg}")
if ogr.GT_Flatten(layer.GetGeomType()) not in (ogr.wkbMultiLineString, ogr.wkbLineString):
    problems.append(f"the layer's geometry is {ogr.GeometryTypeToName(layer.GetGeomType())}")

# A FlatGeobuf's spatial index orders its features by place: they are matched by what they hold.
def key(properties):
    return (properties["name"], properties["source"])

features = {}
for feature in layer:
    properties = {name: feature.GetField(name) for name, _ in FIELDS}
    geometry = feature.GetGeometryRef()
    lines = []
    # A Shapefile's feature of one line reads back as a LineString.
    parts = []
    if geometry is not None and ogr.GT_Flatten(geometry.GetGeometryType()) == ogr.wkbLineString:
        parts = [geometry]
    elif geometry is not None:
        parts = [geometry.GetGeometryRef(i) for i in range(geometry.GetGeometryCount())]
    for line in parts:
        lines.append([(f"{line.GetX(k):.7f}", f"{line.GetY(k):.7f}")
                      for k in range(line.GetPointCount())])
    if key(properties) in features:
        problems.append(f"two features of {key(properties)}")
    features[key(properties)] = (properties, lines)

want = collection["features"]
if len(features) != len(want):
    problems.append(f"{len(features)} features, the GeoJSON document {len(want)}")
at = 0
for feature in want:
    properties = feature["properties"]
    lines = []
    for line in feature["geometry"]["coordinates"]:
        lines.append(printed[at:at + len(line)])
        at += len(line)
    got = features.get(key(properties))
    if got is None:
        problems.append(f"no feature of {key(properties)}")
        continue
    got_properties, got_lines = got
    for name, kind in FIELDS:
        a, b = got_properties[name], properties[name]
        same = f"{a:.3f}" == f"{b:.3f}" if kind == "Real" and a is not None else a == b
        if not same:
            problems.append(f"{key(properties)}: {name} is {a!r}, the GeoJSON's {b!r}")
    if got_lines != lines:
        problems.append(f"{key(properties)}: the coordinates differ from the GeoJSON's")
if at != len(printed):
    problems.append("the GeoJSON's coordinates were not all matched")

for p in problems[:20]:
    print(f"{document}: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
