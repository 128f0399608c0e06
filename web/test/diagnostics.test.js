// The kinds the core gives the program's lines (d88_web_classify, from
// web/diagnostics.cpp) against their exact text: every message d88extract.1
// lists under DIAGNOSTICS has lines here, as the program prints them, each
// of which must match the man page's form and be given its kind and
// values; and each kind has words in English and Japanese on the page.
//
// D88_SITE  the site folder (BUILD_WEB_DIR/site)

'use strict';
const { test, before } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { diagnostics } = require('./manpage');
const { D88_TEXTS } = require('../texts.js');

const SITE = path.resolve(process.env.D88_SITE || '');
let classify;

// For each form the man page gives: lines of it, with the kind and values
// the core must give them.
const EXAMPLES = {
  'Disk A を認識しました.': [['Disk A を認識しました.', 'recognised', ['Disk A']]],
  'Disk B を認識しました.': [['Disk B を認識しました.', 'recognised', ['Disk B']]],
  'cutting ... NAME': [['cutting ... MUS00', 'cutting', ['MUS00']]],
  'Usage: <prog> [d88file]': [['Usage: d88extract [d88file]', 'usage', ['d88extract']]],
  "Try 'd88extract --help' for more information.": [["Try 'd88extract --help' for more information.", 'tryHelp', []]],
  "d88extract: unknown option '<-x>'": [["d88extract: unknown option '-x'", 'unknownOption', ['-x']]],
  "d88extract: option '<--list>' takes no value": [["d88extract: option '--list' takes no value", 'takesNoValue', ['--list']]],
  "d88extract: option '-C' needs a directory": [["d88extract: option '-C' needs a directory", 'needsValue', ['-C', 'a directory']]],
  "d88extract: option '--charset' needs a character set name": [["d88extract: option '--charset' needs a character set name", 'needsValue', ['--charset', 'a character set name']]],
  'd88extract: --tracks works only with --list': [['d88extract: --tracks works only with --list', 'tracksWithoutList', []]],
  'd88extract: --charset: <name>: <reason>': [
    ['d88extract: --charset: : the character set name is empty', 'charsetEmpty', [''], '--charset'],
    ['d88extract: --charset: UTF-16: ASCII text would not stay as it is', 'charsetChangesAscii', ['UTF-16'], '--charset'],
    ['d88extract: --charset: KLINGON: unknown character set', 'unknownCharset', [], '--charset: KLINGON'],
    ['d88extract: --charset: CP1: code page 1 is not installed', 'codePageMissing', ['1'], '--charset: CP1'],
  ],
  'ファイルをオープンできません.': [['ファイルをオープンできません.', 'openFailed', []]],
  'd88extract: <image>: <reason>': [
    ['d88extract: game.d88: No such file or directory', 'reason', ['No such file or directory'], 'game.d88'],
    ['d88extract: /dev/tty: not a disk image file (character device)', 'characterDevice', [], '/dev/tty'],
    ['d88extract: -: stream longer than 2147483647 bytes; not read', 'streamTooLong', [], '-'],
    ['d88extract: -: standard input is read once; given again', 'standardInputAgain', [], '-'],
    ['d88extract: -: cannot keep a copy of the stream in /tmp: No space left on device', 'spoolNotMade', ['/tmp', 'No space left on device'], '-'],
    ['d88extract: -: cannot keep a copy of the stream: no temporary directory: No such file or directory', 'noTemporaryDirectory', ['No such file or directory'], '-'],
    ['d88extract: game.d88: Input/output error', 'reason', ['Input/output error'], 'game.d88'],
  ],
  'd88extract: -C: the directory name is empty': [['d88extract: -C: the directory name is empty', 'directoryEmpty', [], '-C']],
  'd88extract: <dir>: <reason>': [['d88extract: out: Permission denied', 'reason', ['Permission denied'], 'out']],
  'd88extract: <image>: disk N: its header can no longer be read; the file has changed': [
    ['d88extract: game.d88: disk 3: its header can no longer be read; the file has changed', 'headerLost', ['3'], 'game.d88']],
  'd88extract: <archive>: <member>: <reason>': [
    ['d88extract: set.zip: A.d88: encrypted; not read', 'encrypted', [], 'set.zip: A.d88'],
    ['d88extract: set.zip: A.d88: expands past 2147483647 bytes; not read', 'expandsTooFar', [], 'set.zip: A.d88'],
    ['d88extract: set.zip: A.d88: cannot keep a copy of the stream in /tmp: No space left on device', 'spoolNotMade', ['/tmp', 'No space left on device'], 'set.zip: A.d88'],
    ['d88extract: set.zip: A.d88: ZIP bad CRC', 'reason', ['ZIP bad CRC'], 'set.zip: A.d88'],
    ['d88extract: a.d88.gz: a.d88: damaged gzip data (incorrect data check)', 'damagedGzip', ['incorrect data check'], 'a.d88.gz: a.d88'],
    ['d88extract: set.7z: B.d88: Damaged 7-Zip archive; no member after it is read', 'reason', ['Damaged 7-Zip archive'], 'set.7z: B.d88', true],
  ],
  'd88extract: <archive>: a damaged header after member <name> (<words>); skipped to the next': [
    ['d88extract: set.tar: a damaged header after member A.d88 (Damaged tar archive); skipped to the next', 'damagedHeaderAfter', ['A.d88', 'Damaged tar archive'], 'set.tar'],
    ['d88extract: set.tar: a damaged header before the first member (Damaged tar archive); skipped to the next', 'damagedHeaderFirst', ['Damaged tar archive'], 'set.tar', false, 'variant'],
    ['d88extract: set.lzh: a damaged header after member A.d88 (LHa header CRC error); no member after it is read', 'damagedHeaderAfter', ['A.d88', 'LHa header CRC error'], 'set.lzh', true, 'variant'],
  ],
  'd88extract: <archive>: damaged zip: its central directory cannot be read; its members are read through their local headers': [
    ['d88extract: set.zip: damaged zip: its central directory cannot be read; its members are read through their local headers', 'directoryLost', [''], 'set.zip'],
    ['d88extract: set.zip: damaged zip: its central directory cannot be read (Truncated ZIP file data); its members are read through their local headers', 'directoryLost', ['Truncated ZIP file data'], 'set.zip', false, 'variant'],
  ],
  'd88extract: <archive>: damaged 7z: its start header fails its CRC; its members are read as its other headers give them': [
    ['d88extract: set.7z: damaged 7z: its start header fails its CRC; its members are read as its other headers give them', 'startHeaderCrc', [], 'set.7z']],
  'd88extract: <archive>: <reason>': [
    ['d88extract: set.tar: a tar archive whose first header is damaged; not read', 'tarFirstHeaderLost', [], 'set.tar'],
    ['d88extract: a.zip: b.zip: c.zip: d.zip: e.zip: an archive inside 4 archives; not opened', 'nestedTooDeep', ['4'], 'a.zip: b.zip: c.zip: d.zip: e.zip'],
    ['d88extract: bomb.zip: expands past 2147483648 bytes in all, more than an archive of its size holds (a decompression bomb); not read', 'overBudget', ['2147483648'], 'bomb.zip'],
    ['d88extract: a.zip: A.d88: holds more than the 348848 bytes its header declares; not read', 'longerThanDeclared', ['348848'], 'a.zip: A.d88'],
    ['d88extract: a.zip: A.lzma: declares an LZMA dictionary of 4294967295 bytes, more than the 67108864 read (a decompression bomb); not read', 'dictionaryTooLarge', ['4294967295', '67108864'], 'a.zip: A.lzma'],
    ['d88extract: a.7z: its index takes more than 67108864 bytes of memory (a decompression bomb); not read', 'indexTooLarge', ['67108864'], 'a.7z'],
    ['d88extract: overlap.zip: entries overlap one another (a zip bomb); not read', 'overlappingEntries', [], 'overlap.zip'],
    ['d88extract: set.tar: damaged header', 'damagedHeader', [], 'set.tar'],
    ['d88extract: set.tar.gz: damaged gzip data (incorrect data check)', 'damagedGzip', ['incorrect data check'], 'set.tar.gz'],
    ['d88extract: set.tar.gz: gzip data cut short', 'gzipCutShort', [], 'set.tar.gz'],
    ['d88extract: set.zip: damaged archive', 'damagedArchive', [], 'set.zip'],
    ['d88extract: set.tar.xz: damaged compressed data', 'damagedCompressed', [], 'set.tar.xz'],
    ['d88extract: set.tar.gz: expands past 2147483647 bytes; not read', 'expandsTooFar', [], 'set.tar.gz'],
    ['d88extract: set.tar.gz.gz: compressed more than once; not read', 'compressedTwice', [], 'set.tar.gz.gz'],
    ['d88extract: set.zip: read error', 'readError', [], 'set.zip'],
  ],
  'd88extract: NAME: <reason>': [['d88extract: PROG: No space left on device', 'reason', ['No space left on device'], 'PROG']],
  'd88extract: NAME: is the image being read; not overwritten': [['d88extract: PROG: is the image being read; not overwritten', 'isTheImage', [], 'PROG']],
  'd88extract: write error: <reason>': [
    ['d88extract: write error: No space left on device', 'writeError', ['No space left on device']],
    // "(also without reason)"
    ['d88extract: write error', 'writeError', [''], '', false, 'variant'],
  ],
  'd88extract: Cannot allocate memory': [['d88extract: Cannot allocate memory', 'reason', ['Cannot allocate memory'], '']],
  'd88extract: <dir>: a file of that name is in the way': [['d88extract: C:\\games\\GAME: a file of that name is in the way', 'fileInTheWay', [], 'C:\\games\\GAME']],
  'd88extract: NAME: N of M sectors missing (LIST): their B bytes are zeros': [
    ['d88extract: PROG: 2 of 112 sectors missing (C 18 H 0 R 10, R 11): their 512 bytes are zeros', 'sectorsMissing', ['2', '112', 'C 18 H 0 R 10, R 11', '512'], 'PROG'],
    ['d88extract: MUS00: 1 of 16 sectors missing (C 18 H 0 R 10): its 256 bytes are zeros', 'sectorsMissing', ['1', '16', 'C 18 H 0 R 10', '256'], 'MUS00', false, 'variant'],
  ],
  'd88extract: NAME: N of M sectors short (LIST): the B bytes they lack are zeros': [
    ['d88extract: VOICE: 1 of 1 sector short (C 0 H 0 R 9: 128 of 256 bytes): the 128 bytes it lacks are zeros', 'sectorsShort', ['1', '1', 'C 0 H 0 R 9: 128 of 256 bytes', '128'], 'VOICE', false, 'variant']],
  'd88extract: NAME: N sectors were stored with MARK (LIST); their bytes may be wrong': [
    ['d88extract: PROG: 3 sectors were stored with a data CRC error (C 1 H 0 R 5), 2 with a deleted-data mark (R 6, R 7); their bytes may be wrong', 'sectorsMarked', ['3', 'a data CRC error (C 1 H 0 R 5), 2 with a deleted-data mark (R 6, R 7)'], 'PROG'],
    ['d88extract: game.zip: A.d88: PROG: 1 sector was stored with the drive\'s status 0xA0 (C 1 H 0 R 5); its bytes may be wrong', 'sectorsMarked', ['1', 'the drive\'s status 0xA0 (C 1 H 0 R 5)'], 'game.zip: A.d88: PROG', false, 'variant'],
  ],
  'd88extract: NAME: N sectors were stored in FM, single density (LIST)': [
    ['d88extract: PROG: 16 sectors were stored in FM, single density (C 18 H 0 R 1-16)', 'sectorsFm', ['16', 'C 18 H 0 R 1-16'], 'PROG']],
  'd88extract: NAME: sector ID is stored N times; copy K was taken...': [
    ['d88extract: PROG: sector C 1 H 0 R 5 N 1 is stored 2 times; copy 2 was taken, as copy 1 is marked', 'sectorCopies', ['C 1 H 0 R 5 N 1', '2', '2', 'copy 1 is marked'], 'PROG'],
    ['d88extract: PROG: sector C 1 H 0 R 5 N 1 is stored 3 times; copy 1 was taken, as every copy is marked', 'sectorCopies', ['C 1 H 0 R 5 N 1', '3', '1', 'every copy is marked'], 'PROG'],
  ],
  'd88extract: NAME: not written: track T (C <c>, H <h>, R <r>) not found': [
    ['d88extract: MUS05: not written: track 37 (C 18, H 1, R 1) not found', 'notWritten', ['37', '18', '1', '1'], 'MUS05']],
  'd88extract: NAME: N sectors were read at their full 128 << N bytes, past their data length fields (C <c> H <h> R <r>: <field>, ...)': [
    ['d88extract: PROG: 17 sectors were read at their full 128 << N bytes, past their data length fields (C 1 H 0 R 1: 0, R 2: 0, ...)', 'readPastFields', ['17', 'C 1 H 0 R 1: 0, R 2: 0, ...'], 'PROG'],
    ['d88extract: PROG: 2 sectors were read at their full 128 << N bytes, past their data length fields (C 1 H 0 R 5: 0, R 6: 0)', 'readPastFields', ['2', 'C 1 H 0 R 5: 0, R 6: 0'], 'PROG', false, 'variant'],
    ['d88extract: PROG: 1 sector was read at its full 256 bytes, past its data length field (C 1 H 0 R 5: 0)', 'readPastField', ['256', 'C 1 H 0 R 5: 0'], 'PROG', false, 'variant'],
  ],
  'd88extract: disk N: cuts NAMES again; they replace the files from disk M': [
    ['d88extract: disk 3: cuts PROG, MUS00 again; they replace the files from disk 0', 'cutAgain', ['3', 'PROG, MUS00', 'disk 0'], ''],
    ['d88extract: z.zip: two.d88: disk 0: cuts VOICE again; it replaces the file from s.d88, disk 2', 'cutAgain', ['0', 'VOICE', 's.d88, disk 2'], 'z.zip: two.d88', false, 'variant'],
  ],
  'd88extract: <image>: more data after the 64th disk, from offset X to Y (ignored)': [
    ['d88extract: many.d88: more data after the 64th disk, from offset 22326272 to 22327000 (ignored)', 'dataAfter64', ['22326272', '22327000'], 'many.d88']],
  "d88extract: <image>: no Disk A or Disk B in it; 'd88extract --list' tells what each disk is": [
    ["d88extract: other.d88: no Disk A or Disk B in it; 'd88extract --list' tells what each disk is", 'nothingRecognised', [], 'other.d88']],
  'd88extract: <image>: not a D88 disk image: <reason>': [
    ['d88extract: empty.d88: not a D88 disk image: the file is empty', 'notD88', ['empty'], 'empty.d88'],
    ['d88extract: a.pdf: not a D88 disk image: the file holds 5 bytes, fewer than one disk header (688)', 'notD88', ['fewBytes|5|688'], 'a.pdf'],
    ['d88extract: a.pdf: not a D88 disk image: its first header claims 1,852,132,399 bytes in a file of 50,000, and media type 0x99', 'notD88', ['claimsPastFile|1,852,132,399|50,000', 'media|0x99'], 'a.pdf'],
    ['d88extract: a.pdf: not a D88 disk image: its first header claims a disk of 12 bytes, less than its own 688, media type 0x99, and puts every track inside the header', 'notD88', ['claimsLess|12|688', 'media|0x99', 'tracksInHeader'], 'a.pdf'],
    ['d88extract: b.bin: not a D88 disk image: its first header gives media type 0x55, which no D88 disk has', 'notD88', ['mediaUnknown|0x55'], 'b.bin'],
    ["d88extract: b.bin: not a D88 disk image: its first header puts every track past the disk's size, the first at offset 4,096", 'notD88', ['tracksPastSize|4,096'], 'b.bin'],
  ],
  'd88extract: <charset>: no conversion from Shift_JIS (<reason>); Japanese text is written as stored': [
    ['d88extract: UTF-8: no conversion from Shift_JIS (Invalid argument); Japanese text is written as stored', 'noConversion', ['Invalid argument'], 'UTF-8']],
  'd88extract: <charset>: cannot hold the Japanese text; it is written as stored': [
    ['d88extract: ANSI_X3.4-1968: cannot hold the Japanese text; it is written as stored (--charset=UTF-8, or a UTF-8 locale such as LANG=C.UTF-8, shows it)', 'cannotHoldJapanese', [], 'ANSI_X3.4-1968', false, 'variant'],
    ['d88extract: ASCII: cannot hold the Japanese text; it is written as stored', 'cannotHoldJapanese', [], 'ASCII'],
  ],
  'd88extract: NAME: a file of that name is there already; kept (--keep-old-files)': [
    ['d88extract: PROG: a file of that name is there already; kept (--keep-old-files)', 'kept', [], 'PROG']],
  // Lines the page never brings about (the options it gives are its own),
  // read as the generic reason until the page speaks from the catalog.
  'd88extract: --json works only with --list': [['d88extract: --json works only with --list', 'reason', ['--json works only with --list']]],
  'd88extract: --split writes files, --list none: not both': [['d88extract: --split writes files, --list none: not both', 'reason', ['not both'], '--split writes files, --list none']],
  'd88extract: one image at a time (N given); --each reads several, each into its own directory': [['d88extract: one image at a time (2 given); --each reads several, each into its own directory', 'reason', ['one image at a time (2 given); --each reads several, each into its own directory']]],
  "d88extract: option '--disk' needs a disk number": [["d88extract: option '--disk' needs a disk number", 'needsValue', ['--disk', 'a disk number']]],
  'd88extract: --disk: <value>: not a disk number (N, or MEMBER:N, N from 0 to 63)': [['d88extract: --disk: x: not a disk number (N, or MEMBER:N, N from 0 to 63)', 'reason', ['not a disk number (N, or MEMBER:N, N from 0 to 63)'], '--disk: x']],
  'd88extract: <image>: no disk N: the image holds M disks, from disk 0': [['d88extract: game.d88: no disk 5: the image holds 2 disks, from disk 0', 'reason', ['the image holds 2 disks, from disk 0'], 'game.d88: no disk 5']],
  'd88extract: <archive>: no member named <member> (--disk)': [['d88extract: game.zip: no member named B.d88 (--disk)', 'reason', ['no member named B.d88 (--disk)'], 'game.zip']],
  'd88extract: <image>: a raw 2D image holds no D88 disk to split out': [['d88extract: game.img: a raw 2D image holds no D88 disk to split out', 'reason', ['a raw 2D image holds no D88 disk to split out'], 'game.img']],
  'd88extract: <archive>: a damaged header before the first member (<words>); skipped to the next': [['d88extract: game.tar: a damaged header before the first member (Damaged tar archive); skipped to the next', 'damagedHeaderFirst', ['Damaged tar archive'], 'game.tar']],
  'd88extract: <dir>: no free directory name for it (NAME-2 to NAME-10000 are taken)': [['d88extract: out/game-2: no free directory name for it (NAME-2 to NAME-10000 are taken)', 'reason', ['no free directory name for it (NAME-2 to NAME-10000 are taken)'], 'out/game-2']],
  'd88extract: <dir>: the output directory cannot be told': [['d88extract: out: the output directory cannot be told', 'reason', ['the output directory cannot be told'], 'out']],
  'd88extract: no input: the directories given hold no files': [['d88extract: no input: the directories given hold no files', 'reason', ['the directories given hold no files'], 'no input']],
  'd88extract: none of the N inputs could be read': [['d88extract: none of the 2 inputs could be read', 'reason', ['none of the 2 inputs could be read']]],
  'd88extract: none of the N inputs held a Disk A or Disk B': [['d88extract: none of the 2 inputs held a Disk A or Disk B', 'reason', ['none of the 2 inputs held a Disk A or Disk B']]],
  // Not messages of standard error: what --list says of a member, which
  // the core reads as the error line that would say the same.
  'the listing of a member': [
    ['d88extract: A.d88: 348848 bytes', 'memberBytes', ['348848'], 'A.d88'],
    ['d88extract: inner.zip: 1024 bytes, an archive; its members follow', 'memberArchive', ['1024'], 'inner.zip'],
    ['d88extract: disks/: a directory', 'passedDirectory', [], 'disks/'],
    ['d88extract: link.d88: a symbolic link; not followed', 'passedSymbolicLink', [], 'link.d88'],
    ['d88extract: again.d88: a hard link to a member before it; not read again', 'passedHardLink', [], 'again.d88'],
    ['d88extract: null: a device; passed over', 'passedDevice', [], 'null'],
    ['d88extract: pipe: a FIFO; passed over', 'passedFifo', [], 'pipe'],
    ['d88extract: socket: a socket; passed over', 'passedSocket', [], 'socket'],
  ],
};

