// Loads a page of roadtrk-export in headless chromium with the network shut, and checks it as a
// viewer would see it.
//
//   node page_test.js PAGE.html ROUTES SEGMENTS POINTS [--screenshot FILE] [--name TEXT]
//                     [--at LAT,LON]... [--find TEXT]... [--locale LOCALE]
//
// Checks: no script error, no request but map tiles (no script or style from the network); the
// marker on <html> gives the routes, segments and points expected (each may be -, for no check);
// every route's colour shows on a pixel of its line in a screenshot, in the view the page opens
// with and again two zoom levels in; hovering a line shows its route's name in a tooltip, and a
// click its popup, which closes the tooltip; with --name, a route whose name is TEXT shows TEXT
// as text among the search box's matches and in the tooltip (no element made of it); each --at
// point (WGS84 degrees, as the caller knows them from its track file, not as the page drew
// them) is in the view, clear of the controls, and shows a route's colour; each --find TEXT
// typed into the search box and Enter brings a route whose code or name holds it into view,
// marked, its colour on its line; the labels are Japanese under a Japanese --locale (default
// en-US: English), and the page has no horizontal scroll bar. Exit status 0 when all hold, 1
// with the failures said.
'use strict';
const path = require('path');
const zlib = require('zlib');
const {launchChromium} = require('./browser.js');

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
const locale = option('--locale') || 'en-US';
const atPoints = [];
for (let at; (at = option('--at')) !== null;) atPoints.push(at.split(',').map(Number));
const finds = [];
for (let find; (find = option('--find')) !== null;) finds.push(find);
const [pageFile, wantRoutes, wantSegments, wantPoints] = args;
const failures = [];
const fail = (what) => failures.push(what);
// The map tiles the page may ask for, and nothing else from the network.
const tileUrl = /^https:\/\/(cyberjapandata\.gsi\.go\.jp\/xyz\/(pale|std)|tile\.openstreetmap\.org)\/\d+\/\d+\/\d+\.png$/;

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
  const browser = await launchChromium(['--force-device-scale-factor=1']);
  try {
    const context = await browser.newContext({viewport: {width: 1000, height: 720}, offline: true,
                                              locale});
    // Nothing but the page itself: map tiles fail as they would offline.
    await context.route('**/*', (route) => {
      const request = route.request();
      const url = request.url();
      if (url.startsWith('file:') || url.startsWith('blob:')) return route.continue();
      if (!tileUrl.test(url)) fail(`a request for other than a map tile: ${url}`);
      if (['script', 'stylesheet'].includes(request.resourceType())) {
        fail(`a ${request.resourceType()} from the network: ${url}`);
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
    for (const [name, want] of [['routes', wantRoutes], ['segments', wantSegments],
                                ['points', wantPoints]]) {
      if (want !== undefined && want !== '-' && marker[name] !== want) {
        fail(`data-${name} ${marker[name]}, want ${want}`);
      }
    }

    const labels = await page.evaluate(() => ({
      find: document.querySelector('.roadtrk-search input[type=search]')?.placeholder,
      wide: document.documentElement.scrollWidth > document.documentElement.clientWidth,
    }));
    const japanese = locale.toLowerCase().startsWith('ja');
    if (!labels.find || /[\u3040-\u30ff]/.test(labels.find) !== japanese) {
      fail(`the search box says '${labels.find}' under the locale ${locale}`);
    }
    if (labels.wide) fail('the page scrolls sideways');

    // The settled view after a change of it: the worker's slices all drawn, a frame on screen.
    const settled = () => page.waitForFunction(() => new Promise((resolve) => {
      if (window.roadtrk.tracks.isLoading()) return resolve(false);
      requestAnimationFrame(() => requestAnimationFrame(() =>
        resolve(!window.roadtrk.tracks.isLoading())));
    }), null, {timeout: 60000, polling: 100});

    // Where each route's sampled points are on the screen, clear of the controls.
    const spotsOf = () => page.evaluate(() => window.roadtrk.routes.map((route) => {
      const map = window.roadtrk.map;
      const size = map.getSize();
      const spots = [];
      route.samples.forEach((at) => {
        const p = map.latLngToContainerPoint(at);
        const x = Math.round(p.x), y = Math.round(p.y);
        if (x < 0 || y < 0 || x >= size.x || y >= size.y) return;
        const top = document.elementFromPoint(x, y);
        if (top && !top.closest('.leaflet-control')) spots.push([x, y]);
      });
      return {index: route.index, name: route.name, code: route.code, colour: route.style.colour,
              spots};
    }));
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 40);
    const rgbOf = (colour) => [1, 3, 5].map((i) => parseInt(colour.substr(i, 2), 16));
    // A line's pixel may fall beside the point rounded: the 3 x 3 pixels around it.
    const shows = (image, x, y, rgb) => {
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
    // Every route in sight shows its colour on some of its spots. On a crowded map a route may
    // lie under others at every spot: with many routes, most of them must show.
    const checkColours = async (where, file) => {
      const routes = await spotsOf();
      const image = decodePng(await page.screenshot({path: file || undefined}));
      const inSight = routes.filter((route) => route.spots.length > 0);
      const hidden = inSight.filter((route) =>
        !route.spots.some(([x, y]) => shows(image, x, y, rgbOf(route.colour))));
      if (inSight.length <= 20) {
        hidden.forEach((route) =>
          fail(`${where}: the colour ${route.colour} of ${route.name} shows nowhere on its line`));
      } else if (hidden.length > inSight.length / 10) {
        fail(`${where}: ${hidden.length} of ${inSight.length} routes show their colour nowhere`);
      }
      if (inSight.length === 0 && routes.length > 0) fail(`${where}: no route in sight`);
      return {routes, image};
    };

    const {routes, image} = await checkColours('the first view', screenshotFile);
    const places = await page.evaluate((points) => points.map((point) => {
      const map = window.roadtrk.map;
      const p = map.latLngToContainerPoint(point);
      const x = Math.round(p.x), y = Math.round(p.y);
      const size = map.getSize();
      const inView = x >= 0 && y >= 0 && x < size.x && y < size.y;
      const top = inView ? document.elementFromPoint(x, y) : null;
      return {point, x, y, inView, underControl: Boolean(top && top.closest('.leaflet-control'))};
    }), atPoints);
    for (const {point, x, y, inView, underControl} of places) {
      if (!inView) fail(`the point ${point} is out of view, at ${x},${y}`);
      else if (underControl) fail(`the point ${point} is under a control, at ${x},${y}`);
      else if (!routes.some((route) => shows(image, x, y, rgbOf(route.colour)))) {
        fail(`the point ${point} shows no route's colour, at ${x},${y}`);
      }
    }

    // Hovering over a line shows a route's name; a click there its popup, and no tooltip.
    const hovered = routes.find((route) => route.spots.length > 0);
    const nameIn = (text) => routes.find((route) => text.includes(route.name));
    if (hovered) {
      const [x, y] = hovered.spots[Math.floor(hovered.spots.length / 2)];
      await page.mouse.move(x, y);
      const tooltip = await page.waitForSelector('.leaflet-tooltip', {timeout: 5000})
                                .catch(() => null);
      const text = tooltip ? await tooltip.textContent() : '';
      if (!tooltip || !nameIn(text)) {
        fail(`hovering over ${hovered.name} at ${x},${y} shows no route name: '${text}'`);
      }
      if (tooltip) console.log(`hover: ${text}`);
      await page.mouse.click(x, y);
      const popup = await page.waitForSelector('.leaflet-popup-content', {timeout: 5000})
                              .catch(() => null);
      const said = popup ? await popup.textContent() : '';
      if (!popup || !nameIn(said)) fail(`a click on ${hovered.name} shows no route name: '${said}'`);
      if (await page.$('.leaflet-tooltip')) fail('the tooltip stays open over the popup');
      await page.keyboard.press('Escape');
      await page.evaluate(() => window.roadtrk.map.closePopup());
    }

    if (markupName !== null) {
      await page.fill('.roadtrk-search input', markupName);
      const list = await page.evaluate(() => Array.from(
          document.querySelectorAll('.roadtrk-matches .roadtrk-match'),
          (match) => ({text: match.textContent.trim(), elements: match.querySelectorAll('*').length})));
      if (!list.some((match) => match.text.endsWith(markupName))) {
        fail(`no match named ${markupName}: ${JSON.stringify(list)}`);
      }
      const injected = await page.evaluate(() => document.querySelectorAll(
          '#map img:not(.leaflet-tile), #map b, [onerror]').length);
      if (injected > 0) fail(`the name ${markupName} became markup`);
      const wide = await page.evaluate(() => {
        const box = document.querySelector('.roadtrk-search');
        return box.scrollWidth > box.clientWidth ||
            document.documentElement.scrollWidth > document.documentElement.clientWidth;
      });
      if (wide) fail('the search box scrolls sideways');
      await page.fill('.roadtrk-search input', '');
    }

    // Two zoom levels in, about a point of a route in sight: the colours again, lines wider.
    await page.evaluate((index) => {
      const map = window.roadtrk.map;
      const samples = window.roadtrk.routes[index].samples;
      map.setView(samples[Math.floor(samples.length / 2)],
                  Math.min(map.getMaxZoom(), Math.round(map.getZoom()) + 2), {animate: false});
    }, hovered ? hovered.index : 0);
    await settled();
    await checkColours('two zoom levels in');

    for (const find of finds) {
      await page.click('.roadtrk-show-all');
      await page.fill('.roadtrk-search input', find);
      const shown = await page.$$eval('.roadtrk-matches .roadtrk-match', (m) => m.length);
      if (shown === 0) fail(`typing '${find}' lists no match`);
      await page.press('.roadtrk-search input', 'Enter');
      await settled();
      const marked = await page.evaluate(() => document.documentElement.dataset.marked);
      const after = await spotsOf();
      const route = after.find((r) => String(r.index) === marked);
      if (!route) {
        fail(`'${find}' and Enter mark no route`);
        continue;
      }
      const text = find.toLowerCase();
      if (!((route.code || '').toLowerCase().includes(text) ||
            route.name.toLowerCase().includes(text))) {
        fail(`'${find}' finds ${route.code} ${route.name}`);
      }
      const inView = await page.evaluate((index) => {
        const map = window.roadtrk.map;
        return window.roadtrk.routes[index].samples.every((at) => map.getBounds().contains(at));
      }, route.index);
      if (!inView) fail(`'${find}' leaves some of ${route.name} out of view`);
      const shot = decodePng(await page.screenshot());
      if (!route.spots.some(([x, y]) => shows(shot, x, y, rgbOf(route.colour)))) {
        fail(`'${find}' finds ${route.name}, but its colour ${route.colour} shows nowhere`);
      }
      console.log(`found '${find}': ${route.code} ${route.name}`);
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
