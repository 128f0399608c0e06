// The page's plumbing, against the stand-in core (fake-core.js): each way
// of starting the core (Worker of the file, Worker of a Blob, the page's own
// thread), a drop on the window, a second drop, both languages, the file://
// copy, and the requests the page makes. What the page shows is compared
// with what the same stand-in and engine.js answer when run here in node.
// Needs no build.

'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const lib = require('./lib');

const FAKE = path.join(__dirname, 'fake-core.js');
let browser;
let site;
let server;

// What the stand-in answers for `files` ({name, bytes}), through engine.js.
function expected(files) {
  const context = vm.createContext({ TextEncoder, TextDecoder, setTimeout, console });
  vm.runInContext(fs.readFileSync(FAKE, 'utf8') + '\n' + fs.readFileSync(path.join(lib.WEB_DIR, 'engine.js'), 'utf8') +
    '\nthis.createD88Core = createD88Core; this.d88Engine = d88Engine;', context);
  return new Promise((resolve, reject) => {
    const port = {
      postMessage(message) {
        if (message.type === 'ready') port.onmessage({ data: { type: 'run', id: 1, files } });
        else if (message.type === 'result') resolve(message.result);
        else if (message.type === 'failed') reject(new Error(message.text));
      },
    };
    context.d88Engine(port, context.createD88Core);
  }).then((result) => {
    const text = (pick) => result.inputs.map((input) => Buffer.from(pick(input)).toString('utf8')).join('');
    return {
      listing: text((input) => input.listing.stdout),
      messages: text((input) => input.cut.stdout),
      warnings: text((input) => input.cut.stderr),
      files: [].concat(...result.inputs.map((input) => input.outputs.map((output) => ({ name: output.name, path: output.path, bytes: Buffer.from(output.bytes) })))),
      zip: result.zip ? { name: result.zip.name, bytes: Buffer.from(result.zip.bytes) } : null,
    };
  });
}

function sameAsExpected(got, want) {
  assert.equal(got.state, 'done');
  assert.equal(got.listing, want.listing);
  assert.equal(got.messages, want.messages);
  assert.equal(got.warnings, want.warnings);
  assert.deepEqual(got.files.map((f) => f.name), want.files.map((f) => f.name));
  for (let i = 0; i < want.files.length; i++) assert.ok(got.files[i].bytes.equals(want.files[i].bytes), want.files[i].name);
  for (const file of got.files) assert.match(file.href, /^blob:/);
  if (want.zip) {
    assert.equal(got.zips.length, 1);
    assert.equal(got.zips[0].name, want.zip.name);
    assert.ok(got.zips[0].bytes.equals(want.zip.bytes));
  } else {
    assert.equal(got.zips.length, 0);
  }
}

// A disk of `size` bytes: a header, then `text` somewhere in its body.
function disk(name, size, text) {
  const bytes = Buffer.alloc(size);
  bytes.write(name, 0, 'latin1');
  bytes.writeUInt32LE(size, 0x1c);
  if (text) bytes.write(text, 0x2b0 + 300, 'latin1');
  for (let i = 0x2b0; i < size; i++) if (bytes[i] === 0) bytes[i] = (i * 7) & 0xff;
  return bytes;
}

const DISK_A = Buffer.concat([disk('FAKE A', 40000, 'SOUND ON'), disk('OTHER', 3000, null)]);
const DISK_B = disk('FAKE B', 5000, '33QQQQ3GG');
const file = (name, bytes) => ({ name, mimeType: 'application/octet-stream', buffer: bytes });

async function openPage(url, options = {}) {
  const context = await browser.newContext(options);
  const requests = lib.watchRequests(context, site, options.base || server.origin);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  return { context, page, requests, errors };
}

async function closePage(opened) {
  assert.deepEqual(opened.requests.problems(), []);
  assert.deepEqual(opened.errors, []);
  await opened.context.close();
}

before(async () => {
  browser = await lib.launch();
  site = lib.makeSite(FAKE);
  server = await lib.serve(site);
});

after(async () => {
  await browser.close();
  await server.close();
  fs.rmSync(site, { recursive: true, force: true });
});

