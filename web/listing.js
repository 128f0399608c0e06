// Reads the text of `d88extract --list` back into parts, so that the page can
// say in plain words what each disk is. Every line becomes either a known
// part with its values or, when its form is not known here, a part that
// carries the line itself, so nothing of the listing is ever lost.
// Lines are as modes/listing.cpp writes them.

function parseListing(text) {
  'use strict';
  const items = [];
  let disk = null;
  let section = null; // 'files' after "  Disk A/B", 'probes' after "  not recognised"
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();

  const patterns = {
    disk: /^disk (\d+): offset (\d+), size (\d+), name "(.*)", media (\S+), write-protect 0x([0-9A-F]{2}), (\d+) tracks? (?:present|in the table, (\d+) readable)$/,
    kind: /^  (Disk [AB])$/,
    none: /^  not recognised$/,
    file: /^    (\S+) +(\d+) bytes$/,
    fileShort: /^    (\S+) +(\d+) bytes; only (\d+) could be read, the rest would be zeros$/,
    fileNone: /^    (\S+) +not written: nothing could be read from its first sector \(track (\d+), C (\d+) H (\d+) R (\d+) N 1\)$/,
    probeNoTrack: /^    (Disk [AB]): the probe sector \(track 0, C 0 H 0 R (\d+) N 1\) is absent: there is no track 0$/,
    probeAbsent: /^    (Disk [AB]): the probe sector \(track 0, C 0 H 0 R (\d+) N 1\) is absent$/,
    probeShort: /^    (Disk [AB]): the probe sector \(track 0, C 0 H 0 R (\d+) N 1\) delivered (\d+) bytes?; the signature needs (\d+)$/,
    probeHolds: /^    (Disk [AB]): the probe sector \(track 0, C 0 H 0 R (\d+) N 1\) holds "(.*)" \(([0-9A-F ]+)\) at bytes (\d+)-(\d+), not "(.*)" \(([0-9A-F ]+)\)$/,
    truncated: /^  warning: truncated: the size field says (\d+), the file holds (\d+)(?:, of which (\d+) lie below 2 GiB, where reading stops)?$/,
    sizeZero: /^  warning: size field 0: the same disk is found again in every later slot$/,
    pastSize: /^  warning: tracks? ([0-9 -]+): offsets? (?:\d+ )?lies? past the disk size \((\d+)\); counted as absent$/,
    past2G: /^  warning: tracks? ([0-9 -]+): offsets? (?:\d+ )?lies? past 2 GiB, beyond what an offset can reach; counted as absent$/,
    atDiskEnd: /^  warning: tracks? ([0-9 -]+): offsets? (?:\d+ )?lies? at the end of the disk; its records are read from what follows the disk$/,
    pastFile: /^  warning: tracks? ([0-9 -]+): offsets? (?:\d+ )?lies? past the end of the file$/,
    counts: /^  warning: track (\d+): (\d+) records? found, but count fields say (.+)$/,
    oddLength: /^  warning: track (\d+): sector (C \d+ H \d+ R \d+ N \d+) holds (\d+) data bytes, not 128 << N(?: = (\d+))?(?: \((\d+) records like it\))?$/,
    cutShort: /^  warning: track (\d+): sector (C \d+ H \d+ R \d+ N \d+) is cut short by the end of the file \((\d+) of (\d+) data bytes\)$/,
    headerShort: /^  warning: track (\d+): the record header after sector (C \d+ H \d+ R \d+ N \d+) is cut short by the end of the file$/,
    // What the cut would say of a file's sectors, under the file.
    detailMissing: /^ {11}(\d+) of (\d+) sectors? missing \((.+)\): (?:its|their) (\d+) bytes are zeros$/,
    detailShort: /^ {11}(\d+) of (\d+) sectors? short \((.+)\): the (\d+) bytes (?:it lacks|they lack) are zeros$/,
    detailMarked: /^ {11}(\d+) sectors? (?:was|were) stored with (.+); (?:its|their) bytes may be wrong$/,
    detailFm: /^ {11}(\d+) sectors? (?:was|were) stored in FM, single density \((.+)\)$/,
    detailCopies: /^ {11}sector (C \d+ H \d+ R \d+ N \d+) is stored (\d+) times; copy (\d+) was taken(?:, as (copy 1 is marked|the copies before it are marked|every copy is marked))?$/,
    marked: /^  warning: (\d+) records? (?:is|are) marked by the drive \(a status or a deleted-data mark\); (?:its|their) bytes may be wrong$/,
    inFm: /^  note: (\d+) records? (?:is|are) stored in FM \(single density\)$/,
    repairedTable: /^  repaired: the track table has (\d+) entries \(the first track starts at 0x([0-9A-F]+)\); entries (\d+)-(\d+) are record bytes, not offsets$/,
    repairedLength: /^  repaired: track (\d+): sector (C \d+ H \d+ R \d+ N \d+) holds (\d+) in its data length field; read at 128 << N = (\d+) bytes(?: \((\d+) records like it\))?$/,
    repairedCounts: /^  repaired: track (\d+): count fields stored big-endian \(0x([0-9A-F]{4})\), read as (\d+)(?: \((\d+) tracks like it\))?$/,
    noDisk: /^no disk: the file is shorter than one disk header \((\d+) bytes\)$/,
    notD88: /^not a D88 disk image: (.+)$/,
    header: /^  header at offset (\d+): size (\d+), name "(.*)", media (\S+), write-protect 0x([0-9A-F]{2}), (\d+) non-zero track offsets?$/,
    raw2D: /^raw 2D image: (\d+) bytes, read as one disk of (\d+) tracks of (\d+) sectors of (\d+) bytes$/,
    trailing: /^(\d+) bytes after the last disk \((padding|no plausible disk header)\)$/,
    sameDisk: /^disks? (\d+)(?:-(\d+))?: the same disk as disk (\d+) again$/,
    moreData: /^warning: more data after the 64th disk, from offset (\d+) to (\d+) \(ignored\)$/,
  };
  const warningKinds = ['truncated', 'sizeZero', 'past2G', 'pastSize', 'atDiskEnd', 'pastFile', 'counts', 'oddLength', 'cutShort', 'headerShort',
    'marked', 'inFm', 'repairedTable', 'repairedLength', 'repairedCounts'];
  const probeKinds = ['probeNoTrack', 'probeAbsent', 'probeShort', 'probeHolds'];
  const fileKinds = ['file', 'fileShort', 'fileNone', 'detailMissing', 'detailShort', 'detailMarked', 'detailFm', 'detailCopies'];

  function match(kinds, line) {
    for (const kind of kinds) {
      const found = patterns[kind].exec(line);
      if (found) return { kind, values: found.slice(1), raw: line };
    }
    return null;
  }

  for (const line of lines) {
    let found = match(['disk'], line);
    if (found) {
      const v = found.values;
      disk = {
        type: 'disk', raw: line, index: +v[0], offset: +v[1], size: +v[2], name: v[3], media: v[4],
        writeProtect: parseInt(v[5], 16), tracks: +v[6],
        readable: v[7] === undefined ? +v[6] : +v[7], kind: null, files: [], probes: [], warnings: [], other: [],
      };
      items.push(disk);
      section = null;
      continue;
    }
    if (disk && line.startsWith('  ')) {
      if ((found = patterns.kind.exec(line))) {
        disk.kind = found[1];
        section = 'files';
      } else if (patterns.none.test(line)) {
        disk.kind = 'none';
        section = 'probes';
      } else if (section === 'files' && (found = match(fileKinds, line))) {
        disk.files.push(found);
      } else if (section === 'probes' && (found = match(probeKinds, line))) {
        disk.probes.push(found);
      } else if ((found = match(warningKinds, line))) {
        disk.warnings.push(found);
      } else {
        disk.other.push({ kind: 'unknown', values: [], raw: line });
      }
      continue;
    }
    // A line of its own: a whole-image note, or one the page does not know
    // (an archive member's heading, say), which is shown as it is.
    disk = null;
    found = match(['noDisk', 'sameDisk', 'moreData', 'notD88', 'header', 'raw2D', 'trailing'], line);
    items.push(found ? { type: 'note', kind: found.kind, values: found.values, raw: line } : { type: 'line', raw: line });
  }
  return items;
}

if (typeof module === 'object' && module.exports) module.exports = { parseListing };
