// roadtrk-export's page: the tracks of the JSON block #roadtrk-tracks, sliced into tiles by a
// worker (tile_worker.js, with geojson-vt) and drawn by a Leaflet GridLayer of canvas tiles, a
// colour per route (its "style"). Hover and click find the route under the pointer in the slice
// of the tile under it; a search box finds a route by its code or a part of its name. Once drawn,
// <html> carries data-routes, data-segments, data-points (as drawn) and data-tolerance-m for
// scripts and tests.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('roadtrk-tracks').textContent);
  var kExtent = 4096;
  var kNativeZoom = 18;  // the worker's deepest slices; Leaflet scales them past it

  // The labels in Japanese, or in English when the browser's language is another.
  var language = ((navigator.languages && navigator.languages[0]) || navigator.language || 'ja');
  var ja = language.toLowerCase().indexOf('ja') === 0;
  var say = ja ? {
    code: 'コード', name: '名前', segments: '区間', points: '点', length: '長さ',
    find: '路線を検索（コード・名前）', showAll: 'すべて表示', none: '該当なし',
    more: function (n) { return 'ほか ' + n + ' 件'; },
    datum: '測地系: ',
    every: function (n) { return '全 ' + n + ' 点を描画'; },
    simplified: function (m, drawn, all) {
      return 'Douglas–Peucker 法で許容誤差 ' + m + ' m に単純化: ' + all + ' 点のうち ' + drawn +
          ' 点を描画';
    },
    endsOnly: function (max, drawn, all) {
      return '区間の両端は省けないため --max-points=' + max + ' に収まらず、' + all +
          ' 点のうち両端の ' + drawn + ' 点だけを描画';
    }
  } : {
    code: 'code', name: 'name', segments: 'segments', points: 'points', length: 'length',
    find: 'Find a route (code or name)', showAll: 'Show all', none: 'No route matches',
    more: function (n) { return 'and ' + n + ' more'; },
    datum: 'Datum: ',
    every: function (n) { return 'Every point drawn (' + n + ')'; },
    simplified: function (m, drawn, all) {
      return 'Simplified (Douglas–Peucker) with a tolerance of ' + m + ' m: ' + drawn + ' of ' +
          all + ' points drawn';
    },
    endsOnly: function (max, drawn, all) {
      return 'Each segment keeps its two ends, more than --max-points=' + max + ': only the ' +
          drawn + ' ends of ' + all + ' points drawn';
    }
  };

  function text(tag, content, className) {
    var element = document.createElement(tag);
    element.textContent = content;  // names are text, never markup
    if (className) element.className = className;
    return element;
  }

  // Routes in the order they first appear: a route is its code, or its name without one.
  var routes = [];
  var routeOf = new Map();
  var sent = [];
  data.tracks.forEach(function (track) {
    var key = track.code !== null ? 'code:' + track.code : 'name:' + track.name;
    var route = routeOf.get(key);
    if (route === undefined) {
      route = {index: routes.length, code: track.code, name: track.name,
               style: data.styles[track.style], segments: 0, points: 0, metres: 0,
               bounds: null, samples: []};
      routeOf.set(key, route);
      routes.push(route);
    }
    route.points += track.points;
    route.metres += track.length_m;
    sent.push({route: route.index, data: track.data});
    track.data = null;
  });

  // No fading in: a tile is on screen as drawn, when the marker below says so.
  var map = L.map('map', {zoomSnap: 0.25, maxZoom: 20, fadeAnimation: false});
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

  // The worker, from the page's own text: a Blob URL loads from a page opened from file:// too.
  var source = document.getElementById('roadtrk-geojson-vt').textContent + '\n' +
      document.getElementById('roadtrk-tile-worker').textContent;
  var worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
  var asked = new Map();
  var nextAsk = 0;
  var ready = null;  // the worker's counts, once it has sliced
  worker.onmessage = function (event) {
    var message = event.data;
    if (message.kind === 'ready') {
      ready = message;
      message.routes.forEach(function (survey, i) {
        routes[i].segments = survey.segments;
        routes[i].samples = survey.samples;
        var b = survey.box;
        if (b) routes[i].bounds = [[b[0] / 1e6, b[1] / 1e6], [b[2] / 1e6, b[3] / 1e6]];
      });
      settle();
      return;
    }
    var done = asked.get(message.id);
    asked.delete(message.id);
    done(message);
  };
  worker.postMessage({kind: 'tracks', routes: routes.length, tracks: sent});
  sent = null;

  // Thin lines over a country, wider ones in a town; a segment of one point is a dot.
  function lineWidth(z) {
    return z <= 5 ? 1.5 : z <= 8 ? 1.75 : z <= 11 ? 2 : z <= 13 ? 2.5 : z <= 15 ? 3 : 4;
  }

  var marked = null;  // the route the search found, drawn over the others
  var slices = new Map();  // the tiles on the map: their canvas, coordinates and slice

  function paint(tile) {
    var canvas = tile.canvas, slice = tile.slice;
    var ratio = canvas.width / 256;
    var scale = canvas.width / kExtent;
    var width = lineWidth(tile.coords.z) * ratio;
    var ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.lineJoin = 'round';
    ctx.lineCap = tile.coords.z >= 12 ? 'round' : 'butt';
    var head = slice.head, coords = slice.coords;
    function draw(only) {
      for (var h = 0, c = 0; h < head.length;) {
        var route = routes[head[h]];
        var kind = head[h + 1], parts = head[h + 2];
        var on = only === null ? route !== marked : route === only;
        var emphasis = only !== null ? 2 : 0;
        if (on) {
          ctx.globalAlpha = marked !== null && only === null ? 0.35 : 1;
          ctx.strokeStyle = ctx.fillStyle = route.style.colour;
          ctx.lineWidth = width + emphasis * ratio;
          ctx.setLineDash(route.style.dash
              ? route.style.dash.split(' ').map(function (n) { return n * ratio; }) : []);
          ctx.beginPath();
        }
        for (var p = 0; p < parts; ++p) {
          var n = head[h + 3 + p];
          if (on) {
            if (kind === 2) {
              ctx.moveTo(coords[c] * scale, coords[c + 1] * scale);
              for (var i = 1; i < n; ++i) {
                ctx.lineTo(coords[c + 2 * i] * scale, coords[c + 2 * i + 1] * scale);
              }
            } else {
              var radius = width / 2 + (1 + emphasis) * ratio;
              for (var d = 0; d < n; ++d) {
                var x = coords[c + 2 * d] * scale, y = coords[c + 2 * d + 1] * scale;
                ctx.moveTo(x + radius, y);
                ctx.arc(x, y, radius, 0, 2 * Math.PI);
              }
            }
          }
          c += 2 * n;
        }
        if (on) {
          if (kind === 2) ctx.stroke(); else ctx.fill();
        }
        h += 3 + parts;
      }
    }
    draw(null);
    if (marked !== null) draw(marked);
    ctx.globalAlpha = 1;
  }

  var TrackLayer = L.GridLayer.extend({
    createTile: function (coords, done) {
      var canvas = L.DomUtil.create('canvas', 'roadtrk-tile');
      var size = this.getTileSize();
      var ratio = window.devicePixelRatio || 1;
      canvas.width = size.x * ratio;
      canvas.height = size.y * ratio;
      var key = this._tileCoordsToKey(coords);
      var id = nextAsk++;
      asked.set(id, function (slice) {
        var tile = {canvas: canvas, coords: coords, slice: slice};
        slices.set(key, tile);
        paint(tile);
        done(null, canvas);
      });
      worker.postMessage({kind: 'tile', id: id, z: coords.z, x: coords.x, y: coords.y});
      return canvas;
    }
  });
  var tracks = new TrackLayer({maxNativeZoom: kNativeZoom, maxZoom: 20, updateWhenZooming: false});
  tracks.on('tileunload', function (event) { slices.delete(tracks._tileCoordsToKey(event.coords)); });

  // The route under a point of the map: the nearest line or dot of its tile's slice within a few
  // pixels, or null.
  function routeAt(latlng) {
    var zoom = map.getZoom();
    var z = Math.max(0, Math.min(kNativeZoom, Math.round(zoom)));
    var p = map.project(latlng, z);
    var tx = Math.floor(p.x / 256), ty = Math.floor(p.y / 256);
    var tile = slices.get(tx + ':' + ty + ':' + z);
    if (!tile) return null;
    var units = kExtent / 256;
    var px = (p.x - tx * 256) * units, py = (p.y - ty * 256) * units;
    var reach = (lineWidth(z) / 2 + 4) * units / map.getZoomScale(zoom, z);
    var best = null, bestDistance = reach * reach;
    var head = tile.slice.head, coords = tile.slice.coords;
    for (var h = 0, c = 0; h < head.length;) {
      var route = head[h], kind = head[h + 1], parts = head[h + 2];
      for (var q = 0; q < parts; ++q) {
        var n = head[h + 3 + q];
        for (var i = 0; i < n; ++i) {
          var ax = coords[c + 2 * i], ay = coords[c + 2 * i + 1];
          var dx = px - ax, dy = py - ay;
          if (kind === 2 && i + 1 < n) {
            var bx = coords[c + 2 * i + 2] - ax, by = coords[c + 2 * i + 3] - ay;
            var length2 = bx * bx + by * by;
            var t = length2 > 0 ? Math.max(0, Math.min(1, (dx * bx + dy * by) / length2)) : 0;
            dx -= t * bx;
            dy -= t * by;
          }
          var d2 = dx * dx + dy * dy;
          if (d2 <= bestDistance) {
            bestDistance = d2;
            best = route;
          }
        }
        c += 2 * n;
      }
      h += 3 + parts;
    }
    return best === null ? null : routes[best];
  }

  function describe(route) {
    var list = document.createElement('dl');
    list.className = 'roadtrk-route';
    [[say.code, route.code === null ? '—' : route.code], [say.name, route.name],
     [say.segments, route.segments], [say.points, route.points],
     [say.length, (route.metres / 1000).toFixed(2) + ' km']].forEach(function (row) {
      list.appendChild(text('dt', row[0]));
      list.appendChild(text('dd', String(row[1])));
    });
    return list;
  }

  // One tooltip on hover, one popup on click: either closes the other as it opens.
  var tooltip = L.tooltip({direction: 'top', offset: [0, -6]});
  var popup = L.popup();
  var hovered = null, popupRoute = null;
  map.on('mousemove', function (event) {
    var route = routeAt(event.latlng);
    map.getContainer().style.cursor = route ? 'pointer' : '';
    if (route === null || route === popupRoute) {
      if (hovered !== null) map.closeTooltip(tooltip);
      hovered = null;
      return;
    }
    if (route !== hovered) tooltip.setContent(describe(route));
    tooltip.setLatLng(event.latlng);
    if (hovered === null) {
      map.closePopup(popup);
      map.openTooltip(tooltip);
    }
    hovered = route;
  });
  map.on('mouseout', function () {
    if (hovered !== null) map.closeTooltip(tooltip);
    hovered = null;
  });
  map.on('click', function (event) {
    var route = routeAt(event.latlng);
    if (route === null) return;
    map.closeTooltip(tooltip);
    hovered = null;
    popupRoute = route;
    popup.setLatLng(event.latlng).setContent(describe(route));
    map.openPopup(popup);
  });
  map.on('popupclose', function () { popupRoute = null; });

  L.control.scale({imperial: false}).addTo(map);
  var about = L.control({position: 'bottomleft'});
  about.onAdd = function () {
    var box = document.createElement('div');
    box.className = 'roadtrk-about';
    box.appendChild(text('div', say.datum + data.datum));
    box.appendChild(text('div', data.tolerance_m === 0 ? say.every(data.points)
        : data.drawn_points > data.max_points
            ? say.endsOnly(data.max_points, data.drawn_points, data.points)
            : say.simplified(data.tolerance_m, data.drawn_points, data.points)));
    return box;
  };
  about.addTo(map);

  // The search box: a code or a part of a name, a short list of matches as one types; Enter (or
  // a match clicked) fits the view to the route and marks it, "show all" goes back.
  var search = L.control({position: 'topright'});
  var input, list;
  search.onAdd = function () {
    var box = document.createElement('div');
    box.className = 'roadtrk-search leaflet-bar';
    input = document.createElement('input');
    input.type = 'search';
    input.placeholder = say.find;
    input.setAttribute('aria-label', say.find);
    var all = text('button', say.showAll, 'roadtrk-show-all');
    all.type = 'button';
    list = document.createElement('ul');
    list.className = 'roadtrk-matches';
    box.appendChild(input);
    box.appendChild(all);
    box.appendChild(list);
    L.DomEvent.disableClickPropagation(box);
    L.DomEvent.disableScrollPropagation(box);
    input.addEventListener('input', function () { showMatches(matching(input.value)); });
    input.addEventListener('keydown', function (event) {
      if (event.key !== 'Enter') return;
      var found = matching(input.value);
      if (found.length) choose(found[0]);
    });
    all.addEventListener('click', function () {
      input.value = '';
      showMatches([]);
      mark(null);
      fitAll();
    });
    return box;
  };

  var kShown = 8;
  // A code that is the text comes first, then codes that start with it, then names holding it.
  function matching(query) {
    var q = query.trim().toLowerCase();
    if (q === '') return [];
    var exact = [], start = [], inside = [];
    routes.forEach(function (route) {
      var code = route.code === null ? '' : route.code.toLowerCase();
      if (code === q) exact.push(route);
      else if (code !== '' && code.indexOf(q) === 0) start.push(route);
      else if (route.name.toLowerCase().indexOf(q) >= 0) inside.push(route);
    });
    return exact.concat(start, inside);
  }

  function shownName(route) {
    return route.code !== null && route.name.indexOf(route.code) !== 0
        ? route.code + ' ' + route.name : route.name;
  }

  function showMatches(found) {
    list.textContent = '';
    if (input.value.trim() !== '' && found.length === 0) list.appendChild(text('li', say.none));
    found.slice(0, kShown).forEach(function (route) {
      var item = document.createElement('li');
      var button = text('button', '', 'roadtrk-match');
      button.type = 'button';
      var swatch = document.createElement('span');
      swatch.className = 'roadtrk-swatch';
      swatch.style.borderTopColor = route.style.colour;
      if (route.style.dash) swatch.style.borderTopStyle = 'dashed';
      button.appendChild(swatch);
      button.appendChild(text('span', shownName(route)));
      button.title = shownName(route);
      button.addEventListener('click', function () { choose(route); });
      item.appendChild(button);
      list.appendChild(item);
    });
    if (found.length > kShown) list.appendChild(text('li', say.more(found.length - kShown)));
  }

  function mark(route) {
    marked = route;
    document.documentElement.dataset.marked = route === null ? '' : route.index;
    slices.forEach(paint);
  }

  function choose(route) {
    input.value = shownName(route);
    showMatches([]);
    mark(route);
    if (route.bounds) fitTo(route.bounds);
  }
  search.addTo(map);
  L.control.layers(base, null, {collapsed: false}).addTo(map);

  // A view fits beside the search box and above the notes, so that they hide nothing. It is set
  // at once, not animated: the marker below then marks the view the page keeps.
  function fitTo(b) {
    var size = map.getSize();
    var right = search.getContainer().offsetWidth + 20;
    var notes = about.getContainer().offsetHeight + 20;
    var fit = {paddingTopLeft: [50, 50],
               paddingBottomRight: [Math.min(right, size.x * 0.4), Math.min(notes, size.y * 0.3)],
               animate: false};
    map.fitBounds(b[0][0] === b[1][0] && b[0][1] === b[1][1]
        ? L.latLng(b[0]).toBounds(500) : b, fit);
  }
  function fitAll() {
    if (data.bounds) fitTo(data.bounds); else map.setView([35.68, 139.77], 5, {animate: false});
  }
  fitAll();
  tracks.addTo(map);

  window.roadtrk = {map: map, routes: routes, tracks: tracks, find: matching, choose: choose};

  // Marked once the worker has sliced and every tile in view is drawn, after the next frame, in
  // which the canvases paint, and the one after it, when that is on screen.
  var marking = false;
  function settle() {
    if (marking || ready === null || tracks.isLoading()) return;
    marking = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        var root = document.documentElement;
        root.dataset.routes = routes.length;
        root.dataset.segments = ready.segments;
        root.dataset.points = ready.points;
        root.dataset.toleranceM = data.tolerance_m;
      });
    });
  }
  tracks.on('load', settle);
})();
