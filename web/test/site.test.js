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

// The page's files against the native program's: of each name the last
// set's (a cut into one directory keeps the last), and the ZIP holds every
// set's under FOLDER/ and FOLDER/N/.
function sameAsNative(got, want, folder) {
  assert.equal(got.state, 'done');
  assert.equal(got.listing, want.listing);
  assert.equal(got.warnings, want.warnings);
  assert.equal(got.messages, want.messages);
  const last = new Map();
  for (const file of got.files) last.set(file.name, file);
  sameFiles([...last.values()], want.files, 'downloads');
  for (const file of got.files) assert.match(file.href, /^blob:/);
  if (want.files.length > 0) {
    assert.equal(got.zips.length, 1, 'one ZIP link');
    assert.equal(got.zips[0].name, folder + '.zip');
    const members = unzip(got.zips[0].bytes);
    assert.equal(members.length, got.files.length);
    const lastOfZip = new Map();
    for (const member of members) {
      assert.match(member.name, new RegExp('^' + folder + '/([0-9]+/)?[A-Z0-9]+$'));
      lastOfZip.set(member.name.replace(/^.*\//, ''), { name: member.name.replace(/^.*\//, ''), bytes: member.bytes });
    }
    sameFiles([...lastOfZip.values()], want.files, 'the ZIP');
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
  inputs.namesZip, inputs.namesTar, inputs.unconvertibleZip, inputs.unconvertibleLha,
  ...(inputs.names7z ? [inputs.names7z] : []), inputs.damaged, inputs.twoSets, ...(inputs.cabinet ? [inputs.cabinet] : [])];
const folderOf = (file) => path.basename(file).replace(/\.[^.]*$/, '');
const VIEWS = [['en-US', 1280], ['en-US', 390], ['ja-JP', 1280], ['ja-JP', 390]];

// What must hold of any result, in either language and at either width:
// every line the program said is worded by its kind (in Japanese on a
// Japanese page), nothing runs off a phone's screen, every link of the
// summary leads somewhere, and "Done" is said only when every input was.
async function truthful(page, got, lang, nativeRun) {
  const lines = (text) => text.split('\n').filter((line) => line !== '');
  // The cut's lines of standard error, each said once (the listing's, the same, are not said again).
  assert.equal(got.said.length, lines(nativeRun.warnings).length, 'one sentence per line of standard error');
  for (const said of got.said) {
    assert.match(said.kind, /^[a-z0-9]+(-[a-z0-9]+)*$/, 'a line of no kind: ' + said.text);
    assert.notEqual(said.text.trim(), '', 'a message said as nothing');
    assert.doesNotMatch(said.text, /^\s*:/, 'a note that begins with ": "');
    if (lang === 'ja') assert.match(said.text, /[\u3040-\u30ff\u4e00-\u9fff]/, 'in Japanese: ' + said.text);
  }
  // Every member's line of the listing is in the page's words too.
  const rawMembers = await page.$$eval('ol.disks li.line', (items) => items.filter((item) => /^(member "|damage: )/.test(item.textContent)).length);
  assert.equal(rawMembers, 0, 'member lines shown only as printed');
  // A card for every disk of the JSON listing, each with its files.
  const disks = [].concat(...nativeRun.document.images.map((image) => image.disks || []));
  const cards = await page.$$eval('ol.disks li.disk', (items) => items.map((item) => item.textContent));
  assert.equal(cards.length, disks.length, 'one card per disk');
  disks.forEach((disk, i) => { for (const file of disk.files) assert.ok(cards[i].includes(file.name), 'disk ' + disk.index + ' names ' + file.name); });
  const layout = await page.evaluate(() => ({
    overflow: document.documentElement.scrollWidth - window.innerWidth,
    dangling: Array.from(document.querySelectorAll('#summary a[href^="#"]')).filter((a) => !document.getElementById(a.getAttribute('href').slice(1))).length,
  }));
  assert.ok(layout.overflow <= 0, 'the page is ' + layout.overflow + ' px wider than the screen');
  assert.equal(layout.dangling, 0, 'summary links to nothing');
  const done = got.outcomes.every((outcome) => outcome === 'outcomeDone');
  assert.equal(/^(Done|完了)/.test(got.status), done, got.status + ' / ' + got.outcomes.join(' '));
}

test('every test image, in English and Japanese, at 1280 and 390 px: the same listing, messages, warnings and files as the native program, in true sentences', async (t) => {
  for (const [locale, width] of VIEWS) {
    const opened = await openPage(server.origin, SITE, { locale, viewport: { width, height: 900 } });
    for (const file of cases()) {
      await t.test(locale + ' ' + width + ' ' + path.basename(file), async () => {
        assert.equal(await lib.drop(opened.page, [file]), 'done');
        const got = await lib.results(opened.page);
        const want = lib.native(NATIVE, file);
        sameAsNative(got, want, folderOf(file));
        await truthful(opened.page, got, locale.slice(0, 2), want);
      });
    }
    await opened.close();
  }
});

test('what the page says of each kind of input', async () => {
  const opened = await openPage(server.origin, SITE);
  for (const [file, outcome] of [[inputs.sample, 'outcomeDone'], [inputs.truncated, 'outcomeDoneTrouble'], [inputs.random, 'outcomeNotD88'],
    [inputs.damaged, 'outcomeMembersFailed'], [inputs.twoSets, 'outcomeDone'], [inputs.other, 'outcomeNoneRecognised']]) {
    assert.equal(await lib.drop(opened.page, [file]), 'done');
    const got = await lib.results(opened.page);
    assert.deepEqual(got.outcomes, [outcome], path.basename(file));
  }
  // A member's error whose words hold ": " is told of the member, with the words whole.
  await lib.drop(opened.page, [inputs.damaged]);
  const crc = (await lib.results(opened.page)).said.filter((said) => said.kind === 'damaged-archive');
  assert.ok(crc.length > 0 && crc.every((said) => /^damaged\.zip: sample\.d88: .*ZIP bad CRC: 0x[0-9a-f]+ should be 0x[0-9a-f]+/.test(said.text)), JSON.stringify(crc));
  // The image with two sets: its second set in FOLDER/2/, marked as
  // replacing the first's names in a cut into one folder.
  await lib.drop(opened.page, [inputs.twoSets]);
  const members = unzip((await lib.results(opened.page)).zips[0].bytes).map((member) => member.name);
  assert.ok(members.includes('two-sets/PROG') && members.includes('two-sets/2/PROG') && members.includes('two-sets/2/MUS03'), members.join(' '));
  assert.equal(await opened.page.locator('section.input .replaced').count(), 18);
  // No Disk A or Disk B: no sentence says files were cut, and the status is no "Done".
  await lib.drop(opened.page, [inputs.other]);
  assert.match(await opened.page.textContent('#status'), /^Finished: no file was cut/);
  await opened.close();
});

// The cases a new user met (issue 27), with the real core and its report
// (web/test/cases.test.js has them with documents given whole).
test('each sentence is true of what happened, in English and Japanese: the cases a new user met', async () => {
  const sample = fs.readFileSync(inputs.sample);
  const encrypted = path.join(inputs.dir, 'encrypted.zip');
  fs.writeFileSync(encrypted, lib.zip([{ name: 'a.d88', bytes: sample, flags: 1 }]));
  const whole = lib.zip([{ name: 'a.d88', bytes: sample }, { name: 'b.d88', bytes: sample }]);
  const noDirectory = path.join(inputs.dir, 'nodir.zip');
  fs.writeFileSync(noDirectory, whole.subarray(0, whole.length - 30));
  const pdf = path.join(inputs.dir, 'manual.pdf');
  fs.writeFileSync(pdf, '%PDF-1.4\n%\xe2\xe3\n1 0 obj\n<<>>\nendobj\n');
  const shown = (page) => page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    outcomes: Array.from(document.querySelectorAll('section.input p.outcome'), (p) => p.textContent),
    results: document.getElementById('inputs').innerText + '\n' + document.getElementById('summary').innerText,
    notes: Array.from(document.querySelectorAll('#inputs li'), (li) => li.textContent),
    said: Array.from(document.querySelectorAll('ul.diagnostics li'), (li) => li.textContent),
  }));
  for (const [locale, lang] of [['en-US', 'en'], ['ja-JP', 'ja']]) {
    const opened = await openPage(server.origin, SITE, { locale });
    const drop = async (files) => {
      assert.equal(await lib.drop(opened.page, files), 'done');
      return shown(opened.page);
    };
    // An input read whole without Disk A or Disk B is no trouble of reading.
    let got = await drop([inputs.sample, inputs.other]);
    assert.doesNotMatch(got.status + got.results, /could not be read|読めなかった|読めません/, lang);
    // One damaged member of two.
    got = await drop([inputs.damaged]);
    assert.match(got.outcomes[0], lang === 'en' ? /^1 of the archive's 2 members could not be read/ : /2 個のメンバーのうち 1 個を/);
    if (lang === 'ja') assert.doesNotMatch(got.results, /ZIP bad CRC/);
    // An encrypted zip of one member: no others.
    got = await drop([encrypted]);
    assert.doesNotMatch(got.outcomes[0], /1 of 1|others|残り/);
    if (lang === 'ja') assert.match(got.said.join(''), /暗号化/);
    // A zip without its central directory: no note begins with ": ".
    got = await drop([noDirectory]);
    for (const note of got.notes.concat(got.said)) assert.doesNotMatch(note, /^\s*:/, note);
    // No English reason on the Japanese page where the catalog has Japanese.
    got = await drop([inputs.random]);
    if (lang === 'ja') assert.doesNotMatch(got.results, /its first header|claims/, got.said.join(' | '));
    // A PDF: its reason once, each error line once.
    got = await drop([pdf]);
    const reason = 'fewer than one disk header';
    assert.equal(got.said.length, 1, got.said.join(' | '));
    if (lang === 'en') assert.equal(got.results.split(reason).length - 1, 1, got.results);
    await opened.close();
  }
});

test('several files are each their own input, in the order given, with folders of their own', async () => {
  const opened = await openPage(server.origin, SITE);
  const first = lib.fixtures()[0];
  const files = [inputs.sample, first, inputs.sample];
  assert.equal(await lib.drop(opened.page, files), 'done');
  const got = await lib.results(opened.page);
  const natives = files.map((file) => lib.native(NATIVE, file));
  assert.equal(got.listing, natives.map((n) => n.listing).join(''));
  assert.equal(got.messages, natives.map((n) => n.messages).join(''));
  assert.equal(got.warnings, natives.map((n) => n.warnings).join(''));
  assert.equal(got.zips[0].name, 'd88extract-files.zip');
  const folders = new Set(unzip(got.zips[0].bytes).map((member) => member.name.split('/')[0]));
  assert.deepEqual([...folders], natives[1].files.length > 0 ? ['sample', folderOf(first), 'sample-2'] : ['sample', 'sample-2']);
  await opened.close();
});

test('the ZIP of several inputs holds the tree d88extract --each writes, byte for byte', async () => {
  const files = [inputs.twoSets, inputs.sample, inputs.damaged, inputs.archive, inputs.truncated];
  const out = lib.scratch('d88-each-');
  spawnSync(path.join(NATIVE, 'd88extract'), ['--each', '--charset=UTF-8', '-C', out, ...files.map((file) => path.basename(file))], { cwd: inputs.dir });
  const tree = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(path.join(dir, entry.name), prefix + entry.name + '/');
      else tree.push({ name: prefix + entry.name, bytes: fs.readFileSync(path.join(dir, entry.name)) });
    }
  };
  walk(out, '');
  fs.rmSync(out, { recursive: true, force: true });
  assert.ok(tree.some((file) => file.name === 'two-sets/2/PROG'), tree.map((file) => file.name).join(' '));
  const opened = await openPage(server.origin, SITE);
  assert.equal(await lib.drop(opened.page, files), 'done');
  sameFiles(unzip((await lib.results(opened.page)).zips[0].bytes), tree, 'the ZIP against --each');
  await opened.close();
});

test('a chosen folder: every image in it, in name order, each set of each in its own folder', async () => {
  const dir = path.join(inputs.dir, 'collection');
  fs.mkdirSync(path.join(dir, 'inner'), { recursive: true });
  fs.copyFileSync(inputs.twoSets, path.join(dir, 'b.d88'));
  fs.copyFileSync(inputs.sample, path.join(dir, 'inner', 'a.d88'));
  fs.copyFileSync(inputs.random, path.join(dir, 'c.bin'));
  const opened = await openPage(server.origin, SITE);
  await opened.page.setInputFiles('#folder', dir);
  assert.equal(await lib.waitForState(opened.page, ['done', 'error']), 'done');
  const got = await lib.results(opened.page);
  const sets = new Set(unzip(got.zips[0].bytes).map((member) => member.name.replace(/\/[A-Z0-9]+$/, '')));
  // k sets give exactly k set folders.
  assert.deepEqual([...sets].sort(), ['a', 'b', 'b/2']);
  assert.equal(got.outcomes.length, 3);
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
  sameAsNative(await lib.results(opened.page), lib.native(NATIVE, inputs.sample), 'sample');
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
  sameAsNative(await lib.results(opened.page), lib.native(NATIVE, image), 'many-disks');
  await opened.close();
});
