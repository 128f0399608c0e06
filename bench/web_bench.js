#!/usr/bin/env node
// The web core's speed against the native program's, on the 64-disk image
// walk_bench writes (some 22 MB): the listing and the cut, each run in node
// through the page's C functions and as the native d88extract, best of a
// few runs; then the time the page in headless Chromium takes from choosing
// that image to data-state=done. Reports figures only (the aim: the core
// within 2x native, the page within 2 s); never fails on them.
//   node bench/web_bench.js BUILD_WEB_DIR NATIVE_BUILD_DIR [RUNS]
// The Chromium part needs web/node_modules (npm ci in web/) and Chromium.

'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [webBuild, nativeBuild, runsArg] = process.argv.slice(2);
if (!webBuild || !nativeBuild) {
  console.error('usage: node bench/web_bench.js BUILD_WEB_DIR NATIVE_BUILD_DIR [RUNS]');
  process.exit(2);
}
const RUNS = Number(runsArg || 5);
const site = path.resolve(webBuild, 'site');
const native = path.resolve(nativeBuild);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'd88-web-bench-'));
const image = path.join(scratch, 'many-disks.d88');

function best(run) {
  let fastest = Infinity;
  for (let i = 0; i < RUNS; i++) {
    const started = process.hrtime.bigint();
    run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - started) / 1e6);
  }
  return fastest;
}

function nativeTimes() {
  const program = path.join(native, 'd88extract');
  const out = path.join(scratch, 'out');
  fs.mkdirSync(out);
  const run = (args) => () => {
    const done = spawnSync(program, args, { cwd: scratch, stdio: ['ignore', 'ignore', 'ignore'] });
    if (done.status !== 0) throw new Error('d88extract ' + args.join(' ') + ': status ' + done.status);
  };
  // Includes starting the process, which the core's figure does not.
  return {
    list: best(run(['--list', '--charset=UTF-8', 'many-disks.d88'])),
    cut: best(run(['--charset=UTF-8', '-C', out, 'many-disks.d88'])),
  };
}

// The native walk in-process (walk_bench's BM_Walk of the same image): no
// process start, but real files written.
function nativeWalk() {
  const json = path.join(scratch, 'walk.json');
  const done = spawnSync(path.join(native, 'walk_bench'), ['--benchmark_filter=^BM_Walk/disks:64/full:1$',
    '--benchmark_out=' + json, '--benchmark_out_format=json'], { stdio: 'ignore' });
  if (done.status !== 0 || !fs.existsSync(json)) return null;
  const run = JSON.parse(fs.readFileSync(json, 'utf8')).benchmarks.find((b) => b.name.startsWith('BM_Walk/disks:64/full:1'));
  return run ? run.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[run.time_unit] : null;
}

async function coreTimes() {
  const createCore = require(path.join(site, 'd88extract-core.js'));
  const core = await createCore({ print: () => {}, printErr: () => {} });
  const f = (name, result, args) => core.cwrap(name, result, args);
  const begin = f('d88_web_begin', 'number', []);
  const addInput = f('d88_web_add_input', null, ['string', 'number', 'number']);
  const run = f('d88_web_run', 'number', ['number']);
  const bytes = fs.readFileSync(image);
  const load = () => {
    begin();
    const pointer = core._malloc(bytes.length);
    core.HEAPU8.set(bytes, pointer);
    addInput('many-disks.d88', pointer, bytes.length);
    return pointer;
  };
  const pointer = load();
  const times = {
    list: best(() => run(1)),
    cut: best(() => run(0)),
  };
  begin();
  core._free(pointer);
  // The whole of a drop as the page does it: copy in, list, cut, copy out.
  times.page = best(() => {
    const at = load();
    run(1);
    run(0);
    begin();
    core._free(at);
  });
  return times;
}

async function chromiumTime() {
  let lib;
  try {
    lib = require(path.join(__dirname, '..', 'web', 'test', 'lib.js'));
  } catch (error) {
    return 'skipped (' + String(error.message).split('\n')[0] + ')';
  }
  const browser = await lib.launch();
  const server = await lib.serve(site);
  try {
    let fastest = Infinity;
    for (let i = 0; i < Math.min(RUNS, 3); i++) {
      const page = await browser.newPage();
      await page.goto(server.url);
      await lib.waitForState(page, ['ready']);
      const started = Date.now();
      await page.setInputFiles('#file', image);
      const state = await lib.waitForState(page, ['done', 'error']);
      if (state !== 'done') throw new Error('the page ended in ' + state);
      fastest = Math.min(fastest, Date.now() - started);
      await page.close();
    }
    return fastest + ' ms';
  } finally {
    await browser.close();
    await server.close();
  }
}

async function main() {
  const made = spawnSync(path.join(native, 'walk_bench'), ['--write-image=' + image], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error('walk_bench --write-image: ' + made.stderr);
  console.log('image: ' + fs.statSync(image).size + ' bytes; best of ' + RUNS + ' runs');
  const n = nativeTimes();
  const w = await coreTimes();
  const row = (what, wasm, nat) =>
    console.log(what.padEnd(8) + ('core ' + wasm.toFixed(1) + ' ms').padEnd(18) + ('native ' + nat.toFixed(1) + ' ms').padEnd(20) +
      'ratio ' + (wasm / nat).toFixed(2) + ' (aim: at most 2)');
  row('--list', w.list, n.list);
  row('cut', w.cut, n.cut);
  const walk = nativeWalk();
  if (walk !== null) row('cut', w.cut, walk);
  if (walk !== null) console.log('        (the second cut row: against walk_bench\'s in-process walk, BM_Walk/disks:64/full:1)');
  console.log('a whole drop in the core (copy in, list, cut): ' + w.page.toFixed(1) + ' ms');
  console.log('Chromium, setInputFiles to done: ' + (await chromiumTime()) + ' (aim: 2000 ms)');
}

main().then(() => fs.rmSync(scratch, { recursive: true, force: true }), (error) => {
  console.error(error);
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(1);
});
