// Times roadtrk-export's page in headless chromium, as a viewer uses it, against a page with no
// points; bench/run_bench.sh runs it on the 1M-link set.
//
//   node page_bench.js PAGE.html EMPTY.html POINTS [--runs N] [--screenshot FILE]
//
// Runs alternate, the empty page then the page, N times (default 3); each load is timed to the
// page's marker on <html> (set once the tracks are sliced and the view drawn). On the last load of
// the page: its data-points against POINTS (the track files' points), five pans at the national
// view, a jump to zoom 16 into the town where the tracks are densest, five pans there, each
// timed to the drawn view (the tile layer done, then a frame on screen), and the JavaScript heap
// of the page and its worker (V8's used size, through the DevTools protocol). --screenshot keeps
// the town at zoom 14, where its roads show together. Prints one line per figure; exit status 1 when the page fails to draw.
'use strict';
const path = require('path');
const {launchChromium} = require(path.join(__dirname, '../tests/export/page/browser.js'));

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0) return null;
  const value = args[at + 1];
  args.splice(at, 2);
  return value;
};
const runs = Number(option('--runs') || 3);
const screenshot = option('--screenshot');
const [pageFile, emptyFile, wantPoints] = args;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => (ms / 1000).toFixed(3);

(async () => {
  const browser = await launchChromium(['--force-device-scale-factor=1']);
  let failed = false;
  try {
    // A fresh context each load, offline: the map tiles fail at once, as they would without a
    // network, and nothing is cached from the load before.
    const load = async (file) => {
      const context = await browser.newContext({viewport: {width: 1280, height: 800},
                                                offline: true});
      await context.route('**/*', (route) => {
        const url = route.request().url();
        return url.startsWith('file:') || url.startsWith('blob:') ? route.continue()
                                                                   : route.abort();
      });
      const page = await context.newPage();
      page.on('pageerror', (error) => {
        console.log(`script error: ${error.message}`);
        failed = true;
      });
      const started = Date.now();
      await page.goto('file://' + path.resolve(file));
      await page.waitForFunction(() => document.documentElement.dataset.points !== undefined,
                                 null, {timeout: 300000, polling: 50});
      return {context, page, ms: Date.now() - started};
    };
    const emptyTimes = [], pageTimes = [];
    let last = null;
    for (let i = 0; i < runs; ++i) {
      const empty = await load(emptyFile);
      emptyTimes.push(empty.ms);
      await empty.context.close();
      if (last) await last.context.close();
      last = await load(pageFile);
      pageTimes.push(last.ms);
      console.log(`run ${i + 1}: empty page drawn in ${seconds(empty.ms)} s, the page in ` +
                  `${seconds(last.ms)} s`);
    }
    const {page} = last;
    const marker = await page.evaluate(() => Object.assign({}, document.documentElement.dataset));
    console.log(`first draw: ${seconds(median(pageTimes))} s against the empty page's ` +
                `${seconds(median(emptyTimes))} s (medians of ${runs}): ` +
                `${seconds(median(pageTimes) - median(emptyTimes))} s more (goal: at most 5 s)`);
    console.log(`data-points ${marker.points} of ${wantPoints} points in the track files, ` +
                `data-tolerance-m ${marker.toleranceM}, data-routes ${marker.routes}, ` +
                `data-segments ${marker.segments}` +
                (marker.points === wantPoints && marker.toleranceM === '0' ? ' (every point)'
                                                                           : ' (NOT every point)'));

    // A change of view, timed to its drawing: the tile layer done, then two frames.
    const timed = (change) => page.evaluate(async (code) => {
      const map = window.roadtrk.map, tracks = window.roadtrk.tracks;
      const started = performance.now();
      new Function('map', code)(map);
      await new Promise((resolve) => {
        const check = () => {
          if (tracks.isLoading()) return requestAnimationFrame(check);
          requestAnimationFrame(() => requestAnimationFrame(resolve));
        };
        requestAnimationFrame(check);
      });
      return performance.now() - started;
    }, change);
    const pans = async (where) => {
      const times = [];
      for (const [dx, dy] of [[300, 0], [0, 200], [-300, 0], [0, -200], [250, 150]]) {
        times.push(await timed(`map.panBy([${dx}, ${dy}], {animate: false});`));
      }
      console.log(`pans at ${where}: ${times.map((t) => seconds(t)).join(', ')} s, ` +
                  `the slowest ${seconds(Math.max(...times))} s (goal: at most 0.3 s)`);
    };
    await pans('the national view');

    // The town: the square of 0.02 degrees that holds the most of the routes' sampled points.
    const town = await page.evaluate(() => {
      const count = new Map();
      let best = null, most = 0;
      for (const route of window.roadtrk.routes) {
        for (const [lat, lon] of route.samples) {
          const key = Math.floor(lat / 0.02) + ':' + Math.floor(lon / 0.02);
          const n = (count.get(key) || 0) + 1;
          count.set(key, n);
          if (n > most) {
            most = n;
            best = [(Math.floor(lat / 0.02) + 0.5) * 0.02, (Math.floor(lon / 0.02) + 0.5) * 0.02];
          }
        }
      }
      return best;
    });
    const jump = await timed(`map.setView([${town[0]}, ${town[1]}], 16, {animate: false});`);
    console.log(`jump to zoom 16 at ${town[0].toFixed(4)}, ${town[1].toFixed(4)}: ` +
                `${seconds(jump)} s (goal: at most 1 s)`);
    await pans('zoom 16');
    if (screenshot) {
      await timed(`map.setView([${town[0]}, ${town[1]}], 14, {animate: false});`);
      await page.screenshot({path: screenshot});
    }

    // The heap of every target of the page: the page itself and its worker.
    const cdp = await browser.newBrowserCDPSession();
    const {targetInfos} = await cdp.send('Target.getTargets');
    let heap = 0;
    const parts = [];
    for (const target of targetInfos) {
      if (!['page', 'worker'].includes(target.type)) continue;
      if (target.type === 'page' && !target.url.endsWith(path.basename(pageFile))) continue;
      const {sessionId} = await cdp.send('Target.attachToTarget',
                                         {targetId: target.targetId, flatten: false});
      const used = await new Promise((resolve) => {
        const listener = (event) => {
          if (event.sessionId !== sessionId) return;
          const reply = JSON.parse(event.message);
          if (reply.id !== 1) return;
          cdp.off('Target.receivedMessageFromTarget', listener);
          resolve(reply.result.usedSize);
        };
        cdp.on('Target.receivedMessageFromTarget', listener);
        cdp.send('Target.sendMessageToTarget',
                 {sessionId, message: JSON.stringify({id: 1, method: 'Runtime.getHeapUsage'})});
      });
      parts.push(`${target.type} ${(used / 1e6).toFixed(0)} MB`);
      heap += used;
    }
    console.log(`JavaScript heap: ${(heap / 1e6).toFixed(0)} MB (${parts.join(', ')}; goal: at ` +
                `most 1 GB)`);
  } finally {
    await browser.close();
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error('page_bench: ' + (error.stack || error));
  process.exit(1);
});
