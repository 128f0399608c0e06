// The built site as an app: a served copy that works offline after one
// visit (its service worker), is installable and takes files from the
// desktop (launchQueue), opens its own sample, says in both languages what
// to do when opened alone or without its core, and passes the axe-core
// accessibility check in English and Japanese, at 1280 and 390 px, light
// and dark, with a focus ring of at least 3:1 against its ground.
//
// D88_SITE          the site folder (BUILD_WEB_DIR/site)
// D88_NATIVE_BUILD  the native build folder

'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const axe = require('axe-core');
const lib = require('./lib');

const SITE = path.resolve(process.env.D88_SITE || '');
const NATIVE = path.resolve(process.env.D88_NATIVE_BUILD || '');
const SITE_FILES = ['index.html', 'style.css', 'catalog.js', 'texts.js', 'engine.js', 'page.js', 'worker.js', 'd88extract-core.js',
  'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'sample.d88'];
let browser;
let inputs;
const servers = [];
// A server that is closed at the end even when a test fails before it does.
async function serve(dir) {
  const server = await lib.serve(dir);
  servers.push(server);
  return server;
}

before(async () => {
  inputs = lib.makeInputs(NATIVE);
  browser = await lib.launch();
});

after(async () => {
  for (const server of servers) await server.close().catch(() => {});
  if (browser) await browser.close();
  if (inputs) fs.rmSync(inputs.dir, { recursive: true, force: true });
});

async function open(url, options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  if (options.init) await page.addInitScript(options.init);
  await page.goto(url);
  return { context, page, errors };
}

function sameAsSample(got) {
  const want = lib.native(NATIVE, inputs.sample);
  assert.equal(got.state, 'done');
  assert.equal(got.listing, want.listing);
  assert.equal(got.warnings, want.warnings);
  assert.deepEqual(got.files.map((f) => f.name).sort(), want.files.map((f) => f.name).sort());
  for (const file of want.files) assert.ok(got.files.find((f) => f.name === file.name).bytes.equals(file.bytes), file.name);
}

test('a served copy works offline after its first visit, asking for nothing but its own files', async () => {
  const copy = lib.copySite(SITE);
  const server = await serve(copy);
  const { context, page, errors } = await open(server.url);
  const requests = lib.watchRequests(context, copy, server.origin);
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  const cached = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (let i = 0; i < 100; i++) {
      const keys = await (await caches.open('d88extract-site')).keys();
      if (keys.length >= 12) return keys.map((request) => new URL(request.url).pathname.slice(1)).sort();
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return [];
  });
  assert.deepEqual(cached, [...SITE_FILES].sort());
  await server.close();
  await context.setOffline(true);
  await page.reload();
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  assert.equal(await page.evaluate(() => !!navigator.serviceWorker.controller), true);
  assert.equal(await lib.drop(page, [inputs.sample]), 'done');
  sameAsSample(await lib.results(page));
  assert.deepEqual(requests.problems(), []);
  assert.deepEqual(errors, []);
  await context.close();
  fs.rmSync(copy, { recursive: true, force: true });
});

test('installable, with file handlers for images and archives; files from the desktop are read', async () => {
  const server = await serve(SITE);
  // The browser's launch queue, as it hands over the files opened with the app.
  const init = () => {
    Object.defineProperty(window, 'launchQueue', { configurable: true, value: { setConsumer(consumer) { window.launchConsumer = consumer; } } });
  };
  const { context, page, errors } = await open(server.url, { init });
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  const manifest = JSON.parse(fs.readFileSync(path.join(SITE, 'manifest.webmanifest'), 'utf8'));
  const accepted = [].concat(...manifest.file_handlers.map((handler) => [].concat(...Object.values(handler.accept))));
  for (const extension of ['.d88', '.d77', '.zip', '.lzh', '.7z', '.tar', '.gz', '.bz2', '.xz']) assert.ok(accepted.includes(extension), extension);
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  // A test's browser context is a private one, which installs nothing.
  assert.deepEqual(installabilityErrors.filter((error) => error.errorId !== 'in-incognito'), []);
  await page.evaluate(async (bytes) => {
    await window.launchConsumer({ files: [{ getFile: async () => new File([new Uint8Array(bytes)], 'sample.d88') }] });
  }, Array.from(fs.readFileSync(inputs.sample)));
  assert.equal(await lib.waitForState(page, ['done', 'error']), 'done');
  sameAsSample(await lib.results(page));
  assert.deepEqual(errors, []);
  await context.close();
});

