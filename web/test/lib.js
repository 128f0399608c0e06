// What the browser tests share: Debian's Chromium driven by playwright-core,
// a small static server on 127.0.0.1, a log of every request the page makes,
// reading the page's results (texts and the bytes behind every download),
// and the native program's output for the same input.

'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const { chromium } = require('playwright-core');

const WEB_DIR = path.resolve(__dirname, '..');
const REPO_DIR = path.resolve(WEB_DIR, '..');
const FIXTURE_DIR = path.resolve(REPO_DIR, '..', 'shared', 'fixtures');
const PAGE_FILES = ['index.html', 'style.css', 'page.js', 'texts.js', 'engine.js', 'worker.js', 'sw.js',
  'manifest.webmanifest', 'icon.svg'];

function launch() {
  return chromium.launch({
    executablePath: process.env.D88_CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'],
  });
}

function scratch(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A site made of the page's sources and a given core script: for tests that
// run before, or without, a build. The catalog of messages is the built
// site's (D88_SITE) where there is one; else one without entries, and the
// page says every message as it was written.
function makeSite(coreScript, sample = Buffer.alloc(0)) {
  const dir = scratch('d88-site-');
  for (const file of PAGE_FILES) fs.copyFileSync(path.join(WEB_DIR, file), path.join(dir, file));
  const catalog = process.env.D88_SITE ? path.join(process.env.D88_SITE, 'catalog.js') : '';
  if (catalog && fs.existsSync(catalog)) fs.copyFileSync(catalog, path.join(dir, 'catalog.js'));
  else fs.writeFileSync(path.join(dir, 'catalog.js'), 'const D88_CATALOG = {"entries": []};\n');
  fs.copyFileSync(coreScript, path.join(dir, 'd88extract-core.js'));
  fs.writeFileSync(path.join(dir, 'sample.d88'), sample);
  execFileSync(process.execPath, [path.join(WEB_DIR, 'make-icon.js'), '192', path.join(dir, 'icon-192.png')]);
  return dir;
}

function copySite(siteDir) {
  const dir = scratch('d88-site-copy-');
  fs.cpSync(siteDir, dir, { recursive: true });
  return dir;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.png': 'image/png' };

// Serves the files of `dir` and nothing else, on a free port of 127.0.0.1.
async function serve(dir) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (request.method !== 'GET' || !file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  return { origin, url: origin + '/index.html', close: () => new Promise((resolve) => server.close(resolve)) };
}

// Logs every request of a browser context; `problems` names those that are
// not a GET of a file of `siteDir` (at `base`, an http origin or file: URL).
function watchRequests(context, siteDir, base) {
  const seen = [];
  context.on('request', (request) => seen.push({ url: request.url(), method: request.method() }));
  return {
    seen,
    problems() {
      return seen.filter(({ url, method }) => {
        if (url.startsWith('blob:') || url.startsWith('data:')) return false;
        if (method !== 'GET' || !url.startsWith(base + '/')) return true;
        const name = decodeURIComponent(new URL(url).pathname).slice(new URL(base + '/').pathname.length);
        const file = path.join(siteDir, name);
        return !fs.existsSync(file) || !fs.statSync(file).isFile();
      }).map(({ url, method }) => method + ' ' + url);
    },
  };
}

async function waitForState(page, states, timeout = 60000) {
  await page.waitForFunction((wanted) => wanted.includes(document.body.dataset.state), states, { timeout });
  return page.evaluate(() => document.body.dataset.state);
}

// Chooses `files` (paths, or {name, mimeType, buffer}) and waits for the end.
async function drop(page, files) {
  await page.setInputFiles('#file', files);
  return waitForState(page, ['done', 'error']);
}

// Everything the page shows of a result, downloads as Buffers.
async function results(page) {
  const got = await page.evaluate(async () => {
    const base64 = (buffer) => {
      const bytes = new Uint8Array(buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    const downloads = [];
    for (const link of document.querySelectorAll('a[download]')) {
      if (!link.href || link.id === 'sample-link') continue;
      const kind = link.id === 'zip' ? 'zip' : link.closest('.disk-download') ? 'diskZip' : 'file';
      const section = link.closest('section.input');
      downloads.push({ kind, name: link.getAttribute('download'), href: link.href, input: section ? +section.dataset.input : null,
        data: base64(await (await fetch(link.href)).arrayBuffer()) });
    }
    const text = (id) => document.getElementById(id).textContent;
    return {
      state: document.body.dataset.state, status: text('status'), listing: text('listing'), messages: text('messages'),
      warnings: text('warnings'), summary: document.getElementById('summary').innerText, downloads,
      outcomes: Array.from(document.querySelectorAll('section.input'), (section) => section.dataset.outcome),
      said: Array.from(document.querySelectorAll('ul.diagnostics li'), (item) => ({ kind: item.dataset.kind, text: item.textContent })),
    };
  });
  for (const download of got.downloads) download.bytes = Buffer.from(download.data, 'base64');
  got.files = got.downloads.filter((d) => d.kind === 'file');
  got.zips = got.downloads.filter((d) => d.kind === 'zip');
  got.diskZips = got.downloads.filter((d) => d.kind === 'diskZip');
  return got;
}

// The native program's output for `file`, run as a person would: from the
// file's folder, by its bare name, cutting into a scratch folder; and its
// JSON listing's one input.
function native(buildDir, file) {
  const program = path.join(buildDir, 'd88extract');
  const cwd = path.dirname(file);
  const name = path.basename(file);
  const listing = spawnSync(program, ['--list', '--charset=UTF-8', name], { cwd, encoding: 'buffer' });
  const listed = spawnSync(program, ['--list', '--json', '--charset=UTF-8', name], { cwd, encoding: 'utf8' });
  const out = scratch('d88-native-out-');
  const cut = spawnSync(program, ['--charset=UTF-8', '-C', out, name], { cwd, encoding: 'buffer' });
  const files = fs.readdirSync(out).sort().map((entry) => ({ name: entry, bytes: fs.readFileSync(path.join(out, entry)) }));
  fs.rmSync(out, { recursive: true, force: true });
  return {
    listing: listing.stdout.toString('utf8'), listingErrors: listing.stderr.toString('utf8'), listStatus: listing.status,
    document: JSON.parse(listed.stdout).inputs[0],
    messages: cut.stdout.toString('utf8'), warnings: cut.stderr.toString('utf8'), status: cut.status, files,
  };
}

// A ZIP of `members` ({name, bytes, flags}), stored: the test's own
// archive, made without any archiver program.
function zip(members) {
  const table = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table.push(c >>> 0);
  }
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const parts = [];
  const central = [];
  let offset = 0;
  for (const member of members) {
    const name = Buffer.from(member.name);
    const common = Buffer.alloc(26);
    common.writeUInt16LE(10, 0);
    common.writeUInt16LE(member.flags || 0, 2);
    common.writeUInt16LE(0x21, 8); // 1980-01-01
    common.writeUInt32LE(crc32(member.bytes), 10);
    common.writeUInt32LE(member.bytes.length, 14);
    common.writeUInt32LE(member.bytes.length, 18);
    common.writeUInt16LE(name.length, 22);
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 3, 4]), common, name]);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    common.copy(entry, 6);
    entry.writeUInt32LE(offset, 42);
    central.push(Buffer.concat([entry, name]));
    parts.push(local, member.bytes);
    offset += local.length + member.bytes.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, directory, end]);
}

