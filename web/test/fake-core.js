// A stand-in for d88extract-core.js with the same C API (d88_web_*) and the
// same outer shape as the compiled core (a modularized createD88Core), so
// the page can be built and tested before, and apart from, the real core.
// It reads D88 disk headers and looks for the two signatures anywhere in a
// disk, and gives the listing's text, its JSON document and the cut's lines
// and report in their forms: enough to drive every part of the page, not a
// second implementation of the program.

var createD88Core = (() => {
  var _scriptDir = typeof document !== 'undefined' && document.currentScript ? document.currentScript.src : undefined;
  return (
function(Module) {
  Module = Module || {};
  const HEADER = 0x2b0;
  const PLANS = {
    'Disk A': [['PROG', 28672], ['MUS00', 4096], ['MUS01', 4096], ['MUS02', 4096], ['MUS05', 1024], ['MUS06', 1024], ['MUS07', 1024]],
    'Disk B': [['VOICE', 256], ['MUS03', 2048]],
  };
  const encoder = new TextEncoder();
  let top = 8;
  Module.HEAPU8 = new Uint8Array(1 << 16);

  // A bump allocator; growing replaces HEAPU8, as memory growth does.
  Module._malloc = (size) => {
    const at = top;
    top += (size + 7) & ~7;
    if (top > Module.HEAPU8.length) {
      const grown = new Uint8Array(Math.max(top * 2, Module.HEAPU8.length * 2));
      grown.set(Module.HEAPU8);
      Module.HEAPU8 = grown;
    }
    return at;
  };
  Module._free = () => {};
  const put = (bytes) => {
    const at = Module._malloc(bytes.length + 1);
    Module.HEAPU8.set(bytes, at);
    Module.HEAPU8[at + bytes.length] = 0;
    return at;
  };
  Module.UTF8ToString = (pointer) => {
    let end = pointer;
    while (Module.HEAPU8[end] !== 0) end++;
    return new TextDecoder().decode(Module.HEAPU8.subarray(pointer, end));
  };
  Module.cwrap = (name, result, args) => (...values) => {
    const converted = values.map((value, i) => (args[i] === 'string' ? put(encoder.encode(value)) : value));
    const returned = Module['_' + name](...converted);
    return result === 'string' ? Module.UTF8ToString(returned) : returned;
  };
  Module.ccall = (name, result, args, values) => Module.cwrap(name, result, args)(...values);

  let inputs = [];
  let out = { stdout: [0, 0], stderr: [0, 0], outputs: [], zip: [0, 0], report: 0 };

  const le32 = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
  const contains = (bytes, text) => {
    const want = encoder.encode(text);
    outer: for (let i = 0; i + want.length <= bytes.length; i++) {
      for (let j = 0; j < want.length; j++) if (bytes[i + j] !== want[j]) continue outer;
      return true;
    }
    return false;
  };

  function disksOf(bytes) {
    const disks = [];
    let offset = 0;
    while (disks.length < 64 && offset + HEADER <= bytes.length) {
      const size = le32(bytes, offset + 0x1c);
      let name = '';
      for (let i = 0; i < 17 && bytes[offset + i] !== 0; i++) {
        const c = bytes[offset + i];
        name += c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : '\\x' + c.toString(16).toUpperCase().padStart(2, '0');
      }
      const body = bytes.subarray(offset, Math.min(bytes.length, offset + size));
      const kind = contains(body, 'SOUND ON') ? 'Disk A' : contains(body, '33QQQQ3GG') ? 'Disk B' : null;
      disks.push({ offset, size, name, kind, body, media: bytes[offset + 0x1b], protect: bytes[offset + 0x1a] });
      if (size < HEADER) break;
      offset += size;
    }
    return disks;
  }

  Module._d88_web_begin = () => {
    inputs = [];
    out = { stdout: [0, 0], stderr: [0, 0], outputs: [], zip: [0, 0], report: put(encoder.encode('')) };
    return 0;
  };
  Module._d88_web_add_input = (namePointer, data, size) => {
    if (inputs.length > 0) return -1;
    inputs.push({ name: Module.UTF8ToString(namePointer), bytes: Module.HEAPU8.slice(data, data + size) });
    return 0;
  };

  // Progress as the core tells it while it reads an image: bytes read of
  // `total`, at the start, every 1/64 of the way and at the end.
  function progress(total) {
    const tell = (done) => Module.onProgress && Module.onProgress(done, total);
    const step = Math.max(1, Math.ceil(total / 64));
    let told = 0;
    tell(0);
    return {
      readTo(done) {
        while (told + step <= done) {
          told += step;
          tell(told);
        }
      },
      end: () => tell(total),
    };
  }
  // A case told whole: an input whose name ends ".case.json" holds what
  // each run gives ({listing, document, cut, stderr, report, files: [[NAME,
  // text], ...] in the order written}), for tests of what the page says of documents the real core
  // gives.
  function caseRun(input, run) {
    const told = JSON.parse(new TextDecoder().decode(input.bytes));
    // The listings say the input's errors on standard error too, as the program's do.
    if (run === LIST) return { stdout: told.listing || '', stderr: told.stderr || '' };
    if (run === LIST_JSON) return { stdout: JSON.stringify({ program: 'd88extract', format: 1, inputs: [told.document] }), stderr: told.stderr || '' };
    out.outputs = (told.files || []).map(([name, text]) => ({ name, bytes: encoder.encode(text) }));
    return { stdout: told.cut || '', stderr: told.stderr || '', report: { program: 'd88extract', format: 1, mode: 'cut', status: told.status || 0, inputs: [told.report], messages: [] }, status: told.status || 0 };
  }

  const CUT = 0;
  const LIST = 1;
  const LIST_JSON = 2;
  // Names that make a run misbehave, for the tests of the page's handling:
  // "abort*" aborts as a core out of memory does, "slow*" runs for seconds.
  Module._d88_web_run = (run) => {
    out.outputs = [];
    out.report = put(encoder.encode(''));
    const input = inputs[0] || { name: '', bytes: new Uint8Array(0) };
    if (/^abort/.test(input.name)) throw new WebAssembly.RuntimeError('Aborted(OOM). Build with -sASSERTIONS for more info.');
    if (/^slow/.test(input.name)) for (const until = Date.now() + 20000; Date.now() < until;);
    const answer = /\.case\.json$/.test(input.name) ? caseRun(input, run) : makeRun(input, run);
    const stdoutBytes = encoder.encode(answer.stdout);
    const stderrBytes = encoder.encode(answer.stderr);
    out.stdout = [put(stdoutBytes), stdoutBytes.length];
    out.stderr = [put(stderrBytes), stderrBytes.length];
    if (answer.report) out.report = put(encoder.encode(JSON.stringify(answer.report)));
    out.outputs = out.outputs.map((output) => Object.assign(output, { at: put(output.bytes), nameAt: put(encoder.encode(output.name)) }));
    return answer.status || 0;
  };

  // What the stand-in makes of an image: the text listing, its JSON
  // document, or the cut with its report.
  function makeRun(input, run) {
    let stdout = '';
    let stderr = '';
    const told = progress(input.bytes.length);
    const disks = disksOf(input.bytes);
    if (disks.length === 0 && run === LIST) stdout += 'no disk: the file is shorter than one disk header (688 bytes)\n';
    const image = { member: null, raw2D: false, warnings: [], disks: [] };
    if (disks.length === 0) image.notD88 = 'not a D88 disk image: the file is shorter than one disk header (688 bytes)';
    const report = { path: input.name, outcome: 'nothing-recognised', sets: 0, disks: [], files: [], messages: [] };
    const cutFrom = {};
    disks.forEach((disk, index) => {
      const truncated = disk.offset + disk.size > input.bytes.length;
      image.disks.push({ index, offset: disk.offset, size: disk.size, name: disk.name, stored: '', media: '2D', mediaByte: 0, writeProtect: 0,
        takenFor: disk.kind, why: disk.kind ? [disk.kind + ': found'] : ['Disk A: the probe sector (track 0, C 0 H 0 R 2 N 1) is absent'],
        warnings: truncated ? ['warning: truncated: the size field says ' + disk.size + ', the file holds ' + (input.bytes.length - disk.offset)] : [],
        files: disk.kind ? PLANS[disk.kind].map(([name, length]) => ({ name, written: true, size: length, bytesRead: length, missing: [], short: [], flagged: [], warnings: [] })) : [] });
      if (run === LIST) {
        stdout += 'disk ' + index + ': offset ' + disk.offset + ', size ' + disk.size + ', name "' + disk.name +
          '", media 2D, write-protect 0x00, 80 tracks present\n';
        if (disk.kind) {
          stdout += '  ' + disk.kind + '\n';
          for (const [name, length] of PLANS[disk.kind]) stdout += '    ' + name.padEnd(5) + '  ' + String(length).padStart(5) + ' bytes\n';
        } else {
          stdout += '  not recognised\n    Disk A: the probe sector (track 0, C 0 H 0 R 2 N 1) is absent\n' +
            '    Disk B: the probe sector (track 0, C 0 H 0 R 8 N 1) is absent\n';
        }
        if (truncated) stdout += '  warning: truncated: the size field says ' + disk.size + ', the file holds ' + (input.bytes.length - disk.offset) + '\n';
      } else if (run === CUT && disk.kind) {
        stdout += disk.kind + ' を認識しました.\n';
        report.disks.push({ member: null, index, takenFor: disk.kind, set: 0 });
        for (const [name, length] of PLANS[disk.kind]) {
          stdout += 'cutting ... ' + name + '\n';
          const bytes = new Uint8Array(length);
          bytes.set(disk.body.subarray(HEADER, HEADER + length));
          out.outputs.push({ name, bytes });
          report.files.push({ path: name, name, set: 0, disk: report.disks.length - 1, outcome: cutFrom[disk.kind] === undefined ? 'written' : 'replaced', size: length });
        }
        if (cutFrom[disk.kind] !== undefined) {
          const names = PLANS[disk.kind].map(([name]) => name).join(', ');
          const text = 'd88extract: disk ' + index + ': cuts ' + names + ' again; they replace the files from disk ' + cutFrom[disk.kind];
          stderr += text + '\n';
          report.messages.push({ kind: 'cut-again', severity: 'warning', subject: 'disk ' + index,
            values: { NAMES: names, COUNT: String(PLANS[disk.kind].length), FROM: 'disk ' + cutFrom[disk.kind] }, text });
        }
        cutFrom[disk.kind] = index;
        report.outcome = 'cut';
      }
      told.readTo(Math.min(input.bytes.length, disk.offset + disk.size));
    });
    told.end();
    if (run === LIST_JSON) stdout = JSON.stringify({ program: 'd88extract', format: 1, inputs: [{ path: input.name, images: [image] }] });
    if (disks.length === 0) report.outcome = 'no-d88-disk';
    return { stdout, stderr, report: run === CUT ? { program: 'd88extract', format: 1, mode: 'cut', status: 0, inputs: [report], messages: [] } : null };
  }
  Module._d88_web_report = () => out.report;
  Module._d88_web_stdout = () => out.stdout[0];
  Module._d88_web_stdout_size = () => out.stdout[1];
  Module._d88_web_stderr = () => out.stderr[0];
  Module._d88_web_stderr_size = () => out.stderr[1];
  Module._d88_web_output_count = () => out.outputs.length;
  Module._d88_web_output_name = (i) => out.outputs[i].nameAt;
  Module._d88_web_output_data = (i) => out.outputs[i].at;
  Module._d88_web_output_size = (i) => out.outputs[i].bytes.length;

  // A stored (uncompressed) ZIP of the members added.
  let members = [];
  Module._d88_web_zip_begin = () => {
    members = [];
  };
  Module._d88_web_zip_add = (namePointer, data, size) => {
    members.push({ name: Module.UTF8ToString(namePointer), bytes: Module.HEAPU8.slice(data, data + size) });
  };
  Module._d88_web_zip_end = () => {
    if (members.length === 0) return 0;
    const crcTable = [];
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable.push(c >>> 0);
    }
    const crc32 = (bytes) => {
      let c = 0xffffffff;
      for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
      return (c ^ 0xffffffff) >>> 0;
    };
    const parts = [];
    const central = [];
    let offset = 0;
    const word = (v) => [v & 0xff, (v >>> 8) & 0xff];
    const long = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];
    for (const output of members) {
      const name = encoder.encode(output.name);
      const common = [...word(10), ...word(0), ...word(0), ...word(0), ...word(0x21), ...long(crc32(output.bytes)),
        ...long(output.bytes.length), ...long(output.bytes.length), ...word(name.length), ...word(0)];
      const local = new Uint8Array([...long(0x04034b50), ...common, ...name]);
      central.push(new Uint8Array([...long(0x02014b50), ...word(20), ...common, ...word(0), ...word(0), ...word(0),
        ...long(0), ...long(offset), ...name]));
      parts.push(local, output.bytes);
      offset += local.length + output.bytes.length;
    }
    const centralSize = central.reduce((sum, part) => sum + part.length, 0);
    const end = new Uint8Array([...long(0x06054b50), ...word(0), ...word(0), ...word(central.length), ...word(central.length),
      ...long(centralSize), ...long(offset), ...word(0)]);
    const all = [...parts, ...central, end];
    const zip = new Uint8Array(all.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of all) {
      zip.set(part, at);
      at += part.length;
    }
    out.zip = [put(zip), zip.length];
    return zip.length;
  };
  Module._d88_web_zip_data = () => out.zip[0];

  Module.ready = Promise.resolve(Module);
  return Module.ready;
}
  );
})();
