// roadtrk-export's page: the tracks of the JSON block #roadtrk-tracks drawn with Leaflet, a layer
// per route. Coordinates come as whole micro-degrees, the first point of a segment as it is and
// the others as differences from the one before. Once drawn, <html> carries data-routes,
// data-segments, data-points (as drawn) and data-tolerance-m for scripts and tests.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('roadtrk-tracks').textContent);

  function text(tag, content, className) {
    var element = document.createElement(tag);
    element.textContent = content;  // names are text, never markup
    if (className) element.className = className;
    return element;
  }

  var drawnPoints = 0;
  var drawnSegments = 0;
  for (var t = 0; t < data.tracks.length; ++t) drawnSegments += data.tracks[t].segments.length;
  var map = L.map('map', {preferCanvas: data.drawn_points > 100000, zoomSnap: 0.25});
  // A view before the first layer: each layer is then projected and drawn once as it comes,
  // where layers added to a map without a view all wait for it (some ten times slower with a
  // million points). The final view, beside the controls, comes once they are there.
  if (data.bounds) map.fitBounds(data.bounds);

  var base = {
    '地理院タイル 淡色地図': L.tileLayer('https://cyberjapandata.gsi.go.jp/xyz/pale/{z}/{x}/{y}.png', {
      maxNativeZoom: 18, maxZoom: 20,
      attribution: '<a href="https://maps.gsi.go.jp/development/ichiran.html">地理院タイル</a>'}),
    '地理院タイル 標準地図': L.tileLayer('https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png', {
      maxNativeZoom: 18, maxZoom: 20,
      attribution: '<a href="https://maps.gsi.go.jp/development/ichiran.html">地理院タイル</a>'}),
    'OpenStreetMap': L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
      maxNativeZoom: 19, maxZoom: 20,
      attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors'})
  };
  base['地理院タイル 淡色地図'].addTo(map);

  // Routes in the order they first appear: a route is its code, or its name without one.
  var routes = [];
  var routeOf = new Map();
  data.tracks.forEach(function (track) {
    var key = track.code !== null ? 'code:' + track.code : 'name:' + track.name;
    var route = routeOf.get(key);
    if (!route) {
      var style = data.styles[routes.length % data.styles.length];
      route = {code: track.code, name: track.name, style: style, lines: [], dots: [],
               segments: 0, points: 0, metres: 0};
      routeOf.set(key, route);
      routes.push(route);
    }
    route.segments += track.segments.length;
    route.points += track.points;
    route.metres += track.length_m;
    track.segments.forEach(function (packed) {
      var line = [];
      var lat = 0, lon = 0;
      for (var i = 0; i < packed.length; i += 2) {
        lat += packed[i];
        lon += packed[i + 1];
        line.push([lat / 1e6, lon / 1e6]);
      }
      drawnPoints += line.length;
      if (line.length === 1) route.dots.push(line[0]); else route.lines.push(line);
    });
  });

  function describe(route) {
    var list = document.createElement('dl');
    list.className = 'roadtrk-route';
    [['code', route.code === null ? '—' : route.code], ['name', route.name],
     ['segments', route.segments], ['points', route.points],
     ['length', (route.metres / 1000).toFixed(2) + ' km']].forEach(function (row) {
      list.appendChild(text('dt', row[0]));
      list.appendChild(text('dd', String(row[1])));
    });
    return list;
  }

  var overlays = {};
  routes.forEach(function (route, index) {
    var options = {color: route.style.colour, weight: 3, opacity: 0.9,
                   dashArray: route.style.dash || null};
    var group = L.featureGroup();
    if (route.lines.length) L.polyline(route.lines, options).addTo(group);
    route.dots.forEach(function (at) {
      L.circleMarker(at, {radius: 3, color: route.style.colour, fillOpacity: 1, weight: 1})
          .addTo(group);
    });
    group.bindTooltip(function () { return describe(route); }, {sticky: true});
    group.bindPopup(function () { return describe(route); });
    group.addTo(map);
    route.layer = group;
    // The layer list takes markup: the name goes in as escaped text.
    var label = document.createElement('span');
    var swatch = document.createElement('span');
    swatch.className = 'roadtrk-swatch';
    swatch.style.borderTopColor = route.style.colour;
    if (route.style.dash) swatch.style.borderTopStyle = 'dashed';
    label.appendChild(swatch);
    var shown = route.code !== null && route.name.indexOf(route.code) !== 0
        ? route.code + ' ' + route.name : route.name;
    label.appendChild(text('span', shown));
    // A unique key: two routes may show the same words.
    overlays[label.innerHTML + '<!--' + index + '-->'] = group;
  });

  var layers = L.control.layers(base, overlays, {collapsed: false}).addTo(map);
  L.control.scale({imperial: false}).addTo(map);
  var about = L.control({position: 'bottomleft'});
  about.onAdd = function () {
    var box = document.createElement('div');
    box.className = 'roadtrk-about';
    box.appendChild(text('div', 'Datum: ' + data.datum));
    box.appendChild(text('div', data.tolerance_m > 0
        ? 'Simplified (Douglas–Peucker) with a tolerance of ' + data.tolerance_m + ' m: ' +
          data.drawn_points + ' of ' + data.points + ' points drawn'
        : 'Every point drawn (' + data.points + ')'));
    return box;
  };
  about.addTo(map);

  // The view fits the tracks beside the layer list and above the notes, so that they hide none.
  // It is set at once, not animated from the first view: the marker below then marks the view the
  // page keeps, where an animated zoom would still be under way and end at another zoom.
  var size = map.getSize();
  var list = layers.getContainer().offsetWidth + 20;
  var notes = about.getContainer().offsetHeight + 20;
  var fit = {paddingTopLeft: [50, 12],
             paddingBottomRight: [Math.min(list, size.x * 0.4), Math.min(notes, size.y * 0.3)],
             animate: false};
  var b = data.bounds;
  if (b) {
    map.fitBounds(b[0][0] === b[1][0] && b[0][1] === b[1][1]
        ? L.latLng(b[0]).toBounds(500) : b, fit);
  } else {
    map.setView([35.68, 139.77], 5, {animate: false});
  }

  window.roadtrk = {map: map, routes: routes};
  // Marked once Leaflet has drawn the settled view: after the next frame, in which the renderer
  // paints (a canvas redraws in a frame of its own), and the one after it, when that is on screen.
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      var root = document.documentElement;
      root.dataset.routes = routes.length;
      root.dataset.segments = drawnSegments;
      root.dataset.points = drawnPoints;
      root.dataset.toleranceM = data.tolerance_m;
    });
  });
})();
