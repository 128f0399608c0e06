// parseListing (listing.js) against the native program's real listings: every
// line of the listing of each test image must be understood, so that the
// page says all of it in sentences. Needs D88_NATIVE_BUILD.

'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const lib = require('./lib');
const { parseListing } = require('../listing.js');
const texts = require('vm').runInNewContext(fs.readFileSync(path.join(lib.WEB_DIR, 'texts.js'), 'utf8') + ';D88_TEXTS');

const NATIVE = path.resolve(process.env.D88_NATIVE_BUILD || '');

test('every line of every test listing is understood and said in both languages', () => {
  const inputs = lib.makeInputs(NATIVE);
  for (const file of [...lib.fixtures(), inputs.sample, inputs.truncated, inputs.random]) {
    const { listing, listStatus } = lib.native(NATIVE, file);
    assert.equal(listStatus, 0, file);
    const items = parseListing(listing);
    assert.ok(items.length > 0, file);
    for (const item of items) {
      assert.notEqual(item.type, 'line', file + ': ' + item.raw);
      if (item.type !== 'disk') continue;
      assert.deepEqual(item.other.map((part) => part.raw), [], file);
      assert.ok(item.kind, file + ': disk ' + item.index + ' says what it is');
      for (const part of [...item.files, ...item.probes, ...item.warnings]) {
        for (const lang of ['en', 'ja']) assert.equal(typeof texts[lang][part.kind](...part.values), 'string');
      }
    }
  }
  fs.rmSync(inputs.dir, { recursive: true, force: true });
});

test('lines of forms not known are kept as they are', () => {
  const items = parseListing('member "a.d88", 12 bytes\ndisk 0: offset 0, size 688, name "", media 2D, write-protect 0x00, 0 tracks present\n  something new\n');
  assert.equal(items[0].type, 'line');
  assert.equal(items[0].raw, 'member "a.d88", 12 bytes');
  assert.deepEqual(items[1].other.map((part) => part.raw), ['  something new']);
});

test('the lines of damaged and odd dumps are understood and said in both languages', () => {
  // One line of each form the program writes for them (modes/listing.cpp).
  const listing = [
    'raw 2D image: 327680 bytes, read as one disk of 80 tracks of 16 sectors of 256 bytes',
    'disk 0: offset 0, size 348848, name "", media 2D, write-protect 0x00, 80 tracks present',
    '  Disk A',
    '    PROG   28672 bytes; only 28416 could be read, the rest would be zeros',
    '           1 of 112 sectors missing (C 1 H 0 R 6): its 256 bytes are zeros',
    '           1 of 112 sectors short (C 1 H 1 R 7: 100 of 256 bytes): the 156 bytes it lacks are zeros',
    '           2 sectors were stored with a data CRC error (C 1 H 0 R 5, R 6); their bytes may be wrong',
    '           4 sectors were stored in FM, single density (C 19 H 1 R 5-8)',
    '           sector C 1 H 0 R 5 N 1 is stored 2 times; copy 2 was taken, as copy 1 is marked',
    '  warning: 2 records are marked by the drive (a status or a deleted-data mark); their bytes may be wrong',
    '  note: 1 record is stored in FM (single density)',
    '  repaired: the track table has 160 entries (the first track starts at 0x2A0); entries 160-163 are record bytes, not offsets',
    '  repaired: track 2: sector C 1 H 0 R 1 N 1 holds 0 in its data length field; read at 128 << N = 256 bytes (16 records like it)',
    '  repaired: track 0: count fields stored big-endian (0x1000), read as 16 (80 tracks like it)',
    '1024 bytes after the last disk (padding)',
    'not a D88 disk image: the file is empty',
    '  header at offset 0: size 0, name "", media 2D, write-protect 0x00, 0 non-zero track offsets',
  ].join('\n') + '\n';
  const items = parseListing(listing);
  for (const item of items) {
    assert.notEqual(item.type, 'line', item.raw);
    const parts = item.type === 'disk' ? [...item.files, ...item.probes, ...item.warnings] : [item];
    if (item.type === 'disk') assert.deepEqual(item.other.map((part) => part.raw), []);
    for (const part of parts) {
      for (const lang of ['en', 'ja']) assert.equal(typeof texts[lang][part.kind](...part.values), 'string', part.raw);
    }
  }
  assert.equal(items.filter((item) => item.type === 'disk')[0].files.length, 6);
});
