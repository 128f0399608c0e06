// The page itself: picks the language, starts the core off the page's own
// thread, takes dropped or chosen files, and shows what the listing and the
// cut printed and every file the cut wrote. body[data-state] tells scripts
// where it is: loading, ready, working, done, error.

(() => {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const decoder = new TextDecoder('utf-8');
  let texts = D88_TEXTS.en;
  let engine = null;
  let job = 0; // the number of the latest run; older answers are dropped
  let pending = null; // files dropped while a run was going on
  let busy = false;
  let shown = null; // the last result, kept to redraw it in another language
  let status = { key: 'loading', args: [] };
  let blobUrls = [];
  const MAX_FILE_SIZE = 2 ** 31 - 1;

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

  function showStatus(key, ...args) {
    status = { key, args };
    const text = texts[key];
    $('status').textContent = typeof text === 'function' ? text(...args) : text;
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
  // Workers at all. The page does not repaint during a run then.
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
            else if (event.data.type === 'failed') reject(new Error(event.data.text));
          };
          started.onerror = (event) => {
            if (event.preventDefault) event.preventDefault();
            reject(new Error(event.message || 'the worker did not start'));
          };
        });
        started.onmessage = onEngineMessage;
        started.onerror = (event) => fail('failed', event.message || 'the worker stopped');
        started.way = way.name;
        return started;
      } catch (error) {
        lastError = error;
      }
    }
    throw lastError;
  }

  // --- Running ---------------------------------------------------------------

  function names(files) {
    return files.map((file) => file.name).join(', ');
  }

  async function take(fileList) {
    const files = Array.from(fileList || []);
    if (files.length === 0 || !engine) return;
    if (busy) {
      pending = files;
      return;
    }
    const id = ++job;
    clearResults();
    // The core takes a file's size as a 32-bit count, and its memory ends
    // at 2 GiB: so larger files are refused before they are read.
    const tooLarge = files.find((file) => file.size > MAX_FILE_SIZE);
    if (tooLarge) {
      fail('tooLarge', tooLarge.name);
      return;
    }
    busy = true;
    setState('working');
    showStatus('readingFile');
    showProgress(null);
    try {
      const read = await Promise.all(files.map(async (file) => ({ name: file.name, bytes: await file.arrayBuffer() })));
      showStatus('working', names(files));
      engine.currentNames = names(files);
      engine.postMessage({ type: 'run', id, files: read }, read.map((file) => file.bytes));
    } catch (error) {
      fail('failed', String(error));
    }
  }

  function onEngineMessage(event) {
    const message = event.data;
    if (message.type === 'progress') {
      if (!busy) return;
      showStatus(message.phase === 'cut' ? 'cutPhase' : 'listPhase', message.done, message.total);
      showProgress(message.total > 0 ? (message.phase === 'cut' ? 0.5 : 0) + (message.done / message.total) / 2 : null);
      return;
    }
    if (message.id !== job) return;
    busy = false;
    // A newer drop replaces this result before it is shown.
    if (pending) {
      const next = pending;
      pending = null;
      take(next);
      return;
    }
    if (message.type === 'failed') {
      fail('failed', message.text);
      return;
    }
    shown = message.result;
    render(shown);
    hideProgress();
    showStatus('done', engine.currentNames);
    setState('done');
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
    for (const id of ['disks', 'files', 'listing', 'listing-errors', 'messages', 'warnings']) $(id).textContent = '';
    $('zip').removeAttribute('href');
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  // One listing line in a sentence of the page's language; the line itself
  // when its form is not known.
  function sentence(part) {
    const say = texts[part.kind];
    if (typeof say === 'function') return say(...part.values);
    if (typeof say === 'string') return say;
    return part.raw.trim();
  }

  function diskRow(disk) {
    const row = element('li', 'disk');
    row.appendChild(element('h3', null, texts.diskTitle(disk.index, disk.name)));
    row.appendChild(element('p', 'facts', texts.diskFacts(disk)));
    const kind = { 'Disk A': 'kindA', 'Disk B': 'kindB', none: 'kindNone' }[disk.kind] || 'kindUnknown';
    row.appendChild(element('p', 'kind', texts[kind]));
    const lists = [[disk.files, null], [disk.probes, null], [disk.warnings, 'warn']];
    for (const [parts, className] of lists) {
      if (parts.length === 0) continue;
      const list = element('ul', className);
      for (const part of parts) list.appendChild(element('li', null, sentence(part)));
      row.appendChild(list);
    }
    for (const part of disk.other) row.appendChild(element('p', 'raw', part.raw));
    return row;
  }

  function render(result) {
    const listing = decoder.decode(result.listing.stdout);
    const listingErrors = decoder.decode(result.listing.stderr);
    const messages = decoder.decode(result.cut.stdout);
    const warnings = decoder.decode(result.cut.stderr);

    const disks = $('disks');
    disks.textContent = '';
    for (const item of parseListing(listing)) {
      if (item.type === 'disk') disks.appendChild(diskRow(item));
      else if (item.type === 'note') disks.appendChild(element('li', 'note warn', sentence(item)));
      else disks.appendChild(element('li', 'line', item.raw));
    }
    $('listing').textContent = listing;
    $('listing-errors').textContent = listingErrors;
    $('listing-errors').hidden = listingErrors === '';
    $('list-status').hidden = result.listing.status === 0;
    $('list-status').textContent = texts.listStatus(result.listing.status);

    // Links are made once per result; a change of language only relabels.
    if (blobUrls.length === 0) {
      for (const output of result.outputs) {
        output.url = URL.createObjectURL(new Blob([output.bytes], { type: 'application/octet-stream' }));
        blobUrls.push(output.url);
      }
      if (result.zip) {
        result.zipUrl = URL.createObjectURL(new Blob([result.zip], { type: 'application/zip' }));
        blobUrls.push(result.zipUrl);
      }
    }
    const files = $('files');
    files.textContent = '';
    for (const output of result.outputs) {
      const item = element('li');
      const link = element('a', null, output.name);
      link.download = output.name;
      link.href = output.url;
      item.appendChild(link);
      item.appendChild(element('span', 'size', texts.fileSize(output.bytes.length)));
      files.appendChild(item);
    }
    $('no-files').hidden = result.outputs.length > 0;
    $('zip-line').hidden = !result.zip;
    if (result.zip) {
      $('zip').href = result.zipUrl;
      $('zip').textContent = texts.zip(result.outputs.length, result.zip.length);
    }

    $('messages').textContent = messages;
    $('no-messages').hidden = messages !== '';
    $('warnings').textContent = warnings;
    $('no-warnings').hidden = warnings !== '';
    $('cut-status').hidden = result.cut.status === 0;
    $('cut-status').textContent = texts.cutStatus(result.cut.status);
    $('results').hidden = false;
  }

  // --- Wiring ------------------------------------------------------------------

  for (const button of document.querySelectorAll('button[data-lang]')) {
    button.addEventListener('click', () => setLanguage(button.dataset.lang));
  }
  $('file').addEventListener('change', (event) => {
    take(event.target.files);
    // So that choosing the same file again reads it again.
    event.target.value = '';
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
    if (event.dataTransfer) take(event.dataTransfer.files);
  });

  setLanguage(preferredLanguage());
  startEngine().then((started) => {
    engine = started;
    document.body.dataset.engine = started.way;
    showStatus('ready');
    setState('ready');
  }, (error) => {
    showStatus('noCore', String(error && error.message ? error.message : error));
    setState('error');
  });
})();
