// What the page says must be true of what happened: the cases a new user
// met (issue 27), each in English and Japanese. Each input's listing is the
// native program's own JSON document of a real input (made here), its cut
// a report in the form docs/report.schema.json gives, handed to the page by
// the stand-in core (fake-core.js, an input named NAME.case.json); the page
// and the catalog are the built site's.
//
// D88_SITE          the site folder (BUILD_WEB_DIR/site), for its catalog.js
// D88_NATIVE_BUILD  the native build folder (d88extract, make_sample_image)

'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const lib = require('./lib');

const NATIVE = path.resolve(process.env.D88_NATIVE_BUILD || '');
let browser;
let site;
let server;
let inputs;

// The native JSON listing's one input, and its standard error, for `file`.
function listed(file) {
  const run = spawnSync(path.join(NATIVE, 'd88extract'), ['--list', '--json', '--charset=UTF-8', path.basename(file)],
    { cwd: path.dirname(file), encoding: 'utf8' });
  return { document: JSON.parse(run.stdout).inputs[0], stderr: run.stderr };
}

const PLANS = { 'Disk A': ['PROG', 'MUS00', 'MUS01', 'MUS02', 'MUS05', 'MUS06', 'MUS07'], 'Disk B': ['VOICE', 'MUS03'] };

// The report of a cut of `document` as the program makes it: every file
// of every recognised disk written, and `messages` said.
function reportOf(document, outcome, messages) {
  const disks = [];
  const files = [];
  for (const image of document.images) {
    for (const disk of image.disks || []) {
      if (!disk.takenFor) continue;
      const member = image.member ? { name: image.member.name, stored: image.member.stored, within: image.member.within } : null;
      disks.push({ member, index: disk.index, takenFor: disk.takenFor, set: 0 });
      for (const name of PLANS[disk.takenFor]) {
        const again = files.some((file) => file.name === name);
        files.push({ path: name, name, set: 0, disk: disks.length - 1, outcome: again ? 'replaced' : 'written', size: 1 });
      }
    }
  }
  return { path: document.path, outcome, sets: 0, disks, files, messages };
}

// A case input: the page is given it as NAME.case.json.
function caseFile(name, told) {
  const files = told.report.files.filter((file) => file.outcome !== 'not-written').map((file) => [file.name, file.name]);
  return { name: name + '.case.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({ ...told, files })) };
}

// A message as the cut's report gives it.
const message = (kind, severity, subject, values, words) => ({ kind, severity, subject, values, text: 'd88extract: ' + subject + ': ' + words });

// Everything the page shows of the result, as text.
async function shown(page) {
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    outcomes: Array.from(document.querySelectorAll('section.input'), (s) => s.dataset.outcome),
    outcomeTexts: Array.from(document.querySelectorAll('section.input p.outcome'), (p) => p.textContent),
    results: document.getElementById('inputs').innerText + '\n' + document.getElementById('summary').innerText,
    notes: Array.from(document.querySelectorAll('#inputs li'), (li) => li.textContent),
    said: Array.from(document.querySelectorAll('ul.diagnostics li'), (li) => li.textContent),
  }));
}

async function openPage(locale) {
  const context = await browser.newContext({ locale });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(server.url);
  assert.equal(await lib.waitForState(page, ['ready', 'error']), 'ready');
  return { page, async close() { assert.deepEqual(errors, []); await context.close(); } };
}

// `check(got, lang)` for the case, on an English and a Japanese page.
async function inBothLanguages(files, check) {
  for (const [locale, lang] of [['en-US', 'en'], ['ja-JP', 'ja']]) {
    const opened = await openPage(locale);
    assert.equal(await lib.drop(opened.page, files), 'done', await opened.page.textContent('#status'));
    await check(await shown(opened.page), lang);
    await opened.close();
  }
}

