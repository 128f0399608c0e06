// The side of the page that drives the d88extract core (d88extract-core.js).
// d88Engine(port, createCore) answers "run" messages on `port`: it hands the
// dropped files to the core, runs the listing and then the cut, and posts
// back what each printed and every file the cut wrote.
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

  function bytesAt(pointer, size) {
    // HEAPU8 is read afresh each time: memory growth replaces it.
    return size > 0 ? core.HEAPU8.slice(pointer, pointer + size) : new Uint8Array(0);
  }

  // An error whose text is for the visitor as it stands, without a stack.
  function refusal(text) {
    const error = new Error(text);
    error.forVisitor = true;
    return error;
  }

  // A run's exit status; a negative one means the core could not make the
  // run, and its standard error says why.
  function runCore(list) {
    const status = api.run(list);
    if (status < 0) throw refusal(new TextDecoder().decode(bytesAt(api.stderr(), api.stderrSize())).trim());
    return status;
  }

  function run(files) {
    api.begin();
    const pointers = [];
    try {
      for (const file of files) {
        const bytes = new Uint8Array(file.bytes);
        // 0 is no memory at all: the core's heap could not grow.
        const pointer = core._malloc(Math.max(bytes.length, 1));
        if (!pointer) throw refusal(file.name + ': there is not enough memory to read it (' + bytes.length + ' bytes)');
        pointers.push(pointer);
        core.HEAPU8.set(bytes, pointer);
        if (api.addInput(file.name, pointer, bytes.length) !== 0) throw refusal(file.name + ': its size cannot be read (' + bytes.length + ' bytes)');
      }
      phase = 'list';
      const listStatus = runCore(1);
      const listing = {
        status: listStatus,
        stdout: bytesAt(api.stdout(), api.stdoutSize()),
        stderr: bytesAt(api.stderr(), api.stderrSize()),
      };
      phase = 'cut';
      const cutStatus = runCore(0);
      const cut = {
        status: cutStatus,
        stdout: bytesAt(api.stdout(), api.stdoutSize()),
        stderr: bytesAt(api.stderr(), api.stderrSize()),
      };
      const outputs = [];
      const count = api.outputCount();
      for (let i = 0; i < count; ++i) {
        outputs.push({ name: core.UTF8ToString(api.outputName(i)), bytes: bytesAt(api.outputData(i), api.outputSize(i)) });
      }
      const zipSize = count > 0 ? api.zip() : 0;
      const zip = zipSize > 0 ? bytesAt(api.zipData(), zipSize) : null;
      return { listing, cut, outputs, zip };
    } finally {
      // The core is done with the inputs once both runs are over.
      api.begin();
      for (const pointer of pointers) core._free(pointer);
      phase = '';
    }
  }

  port.onmessage = (event) => {
    const message = event.data;
    if (!message || message.type !== 'run') return;
    let result;
    try {
      result = run(message.files);
    } catch (error) {
      const text = error && error.forVisitor ? error.message : String(error && error.stack ? error.stack : error);
      port.postMessage({ type: 'failed', id: message.id, text });
      return;
    }
    const transfer = [result.listing.stdout.buffer, result.listing.stderr.buffer, result.cut.stdout.buffer,
      result.cut.stderr.buffer].concat(result.outputs.map((output) => output.bytes.buffer));
    if (result.zip) transfer.push(result.zip.buffer);
    port.postMessage({ type: 'result', id: message.id, result }, transfer);
  };

  createCore({
    // Called by the core as it reads the image: bytes read of all.
    onProgress: (done, total) => port.postMessage({ type: 'progress', phase, done, total }),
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
      outputCount: f('d88_web_output_count', 'number', []),
      outputName: f('d88_web_output_name', 'number', ['number']),
      outputData: f('d88_web_output_data', 'number', ['number']),
      outputSize: f('d88_web_output_size', 'number', ['number']),
      zip: f('d88_web_zip', 'number', []),
      zipData: f('d88_web_zip_data', 'number', []),
    };
    port.postMessage({ type: 'ready' });
  }, (error) => {
    port.postMessage({ type: 'failed', text: String(error) });
  });
}
