// Headless chromium for the page's and the map's checks and the page's bench: the browser found
// in the CHROMIUM setting or on PATH (a user's may be installed elsewhere than Debian's), started
// with the network's background services off. Without the sandbox only as root, where chromium
// refuses to start with it (playwright-core turns it off in any case).
'use strict';
const fs = require('fs');
const path = require('path');
const {chromium} = require(path.join(__dirname, 'node_modules/playwright-core'));

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (e) {
        // not in this folder
      }
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path; Debian\'s package chromium)');
}

function launchChromium(extraArgs = []) {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({executablePath: chromiumPath(), args});
}

module.exports = {launchChromium};