for (const [way, query, engine] of [['a Worker of worker.js', '', 'fileWorker'], ['a Worker of a Blob', '?engine=blob', 'blobWorker'], ['the page thread', '?engine=page', 'pageEngine']]) {
  test('one image, through ' + way, async () => {
    const opened = await openPage(server.url + query);
    assert.equal(await opened.page.evaluate(() => document.body.dataset.engine), engine);
    // Every status and progress the page shows during the run.
    await opened.page.evaluate(() => {
      window.statuses = [];
      window.fractions = [];
      new MutationObserver(() => window.statuses.push(document.getElementById('status').textContent))
        .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
      new MutationObserver(() => window.fractions.push(document.getElementById('progress').value))
        .observe(document.getElementById('progress'), { attributes: true, attributeFilter: ['value'] });
    });
    assert.equal(await lib.drop(opened.page, [file('fake-a.d88', DISK_A)]), 'done');
    // The core tells bytes read, some 64 times per run: the page passes
    // them on as they come, the listing's half and then the cut's.
    const { statuses, fractions } = await opened.page.evaluate(() => ({ statuses: window.statuses, fractions: window.fractions }));
    // Told as a share of the image, never as a count of disks.
    assert.ok(statuses.includes('Looking at the image: 100%…') && statuses.includes('Cutting: 100%…') &&
      statuses.some((status) => /^Looking at the image: [1-9][0-9]?%…$/.test(status)), statuses.join(' | '));
    assert.ok(fractions.length >= 2 * 64, fractions.length + ' progress values');
    assert.deepEqual([...fractions].sort((a, b) => a - b), fractions);
    assert.ok(fractions.includes(0.5) && fractions.includes(1), fractions.join(' '));
    sameAsExpected(await lib.results(opened.page), await expected([{ name: 'fake-a.d88', bytes: DISK_A }]));
    await closePage(opened);
  });
}

test('each file is its own input, laid out by input and set; a second drop replaces the first', async () => {
  const opened = await openPage(server.url);
  const { page } = opened;
  const twice = Buffer.concat([DISK_A, DISK_B, DISK_A]);
  const inputs = [file('b.d88', DISK_B), file('twice.d88', twice), file('b.d88', DISK_B)];
  await lib.drop(page, inputs);
  const first = await lib.results(page);
  const want = await expected(inputs.map((input) => ({ name: input.name, bytes: input.buffer })));
  sameAsExpected(first, want);
  assert.doesNotMatch(first.listing, /^member /m);
  // Each input its folder, the second of one name "-2"; a Disk A after a
  // Disk A starts set 2.
  assert.deepEqual(want.files.map((f) => f.path), ['b/VOICE', 'b/MUS03', ...['PROG', 'MUS00', 'MUS01', 'MUS02', 'MUS05', 'MUS06', 'MUS07'].map((n) => 'twice/' + n),
    'twice/VOICE', 'twice/MUS03', ...['PROG', 'MUS00', 'MUS01', 'MUS02', 'MUS05', 'MUS06', 'MUS07'].map((n) => 'twice/2/' + n), 'b-2/VOICE', 'b-2/MUS03']);
  assert.equal(want.zip.name, 'd88extract-files.zip');
  assert.equal(await page.locator('#inputs section.input').count(), 3);
  assert.equal(await page.locator('#summary li').count(), 3);
  // Replaced names are marked, both ways.
  assert.equal(await page.locator('#input-2 .replaced').count(), 14);
  // One download of each recognised disk's files.
  assert.equal(first.diskZips.length, 1 + 3 + 1);

  await lib.drop(page, [file('nothing.bin', Buffer.from('no disk here'))]);
  const second = await lib.results(page);
  sameAsExpected(second, await expected([{ name: 'nothing.bin', bytes: Buffer.from('no disk here') }]));
  assert.equal(second.files.length, 0);
  assert.equal(second.state, 'done');
  assert.notEqual(second.status.startsWith('Done'), true, second.status);
  // The first drop's links are gone, and their blobs revoked.
  const stale = await page.evaluate(async (href) => fetch(href).then(() => 'readable', () => 'revoked'), first.files[0].href);
  assert.equal(stale, 'revoked');
  // Of the first drop's disks none is left; the file that is no image is
  // said so by its outcome alone.
  assert.equal(await page.locator('#inputs section.input').count(), 1);
  assert.equal(await page.locator('#inputs ol.disks > li').count(), 0);
  assert.deepEqual(second.outcomes, ['outcomeNotD88']);
  await closePage(opened);
});

test('one input: the ZIP is named after it', async () => {
  const opened = await openPage(server.url);
  await lib.drop(opened.page, [file('game.d88', DISK_A)]);
  const got = await lib.results(opened.page);
  sameAsExpected(got, await expected([{ name: 'game.d88', bytes: DISK_A }]));
  assert.equal(got.zips[0].name, 'game.zip');
  assert.equal(got.status, 'Done: game.d88.');
  await closePage(opened);
});

