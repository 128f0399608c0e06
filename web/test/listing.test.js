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