// An LHA of `members` ({name, bytes}) in level 0 headers, stored (-lh0-),
// made here as the ZIP is.
function lha(members) {
  const crc16 = (bytes) => {
    let c = 0;
    for (const b of bytes) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xa001 ^ (c >>> 1) : c >>> 1;
    }
    return c;
  };
  const parts = [];
  for (const member of members) {
    const name = Buffer.from(member.name);
    const body = Buffer.alloc(22 + name.length);
    body.write('-lh0-', 0, 'latin1');
    body.writeUInt32LE(member.bytes.length, 5);
    body.writeUInt32LE(member.bytes.length, 9);
    body.writeUInt32LE(0x00210000, 13); // 1980-01-01
    body.writeUInt8(0x20, 17);
    body.writeUInt8(name.length, 19);
    name.copy(body, 20);
    body.writeUInt16LE(crc16(member.bytes), 20 + name.length);
    let sum = 0;
    for (const byte of body) sum += byte;
    parts.push(Buffer.from([body.length, sum & 0xff]), body, member.bytes);
  }
  parts.push(Buffer.alloc(1));
  return Buffer.concat(parts);
}

// A ustar archive of `members` ({name, bytes}), made here as the ZIP is.
function tar(members) {
  const parts = [];
  for (const member of members) {
    const header = Buffer.alloc(512);
    Buffer.from(member.name).copy(header, 0);
    header.write('0000644\0', 100, 'latin1');
    header.write('0000000\0', 108, 'latin1');
    header.write('0000000\0', 116, 'latin1');
    header.write(member.bytes.length.toString(8).padStart(11, '0') + '\0', 124, 'latin1');
    header.write('00000000000\0', 136, 'latin1');
    header.write('        ', 148, 'latin1');
    header.write('0', 156, 'latin1');
    header.write('ustar\0' + '00', 257, 'latin1');
    let sum = 0;
    for (const byte of header) sum += byte;
    header.write(sum.toString(8).padStart(6, '0') + '\0 ', 148, 'latin1');
    parts.push(header, member.bytes, Buffer.alloc((512 - (member.bytes.length % 512)) % 512));
  }
  parts.push(Buffer.alloc(1024));
  return Buffer.concat(parts);
}