test('a dropped folder is walked to its end, every batch of readEntries, in name order', async () => {
  const opened = await openPage(server.url);
  const { page } = opened;
  // A folder of 250 files in batches of 100 (as Chromium gives them), and
  // a folder inside it: entries as webkitGetAsEntry gives them.
  const seen = await page.evaluate(([a, b]) => {
    const fileEntry = (name, bytes) => ({ isFile: true, isDirectory: false, name, file: (ok) => ok(new File([new Uint8Array(bytes)], name)) });
    const dirEntry = (name, children) => ({
      isFile: false, isDirectory: true, name,
      createReader() {
        let at = 0;
        return { readEntries(ok) { const batch = children.slice(at, at + 100); at += batch.length; setTimeout(() => ok(batch), 0); } };
      },
    });
    const many = [];
    for (let i = 249; i >= 0; i--) many.push(fileEntry('x' + String(i).padStart(3, '0') + '.bin', [1, 2, 3]));
    const root = dirEntry('games', [...many, fileEntry('b.d88', b), dirEntry('inner', [fileEntry('a.d88', a)])]);
    const drop = new Event('drop', { cancelable: true });
    Object.defineProperty(drop, 'dataTransfer', { value: { files: [], types: ['Files'], items: [{ webkitGetAsEntry: () => root }] } });
    window.dispatchEvent(drop);
    return true;
  }, [Array.from(DISK_A), Array.from(DISK_B)]);
  assert.ok(seen);
  assert.equal(await lib.waitForState(page, ['done', 'error']), 'done');
  const names = await page.$$eval('section.input h3', (headings) => headings.map((h) => h.textContent.split(' ')[0]));
  assert.equal(names.length, 252);
  assert.deepEqual(names.slice(0, 2), ['b.d88', 'a.d88']);
  assert.equal(names[2], 'x000.bin');
  assert.equal(names[251], 'x249.bin');
  await closePage(opened);
});

test('a new drop stops the run going on; the next run has a new core', async () => {
  const opened = await openPage(server.url);
  const { page } = opened;
  await page.setInputFiles('#file', [file('slow.d88', DISK_A)]);
  await lib.waitForState(page, ['working']);
  const started = Date.now();
  assert.equal(await lib.drop(page, [file('b.d88', DISK_B)]), 'done');
  assert.ok(Date.now() - started < 15000, 'the slow run was stopped');
  sameAsExpected(await lib.results(page), await expected([{ name: 'b.d88', bytes: DISK_B }]));
  assert.equal(await page.evaluate(() => document.body.dataset.engines), '2');
  await closePage(opened);
});

for (const [lang, locale, words] of [['en', 'en-US', /^The program stopped in the middle of the run/], ['ja', 'ja-JP', /^プログラムが途中で止まりました/]]) {
  test('a core that aborts says so in words (' + lang + '), and the next file is read', async () => {
    const opened = await openPage(server.url, { locale });
    const { page } = opened;
    assert.equal(await lib.drop(page, [file('abort.d88', DISK_A)]), 'error');
    const status = await page.textContent('#status');
    assert.match(status, words);
    assert.doesNotMatch(await page.textContent('body'), /RuntimeError|Aborted|at \S+ \(|\.js:\d+/);
    await lib.waitForState(page, ['error']);
    assert.equal(await lib.drop(page, [file('b.d88', DISK_B)]), 'done');
    sameAsExpected(await lib.results(page), await expected([{ name: 'b.d88', bytes: DISK_B }]));
    await closePage(opened);
  });
}

test('a drop anywhere on the window is read', async () => {
  const opened = await openPage(server.url);
  const { page } = opened;
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.d88'));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.querySelector('h2, p').dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, Array.from(DISK_B));
  assert.equal(await lib.waitForState(page, ['done', 'error']), 'done');
  sameAsExpected(await lib.results(page), await expected([{ name: 'dropped.d88', bytes: DISK_B }]));
  assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), false);
  await closePage(opened);
});