before(async () => {
  assert.ok(fs.existsSync(path.join(process.env.D88_SITE || '', 'catalog.js')), 'D88_SITE must name the built site');
  inputs = lib.makeInputs(NATIVE);
  const sample = fs.readFileSync(inputs.sample);
  const first = (bytes) => lib.zip([{ name: 'a.d88', bytes }, { name: 'b.d88', bytes: sample }]);
  const damaged = Buffer.from(first(sample));
  damaged[30 + 'a.d88'.length + 5000] ^= 0xff;
  inputs.damagedOfTwo = path.join(inputs.dir, 'damaged.zip');
  fs.writeFileSync(inputs.damagedOfTwo, damaged);
  inputs.encrypted = path.join(inputs.dir, 'encrypted.zip');
  fs.writeFileSync(inputs.encrypted, lib.zip([{ name: 'a.d88', bytes: sample, flags: 1 }]));
  // A zip whose end, and so its central directory, is cut off.
  const whole = first(sample);
  inputs.noDirectory = path.join(inputs.dir, 'nodir.zip');
  fs.writeFileSync(inputs.noDirectory, whole.subarray(0, whole.length - 30));
  inputs.pdf = path.join(inputs.dir, 'manual.pdf');
  fs.writeFileSync(inputs.pdf, '%PDF-1.4\n%\xe2\xe3\n1 0 obj\n<<>>\nendobj\n');
  browser = await lib.launch();
  site = lib.makeSite(path.join(__dirname, 'fake-core.js'));
  server = await lib.serve(site);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (site) fs.rmSync(site, { recursive: true, force: true });
  if (inputs) fs.rmSync(inputs.dir, { recursive: true, force: true });
});

test('an input read whole that holds no Disk A or Disk B is never "not everything could be read"', async () => {
  const sample = listed(inputs.sample);
  const other = listed(inputs.other);
  const cases = [
    caseFile('sample', { document: sample.document, report: reportOf(sample.document, 'cut', []) }),
    caseFile('other', { document: other.document, stderr: other.stderr,
      report: reportOf(other.document, 'nothing-recognised', [message('nothing-recognised', 'warning', 'other.d88', {}, "no Disk A or Disk B in it; 'd88extract --list' tells what each disk is")]) }),
  ];
  await inBothLanguages(cases, (got, lang) => {
    assert.deepEqual(got.outcomes, ['outcomeDone', 'outcomeNoneRecognised']);
    assert.doesNotMatch(got.status + got.results, /not everything could be read|could not be read|読めなかった|読めません/, lang);
  });
  await inBothLanguages([cases[1]], (got) => assert.doesNotMatch(got.status + got.results, /could not be read|読めなかった|読めません/));
});