function fixtures() {
  return fs.readdirSync(FIXTURE_DIR).filter((name) => name.endsWith('.d88')).sort().map((name) => path.join(FIXTURE_DIR, name));
}

// The test images made at test time: the sample, a truncated copy of it,
// random bytes (seeded, so a failure can be repeated), the sample with
// names in code page 932's corners, and an archive: a ZIP, and a cabinet
// (null without gcab).
function makeInputs(buildDir) {
  const dir = scratch('d88-inputs-');
  const sample = path.join(dir, 'sample.d88');
  execFileSync(path.join(buildDir, 'make_sample_image'), [sample]);
  const sampleBytes = fs.readFileSync(sample);
  const truncated = path.join(dir, 'truncated.d88');
  fs.writeFileSync(truncated, sampleBytes.subarray(0, 100000));
  const random = path.join(dir, 'random.bin');
  let seed = 0x2545f491;
  const noise = Buffer.alloc(50000);
  for (let i = 0; i < noise.length; i++) {
    seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5;
    noise[i] = seed & 0xff;
  }
  fs.writeFileSync(random, noise);
  // The sample with disk names in every part of code page 932: NEC's row
  // 13, IBM's extensions (NEC's selection too), the user-defined area,
  // half-width katakana and single bytes outside it, and bytes that are no
  // character.
  const names = path.join(dir, 'names.d88');
  const named = Buffer.from(sampleBytes);
  const second = named.readUInt32LE(0x1c);
  Buffer.from([0x87, 0x40, 0x83, 0x51, 0x81, 0x5b, 0x83, 0x80, 0x81, 0x60, 0xfa, 0x40, 0xee, 0x8c, 0xf9, 0x4a, 0])
    .copy(named, 0);
  Buffer.from([0xb1, 0xb2, 0x80, 0xa0, 0xfd, 0xfe, 0xff, 0x85, 0x40, 0x81, 0x5f, 0x5c, 0x7e, 0x81, 0x7c, 0xed, 0x40, 0])
    .subarray(0, 17).copy(named, second);
  fs.writeFileSync(names, named);
  const archive = path.join(dir, 'disks.zip');
  const first = fixtures()[0];
  fs.writeFileSync(archive, zip([
    { name: 'sample.d88', bytes: sampleBytes },
    { name: path.basename(first), bytes: fs.readFileSync(first) },
  ]));
  // The archive with one byte of its first member changed: its CRC fails.
  const damaged = path.join(dir, 'damaged.zip');
  const damagedBytes = fs.readFileSync(archive);
  damagedBytes[30 + 'sample.d88'.length + 5000] ^= 0xff;
  fs.writeFileSync(damaged, damagedBytes);
  // Two sets in one image, and a disk that is neither Disk A nor Disk B.
  const twoSets = path.join(dir, 'two-sets.d88');
  fs.writeFileSync(twoSets, Buffer.concat([sampleBytes, sampleBytes]));
  const other = path.join(dir, 'other.d88');
  const firstSize = sampleBytes.readUInt32LE(0x1c);
  fs.writeFileSync(other, sampleBytes.subarray(firstSize, firstSize + sampleBytes.readUInt32LE(firstSize + 0x1c)));
  // Member names in every form: UTF-8 without the zip's flag (Info-ZIP on
  // Linux), Shift_JIS, a bidirectional override and a C1 control; and a
  // 7z's UTF-16 names, where 7zz is at hand.
  const namesZip = path.join(dir, 'names.zip');
  fs.writeFileSync(namesZip, zip([
    { name: Buffer.from('\u30c7\u30a3\u30b9\u30af.d88', 'utf8'), bytes: sampleBytes },
    { name: Buffer.from([0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4e, 0x2e, 0x74, 0x78, 0x74]), bytes: Buffer.from('not an image') },
    { name: Buffer.from('bidi\u202egpj.d88', 'utf8'), bytes: sampleBytes },
    { name: Buffer.from('csi\u009b31m.txt', 'utf8'), bytes: Buffer.from('not an image') },
  ]));
  const namesTar = path.join(dir, 'names.tar');
  fs.writeFileSync(namesTar, tar([
    { name: Buffer.from('\u65e5\u672c.d88', 'utf8'), bytes: sampleBytes },
    { name: Buffer.from([0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4e, 0x2e, 0x74, 0x78, 0x74]), bytes: Buffer.from('not an image') },
  ]));
  // Names libarchive cannot convert: a zip's flagged UTF-8 (bit 11) that
  // is none, and an LHA's that is no code page 932.
  const unconvertibleZip = path.join(dir, 'unconvertible.zip');
  fs.writeFileSync(unconvertibleZip, zip([
    { name: Buffer.from([0xff, 0xfe, 0x2e, 0x64, 0x38, 0x38]), bytes: sampleBytes, flags: 0x800 },
    { name: 'ok.txt', bytes: Buffer.from('not an image'), flags: 0x800 },
  ]));
  const unconvertibleLha = path.join(dir, 'unconvertible.lzh');
  fs.writeFileSync(unconvertibleLha, lha([
    { name: 'first.txt', bytes: Buffer.from('not an image') },
    { name: Buffer.from([0x81, 0x20, 0x2e, 0x64, 0x38, 0x38]), bytes: sampleBytes },
  ]));
  const named7z = path.join(dir, '\u65e5\u672c.d88');
  fs.writeFileSync(named7z, sampleBytes);
  const made7z = spawnSync('7zz', ['a', '-bso0', '-bsp0', 'names.7z', path.basename(named7z)],
    { cwd: dir, env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  fs.rmSync(named7z);
  const names7z = made7z.status === 0 ? path.join(dir, 'names.7z') : null;
  // The sample and a fixture in a cabinet, where the system has gcab to make one.
  let cabinet = null;
  if (spawnSync('gcab', ['--version']).status === 0) {
    cabinet = path.join(dir, 'disks.cab');
    execFileSync('gcab', ['-c', '--nopath', cabinet, sample, first]);
  }
  return {
    dir, sample, truncated, random, names, archive, damaged, twoSets, other, namesZip, namesTar, unconvertibleZip,
    unconvertibleLha, names7z, cabinet,
  };
}

module.exports = {
  WEB_DIR, REPO_DIR, FIXTURE_DIR, PAGE_FILES, launch, scratch, makeSite, copySite, serve, watchRequests, waitForState, drop,
  results, native, zip, lha, tar, fixtures, makeInputs,
};
