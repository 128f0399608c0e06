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

  // One listing line in a sentence of the page's language; the line itself
  // when its form is not known.
  function sentence(part) {
    const words = texts[part.kind];
    if (typeof words === 'function') return words(...part.values);
    if (typeof words === 'string') return words;
    return part.raw.trim();
  }

  // One line of standard error in the page's language (texts.diagnostic).
  function diagnosticSentence(diagnostic) {
    return texts.diagnostic(diagnostic);
  }

  // What came of one input, from what the core found: the sentence and
  // whether it is trouble.
  function outcomeOf(input) {
    const items = input.items;
    const disks = items.filter((item) => item.type === 'disk');
    const recognised = disks.filter((disk) => disk.kind === 'Disk A' || disk.kind === 'Disk B');
    const errors = input.cut.diagnostics.filter((d) => d.kind !== '' && !texts.isWarning(d.kind));
    const members = items.filter((item) => item.type === 'line' && /^member "/.test(item.raw)).length;
    const notD88 = items.find((item) => item.kind === 'notD88' || item.kind === 'noDisk');
    const files = input.outputs.length;
    let key;
    const failed = new Set(errors.map((d) => d.subject)).size;
    if (input.cut.diagnostics.some((d) => d.kind === 'openFailed')) key = 'outcomeNotRead';
    else if (members > 0 && errors.length > 0) key = 'outcomeMembersFailed';
    else if (files > 0) {
      // Done only when every file of every recognised disk was written.
      const lost = input.cut.diagnostics.some((d) => d.kind === 'notWritten');
      key = input.cut.status === 0 && !lost ? 'outcomeDone' : 'outcomeDoneTrouble';
    }
    else if (recognised.length > 0) key = 'outcomeNotWritten';
    else if (disks.length > 0) key = 'outcomeNoneRecognised';
    else if (notD88 && members === 0) key = 'outcomeNotD88';
    else key = errors.length > 0 || input.cut.status !== 0 ? 'outcomeFailed' : 'outcomeNothing';
    const sets = new Set(input.outputs.map((output) => output.set)).size;
    return { key, done: key === 'outcomeDone', text: say(key, { disks: disks.length, recognised: recognised.length, files, sets, members, failed,
      kinds: recognised.map((disk) => disk.kind), why: notD88 ? sentence(notD88) : '' }) };
  }

  function diskCard(disk, input, ordinal) {
    const row = element('li', 'disk');
    row.id = input.anchor + '-disk-' + disk.index + (disk.member !== undefined ? '-' + disk.member : '');
    row.appendChild(element('h4', null, texts.diskTitle(disk.index, disk.name)));
    row.appendChild(element('p', 'facts', texts.diskFacts(disk)));
    const kind = { 'Disk A': 'kindA', 'Disk B': 'kindB', none: 'kindNone' }[disk.kind] || 'kindUnknown';
    const written = input.outputs.filter((output) => ordinal !== null && output.disk === ordinal);
    row.appendChild(element('p', 'kind', say(kind)));
    const lists = [[disk.files, null], [disk.probes, null], [disk.warnings, 'warn']];
    for (const [parts, className] of lists) {
      if (parts.length === 0) continue;
      const list = element('ul', className);
      for (const part of parts) list.appendChild(element('li', null, sentence(part)));
      row.appendChild(list);
    }
    for (const part of disk.other) row.appendChild(element('p', 'raw', part.raw));
    if (ordinal !== null) {
      const zip = input.diskZips.find((z) => z.disk === ordinal);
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

  function renderInput(input, index) {
    const section = element('section', 'input');
    section.id = input.anchor;
    section.dataset.input = String(index);
    section.dataset.outcome = input.outcome.key;
    section.appendChild(element('h3', null, texts.inputHeading(input.name, input.folder)));
    section.appendChild(element('p', input.outcome.done ? 'outcome' : 'outcome problem', input.outcome.text));

    const disks = element('ol', 'disks');
    let ordinal = 0;
    for (const item of input.items) {
      if (item.type === 'disk') {
        const recognised = item.kind === 'Disk A' || item.kind === 'Disk B';
        disks.appendChild(diskCard(item, input, recognised ? ordinal++ : null));
      } else if (item.type === 'note') {
        disks.appendChild(element('li', 'note warn', sentence(item)));
      } else {
        // A member's line, or damage, in words of the kind the core gave it.
        const note = (input.listing.notes || []).find((n) => n.text === item.raw && n.kind !== '');
        disks.appendChild(element('li', 'line', note ? texts.memberLine(note) : item.raw));
      }
    }
    section.appendChild(disks);

    if (input.outputs.length > 0) {
      section.appendChild(element('h4', null, say('filesHeading')));
      const sets = [...new Set(input.outputs.map((output) => output.set))];
      for (const set of sets) {
        if (sets.length > 1) section.appendChild(element('p', 'set-heading', texts.setHeading(set, input.folder + '/' + (set > 1 ? set + '/' : ''))));
        const list = element('ul', 'files');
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
          list.appendChild(item);
        }
        section.appendChild(list);
      }
    }

    const said = input.listing.diagnostics.concat(input.cut.diagnostics).filter((d) => d.kind !== 'recognised' && d.kind !== 'cutting');
    if (said.length > 0) {
      const heading = element('h4', null, say('troubleHeading'));
      heading.id = input.anchor + '-warnings';
      section.appendChild(heading);
      const list = element('ul', 'diagnostics');
      for (const diagnostic of said) {
        const item = element('li', texts.isWarning(diagnostic.kind) ? 'warn' : 'problem', diagnosticSentence(diagnostic));
        item.dataset.kind = diagnostic.kind;
        list.appendChild(item);
      }
      section.appendChild(list);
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
      const listing = decoder.decode(input.listing.stdout);
      allListing += listing;
      allMessages += decoder.decode(input.cut.stdout);
      allWarnings += decoder.decode(input.cut.stderr);
      input.items = parseListing(listing);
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
      const troubles = input.listing.diagnostics.concat(input.cut.diagnostics).filter((d) => d.kind !== 'recognised' && d.kind !== 'cutting').length;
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
    const done = result.inputs.every((input) => input.outcome.done);
    if (done) showStatus('done', result.inputs.map((input) => input.name).join(', '));
    else if (result.inputs.some((input) => input.outputs.length > 0)) showStatus('doneTrouble');
    else showStatus('nothingCut', count);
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
