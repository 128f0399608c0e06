// The catalog of messages the build writes for the page (site/catalog.js,
// from text/catalog.cpp) and the page's words for a message of the cut's
// report (texts.js, message): for every kind the page meets, given by its
// key, subject and values by name, the page says the catalog's sentence in
// Japanese and the program's line in English, word for word; a kind the
// catalog lacks is said as the line was written, never as nothing.
//
// D88_SITE  the site folder (BUILD_WEB_DIR/site)

'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');

const SITE = path.resolve(process.env.D88_SITE || '');
const { D88_CATALOG } = require(path.join(SITE, 'catalog.js'));
// texts.js finds the catalog as the page's script gives it: a global.
global.D88_CATALOG = D88_CATALOG;
const { D88_TEXTS } = require('../texts.js');
const entries = new Map(D88_CATALOG.entries.map((entry) => [entry.key, entry]));

// The catalog's format language (text/catalog.h): {NAME}, {NAME?ONE|MANY}.
function render(format, values) {
  return format.replace(/\{([A-Za-z0-9_]+)(?:\?([^|{}]*)\|([^|{}]*))?\}/g, (whole, name, one, many) => {
    if (!(name in values)) return whole;
    return one === undefined ? values[name] : values[name] === '1' ? one : many;
  });
}
const ja = (key, values = {}) => {
  assert.ok(entries.has(key), 'no entry ' + key);
  return render(entries.get(key).japanese, values);
};
// A whole sentence: the subject where {subject} puts it, else before ": ".
const sentence = (key, subject, values = {}) => {
  const format = entries.get(key).japanese;
  const text = ja(key, { ...values, subject });
  return format.includes('{subject}') || !subject ? text : subject + ': ' + text;
};

