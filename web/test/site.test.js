// The built site against the native program: for every test image the
// page's #listing, #messages, #warnings and downloads must be byte for byte
// what `d88extract --list --charset=UTF-8 FILE` and `d88extract
// --charset=UTF-8 FILE` print and write. Also: only the site's own files are
// ever requested, the file:// copy works, the core's checks of sizes, the
// languages, the size budget, a screenshot, and the time a 64-disk image
// takes (printed, never judged).
//
// D88_SITE          the site folder (BUILD_WEB_DIR/site)
// D88_NATIVE_BUILD  the native build folder (d88extract, make_sample_image, walk_bench)
// D88_SCREENSHOT    where to write the screenshot (optional)

'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const lib = require('./lib');

const SITE = path.resolve(process.env.D88_SITE || '');
const NATIVE = path.resolve(process.env.D88_NATIVE_BUILD || '');
const BUDGET = 2 * 1024 * 1024;

let browser;
let server;
let inputs;

// The members of a ZIP ({name, bytes}), stored or deflated.
function unzip(bytes) {
  const members = [];
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end--;
  assert.ok(end >= 0, 'a ZIP end record');
  let at = bytes.readUInt32LE(end + 16);
  for (let i = 0; i < bytes.readUInt16LE(end + 10); i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    const method = bytes.readUInt16LE(at + 10);
    const compressed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const local = bytes.readUInt32LE(at + 42);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + compressed);
    members.push({ name, bytes: method === 0 ? Buffer.from(data) : zlib.inflateRawSync(data) });
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return members;
}

function sameFiles(got, want, what) {
  const sorted = (files) => [...files].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const g = sorted(got);
  const w = sorted(want);
  assert.deepEqual(g.map((f) => f.name), w.map((f) => f.name), what + ': the names');
  for (let i = 0; i < w.length; i++) assert.ok(g[i].bytes.equals(w[i].bytes), what + ': the bytes of ' + w[i].name);
}

function sameAsNative(got, want, options = {}) {
  assert.equal(got.state, 'done');
  if (options.disksOnly) {
    // Only the disks' lines: how an archive's members are headed may
    // depend on whether it came as one file or as several.
    const disks = (text) => text.split('\n').filter((line) => /^(disk \d+:| )/.test(line)).join('\n');
    assert.equal(disks(got.listing), disks(want.listing));
  } else {
    assert.equal(got.listing, want.listing);
    assert.equal(got.warnings, want.warnings);
  }
  assert.equal(got.messages, want.messages);
  sameFiles(got.files, want.files, 'downloads');
  for (const file of got.files) assert.match(file.href, /^blob:/);
  if (want.files.length > 0) {
    assert.equal(got.zips.length, 1, 'one ZIP link');
    assert.equal(got.zips[0].name, 'd88extract-files.zip');
    sameFiles(unzip(got.zips[0].bytes), want.files, 'the ZIP');
  } else {
    assert.equal(got.zips.length, 0);
  }
}

async function openPage(base, siteDir, options = {}) {
  const context = await browser.newContext(options);
  const requests = lib.watchRequests(context, siteDir, base);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(base + '/index.html');
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  return {
    context, page,
    async close() {
      assert.deepEqual(requests.problems(), [], 'requests other than GETs of the site');
      assert.deepEqual(errors, []);
      await context.close();
    },
  };
}

before(async () => {
  assert.ok(fs.existsSync(path.join(SITE, 'index.html')), 'D88_SITE must name the built site (' + SITE + ')');
  assert.ok(fs.existsSync(path.join(SITE, 'd88extract-core.js')), 'the site must hold d88extract-core.js');
  assert.ok(fs.existsSync(path.join(NATIVE, 'd88extract')), 'D88_NATIVE_BUILD must name the native build (' + NATIVE + ')');
  inputs = lib.makeInputs(NATIVE);
  browser = await lib.launch();
  server = await lib.serve(SITE);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (inputs) fs.rmSync(inputs.dir, { recursive: true, force: true });
});

test('the site stays within 2 MB', () => {
  let total = 0;
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else total += fs.statSync(full).size;
    }
  };
  walk(SITE);
  console.log('site size: ' + total + ' bytes');
  assert.ok(total <= BUDGET, total + ' bytes');
});

const cases = () => [...lib.fixtures(), inputs.sample, inputs.truncated, inputs.random, inputs.names, inputs.archive,
  inputs.namesZip, inputs.namesTar, inputs.unconvertibleZip, inputs.unconvertibleLha, ...(inputs.names7z ? [inputs.names7z] : [])];
