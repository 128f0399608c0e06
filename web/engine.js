// The side of the page that drives the d88extract core (d88extract-core.js).
// d88Engine(port, createCore) answers "run" messages on `port`: each
// dropped file is its own input; for each it hands the file to the core,
// runs the text listing (kept only to be shown as printed), the JSON
// listing (the document the page renders the disks from) and the cut, and
// takes the cut's report: every file it meant to write, with its set, disk
// and outcome, and every message as a kind with its values. Then it lays
// the files out by input and set (game/PROG, game/2/PROG), packs them into
// one ZIP and one for each disk, and posts all of it back.
//
// The same function runs in three places: in worker.js (a Worker of the
// site's own file), in a Worker made from a Blob of its source text (when
// the page is opened from file://, where Chromium refuses a Worker of a
// file), and on the page itself when no Worker can be had. So it uses
// nothing from outside its own body but its two arguments.

function d88Engine(port, createCore) {
  'use strict';
  let core = null;
  let api = null;
  let phase = '';
  // The listing is two runs (the text, then the document): each is told as
  // its half of the listing's share.
  let listingRun = 0;
  let current = { index: 0, count: 0 };

  function bytesAt(pointer, size) {
    // HEAPU8 is read afresh each time: memory growth replaces it.
    return size > 0 ? core.HEAPU8.slice(pointer, pointer + size) : new Uint8Array(0);
  }

  // A failure the page words itself: `reason` is its kind, `values` what
  // the words need. Never a stack.
  function refusal(reason, values) {
    const error = new Error(reason);
    error.refusal = { reason, values };
    return error;
  }

  // The runs the core makes of an input (d88_web_run's argument).
  const CUT = 0;
  const LIST = 1;
  const LIST_JSON = 2;

  // A run's exit status; a negative one means the core could not make the
  // run, and its standard error says why.
  function runCore(mode) {
    const status = api.run(mode);
    if (status < 0) throw refusal('notRun', [new TextDecoder().decode(bytesAt(api.stderr(), api.stderrSize())).trim()]);
    return { status, stdout: bytesAt(api.stdout(), api.stdoutSize()), stderr: bytesAt(api.stderr(), api.stderrSize()) };
  }

  // The one input of a document of the core (the JSON listing, the cut's
  // report); an empty one when the run wrote none.
  function inputOf(text, empty) {
    try {
      const document = JSON.parse(text);
      return (document.inputs && document.inputs[0]) || empty;
    } catch (error) {
      return empty;
    }
  }

  // The folder an input's files go into: its name without the last
  // extension ("game.d88" -> "game"), "NAME-files" for a name with none, a
  // number after a name taken already ("game-2"). No separator, no "..".
  function folderName(name, taken) {
    const dot = name.lastIndexOf('.');
    let base = dot > 0 ? name.slice(0, dot) : name + '-files';
    base = base.replace(/[/\\:]/g, '_').replace(/^\.+$/, '_') || '_';
    let folder = base;
    for (let n = 2; taken.has(folder.toLowerCase()); n++) folder = base + '-' + n;
    taken.add(folder.toLowerCase());
    return folder;
  }

  // The set of each disk the cut recognised, in order: the report's, or,
  // where the cut kept no sets apart (one input cut into one directory, as
  // the page's core cuts), as --each counts them: a Disk A or Disk B of a
  // kind the set holds already starts the next set.
  function setsOf(disks) {
    let set = 1;
    let held = {};
    return disks.map((disk) => {
      if (disk.set > 0) return disk.set;
      if (held[disk.takenFor]) {
        set++;
        held = {};
      }
      held[disk.takenFor] = true;
      return set;
    });
  }

  function runOne(file, folder) {
    api.begin();
    const bytes = new Uint8Array(file.bytes);
    // 0 is no memory at all: the core's heap could not grow.
    const pointer = core._malloc(Math.max(bytes.length, 1));
    if (!pointer) throw refusal('noMemory', [file.name, bytes.length]);
    try {
      core.HEAPU8.set(bytes, pointer);
      if (api.addInput(file.name, pointer, bytes.length) !== 0) throw refusal('badSize', [file.name, bytes.length]);
      phase = 'list';
      listingRun = 0;
      const listing = runCore(LIST);
      listingRun = 1;
      const listed = runCore(LIST_JSON);
      const document = inputOf(new TextDecoder().decode(listed.stdout), { path: file.name, images: [] });
      phase = 'cut';
      const cut = runCore(CUT);
      const report = inputOf(core.UTF8ToString(api.report()), { path: file.name, outcome: 'not-read', disks: [], files: [], messages: [] });
      // The files written are the core's outputs, in the order written.
      const sets = setsOf(report.disks);
      const outputs = [];
      let written = 0;
      for (const done of report.files) {
        if (done.outcome !== 'written' && done.outcome !== 'replaced') continue;
        const i = written++;
        const name = core.UTF8ToString(api.outputName(i));
        const set = sets[done.disk] || 1;
        outputs.push({ name, set, disk: done.disk, path: folder + '/' + (set > 1 ? set + '/' : '') + name,
          bytes: bytesAt(api.outputData(i), api.outputSize(i)) });
      }
      return { name: file.name, folder, size: bytes.length, listing, document, cut, report, outputs, diskZips: [] };
    } finally {
      // The core is done with the input once both runs are over.
      api.begin();
      core._free(pointer);
      phase = '';
    }
  }

  // A ZIP of `members` ({path, bytes}); null when the core could not make it.
  function zipOf(members) {
    api.zipBegin();
    const pointers = [];
    try {
      for (const member of members) {
        const pointer = core._malloc(Math.max(member.bytes.length, 1));
        if (!pointer) throw refusal('noMemory', [member.path, member.bytes.length]);
        pointers.push(pointer);
        core.HEAPU8.set(member.bytes, pointer);
        api.zipAdd(member.path, pointer, member.bytes.length);
      }
      const size = api.zipEnd();
      return size > 0 ? bytesAt(api.zipData(), size) : null;
    } finally {
      for (const pointer of pointers) core._free(pointer);
    }
  }

  function run(files) {
    const taken = new Set();
    const inputs = [];
    current = { index: 0, count: files.length };
    for (let i = 0; i < files.length; i++) {
      current.index = i;
      inputs.push(runOne(files[i], folderName(files[i].name, taken)));
    }
    const all = [].concat(...inputs.map((input) => input.outputs));
    for (const input of inputs) {
      for (const disk of new Set(input.outputs.map((output) => output.disk))) {
        const members = input.outputs.filter((output) => output.disk === disk);
        input.diskZips.push({ disk, set: members[0].set, name: input.folder + '-disk' + (disk + 1) + '.zip',
          bytes: zipOf(members.map((member) => ({ path: member.name, bytes: member.bytes }))) });
      }
    }
    const zip = all.length > 0 ? { name: inputs.length === 1 ? inputs[0].folder + '.zip' : 'd88extract-files.zip', bytes: zipOf(all) } : null;
    return { inputs, zip, memory: core.HEAPU8.length };
  }

  port.onmessage = (event) => {
    const message = event.data;
    if (!message || message.type !== 'run') return;
    let result;
    try {
      result = run(message.files);
    } catch (error) {
      // An abort of the core (its memory exhausted, say) is a RuntimeError:
      // the page says it in words, and starts a new core for the next run.
      const refused = error && error.refusal;
      port.postMessage({ type: 'failed', id: message.id, reason: refused ? refused.reason : 'coreFailed',
        values: refused ? refused.values : [], input: current.index });
      return;
    }
    const transfer = [];
    for (const input of result.inputs) {
      for (const run of [input.listing, input.cut]) transfer.push(run.stdout.buffer, run.stderr.buffer);
      for (const output of input.outputs) transfer.push(output.bytes.buffer);
      for (const zip of input.diskZips) if (zip.bytes) transfer.push(zip.bytes.buffer);
    }
    if (result.zip && result.zip.bytes) transfer.push(result.zip.bytes.buffer);
    port.postMessage({ type: 'result', id: message.id, result }, transfer);
  };

  createCore({
    // Called by the core as it reads the image: bytes read of all.
    onProgress: (done, total) => {
      const told = phase === 'list' ? { done: listingRun * total + done, total: 2 * total } : { done, total };
      port.postMessage({ type: 'progress', phase, done: told.done, total: told.total, input: current.index, inputs: current.count });
    },
    print: () => {},
    printErr: () => {},
  }).then((module) => {
    core = module;
    const f = (name, result, args) => module.cwrap(name, result, args);
    api = {
      begin: f('d88_web_begin', 'number', []),
      addInput: f('d88_web_add_input', 'number', ['string', 'number', 'number']),
      run: f('d88_web_run', 'number', ['number']),
      stdout: f('d88_web_stdout', 'number', []),
      stdoutSize: f('d88_web_stdout_size', 'number', []),
      stderr: f('d88_web_stderr', 'number', []),
      stderrSize: f('d88_web_stderr_size', 'number', []),
      report: f('d88_web_report', 'number', []),
      outputCount: f('d88_web_output_count', 'number', []),
      outputName: f('d88_web_output_name', 'number', ['number']),
      outputData: f('d88_web_output_data', 'number', ['number']),
      outputSize: f('d88_web_output_size', 'number', ['number']),
      zipBegin: f('d88_web_zip_begin', null, []),
      zipAdd: f('d88_web_zip_add', null, ['string', 'number', 'number']),
      zipEnd: f('d88_web_zip_end', 'number', []),
      zipData: f('d88_web_zip_data', 'number', []),
    };
    port.postMessage({ type: 'ready' });
  }, () => {
    port.postMessage({ type: 'failed', reason: 'coreFailed', values: [] });
  });
}