// [catalog key, the page's kind, the page's values, the catalog's values,
// what follows in the same line (other entries), subject].
const S = 'game.d88';
const CASES = [
  ['sectors-missing', 'sectorsMissing', ['3', '16', 'C 1 H 0 R 5-7', '768'], { N: '3', M: '16', LIST: 'C 1 H 0 R 5-7', B: '768' }],
  ['sectors-short', 'sectorsShort', ['1', '16', 'C 1 H 0 R 5: 128 of 256 bytes', '128'], { N: '1', M: '16', LIST: 'C 1 H 0 R 5: 128 of 256 bytes', B: '128' }],
  ['sectors-marked', 'sectorsMarked', ['2', 'a data CRC error (C 1 H 0 R 5, R 6), 1 with no data (C 2 H 0 R 1)'],
    { N: '2', MARK: ja('mark-data-crc-error'), LIST: 'C 1 H 0 R 5, R 6', TOTAL: '3',
      MORE: ja('sectors-marked-more', { N: '1', MARK: ja('mark-no-data'), LIST: 'C 2 H 0 R 1' }) }],
  ['sectors-in-fm', 'sectorsFm', ['16', 'C 18 H 0 R 1-16'], { N: '16', LIST: 'C 18 H 0 R 1-16' }],
  ['sector-copies', 'sectorCopies', ['C 1 H 0 R 5 N 1', '2', '2', 'copy 1 is marked'], { ID: 'C 1 H 0 R 5 N 1', N: '2', K: '2', WHY: ja('copy-1-marked') }],
  ['sector-copies', 'sectorCopies', ['C 1 H 0 R 5 N 1', '3', '3', 'the copies before it are marked'], { ID: 'C 1 H 0 R 5 N 1', N: '3', K: '3', WHY: ja('copies-before-marked') }],
  ['sector-copies', 'sectorCopies', ['C 1 H 0 R 5 N 1', '2', '1', 'every copy is marked'], { ID: 'C 1 H 0 R 5 N 1', N: '2', K: '1', WHY: ja('every-copy-marked') }],
  ['sector-not-found', 'notWritten', ['18', '9', '0', '1'], { T: '18', c: '9', h: '0', r: '1' }],
  ['read-past-length-field', 'readPastField', ['256', 'C 1 H 0 R 5: 0'], { SIZE: '256', LIST: 'C 1 H 0 R 5: 0' }],
  ['read-past-length-fields', 'readPastFields', ['3', 'C 1 H 0 R 5: 0, R 6: 0, R 7: 0'], { N: '3', LIST: 'C 1 H 0 R 5: 0, R 6: 0, R 7: 0' }],
  ['disk-header-lost', 'headerLost', ['2'], { N: '2' }],
  ['data-after-last-disk', 'dataAfter64', ['100', '200'], { X: '100', Y: '200' }],
  ['nothing-recognised', 'nothingRecognised', [], {}],
  ['not-d88', 'notD88', ['empty'], { REASON: ja('not-d88-empty') }],
  ['not-d88', 'notD88', ['fewBytes|12|688'], { REASON: ja('not-d88-few-bytes', { N: '12', H: '688' }) }],
  ['not-d88', 'notD88', ['shorterThanHeader|688'], { REASON: ja('not-d88-shorter-than-header', { H: '688' }) }],
  ['not-d88', 'notD88', ['claimsLess|16|688'], { REASON: ja('first-header', { PARTS: ja('claims-less', { N: '16', H: '688' }) }) }],
  ['not-d88', 'notD88', ['claimsPastFile|900|700', 'media|0x41'],
    { REASON: ja('first-header', { PARTS: ja('claims-past-file', { N: '900', M: '700' }) + ja('and-last') + ja('media-type', { NN: '41' }) }) }],
  ['not-d88', 'notD88', ['mediaUnknown|0x41'], { REASON: ja('first-header', { PARTS: ja('media-unknown', { NN: '41' }) }) }],
  ['not-d88', 'notD88', ['tracksInHeader'], { REASON: ja('first-header', { PARTS: ja('tracks-inside-header') }) }],
  ['not-d88', 'notD88', ['tracksPastSize|900'], { REASON: ja('first-header', { PARTS: ja('tracks-past-size', { X: '900' }) }) }],
  ['output-is-the-image', 'isTheImage', [], {}],
  ['output-kept', 'kept', [], {}],
  ['no-conversion', 'noConversion', ['why'], { REASON: 'why' }],
  ['cannot-hold-japanese', 'cannotHoldJapanese', [], { HOW: '' }],
  ['character-device', 'characterDevice', [], {}],
  ['stream-too-long', 'streamTooLong', [], {}],
  ['standard-input-given-again', 'standardInputAgain', [], {}],
  ['no-temporary-directory', 'noTemporaryDirectory', ['why'], { REASON: 'why' }],
  ['spool-not-made', 'spoolNotMade', ['/tmp', 'why'], { DIR: '/tmp', REASON: 'why' }],
  ['unkept', 'unkept', [], {}],
  ['charset-name-empty', 'charsetEmpty', [], {}, [], ''],
  ['unknown-charset', 'unknownCharset', [], {}],
  ['code-page-missing', 'codePageMissing', ['1'], { N: '1' }],
  ['read-error', 'readError', [], {}],
  ['damaged-gzip', 'damagedGzip', ['incorrect data check'], { WORDS: 'incorrect data check' }],
  ['gzip-cut-short', 'gzipCutShort', [], {}],
  ['compressed-twice', 'compressedTwice', [], {}],
  ['expands-too-far', 'expandsTooFar', [], {}],
  ['encrypted', 'encrypted', [], {}],
  ['damaged-archive', 'damagedArchive', [], {}],
  ['damaged-compressed', 'damagedCompressed', [], {}],
  ['damaged-header', 'damagedHeader', [], {}],
  ['directory-name-empty', 'directoryEmpty', [], {}, [], ''],
  ['passed-directory', 'passedDirectory', [], {}],
  ['passed-symbolic-link', 'passedSymbolicLink', [], {}],
  ['passed-hard-link', 'passedHardLink', [], {}],
  ['passed-device', 'passedDevice', [], {}],
  ['passed-fifo', 'passedFifo', [], {}],
  ['passed-socket', 'passedSocket', [], {}],
  ['damaged-header-first', 'damagedHeaderFirst', ['words'], { WORDS: ja('in-parentheses', { WORDS: 'words' }), THEN: ja('skipped-to-next') }],
  ['damaged-header-first', 'damagedHeaderFirst', [''], { WORDS: '', THEN: ja('skipped-to-next') }],
  ['damaged-header-after', 'damagedHeaderAfter', ['A.d88', 'words'], { MEMBER: 'A.d88', WORDS: ja('in-parentheses', { WORDS: 'words' }), THEN: ja('skipped-to-next') }],
  ['first-header-lost', 'tarFirstHeaderLost', [], {}],
  ['directory-lost', 'directoryLost', ['words'], { WORDS: ja('in-parentheses', { WORDS: 'words' }) }, ['read-through-local-headers']],
  ['start-header-crc', 'startHeaderCrc', [], {}, ['read-as-other-headers']],
  ['nested-too-deep', 'nestedTooDeep', ['4'], { N: '4' }],
  ['over-budget', 'overBudget', ['100'], { N: '100' }],
  ['longer-than-declared', 'longerThanDeclared', ['100'], { N: '100' }],
  ['dictionary-too-large', 'dictionaryTooLarge', ['900', '100'], { N: '900', M: '100' }],
  ['index-too-large', 'indexTooLarge', ['100'], { N: '100' }],
  ['overlapping-entries', 'overlappingEntries', [], {}],
  ['tracks-without-list', 'tracksWithoutList', [], {}, [], ''],
  ['unknown-option', 'unknownOption', ['-x'], { OPTION: '-x' }, [], ''],
  ['option-takes-no-value', 'takesNoValue', ['--list'], { OPTION: '--list' }, [], ''],
  ['option-needs-value', 'needsValue', ['-C', 'a directory'], { OPTION: '-C', WHAT: ja('takes-directory') }, [], ''],
  ['option-needs-value', 'needsValue', ['--charset', 'a character set name'], { OPTION: '--charset', WHAT: ja('takes-charset') }, [], ''],
  ['write-error', 'writeError', ['why'], { REASON: 'why' }, [], ''],
  ['write-error-bare', 'writeError', [''], {}, [], ''],
  ['usage', 'usage', ['d88extract'], {}, [], ''],
  ['try-help', 'tryHelp', [], {}, [], ''],
  ['open-failed', 'openFailed', [], {}, [], ''],
  ['disk-a-recognised', 'recognised', ['Disk A'], {}, [], ''],
  ['disk-b-recognised', 'recognised', ['Disk B'], {}, [], ''],
  ['cutting', 'cutting', ['PROG'], { NAME: 'PROG' }, [], ''],
];

