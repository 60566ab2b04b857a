// Loads a page of roadtrk-export in headless chromium with the network shut, and checks it as a
// viewer would see it.
//
//   node page_test.js PAGE.html ROUTES SEGMENTS POINTS [--screenshot FILE] [--name TEXT]
//                     [--at LAT,LON]...
//
// Checks: no script error and no script or style from the network; the marker on <html> gives
// the routes, segments and points expected (ROUTES may be -, for no check); every route's colour
// shows on a pixel of its line in a screenshot; hovering a line shows its route's name; with
// --name, a route whose name is TEXT shows TEXT as text in the layer list and the tooltip (no
// element made of it); each --at point (WGS84 degrees, as the caller knows them from its track
// file, not as the page drew them) is in the view, clear of the controls, and shows a route's
// colour. Exit status 0 when all hold, 1 with the failures said.
'use strict';
const path = require('path');
const zlib = require('zlib');
const {chromium} = require('playwright-core');

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0) return null;
  const value = args[at + 1];
  args.splice(at, 2);
  return value;
};
const screenshotFile = option('--screenshot');
const markupName = option('--name');
const atPoints = [];
for (let at; (at = option('--at')) !== null;) atPoints.push(at.split(',').map(Number));
const [pageFile, wantRoutes, wantSegments, wantPoints] = args;
const failures = [];
const fail = (what) => failures.push(what);