before(async () => {
  const core = await require(path.join(SITE, 'd88extract-core.js'))({ print: () => {}, printErr: () => {} });
  const call = core.cwrap('d88_web_classify', 'string', ['string']);
  classify = (line) => {
    const all = JSON.parse(call(line));
    assert.equal(all.length, 1, line);
    return all[0];
  };
});

test('every message of the man page has lines here, and each line is of its form', () => {
  const forms = diagnostics(path.join(__dirname, '..', '..', 'd88extract.1'));
  assert.ok(forms.length >= 35, forms.length + ' forms');
  const known = new Set(Object.keys(EXAMPLES));
  for (const form of forms) {
    assert.ok(known.has(form.text), 'no lines for the man page form: ' + form.text);
    for (const [line, , , , , variant] of EXAMPLES[form.text]) if (!variant) assert.match(line, form.pattern, form.text);
  }
});

test('the core gives each line its kind, subject and values, and keeps its exact text', () => {
  for (const lines of Object.values(EXAMPLES)) {
    for (const [line, kind, values, subject = '', endsArchive = false] of lines) {
      // Variants the man page words beside its form: for one sector "its",
      // in an archive the archive and member first.
      const got = classify(line + '\n');
      assert.equal(got.text, line);
      assert.equal(got.kind, kind, line);
      assert.deepEqual(got.values, values, line);
      assert.equal(got.subject, subject, line);
      assert.equal(got.endsArchive, endsArchive, line);
    }
  }
  // A line of no form the program prints has no kind, and only its text.
  assert.deepEqual(classify('something else entirely'), { kind: '', subject: '', endsArchive: false, values: [], text: 'something else entirely' });
});

