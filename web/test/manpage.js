// The messages d88extract.1 lists under DIAGNOSTICS, as the man page gives
// them: each .TP entry's first line, as its text (bold parts as printed,
// italic parts as placeholders) and as a pattern a printed line of it
// matches.
'use strict';
const fs = require('fs');

function unroff(text) {
  return text.replace(/\\\[u([0-9A-F]{4})\]/g, (m, hex) => String.fromCharCode(parseInt(hex, 16)))
    .replace(/\\-/g, '-').replace(/\\\(lq|\\\(rq/g, '"').replace(/\\fI|\\fP|\\fB|\\fR/g, '').replace(/\\e/g, '\\').replace(/\\&/g, '');
}

// The arguments of a roff request line: quoted strings or words.
function words(line) {
  const out = [];
  const pattern = /"((?:[^"]|"")*)"|(\S+)/g;
  let found;
  while ((found = pattern.exec(line))) out.push(found[1] !== undefined ? found[1].replace(/""/g, '"') : found[2]);
  return out;
}

function diagnostics(manPage) {
  const lines = fs.readFileSync(manPage, 'utf8').split('\n');
  const start = lines.indexOf('.SH DIAGNOSTICS');
  const end = lines.findIndex((line, i) => i > start && line.startsWith('.SH '));
  const entries = [];
  for (let i = start; i < end; i++) {
    if (lines[i] !== '.TP') continue;
    const line = lines[i + 1];
    const request = /^\.(B|BI|IB)\s+(.*)$/.exec(line);
    if (!request) continue;
    const parts = words(request[2]).map(unroff);
    let bold = request[1] !== 'IB';
    let text = '';
    let pattern = '';
    for (const part of parts) {
      const alone = request[1] === 'B';
      if (alone || bold) {
        text += part;
        pattern += part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      } else {
        text += part.toUpperCase() === part ? part : '<' + part + '>';
        pattern += '.*';
      }
      if (!alone) bold = !bold;
    }
    entries.push({ text, pattern: new RegExp('^' + pattern + '$') });
  }
  return entries;
}

module.exports = { diagnostics };
if (require.main === module) for (const entry of diagnostics(process.argv[2])) console.log(entry.text);