test('a zip with one damaged member of two: 1 of its 2 members could not be read', async () => {
  const { document, stderr } = listed(inputs.damagedOfTwo);
  const failed = document.images[0].member.error;
  assert.ok(failed, 'the first member fails in the listing');
  const report = reportOf(document, 'cut', [message('system-error', 'error', 'damaged.zip: a.d88', { REASON: failed }, failed)]);
  await inBothLanguages([caseFile('damaged', { document, stderr, report })], (got, lang) => {
    assert.deepEqual(got.outcomes, ['outcomeMembersFailed']);
    assert.match(got.outcomeTexts[0], lang === 'en' ? /^1 of the archive's 2 members could not be read/ : /2 個のメンバーのうち 1 個を読めませんでした/);
    assert.doesNotMatch(got.outcomeTexts[0], /\b2 of|2 個を/);
  });
});

test('an encrypted zip of one member: its one member could not be read, and no "others"', async () => {
  const { document, stderr } = listed(inputs.encrypted);
  assert.equal(document.images.length, 1);
  const report = reportOf(document, 'not-read', [message('encrypted', 'error', 'encrypted.zip: a.d88', {}, 'encrypted; not read')]);
  await inBothLanguages([caseFile('encrypted', { document, stderr, report })], (got, lang) => {
    assert.deepEqual(got.outcomes, ['outcomeMembersFailed']);
    assert.doesNotMatch(got.outcomeTexts[0], /1 of 1|others|1 個のメンバーのうち|残り/, lang);
    assert.match(got.outcomeTexts[0], lang === 'en' ? /one member could not be read/ : /ただ一つのメンバーを読めませんでした/);
    if (lang === 'ja') assert.ok(got.said.every((said) => /暗号化/.test(said)), got.said.join(' | '));
  });
});

test('no note begins with ": ", with or without the subject the line names', async () => {
  const { document, stderr } = listed(inputs.noDirectory);
  assert.ok(document.images[0].damage, 'the damage comes first');
  const words = 'damaged zip: its central directory cannot be read';
  const report = reportOf(document, 'cut', [
    message('directory-lost', 'error', 'nodir.zip', { WORDS: '' }, words),
    { ...message('directory-lost', 'error', '', { WORDS: '' }, words), text: 'd88extract: ' + words },
  ]);
  await inBothLanguages([caseFile('nodir', { document, stderr, report })], (got, lang) => {
    assert.equal(got.said.length, 2);
    for (const note of got.notes.concat(got.said)) assert.doesNotMatch(note, /^\s*:/, lang + ': ' + note);
    if (lang === 'ja') assert.ok(got.said.every((said) => /zip が壊れて/.test(said)), got.said.join(' | '));
  });
});

test('the Japanese page says no English reason where the catalog has Japanese', async () => {
  const random = listed(inputs.random);
  // As the report gives it: the reason's words, and the entries they are made of with their values.
  const notD88 = message('not-d88', 'warning', 'random.bin', { REASON: 'its first header claims 866,320,695 bytes in a file of 50,000, and media type 0xEA',
    parts: 'first-header claims-past-file media-type', N: '866,320,695', M: '50,000', NN: 'EA' },
  'not a D88 disk image: its first header claims 866,320,695 bytes in a file of 50,000, and media type 0xEA');
  const zip = listed(inputs.damagedOfTwo);
  const decompression = message('damaged-compressed', 'error', 'damaged.zip: a.d88', { detail: 'ZIP decompression failed (-5)' }, 'ZIP decompression failed (-5)');
  const cases = [
    caseFile('random', { document: random.document, stderr: random.stderr, report: reportOf(random.document, 'no-d88-disk', [notD88]) }),
    caseFile('damaged', { document: zip.document, stderr: zip.stderr, report: reportOf(zip.document, 'cut', [decompression]) }),
  ];
  await inBothLanguages(cases, (got, lang) => {
    if (lang === 'en') {
      assert.match(got.results, /its first header claims/);
      assert.match(got.results, /ZIP decompression failed \(-5\)/);
    } else {
      assert.doesNotMatch(got.results, /its first header|claims|ZIP decompression failed|ZIP bad CRC/);
      assert.equal(got.said.length, 2);
      for (const said of got.said) assert.match(said, /[\u3040-\u30ff]/);
    }
  });
});

test('a PDF\'s reason is said once, and every error line once', async () => {
  const { document, stderr } = listed(inputs.pdf);
  const reason = document.images[0].notD88.replace(/^not a D88 disk image: /, '');
  const report = reportOf(document, 'no-d88-disk', [message('not-d88', 'warning', 'manual.pdf', { REASON: reason }, 'not a D88 disk image: ' + reason)]);
  assert.ok(stderr.includes(reason), 'the listing says it on standard error too');
  await inBothLanguages([caseFile('manual', { document, stderr, report })], (got, lang) => {
    assert.deepEqual(got.outcomes, ['outcomeNotD88']);
    assert.equal(got.said.length, 1, got.said.join(' | '));
    assert.ok(!got.notes.includes(got.outcomeTexts[0]), 'the outcome said again as a note');
    if (lang === 'en') assert.equal(got.results.split(reason).length - 1, 1, got.results);
  });
});
