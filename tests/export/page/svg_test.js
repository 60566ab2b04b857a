// Opens an SVG map of roadtrk-export in headless chromium and measures its legend with the fonts
// the system has: every text must end inside the picture, so that no name is clipped.
//
//   node svg_test.js MAP.svg
'use strict';
const path = require('path');
const {launchChromium} = require('./browser.js');

(async () => {
  const browser = await launchChromium([]);
  let failures = [];
  try {
    const page = await browser.newPage();
    await page.goto('file://' + path.resolve(process.argv[2]));
    const result = await page.evaluate(() => {
      const svg = document.documentElement;
      const width = svg.width.baseVal.value;
      return {width, texts: Array.from(svg.querySelectorAll('text'), (text) => {
        const box = text.getBBox();
        return {text: text.textContent, right: box.x + box.width};
      })};
    });
    for (const t of result.texts) {
      console.log(`${t.right.toFixed(1)} of ${result.width}: ${t.text}`);
      if (t.right > result.width) failures.push(`'${t.text}' ends at ${t.right}, past ${result.width}`);
    }
    if (result.texts.length === 0) failures.push('no text at all');
  } finally {
    await browser.close();
  }
  failures.forEach((f) => console.error('svg: ' + f));
  process.exit(failures.length ? 1 : 0);
})().catch((error) => {
  console.error('svg: ' + (error.stack || error));
  process.exit(1);
});