test('every kind has its words in English and Japanese, which carry the values', () => {
  const kinds = new Set();
  for (const lines of Object.values(EXAMPLES)) for (const [line] of lines) kinds.add(classify(line).kind);
  for (const lang of ['en', 'ja']) assert.deepEqual([...kinds].filter((kind) => !D88_TEXTS[lang].diagnosticKinds.includes(kind)), [], lang);
  for (const lines of Object.values(EXAMPLES)) {
    for (const [line] of lines) {
      const got = classify(line);
      const en = D88_TEXTS.en.diagnostic(got);
      const ja = D88_TEXTS.ja.diagnostic(got);
      assert.notEqual(ja, en, line);
      assert.match(ja, /[\u3040-\u30ff\u4e00-\u9fff]/, 'Japanese words for ' + line);
      for (const value of got.values) {
        // Every number and sector list the line holds is in both wordings.
        for (const piece of value.split('|').filter((p) => /^[0-9C][0-9 ,CHRN:-]*$/.test(p))) {
          const plain = piece.replace(/,/g, '');
          assert.ok(en.replace(/,/g, '').includes(plain), en + ' lacks ' + piece);
          assert.ok(ja.replace(/,/g, '').includes(plain), ja + ' lacks ' + piece);
        }
      }
    }
  }
});