test('every test image: the same listing, messages, warnings and files as the native program', async (t) => {
  const opened = await openPage(server.origin, SITE);
  for (const file of cases()) {
    await t.test(path.basename(file), async () => {
      assert.equal(await lib.drop(opened.page, [file]), 'done');
      sameAsNative(await lib.results(opened.page), lib.native(NATIVE, file));
    });
  }
  await opened.close();
});

test('several files are read as one archive of them, in the order given', async () => {
  const opened = await openPage(server.origin, SITE);
  const first = lib.fixtures()[0];
  assert.equal(await lib.drop(opened.page, [inputs.sample, first]), 'done');
  sameAsNative(await lib.results(opened.page), lib.native(NATIVE, inputs.archive), { disksOnly: true });
  await opened.close();
});

test('the core takes sizes as they are: none that memory could not hold, none wrapped', async () => {
  const core = await require(path.join(SITE, 'd88extract-core.js'))({ print: () => {}, printErr: () => {} });
  const addInput = core.cwrap('d88_web_add_input', 'number', ['string', 'number', 'number']);
  const bytes = fs.readFileSync(inputs.sample);
  core._d88_web_begin();
  const pointer = core._malloc(bytes.length);
  assert.notEqual(pointer, 0);
  core.HEAPU8.set(bytes, pointer);
  // 2^32 + the size would wrap to the size itself as a 32-bit count.
  for (const size of [-1, 0.5, NaN, 2 ** 32, 2 ** 32 + bytes.length]) assert.equal(addInput('sample.d88', pointer, size), -1, String(size));
  assert.equal(addInput('sample.d88', pointer, bytes.length), 0);
  assert.equal(core._d88_web_run(1), 0);
  const want = lib.native(NATIVE, inputs.sample).listing;
  assert.equal(core._d88_web_stdout_size(), Buffer.byteLength(want));
  core._d88_web_begin();
  core._free(pointer);
});

test('the copy opened from file:// works', async () => {
  const copy = lib.copySite(SITE);
  const opened = await openPage('file://' + copy, copy);
  assert.equal(await lib.drop(opened.page, [inputs.sample]), 'done');
  sameAsNative(await lib.results(opened.page), lib.native(NATIVE, inputs.sample));
  console.log('file:// runs the core in: ' + (await opened.page.evaluate(() => document.body.dataset.engine)));
  await opened.close();
  fs.rmSync(copy, { recursive: true, force: true });
});

test('Japanese for a Japanese browser, English otherwise; the switch flips it', async () => {
  for (const [locale, lang, other] of [['ja-JP', 'ja', 'en'], ['en-US', 'en', 'ja'], ['fr-FR', 'en', 'ja']]) {
    const opened = await openPage(server.origin, SITE, { locale });
    assert.equal(await opened.page.getAttribute('html', 'lang'), lang, locale);
    await opened.page.click('button[data-lang=' + other + ']');
    assert.equal(await opened.page.getAttribute('html', 'lang'), other);
    await opened.close();
  }
});

test('a screenshot after a drop of the sample image', { skip: !process.env.D88_SCREENSHOT }, async () => {
  const opened = await openPage(server.origin, SITE, { locale: 'ja-JP', viewport: { width: 960, height: 900 } });
  assert.equal(await lib.drop(opened.page, [inputs.sample]), 'done');
  fs.mkdirSync(path.dirname(path.resolve(process.env.D88_SCREENSHOT)), { recursive: true });
  await opened.page.screenshot({ path: process.env.D88_SCREENSHOT, fullPage: true });
  console.log('screenshot: ' + process.env.D88_SCREENSHOT);
  await opened.close();
});

// Speed is the benchmark's business: this only reports the time.
test('the time a 64-disk image takes, from choosing it to done', async (t) => {
  const bench = path.join(NATIVE, 'walk_bench');
  if (!fs.existsSync(bench)) return t.skip('no walk_bench in the native build');
  const image = path.join(inputs.dir, 'many-disks.d88');
  const made = spawnSync(bench, ['--write-image=' + image]);
  assert.equal(made.status, 0, String(made.stderr));
  const opened = await openPage(server.origin, SITE);
  const started = Date.now();
  await opened.page.setInputFiles('#file', image);
  assert.equal(await lib.waitForState(opened.page, ['done', 'error']), 'done');
  const took = Date.now() - started;
  console.log('64-disk image (' + fs.statSync(image).size + ' bytes): ' + took + ' ms from setInputFiles to done');
  sameAsNative(await lib.results(opened.page), lib.native(NATIVE, image));
  await opened.close();
});
