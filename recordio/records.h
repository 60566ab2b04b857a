// Records by layout: the notation (record_layout.h) and its three kinds of statement, for the
// layers above the record I/O layer.
//
//   constexpr Layout TrackPointLine = layout("T  N", F(10, 7), " E", F(11, 7));
//   writeFields<TrackPointLine>(run.io, kTrackUnit, latitude, longitude);
#pragma once

#include "recordio/field_reader.h"
#include "recordio/field_writer.h"
#include "recordio/record_layout.h"
#include "recordio/units.h"
#include "recordio/value_reader.h"
