// The page itself: picks the language, starts the core off the page's own
// thread, takes dropped, chosen or launched files and folders (each file its
// own input), and shows what came of each: a summary at the top, then per
// input its disks, its files by set, and every warning in the visitor's
// language, with the program's exact output kept beside them.
// body[data-state] tells scripts where it is: loading, ready, working,
// done, error.

(() => {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const decoder = new TextDecoder('utf-8');
  let texts = D88_TEXTS.en;
  let engine = null;
  let starting = null; // the promise of the engine being started
  let job = 0; // the number of the latest run; older answers are dropped
  let waiting = null; // files to read once the engine is ready
  let busy = false;
  let shown = null; // the last result, kept to redraw it in another language
  let status = { key: 'loading', args: [] };
  let blobUrls = [];
  let enginesStarted = 0;
  const MAX_FILE_SIZE = 2 ** 31 - 1;
  // A core whose memory grew past this is replaced after its run, so that
  // the next run starts with the memory given back.
  const MEMORY_KEPT = 256 * 1024 * 1024;

  // --- Language -------------------------------------------------------------

  function preferredLanguage() {
    const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ''];
    return /^ja\b/i.test(languages[0] || '') ? 'ja' : 'en';
  }

  function setLanguage(lang) {
    texts = D88_TEXTS[lang];
    document.documentElement.lang = lang;
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = texts[element.dataset.text];
    for (const button of document.querySelectorAll('button[data-lang]')) {
      button.setAttribute('aria-pressed', String(button.dataset.lang === lang));
    }
    document.title = texts.title + ' — ' + texts.subtitle;
    showStatus(status.key, ...status.args);
    if (shown) render(shown);
  }

  function say(key, ...args) {
    const text = texts[key];
    return typeof text === 'function' ? text(...args) : text;
  }

  function showStatus(key, ...args) {
    status = { key, args };
    $('status').textContent = say(key, ...args);
  }

  function setState(state) {
    document.body.dataset.state = state;
  }

  // --- Starting the core ------------------------------------------------------

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      if (typeof createD88Core === 'function') return resolve();
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(src + ' did not load'));
      document.head.appendChild(script);
    });
  }

  // The Worker of the site's file, for http(s). From file:// Chromium refuses
  // it ("cannot be accessed from origin 'null'"), and refuses importScripts
  // of file:// URLs in any Worker.
  function fileWorker() {
    return new Worker('worker.js');
  }

  // A Worker made from the source text of the core and the engine, which
  // works from file:// too. The page cannot fetch its own files there, so
  // the text comes from the loaded functions themselves. The core's
  // modularized function refers to one variable of the wrapper around it,
  // _scriptDir (used only to find a separate .wasm, which this core has not).
  function blobWorker() {
    const source = 'var _scriptDir;\nvar createD88Core = ' + createD88Core.toString() + ';\n' +
      d88Engine.toString() + '\nd88Engine(self, createD88Core);\n';
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const worker = new Worker(url);
    worker.blobUrl = url;
    return worker;
  }

  // The core on the page's own thread: the last resort, where there are no
  // Workers at all. The page does not repaint during a run then, and a run
  // cannot be stopped.
  function pageEngine() {
    const page = { onmessage: null, onerror: null, terminate() {} };
    const port = { onmessage: null, postMessage: (data) => setTimeout(() => page.onmessage && page.onmessage({ data }), 0) };
    page.postMessage = (data) => setTimeout(() => port.onmessage && port.onmessage({ data }), 0);
    d88Engine(port, createD88Core);
    return page;
  }

  // Tries each way in turn until one says it is ready. ?engine=blob or
  // ?engine=page in the address starts with that way (for tests).
  async function startEngine() {
    const forced = new URLSearchParams(location.search).get('engine');
    const ways = [];
    if (typeof Worker === 'function') {
      if (!forced && location.protocol !== 'file:') ways.push(fileWorker);
      if (forced !== 'page') ways.push(blobWorker);
    }
    ways.push(pageEngine);
    let lastError = null;
    for (const way of ways) {
      try {
        if (way !== fileWorker) await loadScript('d88extract-core.js');
        const started = way();
        await new Promise((resolve, reject) => {
          started.onmessage = (event) => {
            if (event.data.type === 'ready') resolve();
            else if (event.data.type === 'failed') reject(new Error('the core did not start'));
          };
          started.onerror = (event) => {
            if (event.preventDefault) event.preventDefault();
            reject(new Error(event.message || 'the worker did not start'));
          };
        });
        started.onmessage = onEngineMessage;
        // An error the engine did not catch: the core is gone.
        started.onerror = (event) => {
          if (event.preventDefault) event.preventDefault();
          if (started === engine) coreFailed();
        };
        started.way = way.name;
        return started;
      } catch (error) {
        lastError = error;
      }
    }
    throw lastError;
  }

  function stopEngine() {
    if (!engine) return;
    engine.terminate();
    if (engine.blobUrl) URL.revokeObjectURL(engine.blobUrl);
    engine = null;
  }

  // A new core, with all the memory of the old one given back; files
  // waiting are read as soon as it is ready.
  function restartEngine() {
    stopEngine();
    starting = startEngine().then((started) => {
      engine = started;
      starting = null;
      document.body.dataset.engine = started.way;
      document.body.dataset.engines = String(++enginesStarted);
      if (waiting) {
        const files = waiting;
        waiting = null;
        take(files);
      }
    }, () => {
      starting = null;
      noCore();
    });
    return starting;
  }

  function noCore() {
    busy = false;
    hideProgress();
    $('lonely').hidden = false;
    showStatus('noCore');
    setState('error');
  }

  // --- Taking files -----------------------------------------------------------

  // Every file of a dropped folder, walked to its end: readEntries gives a
  // directory's entries in batches and an empty one at the end. Names in
  // name order within each folder.
  async function filesOfEntry(entry) {
    if (entry.isFile) return [await new Promise((resolve, reject) => entry.file(resolve, reject))];
    if (!entry.isDirectory) return [];
    const reader = entry.createReader();
    const entries = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      entries.push(...batch);
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const files = [];
    for (const child of entries) files.push(...(await filesOfEntry(child)));
    return files;
  }

  async function filesOfDrop(transfer) {
    const items = Array.from(transfer.items || []);
    const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    if (entries.length === 0 || entries.some((entry) => !entry)) return Array.from(transfer.files || []);
    const files = [];
    for (const entry of entries) files.push(...(await filesOfEntry(entry)));
    return files;
  }

  function take(fileList) {
    const files = Array.from(fileList || []);
    if (files.length === 0) return;
    ++job;
    clearResults();
    // The core takes a file's size as a 32-bit count, and its memory ends
    // at 2 GiB: so larger files are refused before they are read.
    const tooLarge = files.find((file) => file.size > MAX_FILE_SIZE);
    if (tooLarge) {
      fail('tooLarge', tooLarge.name);
      return;
    }
    setState('working');
    showStatus('readingFile');
    showProgress(null);
    // A run going on is stopped: its core is ended and a new one started.
    if (busy || !engine) {
      waiting = files;
      busy = false;
      if (!starting) restartEngine();
      return;
    }
    run(files, job);
  }

  async function run(files, id) {
    busy = true;
    try {
      const read = await Promise.all(files.map(async (file) => ({ name: file.name, bytes: await file.arrayBuffer() })));
      if (id !== job) return;
      engine.postMessage({ type: 'run', id, files: read }, read.map((file) => file.bytes));
    } catch (error) {
      if (id === job) fail('notReadable', files.map((file) => file.name).join(', '));
    }
  }

  function onEngineMessage(event) {
    const message = event.data;
    if (message.type === 'progress') {
      if (!busy) return;
      const share = message.total > 0 ? message.done / message.total : 0;
      showStatus(message.phase === 'cut' ? 'cutPhase' : 'listPhase', share, message.input + 1, message.inputs);
      const perInput = 1 / Math.max(1, message.inputs);
      showProgress(perInput * (message.input + (message.phase === 'cut' ? 0.5 : 0) + share / 2));
      return;
    }
    if (message.id !== job) return;
    busy = false;
    if (message.type === 'failed') {
      if (message.reason === 'coreFailed') coreFailed();
      else fail(message.reason, ...message.values);
      return;
    }
    shown = message.result;
    hideProgress();
    render(shown);
    setState('done');
    if (shown.memory > MEMORY_KEPT) restartEngine();
  }

  // The core stopped in the middle of a run (out of memory, or an abort):
  // said in words, and a new core started for the next run.
  function coreFailed() {
    fail('coreFailed');
    restartEngine();
  }

  // The run ends in the error state, saying texts[key](...args).
  function fail(key, ...args) {
    busy = false;
    hideProgress();
    showStatus(key, ...args);
    setState('error');
  }

  function showProgress(fraction) {
    const bar = $('progress');
    bar.hidden = false;
    if (fraction === null) bar.removeAttribute('value');
    else bar.value = Math.min(1, fraction);
  }

  function hideProgress() {
    $('progress').hidden = true;
  }

  // --- Showing the result ----------------------------------------------------

  function clearResults() {
    for (const url of blobUrls) URL.revokeObjectURL(url);
    blobUrls = [];
    shown = null;
    $('results').hidden = true;
    for (const id of ['summary', 'inputs', 'listing', 'messages', 'warnings']) $(id).textContent = '';
    $('zip').removeAttribute('href');
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function urlOf(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    blobUrls.push(url);
    return url;
  }

  // --- What the documents say of an input ---------------------------------------
  // input.document: the JSON listing's input (docs/listing.schema.json);
  // input.report: the cut's report of it (docs/report.schema.json).

  const recognisedKind = (kind) => kind === 'Disk A' || kind === 'Disk B';
  const memberName = (member) => (member ? member.within.concat(member.name).join(': ') : '');
  // The archive's members that are files, and those of them that could not be read.
  const filesOfArchive = (images) => images.filter((image) => image.member && !image.member.archive && image.member.passedOver === undefined);
  const unreadable = (image) => image.error !== undefined || (image.member && image.member.error !== undefined);

  // What came of one input: the sentence and whether it is trouble.
  function outcomeOf(input) {
    const images = input.document.images || [];
    const disks = [].concat(...images.map((image) => image.disks || []));
    const recognised = input.report.disks.filter((disk) => recognisedKind(disk.takenFor));
    const members = filesOfArchive(images);
    const failed = members.filter(unreadable).length;
    const files = input.outputs.length;
    const notWritten = input.report.files.filter((file) => file.outcome === 'not-written').length;
    const errors = input.report.messages.filter((m) => m.severity === 'error').length;
    let key;
    if (input.report.outcome === 'not-read' && members.length === 0) key = 'outcomeNotRead';
    else if (failed > 0) key = 'outcomeMembersFailed';
    else if (files > 0) key = input.cut.status === 0 && notWritten === 0 ? 'outcomeDone' : 'outcomeDoneTrouble';
    else if (recognised.length > 0) key = 'outcomeNotWritten';
    else if (disks.length > 0) key = 'outcomeNoneRecognised';
    else if (members.length === 0 && images.some((image) => image.notD88 !== undefined)) key = 'outcomeNotD88';
    else key = errors > 0 || input.cut.status !== 0 ? 'outcomeFailed' : 'outcomeNothing';
    const sets = new Set(input.outputs.map((output) => output.set)).size;
    return { key, done: key === 'outcomeDone', text: say(key, { disks: disks.length, recognised: recognised.length, files, sets,
      members: members.length, failed, notWritten, kinds: [...new Set(recognised.map((disk) => disk.takenFor))] }) };
  }

  // What the listing says a cut writes of one planned file.
  function fileLines(file) {
    const lines = [];
    if (!file.written) {
      const first = file.missing[0] || { track: 0, c: 0, h: 0, r: 0 };
      lines.push(texts.fileNone(file.name, first.track, first.c, first.h, first.r));
      return lines;
    }
    lines.push(file.bytesRead < file.size ? texts.fileShort(file.name, file.size, file.bytesRead) : texts.file(file.name, file.size));
    // Its warnings name each missing, short or marked sector, once.
    return lines.concat(texts.listed(file.warnings, file.warningKinds));
  }

  function list(className, lines) {
    const made = element('ul', className);
    for (const line of lines) made.appendChild(element('li', null, line));
    return made;
  }

  // `taken`: the report's disk this card is (its index in the report), or null.
  function diskCard(disk, image, input, taken) {
    const row = element('li', 'disk');
    const member = image.member ? '-' + (input.document.images.indexOf(image)) : '';
    row.id = input.anchor + '-disk-' + disk.index + member;
    row.appendChild(element('h4', null, texts.diskTitle(disk.index, disk.name)));
    row.appendChild(element('p', 'facts', texts.diskFacts(disk)));
    const kind = { 'Disk A': 'kindA', 'Disk B': 'kindB' }[disk.takenFor] || 'kindNone';
    row.appendChild(element('p', 'kind', say(kind)));
    const files = [].concat(...disk.files.map(fileLines));
    if (files.length > 0) row.appendChild(list(null, files));
    // How it was told, and what is odd in it: the listing's own words.
    if (disk.why.length > 0 && !disk.takenFor) row.appendChild(list('probes', texts.listed(disk.why, disk.whyKinds)));
    if (disk.warnings.length > 0) row.appendChild(list('warn', texts.listed(disk.warnings, disk.warningKinds)));
    if (taken !== null) {
      const written = input.outputs.filter((output) => output.disk === taken);
      const zip = input.diskZips.find((z) => z.disk === taken);
      if (written.length === 0) {
        row.appendChild(element('p', 'problem', say('diskNothingWritten')));
      } else if (zip && zip.bytes) {
        const line = element('p', 'disk-download');
        const link = element('a', null, texts.diskZip(written.length, written[0].set));
        if (!zip.url) zip.url = urlOf(zip.bytes, 'application/zip');
        link.href = zip.url;
        link.download = input.folder + '-disk' + disk.index + '.zip';
        line.appendChild(link);
        row.appendChild(line);
      }
    }
    return row;
  }

  // The list of an input's images: each member of an archive, each damaged
  // part, each disk. Why something could not be read is said once, with
  // the messages below.
  function imageItems(input, into) {
    const taken = input.report.disks.map((disk) => disk.member ? memberName(disk.member) + '#' + disk.index : '#' + disk.index);
    for (const image of input.document.images || []) {
      if (image.damage !== undefined) {
        into.appendChild(element('li', 'line problem', say('damage')));
        continue;
      }
      const member = image.member;
      if (member) {
        const name = memberName(member);
        let words;
        if (unreadable(image)) words = texts.memberFailed(name);
        else if (member.passedOver !== undefined) words = texts.memberPassed(name, member.passedOver);
        else if (member.archive) words = texts.memberArchive(name, member.size);
        else words = texts.member(name, member.size);
        into.appendChild(element('li', 'line', words));
      } else if (image.error !== undefined) {
        into.appendChild(element('li', 'note problem', say('imageError')));
      }
      // A bare image that is none: the outcome above says so already.
      if (image.notD88 !== undefined && member) into.appendChild(element('li', 'note warn', say('memberNotD88')));
      if (image.raw2D) into.appendChild(element('li', 'note', say('raw2D')));
      for (const disk of image.disks || []) {
        const at = recognisedKind(disk.takenFor) ? taken.indexOf((member ? memberName(member) : '') + '#' + disk.index) : -1;
        into.appendChild(diskCard(disk, image, input, at >= 0 ? at : null));
      }
      for (const warning of texts.listed(image.warnings, image.warningKinds)) into.appendChild(element('li', 'note warn', warning));
    }
  }

  function renderInput(input, index) {
    const section = element('section', 'input');
    section.id = input.anchor;
    section.dataset.input = String(index);
    section.dataset.outcome = input.outcome.key;
    section.appendChild(element('h3', null, texts.inputHeading(input.name, input.folder)));
    section.appendChild(element('p', input.outcome.done ? 'outcome' : 'outcome problem', input.outcome.text));

    const disks = element('ol', 'disks');
    imageItems(input, disks);
    section.appendChild(disks);

    if (input.outputs.length > 0) {
      section.appendChild(element('h4', null, say('filesHeading')));
      const sets = [...new Set(input.outputs.map((output) => output.set))];
      for (const set of sets) {
        if (sets.length > 1) section.appendChild(element('p', 'set-heading', texts.setHeading(set, input.folder + '/' + (set > 1 ? set + '/' : ''))));
        const files = element('ul', 'files');
        for (const output of input.outputs.filter((o) => o.set === set)) {
          const item = element('li');
          const link = element('a', null, output.name);
          link.download = output.name;
          link.href = output.url;
          item.appendChild(link);
          item.appendChild(element('span', 'size', texts.fileSize(output.bytes.length)));
          // The same name in another set: a cut into one directory replaces it.
          const earlier = input.outputs.find((o) => o.name === output.name && o.set < output.set);
          const later = input.outputs.find((o) => o.name === output.name && o.set > output.set);
          if (earlier) item.appendChild(element('span', 'replaced', texts.replaces(earlier.set)));
          else if (later) item.appendChild(element('span', 'replaced', texts.replacedBy(later.set)));
          files.appendChild(item);
        }
        section.appendChild(files);
      }
    }

    const said = input.report.messages;
    if (said.length > 0) {
      const heading = element('h4', null, say('troubleHeading'));
      heading.id = input.anchor + '-warnings';
      section.appendChild(heading);
      const messages = element('ul', 'diagnostics');
      for (const m of said) {
        const item = element('li', m.severity === 'error' ? 'problem' : 'warn', texts.message(m));
        item.dataset.kind = m.kind;
        messages.appendChild(item);
      }
      section.appendChild(messages);
    }
    return section;
  }

  function render(result) {
    const count = result.inputs.length;
    let allListing = '';
    let allMessages = '';
    let allWarnings = '';
    for (const [index, input] of result.inputs.entries()) {
      input.anchor = 'input-' + (index + 1);
      allListing += decoder.decode(input.listing.stdout);
      allMessages += decoder.decode(input.cut.stdout);
      allWarnings += decoder.decode(input.cut.stderr);
      input.outcome = outcomeOf(input);
      // Links are made once per result; a change of language only relabels.
      for (const output of input.outputs) if (!output.url) output.url = urlOf(output.bytes, 'application/octet-stream');
    }
    $('listing').textContent = allListing;
    $('messages').textContent = allMessages;
    $('no-messages').hidden = allMessages !== '';
    $('warnings').textContent = allWarnings;
    $('no-warnings').hidden = allWarnings !== '';

    const summary = $('summary');
    summary.textContent = '';
    const inputs = $('inputs');
    inputs.textContent = '';
    for (const [index, input] of result.inputs.entries()) {
      const item = element('li', input.outcome.done ? null : 'problem');
      const link = element('a', null, input.name);
      link.href = '#' + input.anchor;
      item.appendChild(link);
      item.appendChild(document.createTextNode(texts.summarySeparator + input.outcome.text));
      const troubles = input.report.messages.length;
      if (troubles > 0) {
        item.appendChild(document.createTextNode(' '));
        const more = element('a', null, texts.troubleLink(troubles));
        more.href = '#' + input.anchor + '-warnings';
        item.appendChild(more);
      }
      summary.appendChild(item);
      inputs.appendChild(renderInput(input, index));
    }

    $('zip-line').hidden = !(result.zip && result.zip.bytes);
    if (result.zip && result.zip.bytes) {
      if (!result.zip.url) result.zip.url = urlOf(result.zip.bytes, 'application/zip');
      const files = result.inputs.reduce((sum, input) => sum + input.outputs.length, 0);
      $('zip').href = result.zip.url;
      $('zip').download = result.zip.name;
      $('zip').textContent = texts.zip(files, result.zip.bytes.length, result.zip.name);
    }
    $('results').hidden = false;
    // "Not everything could be read" only where something was not: an input
    // read whole that holds no Disk A or Disk B is no trouble of reading.
    const NOTHING_TO_CUT = ['outcomeNoneRecognised', 'outcomeNotD88', 'outcomeNothing'];
    if (result.inputs.every((input) => input.outcome.done)) showStatus('done', result.inputs.map((input) => input.name).join(', '));
    else if (!result.inputs.some((input) => input.outputs.length > 0)) showStatus('nothingCut', count);
    else if (result.inputs.every((input) => input.outcome.done || NOTHING_TO_CUT.includes(input.outcome.key))) showStatus('doneSome');
    else showStatus('doneTrouble');
  }

  // --- Wiring ------------------------------------------------------------------

  for (const button of document.querySelectorAll('button[data-lang]')) {
    button.addEventListener('click', () => setLanguage(button.dataset.lang));
  }
  // A chosen folder's files in the order of their paths, as a dropped
  // folder's are walked.
  const byPath = (files) => Array.from(files).sort((a, b) => {
    const [x, y] = [a.webkitRelativePath || a.name, b.webkitRelativePath || b.name];
    return x < y ? -1 : x > y ? 1 : 0;
  });
  for (const id of ['file', 'folder']) {
    $(id).addEventListener('change', (event) => {
      take(id === 'folder' ? byPath(event.target.files) : event.target.files);
      // So that choosing the same file again reads it again.
      event.target.value = '';
    });
  }
  // The sample the build made, beside the page. From file:// the page
  // cannot read its own files: the link beside the button downloads it.
  $('sample').addEventListener('click', async () => {
    try {
      const response = await fetch('sample.d88');
      if (!response.ok) throw new Error(String(response.status));
      take([new File([await response.blob()], 'sample.d88')]);
    } catch (error) {
      fail('noSample');
    }
  });

  // The whole window takes drops. dragenter/dragleave come for every child
  // element, so a count tells when the pointer has really left.
  let dragDepth = 0;
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth++;
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) document.body.classList.remove('dragging');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    if (!event.dataTransfer) return;
    // The entries must be taken while the event lasts.
    filesOfDrop(event.dataTransfer).then(take, () => fail('notReadable', ''));
  });

  // Files opened with the installed app (file_handlers), where the browser
  // allows it.
  if ('launchQueue' in window && window.launchQueue) {
    window.launchQueue.setConsumer(async (params) => {
      if (!params.files || params.files.length === 0) return;
      take(await Promise.all(params.files.map((handle) => handle.getFile())));
    });
  }

  // A hosted copy keeps itself for offline use; from file:// there are no
  // service workers.
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  $('lonely').hidden = true;
  setLanguage(preferredLanguage());
  restartEngine().then(() => {
    if (!engine) return;
    if (document.body.dataset.state === 'loading') {
      showStatus('ready');
      setState('ready');
    }
  });
})();