test('languages: Japanese for ja browsers, English otherwise, and the switch', async () => {
  const ja = await openPage(server.url, { locale: 'ja-JP' });
  assert.equal(await ja.page.getAttribute('html', 'lang'), 'ja');
  assert.match(await ja.page.textContent('label[for=file]'), /イメージ/);
  await lib.drop(ja.page, [file('a.d88', DISK_A)]);
  assert.match(await ja.page.textContent('#inputs'), /Disk A です/);
  const listing = await ja.page.textContent('#listing');
  await ja.page.click('button[data-lang=en]');
  assert.equal(await ja.page.getAttribute('html', 'lang'), 'en');
  assert.match(await ja.page.textContent('#inputs'), /This is Disk A/);
  assert.equal(await ja.page.getAttribute('button[data-lang=en]', 'aria-pressed'), 'true');
  // The program's own text does not change with the page's language.
  assert.equal(await ja.page.textContent('#listing'), listing);
  await closePage(ja);

  for (const locale of ['en-US', 'de-DE']) {
    const other = await openPage(server.url, { locale });
    assert.equal(await other.page.getAttribute('html', 'lang'), 'en');
    await other.page.click('button[data-lang=ja]');
    assert.equal(await other.page.getAttribute('html', 'lang'), 'ja');
    await closePage(other);
  }
});

test('the keyboard reaches the file input and the language switch', async () => {
  const opened = await openPage(server.url);
  const order = [];
  for (let i = 0; i < 3; i++) {
    await opened.page.keyboard.press('Tab');
    order.push(await opened.page.evaluate(() => document.activeElement.id || document.activeElement.dataset.lang));
  }
  assert.deepEqual(order, ['ja', 'en', 'file']);
  await closePage(opened);
});

test('a copy opened from file:// works, with the core in a Worker of a Blob', async () => {
  const copy = lib.copySite(site);
  const base = 'file://' + copy;
  const context = await browser.newContext();
  const requests = lib.watchRequests(context, copy, base);
  const page = await context.newPage();
  await page.goto(base + '/index.html');
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  assert.equal(await page.evaluate(() => document.body.dataset.engine), 'blobWorker');
  await lib.drop(page, [file('fake-a.d88', DISK_A)]);
  sameAsExpected(await lib.results(page), await expected([{ name: 'fake-a.d88', bytes: DISK_A }]));
  assert.deepEqual(requests.problems(), []);
  await context.close();
  fs.rmSync(copy, { recursive: true, force: true });
});

test('a core out of memory: the page says so, and nothing is read', async () => {
  // The same site beside the other, its core's every allocation failing,
  // as when the core's memory can grow no further.
  const dir = path.join(site, 'out-of-memory');
  fs.mkdirSync(dir);
  for (const name of fs.readdirSync(site)) if (fs.statSync(path.join(site, name)).isFile()) fs.copyFileSync(path.join(site, name), path.join(dir, name));
  fs.writeFileSync(path.join(dir, 'd88extract-core.js'), fs.readFileSync(FAKE, 'utf8') + `
var createRoomyCore = createD88Core;
createD88Core = (Module) => createRoomyCore(Module).then((made) => Object.assign(made, { _malloc: () => 0 }));
`);
  const opened = await openPage(server.origin + '/out-of-memory/index.html');
  assert.equal(await lib.drop(opened.page, [file('fake-a.d88', DISK_A)]), 'error');
  assert.equal(await opened.page.textContent('#status'),
    'fake-a.d88: there is not enough memory to read it (' + DISK_A.length.toLocaleString('en-US') + ' bytes).');
  assert.equal(await opened.page.locator('#results').isHidden(), true);
  await closePage(opened);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a file of 2 GiB or more is refused before it is read, one byte less is read', async () => {
  for (const [size, state, status] of [
    [2 ** 31, 'error', 'big.d88: files of 2 GiB or more cannot be read.'],
    [2 ** 31 - 1, 'done', 'Done: big.d88.'],
  ]) {
    const opened = await openPage(server.url);
    // A File that claims the size; what it holds is a small disk.
    await opened.page.evaluate(([bytes, claimed]) => {
      const big = new File([new Uint8Array(bytes)], 'big.d88');
      Object.defineProperty(big, 'size', { value: claimed });
      const drop = new Event('drop', { cancelable: true });
      Object.defineProperty(drop, 'dataTransfer', { value: { files: [big], types: ['Files'] } });
      window.dispatchEvent(drop);
    }, [Array.from(DISK_B), size]);
    assert.equal(await lib.waitForState(opened.page, ['done', 'error']), state, String(size));
    assert.equal(await opened.page.textContent('#status'), status);
    await closePage(opened);
  }
});
