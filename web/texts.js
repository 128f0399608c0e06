// Every text of the page a person reads, in English and Japanese: its own
// (buttons, headings, what it says of an input and of each disk), and the
// words of every message of the program, rendered from the catalog of
// messages (site/catalog.js, text/catalog.h) by the message's kind and
// values in the page's language. A message whose kind the catalog does not
// hold is shown as the program wrote it. Nothing here reads the program's
// text: the listing comes as its JSON document, the cut as its report.

const D88_TEXTS = (() => {
  'use strict';
  const number = (lang) => (n) => Number(n).toLocaleString(lang === 'ja' ? 'ja-JP' : 'en-US');
  const en = number('en');
  const ja = number('ja');
  const sizeEn = (n) => (n < 1024 ? en(n) + ' bytes' : n < 1048576 ? (n / 1024).toFixed(1) + ' KB' : (n / 1048576).toFixed(1) + ' MB');
  const sizeJa = (n) => (n < 1024 ? ja(n) + ' バイト' : n < 1048576 ? (n / 1024).toFixed(1) + ' KB' : (n / 1048576).toFixed(1) + ' MB');
  const hex = (n) => '0x' + n.toString(16).toUpperCase().padStart(2, '0');

  const table = {
    en: {
      lang: 'en',
      title: 'd88extract',
      subtitle: 'in your browser',
      intro: 'Cuts the program and music files of Disk A (PROG, MUS00–MUS02, MUS05–MUS07) and Disk B (VOICE, MUS03) out of D88 disk images. Your files stay on this computer: nothing is sent anywhere.',
      language: 'Language',
      choose: 'Choose D88 images or archives',
      chooseFolder: 'Or a whole folder:',
      dropHint: '…or drop files or folders anywhere on this page. Each file is read on its own, and its files go into a folder named after it. ZIP, LZH, 7z, tar, CAB, RAR and ISO 9660 archives and compressed files are read as well.',
      sample: 'Try the sample image',
      sampleLink: 'or download sample.d88',
      noSample: 'The sample cannot be opened from here: download it with the link beside the button, then drop it on the page.',
      dropHere: 'Drop the files to read them',
      loading: 'Loading the program…',
      ready: 'Ready: choose or drop a file.',
      readingFile: 'Reading the files…',
      listPhase: (share, i, n) => 'Looking at the image: ' + Math.floor(100 * share) + '%…' + (n > 1 ? ' (file ' + i + ' of ' + n + ')' : ''),
      cutPhase: (share, i, n) => 'Cutting: ' + Math.floor(100 * share) + '%…' + (n > 1 ? ' (file ' + i + ' of ' + n + ')' : ''),
      done: (names) => 'Done: ' + names + '.',
      doneTrouble: 'Finished, with trouble: files were cut, but not everything could be read. See the summary.',
      nothingCut: (n) => 'Finished: no file was cut. The summary says why.',
      notReadable: (names) => 'The browser could not read ' + (names || 'the dropped files') + '.',
      coreFailed: 'The program stopped in the middle of the run: it ran out of memory or met an error it could not get past. Nothing of this run is shown; the program has been started again for the next file.',
      notRun: (text) => 'The program could not make the run: ' + text,
      noMemory: (name, size) => name + ': there is not enough memory to read it (' + en(size) + ' bytes).',
      badSize: (name, size) => name + ': its size cannot be read (' + en(size) + ' bytes).',
      tooLarge: (name) => name + ': files of 2 GiB or more cannot be read.',
      noCore: 'The program could not be started. If this page was opened out of its ZIP or folder: unpack the whole folder, then open index.html.',
      summaryHeading: 'Summary',
      summarySeparator: ': ',
      troubleLink: (n) => '(' + n + (n === 1 ? ' message' : ' messages') + ')',
      exactSummary: 'The program\'s exact output (d88extract --list, and the cut)',
      listingHeading: 'Listing',
      inputHeading: (name, folder) => name + ' → ' + folder + '/',
      outcomeNotRead: () => 'It could not be read (see why below).',
      outcomeDone: (o) => o.files + (o.files === 1 ? ' file' : ' files') + ' cut from ' + o.recognised + (o.recognised === 1 ? ' disk' : ' disks') + (o.sets > 1 ? ', in ' + o.sets + ' sets' : '') + '.',
      outcomeDoneTrouble: (o) => o.files + (o.files === 1 ? ' file' : ' files') + ' cut, but ' + (o.notWritten > 0 ? o.notWritten + (o.notWritten === 1 ? ' file' : ' files') + ' could not be written' : 'something went wrong') + ' (see below).',
      outcomeNotWritten: (o) => o.kinds.join(' and ') + (o.recognised === 1 ? ' was' : ' were') + ' recognised, but none of the files could be written (see why below).',
      outcomeNoneRecognised: (o) => 'It holds ' + o.disks + (o.disks === 1 ? ' disk' : ' disks') + ', but none of them is Disk A or Disk B: nothing to cut.',
      outcomeMembersFailed: (o) => (o.failed === o.members
        ? (o.members === 1 ? 'The archive\'s one member could not be read' : 'None of the archive\'s ' + o.members + ' members could be read') + ' (see why below).'
        : o.failed + ' of the archive\'s ' + o.members + ' members could not be read (see why below)' +
          (o.files > 0 ? '; ' + o.files + (o.files === 1 ? ' file was' : ' files were') + ' cut from the others.' : o.recognised > 0 ? '; no file of the others could be written.' : '; the others hold no Disk A or Disk B.')),
      outcomeNotD88: () => 'This file is not a D88 disk image (see why below).',
      outcomeFailed: () => 'Nothing was cut, and something went wrong (see below).',
      outcomeNothing: () => 'There is no D88 disk image in it: nothing to cut.',
      diskNothingWritten: 'None of this disk\'s files could be written.',
      diskZip: (n, set) => 'Download this disk\'s ' + n + (n === 1 ? ' file' : ' files') + ' (ZIP)',
      setHeading: (set, folder) => 'Set ' + set + ' (' + folder + ')',
      replaces: (set) => 'same name as in set ' + set + ': a cut into one folder replaces that one with this',
      replacedBy: (set) => 'replaced by set ' + set + '\'s in a cut into one folder',
      troubleHeading: 'What the program said',
      filesHeading: 'Files',
      zip: (n, size, name) => 'All ' + n + ' files as one ZIP, ' + name + ' (' + sizeEn(size) + ')',
      fileSize: (size) => sizeEn(size),
      messagesHeading: 'Messages of the cut',
      warningsHeading: 'Warnings of the cut',
      none: 'None.',
      diskTitle: (index, name) => 'Disk ' + index + (name ? ' “' + name + '”' : ' (no name)'),
      diskFacts: (d) => d.media + ', ' + en(d.size) + ' bytes from byte ' + en(d.offset) + ', ' + (d.writeProtect ? 'write-protected (' + hex(d.writeProtect) + ')' : 'not write-protected'),
      kindA: 'This is Disk A. The cut writes:',
      kindB: 'This is Disk B. The cut writes:',
      kindNone: 'Neither Disk A nor Disk B: it is passed over.',
      file: (name, size) => name + ', ' + en(size) + ' bytes',
      fileShort: (name, size, got) => name + ', ' + en(size) + ' bytes, but only ' + en(got) + ' can be read: the rest will be zeros',
      fileNone: (name, track, c, h, r) => name + ' is not written: nothing can be read from its first sector (track ' + track + ', C ' + c + ' H ' + h + ' R ' + r + ')',
      doneSome: 'Finished: files were cut; the inputs without them hold no Disk A or Disk B. See the summary.',
      member: (name, size) => 'In the archive: ' + name + ', ' + en(size) + ' bytes',
      memberArchive: (name, size) => 'In the archive: ' + name + ', ' + en(size) + ' bytes, an archive; its members follow',
      memberFailed: (name) => 'In the archive: ' + name + ', which could not be read (see why below)',
      memberPassed: (name, why) => 'In the archive: ' + name + ': ' + why,
      memberNotD88: 'It holds no D88 disk image (see why below).',
      damage: 'A damaged part of the archive (see below).',
      imageError: 'It could not be read (see why below).',
      raw2D: 'Read as a raw 2D image: sectors with no headers, one disk of 80 tracks.',
    },
    ja: {
      lang: 'ja',
      title: 'd88extract',
      subtitle: 'ブラウザ版',
      intro: 'D88 ディスクイメージから Disk A のプログラムと音楽ファイル (PROG, MUS00〜MUS02, MUS05〜MUS07) と Disk B のファイル (VOICE, MUS03) を切り出します。ファイルはこのコンピューターの中だけで読まれ、どこにも送られません。',
      language: '言語',
      choose: 'D88 イメージかアーカイブを選ぶ',
      chooseFolder: 'フォルダーごと選ぶ:',
      dropHint: '…またはファイルやフォルダーをこのページのどこにでもドロップしてください。ファイルは一つずつ読み、切り出したファイルはそのファイルの名前のフォルダーに入ります。ZIP、LZH、7z、tar、CAB、RAR、ISO 9660 のアーカイブと圧縮ファイルも読めます。',
      sample: 'サンプルイメージで試す',
      sampleLink: 'sample.d88 をダウンロード',
      noSample: 'ここからはサンプルを開けません。ボタンの横のリンクでダウンロードしてから、このページにドロップしてください。',
      dropHere: 'ドロップすると読み込みます',
      loading: 'プログラムを読み込んでいます…',
      ready: '準備ができました。ファイルを選ぶかドロップしてください。',
      readingFile: 'ファイルを読み込んでいます…',
      listPhase: (share, i, n) => 'ディスクを調べています (' + Math.floor(100 * share) + '%' + (n > 1 ? '、' + n + ' 個中 ' + i + ' 個目' : '') + ')…',
      cutPhase: (share, i, n) => '切り出しています (' + Math.floor(100 * share) + '%' + (n > 1 ? '、' + n + ' 個中 ' + i + ' 個目' : '') + ')…',
      done: (names) => '完了しました: ' + names,
      doneTrouble: '終わりましたが問題があります。ファイルは切り出しましたが、読めなかったものがあります。まとめを見てください。',
      nothingCut: (n) => '終わりました。ファイルは一つも切り出されませんでした。理由はまとめにあります。',
      notReadable: (names) => 'ブラウザーが ' + (names || 'ドロップされたファイル') + ' を読めませんでした。',
      coreFailed: 'プログラムが途中で止まりました。メモリーが足りなくなったか、先に進めないエラーが起きました。この回の結果は表示しません。次のファイルのためにプログラムを起動し直しました。',
      notRun: (text) => 'プログラムを実行できませんでした: ' + text,
      noMemory: (name, size) => name + ': 読み込むためのメモリーが足りません (' + ja(size) + ' バイト)。',
      badSize: (name, size) => name + ': サイズを読めません (' + ja(size) + ' バイト)。',
      tooLarge: (name) => name + ': 2 GiB 以上のファイルは読めません。',
      noCore: 'プログラムを起動できませんでした。ZIP やフォルダーから取り出したページを開いた場合は、フォルダーごと展開してから index.html を開いてください。',
      summaryHeading: 'まとめ',
      summarySeparator: ': ',
      troubleLink: (n) => '(メッセージ ' + n + ' 件)',
      exactSummary: 'プログラムの出力そのもの (d88extract --list と切り出し)',
      listingHeading: '一覧',
      inputHeading: (name, folder) => name + ' → ' + folder + '/',
      outcomeNotRead: () => '読めませんでした (理由は下にあります)。',
      outcomeDone: (o) => o.recognised + ' 枚のディスクから ' + o.files + ' 個のファイルを切り出しました' + (o.sets > 1 ? ' (' + o.sets + ' セット)' : '') + '。',
      outcomeDoneTrouble: (o) => o.files + ' 個のファイルを切り出しましたが、' + (o.notWritten > 0 ? o.notWritten + ' 個のファイルを書き出せませんでした' : '問題がありました') + ' (下を見てください)。',
      outcomeNotWritten: (o) => o.kinds.join(' と ') + ' を認識しましたが、ファイルを一つも書き出せませんでした (理由は下にあります)。',
      outcomeNoneRecognised: (o) => o.disks + ' 枚のディスクがありますが、Disk A も Disk B もありません。切り出すものはありません。',
      outcomeMembersFailed: (o) => (o.failed === o.members
        ? (o.members === 1 ? 'アーカイブのただ一つのメンバーを読めませんでした' : 'アーカイブの ' + o.members + ' 個のメンバーをどれも読めませんでした') + ' (理由は下にあります)。'
        : 'アーカイブの ' + o.members + ' 個のメンバーのうち ' + o.failed + ' 個を読めませんでした (理由は下にあります)。' +
          (o.files > 0 ? '残りから ' + o.files + ' 個のファイルを切り出しました。' : o.recognised > 0 ? '残りのファイルも書き出せませんでした。' : '残りには Disk A も Disk B もありません。')),
      outcomeNotD88: () => 'このファイルは D88 ディスクイメージではありません (理由は下にあります)。',
      outcomeFailed: () => '何も切り出されず、問題が起きました (下を見てください)。',
      outcomeNothing: () => 'D88 ディスクイメージが入っていません。切り出すものはありません。',
      diskNothingWritten: 'このディスクのファイルは一つも書き出せませんでした。',
      diskZip: (n, set) => 'このディスクのファイル ' + n + ' 個をダウンロード (ZIP)',
      setHeading: (set, folder) => 'セット ' + set + ' (' + folder + ')',
      replaces: (set) => 'セット ' + set + ' と同じ名前です。一つのフォルダーに切り出すと、あちらがこれで置き換わります',
      replacedBy: (set) => '一つのフォルダーに切り出すと、セット ' + set + ' のもので置き換わります',
      troubleHeading: 'プログラムのメッセージ',
      filesHeading: 'ファイル',
      zip: (n, size, name) => n + ' 個のファイルをまとめた ZIP、' + name + ' (' + sizeJa(size) + ')',
      fileSize: (size) => sizeJa(size),
      messagesHeading: '切り出しのメッセージ',
      warningsHeading: '切り出しの警告',
      none: 'ありません。',
      diskTitle: (index, name) => 'ディスク ' + index + (name ? '「' + name + '」' : ' (名前なし)'),
      diskFacts: (d) => d.media + '、' + ja(d.offset) + ' バイト目から ' + ja(d.size) + ' バイト、' + (d.writeProtect ? '書き込み禁止 (' + hex(d.writeProtect) + ')' : '書き込み禁止なし'),
      kindA: 'Disk A です。切り出すファイル:',
      kindB: 'Disk B です。切り出すファイル:',
      kindNone: 'Disk A でも Disk B でもないため、読み飛ばします。',
      file: (name, size) => name + ' (' + ja(size) + ' バイト)',
      fileShort: (name, size, got) => name + ' (' + ja(size) + ' バイト)。読めるのは ' + ja(got) + ' バイトだけで、残りは 0 になります',
      fileNone: (name, track, c, h, r) => name + ' は書き出されません。最初のセクタ (トラック ' + track + '、C ' + c + ' H ' + h + ' R ' + r + ') から何も読めません',
      doneSome: '終わりました。ファイルを切り出せなかった入力には Disk A も Disk B もありません。まとめを見てください。',
      member: (name, size) => 'アーカイブの中: ' + name + ' (' + ja(size) + ' バイト)',
      memberArchive: (name, size) => 'アーカイブの中: ' + name + ' (' + ja(size) + ' バイト、アーカイブ。中身は次のとおり)',
      memberFailed: (name) => 'アーカイブの中: ' + name + ' は読めませんでした (理由は下にあります)',
      memberPassed: (name, why) => 'アーカイブの中: ' + name + ': ' + why,
      memberNotD88: 'D88 ディスクイメージではありません (理由は下にあります)。',
      damage: 'アーカイブの壊れた部分です (下を見てください)。',
      imageError: '読めませんでした (理由は下にあります)。',
      raw2D: 'ヘッダーのない 2D のベタイメージとして、80 トラックのディスク 1 枚に読みました。',
    },
  };
  // ---- The program's messages, from the catalog ------------------------------
  // m: {kind, severity, subject, values, text}, as the cut's report gives
  // each warning and error (docs/report.schema.json). A value is words as
  // given, or words of another entry as {kind, values} (a list of them is
  // said one after another).

  const catalog = new Map(typeof D88_CATALOG === 'object' ? D88_CATALOG.entries.map((entry) => [entry.key, entry]) : []);

  // The system's own words, where the page knows them in Japanese.
  const SYSTEM_JA = {
    'No such file or directory': 'ファイルもディレクトリーもありません',
    'Permission denied': 'アクセスが許可されていません',
    'Is a directory': 'ディレクトリーです',
    'Cannot allocate memory': 'メモリーが足りません',
    'Input/output error': '入出力エラーです',
    'No space left on device': 'ディスクに空きがありません',
    'File exists': 'ファイルがもうあります',
    'Not a directory': 'ディレクトリーではありません',
  };
  // Entries whose one value is words from outside the program (the
  // system's, a library's): in Japanese, framed in words that are true of
  // any, where the page has none of its own for them.
  const OUTSIDE_WORDS_JA = {
    'system-error': (words) => 'エラーが起きました (' + words + ')。',
    'archive-warning': (words) => 'アーカイブを読むライブラリーの警告です (' + words + ')。',
  };

  // The catalog's format language (text/catalog.h): {NAME}, {NAME?ONE|MANY};
  // null when the format names a value it is not given.
  function fill(format, values, lang) {
    let missing = false;
    const text = format.replace(/\{([A-Za-z0-9_]+)(?:\?([^|{}]*)(?:\|([^{}]*))?)?\}/g, (whole, name, one, many) => {
      if (!(name in values)) {
        missing = true;
        return whole;
      }
      const value = values[name];
      if (one !== undefined) return String(value) === '1' || many === undefined ? one : many;
      return said(value, lang);
    });
    return missing ? null : text;
  }

  function said(value, lang) {
    if (Array.isArray(value)) return value.map((part) => said(part, lang)).join('');
    if (value && typeof value === 'object') {
      const entry = catalog.get(value.kind);
      const text = entry && fill(lang === 'ja' && entry.japanese ? entry.japanese : entry.english, value.values || {}, lang);
      return text === null || text === undefined ? String(value.text || '') : text;
    }
    return value === undefined || value === null ? '' : String(value);
  }

  // A reason made of other entries, given by their keys in the value
  // "parts" (not-d88's: first-header, then its parts), with their values
  // beside it: as words of those entries, joined as the program joins them.
  function partsOf(values, lang) {
    const keys = String(values.parts).split(' ').filter((key) => catalog.has(key));
    const entry = (key) => ({ kind: key, values });
    if (keys[0] !== 'first-header') return keys.map(entry);
    const joined = [];
    keys.slice(1).forEach((key, i, rest) => {
      if (i > 0) joined.push(i + 1 === rest.length || lang === 'ja' ? { kind: 'and-last' } : ', ');
      joined.push(entry(key));
    });
    return [{ kind: 'first-header', values: { PARTS: joined } }];
  }

  // One message in `lang`: the entry's words with its values and its
  // subject; the line as written where the catalog has no words for it.
  function message(m, lang) {
    const entry = catalog.get(m.kind);
    const asWritten = m.text.replace(/^d88extract: /, '');
    if (!entry || entry.kind === 'help') return asWritten;
    const values = { ...(m.values || {}) };
    const subject = subjectIn(m.subject || '', lang);
    // The three Japanese lines are the program's own English page's too.
    if (lang !== 'ja' && entry.shiftJis) return asWritten;
    if (lang !== 'ja') {
      // A library's own words for a failure (detail) are in the line alone.
      if ('detail' in values) return asWritten;
      const text = fill(entry.english, values, lang);
      if (text === null) return asWritten;
      return (subject ? subject + ': ' : '') + text.replace(/^d88extract: /, '');
    }
    if (OUTSIDE_WORDS_JA[m.kind] && typeof values.REASON === 'string') {
      const words = SYSTEM_JA[values.REASON] ? SYSTEM_JA[values.REASON] + '。' : OUTSIDE_WORDS_JA[m.kind](values.REASON);
      return (subject ? subject + ': ' : '') + words;
    }
    if (typeof values.parts === 'string' && values.parts) values.REASON = partsOf(values, lang);
    let format = entry.japanese;
    // A sentence about no one thing says no empty subject.
    if (!subject) format = format.replace(/^\{subject\}(: | は|: )?/, '');
    const text = fill(format, { ...values, subject }, lang);
    if (text === null) return asWritten;
    return entry.japanese.includes('{subject}') || !subject ? text : subject + ': ' + text;
  }

  // "disk N" as the catalog says it.
  function subjectIn(subject, lang) {
    const entry = catalog.get('disk-subject');
    if (lang !== 'ja' || !entry) return subject;
    return subject.replace(/(^|: )disk (\d+)$/, (whole, before, n) => before + fill(entry.japanese, { N: n }, lang));
  }

  // The listing's words with their typed form (warningKinds): in `lang`, else as written.
  function listed(strings, kinds, lang) {
    return (strings || []).map((text, i) => {
      const item = kinds && kinds.length === strings.length ? kinds[i] : null;
      const words = item && catalog.has(item.kind) ? said(item, lang) : '';
      return words || text;
    });
  }

  for (const lang of ['en', 'ja']) {
    table[lang].listed = (strings, kinds) => listed(strings, kinds, lang);
    table[lang].message = (m) => message(m, lang);
    table[lang].canWord = (kind) => catalog.has(kind);
  }
  return table;
})();

if (typeof module === 'object' && module.exports) module.exports = { D88_TEXTS };