test('the catalog the build made holds every entry, each worded in Japanese', () => {
  assert.ok(D88_CATALOG.entries.length >= 100, D88_CATALOG.entries.length + ' entries');
  for (const entry of D88_CATALOG.entries) {
    assert.match(entry.key, /^[a-z0-9]+(-[a-z0-9]+)*$/);
    if (entry.kind !== 'help') assert.notEqual(entry.japanese, '', entry.key);
  }
});

// The English line as the program writes it, without "d88extract: ".
const english = (key, subject, values) => (subject ? subject + ': ' : '') + render(entries.get(key).english, values);

test('the page says each message of the report in the catalog\'s words, in Japanese and in English', () => {
  for (const [key, , , values, , subject = S] of CASES) {
    const message = { kind: key, severity: 'warning', subject, values, text: 'd88extract: ' + english(key, subject, values) };
    assert.equal(D88_TEXTS.ja.message(message), sentence(key, subject, values), key + ' in Japanese');
    assert.equal(D88_TEXTS.en.message(message), english(key, subject, values).replace(/^d88extract: /, ''), key + ' in English');
    assert.doesNotMatch(D88_TEXTS.ja.message(message), /\{[A-Za-z0-9_?|]+\}|^: /, key);
  }
});

test('a value that is words of another entry is said in the page\'s language', () => {
  const claims = { kind: 'claims-past-file', values: { N: '900', M: '700' } };
  const media = { kind: 'media-type', values: { NN: '41' } };
  const message = { kind: 'not-d88', severity: 'warning', subject: 'x.bin', text: 'd88extract: x.bin: not a D88 disk image: ...',
    values: { REASON: { kind: 'first-header', values: { PARTS: [claims, { kind: 'and-last' }, media] } } } };
  const parts = ja('claims-past-file', { N: '900', M: '700' }) + ja('and-last') + ja('media-type', { NN: '41' });
  assert.equal(D88_TEXTS.ja.message(message), sentence('not-d88', 'x.bin', { REASON: ja('first-header', { PARTS: parts }) }));
  assert.doesNotMatch(D88_TEXTS.ja.message(message), /its first header|claims/);
});

test('a reason made of other entries, by their keys in "parts", is said in Japanese', () => {
  const cases = [
    [{ parts: 'first-header claims-past-file media-type', N: '900', M: '700', NN: '41' },
      ja('first-header', { PARTS: ja('claims-past-file', { N: '900', M: '700' }) + ja('and-last') + ja('media-type', { NN: '41' }) })],
    [{ parts: 'first-header tracks-inside-header' }, ja('first-header', { PARTS: ja('tracks-inside-header') })],
    [{ parts: 'not-d88-few-bytes', N: '12', H: '688' }, ja('not-d88-few-bytes', { N: '12', H: '688' })],
  ];
  for (const [values, reason] of cases) {
    const message = { kind: 'not-d88', severity: 'warning', subject: 'x.bin', values: { REASON: 'English words', ...values }, text: 'd88extract: x.bin: not a D88 disk image: English words' };
    assert.equal(D88_TEXTS.ja.message(message), sentence('not-d88', 'x.bin', { REASON: reason }), values.parts);
    assert.equal(D88_TEXTS.en.message(message), 'x.bin: not a D88 disk image: English words');
  }
});

