// roadtrk-export's page, its worker: made from a Blob of geojson-vt's script and this one, it
// decodes the tracks' data (export/html_writer.h gives the format), slices them into tiles once
// and answers the page's asks for a tile with its slice, packed in two typed arrays:
//   head    per feature, by route: route, kind (2 a line, 1 dots), parts, then each part's
//           number of points
//   coords  the points' x, y in the tile's units (0 to 4096, a little past it at the edges)
// Decoding here keeps the page's own thread free while the slicing takes its second or two.
'use strict';
var kExtent = 4096;
var index = null;

// A track's data as points: each segment's [lon, lat] pairs in degrees (geojson-vt's order).
function decode(text, lines, dots, seen) {
  var bytes = atob(text);
  var at = 0;
  function varint() {
    var value = 0, scale = 1, byte;
    do {
      byte = bytes.charCodeAt(at++);
      value += (byte & 0x7f) * scale;  // past 2^31: bit operations would wrap
      scale *= 128;
    } while (byte >= 0x80);
    return value;
  }
  function unzigzag(v) { return v % 2 === 0 ? v / 2 : -(v + 1) / 2; }
  var lat = 0, lon = 0, segment = null;
  function close() {
    if (segment === null) return;
    if (segment.length === 1) dots.push(segment[0]); else lines.push(segment);
  }
  while (at < bytes.length) {
    var first = varint();
    if (first === 0) {
      close();
      segment = [];
      ++seen.segments;
      continue;
    }
    lat += unzigzag(first - 1);
    lon += unzigzag(varint());
    segment.push([lon / 1e6, lat / 1e6]);
    seen.point(lat, lon);
  }
  close();
}

// What the page learns of each route: its box, its segments, and a few of its points spread
// along it (at most 32), for a view that fits it and for the page's tests.
function RouteSurvey() {
  this.box = null;
  this.segments = 0;
  this.samples = [];
  this.stride = 1;
  this.count = 0;
}
RouteSurvey.prototype.point = function (lat, lon) {
  var box = this.box;
  if (box === null) {
    this.box = [lat, lon, lat, lon];
  } else {
    if (lat < box[0]) box[0] = lat;
    if (lon < box[1]) box[1] = lon;
    if (lat > box[2]) box[2] = lat;
    if (lon > box[3]) box[3] = lon;
  }
  if (this.count++ % this.stride === 0) {
    this.samples.push([lat / 1e6, lon / 1e6]);
    if (this.samples.length === 32) {
      this.samples = this.samples.filter(function (unused, i) { return i % 2 === 0; });
      this.stride *= 2;
    }
  }
};

function build(message) {
  var surveys = [];
  for (var r = 0; r < message.routes; ++r) surveys.push(new RouteSurvey());
  var points = 0, segments = 0;
  var tracks = message.tracks;
  // A feature is made only when geojson-vt asks for it, so that the points as arrays of
  // numbers live one track at a time, not all at once.
  var features = new Proxy([], {get: function (unused, key) {
    if (key === 'length') return tracks.length;
    var track = tracks[key];
    var survey = surveys[track.route];
    var lines = [], dots = [];
    var before = survey.segments, counted = survey.count;
    decode(track.data, lines, dots, survey);
    tracks[key] = null;
    points += survey.count - counted;
    segments += survey.segments - before;
    return {type: 'Feature', properties: {route: track.route}, geometry: {
      type: 'GeometryCollection', geometries: [{type: 'MultiLineString', coordinates: lines},
                                               {type: 'MultiPoint', coordinates: dots}]}};
  }});
  index = new GeoJSONVT({type: 'FeatureCollection', features: features},
                        {maxZoom: 18, indexMaxZoom: 5, extent: kExtent, buffer: 64});
  self.postMessage({kind: 'ready', points: points, segments: segments,
                    routes: surveys.map(function (s) {
                      return {box: s.box, segments: s.segments, samples: s.samples};
                    })});
}

function tile(message) {
  var raw = index.getTileRaw(message.z, message.x, message.y);
  var features = raw ? raw.features.slice() : [];
  features.sort(function (a, b) { return a.tags.route - b.tags.route; });
  var headSize = 0, coordsSize = 0;
  features.forEach(function (f) {
    if (f.type === 2) {
      headSize += 3 + f.geometry.length;
      f.geometry.forEach(function (ring) { coordsSize += ring.length; });
    } else {
      headSize += 4;
      coordsSize += f.type === 4 ? 2 : f.geometry.length;
    }
  });
  var head = new Int32Array(headSize), coords = new Int16Array(coordsSize);
  var h = 0, c = 0;
  features.forEach(function (f) {
    head[h++] = f.tags.route;
    if (f.type === 2) {
      head[h++] = 2;
      head[h++] = f.geometry.length;
      f.geometry.forEach(function (ring) {
        head[h++] = ring.length / 2;
        coords.set(ring, c);
        c += ring.length;
      });
    } else {
      head[h++] = 1;
      head[h++] = 1;
      if (f.type === 4) {
        head[h++] = 1;
        coords[c++] = f.x;
        coords[c++] = f.y;
      } else {
        head[h++] = f.geometry.length / 2;
        coords.set(f.geometry, c);
        c += f.geometry.length;
      }
    }
  });
  self.postMessage({kind: 'tile', id: message.id, head: head, coords: coords},
                   [head.buffer, coords.buffer]);
}

self.onmessage = function (event) {
  if (event.data.kind === 'tracks') build(event.data); else tile(event.data);
};