test('the sample image the build made: one click reads it', async () => {
  assert.ok(fs.readFileSync(path.join(SITE, 'sample.d88')).equals(fs.readFileSync(inputs.sample)));
  const server = await serve(SITE);
  const { context, page } = await open(server.url);
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  await page.click('#sample');
  await page.waitForFunction(() => document.body.dataset.state !== 'ready');
  assert.equal(await lib.waitForState(page, ['done', 'error']), 'done');
  sameAsSample(await lib.results(page));
  await context.close();
});

test('index.html alone, or a site without its core, says what to do in both languages', async () => {
  const lonely = lib.scratch('d88-lonely-');
  fs.copyFileSync(path.join(SITE, 'index.html'), path.join(lonely, 'index.html'));
  const noCore = lib.copySite(SITE);
  fs.rmSync(path.join(noCore, 'd88extract-core.js'));
  const server = await serve(noCore);
  for (const [url, locale] of [['file://' + lonely + '/index.html', 'en-US'], ['file://' + lonely + '/index.html', 'ja-JP'],
    [server.url, 'en-US'], [server.url, 'ja-JP'], ['file://' + noCore + '/index.html', 'ja-JP']]) {
    const { context, page } = await open(url, { locale });
    if (!url.includes(lonely)) assert.equal(await lib.waitForState(page, ['ready', 'error']), 'error');
    assert.equal(await page.locator('#lonely').isVisible(), true, url);
    const said = await page.textContent('#lonely');
    assert.match(said, /Unpack the whole folder, then open index\.html/);
    assert.match(said, /フォルダーごと展開してから index\.html を開いてください/);
    if (!url.includes(lonely)) assert.match(await page.textContent('#status'), locale === 'ja-JP' ? /フォルダーごと展開/ : /unpack the whole folder/);
    await context.close();
  }
  fs.rmSync(lonely, { recursive: true, force: true });
  fs.rmSync(noCore, { recursive: true, force: true });
});

// The contrast of two CSS colours, as WCAG reckons it.
function contrastScript() {
  window.contrastOf = (a, b) => {
    const parse = (color) => color.match(/[\d.]+/g).slice(0, 3).map(Number);
    const luminance = (rgb) => {
      const [r, g, b2] = rgb.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
    };
    const [x, y] = [luminance(parse(a)), luminance(parse(b))].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  window.groundOf = (element) => {
    for (let at = element.parentElement; at; at = at.parentElement) {
      const color = getComputedStyle(at).backgroundColor;
      if (!/rgba\(.*, 0\)$/.test(color) && color !== 'transparent') return color;
    }
    return getComputedStyle(document.documentElement).backgroundColor;
  };
}

test('no axe-core violations, in English and Japanese, at 1280 and 390 px, light and dark; the focus ring stands out', async () => {
  const server = await serve(SITE);
  for (const colorScheme of ['light', 'dark']) {
    for (const [locale, width] of [['en-US', 1280], ['en-US', 390], ['ja-JP', 1280], ['ja-JP', 390]]) {
      const what = colorScheme + ' ' + locale + ' ' + width;
      const { context, page } = await open(server.url, { locale, colorScheme, viewport: { width, height: 900 } });
      assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
      await page.addScriptTag({ content: axe.source });
      await page.addScriptTag({ content: '(' + contrastScript.toString() + ')()' });
      const check = async (when) => {
        await page.evaluate(() => document.querySelectorAll('details').forEach((details) => { details.open = true; }));
        const { violations } = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
        assert.deepEqual(violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')), [], what + ' ' + when);
      };
      await check('before a drop');
      assert.equal(await lib.drop(page, [inputs.twoSets, inputs.truncated, inputs.damaged, inputs.random]), 'done');
      await check('after a drop');
      // Every element the keyboard reaches: its ring against its ground.
      const rings = [];
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        rings.push(await page.evaluate(() => {
          const at = document.activeElement;
          const style = getComputedStyle(at);
          return { what: at.id || at.tagName, width: parseFloat(style.outlineWidth), contrast: contrastOf(style.outlineColor, groundOf(at)) };
        }));
      }
      for (const ring of rings) {
        assert.ok(ring.width >= 2, what + ' ' + ring.what + ' ring ' + ring.width + ' px');
        assert.ok(ring.contrast >= 3, what + ' ' + ring.what + ' ring contrast ' + ring.contrast.toFixed(2));
      }
      const ground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(/rgb\(2[0-9]{2}/.test(ground), colorScheme === 'light', what + ': ' + ground);
      await context.close();
    }
  }
});