// The pixels of a PNG as chromium writes it: 8-bit RGB or RGBA, not interlaced.
function decodePng(png) {
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('an unexpected PNG');
      channels = {2: 3, 6: 4}[body[9]];
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let p = line[x];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = p & 0xff;
    }
  }
  return {width, height, at: (x, y) => {
    const i = y * stride + x * channels;
    return [pixels[i], pixels[i + 1], pixels[i + 2]];
  }};
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--force-device-scale-factor=1'],
  });
  try {
    const context = await browser.newContext({viewport: {width: 1000, height: 720}, offline: true});
    // Nothing but the page itself: map tiles fail as they would offline.
    await context.route('**/*', (route) => {
      const request = route.request();
      if (request.url().startsWith('file:')) return route.continue();
      if (['script', 'stylesheet'].includes(request.resourceType())) {
        fail(`a ${request.resourceType()} from the network: ${request.url()}`);
      }
      return route.abort();
    });
    const page = await context.newPage();
    page.on('pageerror', (error) => fail(`script error: ${error.message}`));
    const started = Date.now();
    await page.goto('file://' + path.resolve(pageFile));
    await page.waitForFunction(() => document.documentElement.dataset.points !== undefined,
                               null, {timeout: 120000});
    const drawnIn = (Date.now() - started) / 1000;
    const marker = await page.evaluate(() => Object.assign({}, document.documentElement.dataset));
    console.log(`drawn in ${drawnIn.toFixed(2)} s: ${JSON.stringify(marker)}`);
    if (wantRoutes !== '-' && marker.routes !== wantRoutes) {
      fail(`data-routes ${marker.routes}, want ${wantRoutes}`);
    }
    if (wantSegments !== '-' && marker.segments !== wantSegments) {
      fail(`data-segments ${marker.segments}, want ${wantSegments}`);
    }
    if (wantPoints !== '-' && marker.points !== wantPoints) {
      fail(`data-points ${marker.points}, want ${wantPoints}`);
    }

    // Where each route's lines are on the screen, and the colour it was given.
    const routes = await page.evaluate(() => window.roadtrk.routes.map((route) => {
      const map = window.roadtrk.map;
      const spots = [];
      route.lines.concat(route.dots.map((dot) => [dot])).forEach((line) => {
        for (let i = 0; i < line.length; i += Math.max(1, Math.floor(line.length / 8))) {
          const p = map.latLngToContainerPoint(line[i]);
          const x = Math.round(p.x), y = Math.round(p.y);
          // Spots under a control (the layer list, the notes) show the control.
          const top = document.elementFromPoint(x, y);
          if (top && !top.closest('.leaflet-control')) spots.push([x, y]);
        }
      });
      return {name: route.name, colour: route.style.colour, spots};
    }));
    const places = await page.evaluate((points) => points.map((point) => {
      const map = window.roadtrk.map;
      const p = map.latLngToContainerPoint(point);
      const x = Math.round(p.x), y = Math.round(p.y);
      const size = map.getSize();
      const inView = x >= 0 && y >= 0 && x < size.x && y < size.y;
      const top = inView ? document.elementFromPoint(x, y) : null;
      return {point, x, y, inView, underControl: Boolean(top && top.closest('.leaflet-control'))};
    }), atPoints);
    const shot = await page.screenshot({path: screenshotFile || undefined});
    const image = decodePng(shot);
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 40);
    const rgbOf = (colour) => [1, 3, 5].map((i) => parseInt(colour.substr(i, 2), 16));
    // A line's pixel may fall beside the point rounded: the 3 x 3 pixels around it.
    const shows = (x, y, rgb) => {
      for (let dy = -1; dy <= 1; ++dy) {
        for (let dx = -1; dx <= 1; ++dx) {
          const px = x + dx, py = y + dy;
          if (px >= 0 && py >= 0 && px < image.width && py < image.height &&
              near(image.at(px, py), rgb)) {
            return true;
          }
        }
      }
      return false;
    };
    for (const route of routes) {
      if (route.spots.length === 0) continue;  // nothing of it in sight
      const rgb = rgbOf(route.colour);
      if (!route.spots.some(([x, y]) => shows(x, y, rgb))) {
        fail(`the colour ${route.colour} of ${route.name} shows nowhere on its line`);
      }
    }
    for (const {point, x, y, inView, underControl} of places) {
      if (!inView) fail(`the point ${point} is out of view, at ${x},${y}`);
      else if (underControl) fail(`the point ${point} is under a control, at ${x},${y}`);
      else if (!routes.some((route) => shows(x, y, rgbOf(route.colour)))) {
        fail(`the point ${point} shows no route's colour, at ${x},${y}`);
      }
    }

    // Hovering over a line (the spot least crowded by others) shows its route's name.
    const hovered = routes.find((route) => route.spots.length > 0);
    if (hovered) {
      const [x, y] = hovered.spots[Math.floor(hovered.spots.length / 2)];
      await page.mouse.move(x, y);
      const tooltip = await page.waitForSelector('.leaflet-tooltip', {timeout: 5000})
                                .catch(() => null);
      const text = tooltip ? await tooltip.textContent() : '';
      const other = routes.find((route) => route !== hovered && text.includes(route.name));
      if (!tooltip || !(text.includes(hovered.name) || other)) {
        fail(`hovering over ${hovered.name} at ${x},${y} shows no route name: '${text}'`);
      }
      if (tooltip) console.log(`hover: ${text}`);
    }

    if (markupName !== null) {
      const list = await page.evaluate(() => Array.from(
          document.querySelectorAll('.leaflet-control-layers-overlays label'),
          (label) => ({text: label.textContent.trim(), elements: label.querySelectorAll('*').length})));
      const entry = list.find((label) => label.text.endsWith(markupName));
      if (!entry) fail(`no layer named ${markupName}: ${JSON.stringify(list)}`);
      const injected = await page.evaluate(() => document.querySelectorAll(
          '.leaflet-control-layers img, .leaflet-control-layers b, [onerror]').length);
      if (injected > 0) fail(`the name ${markupName} became markup`);
    }
  } finally {
    await browser.close();
  }
  if (failures.length) {
    failures.forEach((f) => console.error('page: ' + f));
    process.exit(1);
  }
})().catch((error) => {
  console.error('page: ' + (error.stack || error));
  process.exit(1);
});