test('a kind the catalog lacks, or a value missing, is said as the line was written; a library\'s words in English only', () => {
  const line = 'd88extract: a.zip: a.d88: ZIP decompression failed (-5)';
  assert.equal(D88_TEXTS.ja.message({ kind: 'no-such-kind', severity: 'error', subject: 'a.zip: a.d88', values: {}, text: line }), 'a.zip: a.d88: ZIP decompression failed (-5)');
  assert.equal(D88_TEXTS.en.message({ kind: 'sectors-missing', severity: 'warning', subject: 'PROG', values: { N: '1' }, text: 'd88extract: PROG: 1 of ...' }), 'PROG: 1 of ...');
  // A failure the program knows, worded by the library: the kind's words in Japanese, the library's in English.
  const damaged = { kind: 'damaged-compressed', severity: 'error', subject: 'a.zip: a.d88', values: { detail: 'ZIP decompression failed (-5)' }, text: line };
  assert.equal(D88_TEXTS.ja.message(damaged), sentence('damaged-compressed', 'a.zip: a.d88'));
  assert.equal(D88_TEXTS.en.message(damaged), 'a.zip: a.d88: ZIP decompression failed (-5)');
  // The system's words, in Japanese where the page knows them.
  const system = { kind: 'system-error', severity: 'error', subject: 'game.d88', values: { REASON: 'No such file or directory' }, text: 'd88extract: game.d88: No such file or directory' };
  assert.equal(D88_TEXTS.ja.message(system), 'game.d88: ファイルもディレクトリーもありません。');
  // A library's own words are framed in Japanese, never said bare.
  const warning = { kind: 'archive-warning', severity: 'warning', subject: 'a.zip: x', values: { REASON: 'Pathname cannot be converted' }, text: 'd88extract: a.zip: x: Pathname cannot be converted' };
  assert.match(D88_TEXTS.ja.message(warning), /^a\.zip: x: .*[\u3040-\u30ff].*Pathname cannot be converted/);
  assert.equal(D88_TEXTS.en.message(warning), 'a.zip: x: Pathname cannot be converted');
});

// A disk's warning, as the JSON listing gives it beside its words
// ("warnings" and "warningKinds"): the Japanese page says the catalog's
// Japanese, values and the entries inside them filled in; the English page
// says exactly the words the listing wrote.
test('the listing\'s typed words are said in the page\'s language', () => {
  const warnings = ['warning: track 3: sector C 1 H 1 R 2 N 1 holds 300 data bytes, not 128 << N = 256 (4 records like it)',
    'warning: 1 record is marked by the drive (a status or a deleted-data mark); its bytes may be wrong'];
  const kinds = [{ kind: 'odd-length', values: { TRACK: '3', C: '1', H: '1', R: '2', N: '1', LENGTH: '300',
    EXPECTED: { kind: 'size-equals', values: { SIZE: '256' } }, LIKE: { kind: 'records-like-it', values: { COUNT: '4' } } } },
  { kind: 'records-marked', values: { N: '1' } }];
  assert.deepEqual(D88_TEXTS.en.listed(warnings, kinds), warnings);
  const said = D88_TEXTS.ja.listed(warnings, kinds);
  assert.equal(said[0], ja('odd-length', { TRACK: '3', C: '1', H: '1', R: '2', N: '1', LENGTH: '300',
    EXPECTED: ja('size-equals', { SIZE: '256' }), LIKE: ja('records-like-it', { COUNT: '4' }) }));
  assert.match(said[0], /^警告: トラック 3 のセクタ C 1 H 1 R 2 N 1 .*128 << N = 256 .*同じようなレコードが 4 個/);
  assert.equal(said[1], ja('records-marked', { N: '1' }));
  // Without the typed form, or of a kind the catalog lacks: as written.
  assert.deepEqual(D88_TEXTS.ja.listed(warnings, undefined), warnings);
  assert.deepEqual(D88_TEXTS.ja.listed(warnings.slice(0, 1), [{ kind: 'no-such-entry', values: {} }]), warnings.slice(0, 1));
  // A message about a disk names it in Japanese as the catalog does.
  const m = { kind: 'sector-not-found', severity: 'warning', subject: 'game.d88: disk 2',
    values: { T: '5', c: '2', h: '1', r: '3' }, text: 'd88extract: game.d88: disk 2: not written: track 5 (C 2, H 1, R 3) not found' };
  assert.ok(D88_TEXTS.ja.message(m).includes('game.d88: ' + ja('disk-subject', { N: '2' })), D88_TEXTS.ja.message(m));
  assert.equal(D88_TEXTS.en.message(m), 'game.d88: disk 2: not written: track 5 (C 2, H 1, R 3) not found');
});
