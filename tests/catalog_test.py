#!/usr/bin/env python3
"""The catalog of messages (text/catalog.h) against the man page.

Usage: catalog_test.py MAN_PAGE README_WINDOWS [EMULATOR...] EXPORT_CATALOG

Runs EXPORT_CATALOG (through EMULATOR, for a cross build) for the catalog
as JSON, and checks that
  - the catalog is whole: keys unique, every entry but --help's worded in
    Japanese, every format well formed, and the Japanese naming no value the
    English lacks (but {subject});
  - every entry the program writes is documented under DIAGNOSTICS in the
    form the man page writes formats: its words in bold, each value in
    italics, the many form of a {NAME?ONE|MANY} choice;
  - every entry (.TP tag) of DIAGNOSTICS is a line of the catalog;
  - the Windows readme shows the window's lines as the window writes them,
    in English and in Japanese (but its how-to-use, which the readme tells
    in its own words).
A value may also stand for words the man page gives as an example ("an
archive inside 4 archives"), or for nothing (a tail the line may have).
"""

import json
import os
import re
import subprocess
import sys
import tempfile

VALUE = '\x00'  # an italic run of the man page: a value
FORMAT_PART = re.compile(r'\{([A-Za-z0-9_]+)(?:\?([^|{}]*)\|([^|{}]*))?\}')
ESCAPES = [(r'\-', '-'), (r'\(lq', '\u201c'), (r'\(rq', '\u201d'), (r'\(aq', "'"), (r'\&', ''), (r'\e', '\\'),
           (r'\ ', ' '), (r'\(em', '\u2014')]


def catalog(command):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, 'catalog.json')
        subprocess.run(command + [path], check=True)
        with open(path, encoding='utf-8') as file:
            entries = json.load(file)['entries']
    for entry in entries:
        if entry['shiftJis']:
            entry['english'] = entry['english'].encode('latin-1').decode('shift_jis')
    return entries


def unescape(text):
    text = re.sub(r'\\\[u([0-9A-F]{4,5})\]', lambda m: chr(int(m.group(1), 16)), text)
    for escape, character in ESCAPES:
        text = text.replace(escape, character)
    return text


def arguments(line):
    """A macro line's arguments, as groff splits them."""
    out, at = [], 0
    while at < len(line):
        if line[at] == ' ':
            at += 1
        elif line[at] == '"':
            at += 1
            word = ''
            while at < len(line):
                if line.startswith('""', at):
                    word, at = word + '"', at + 2
                elif line[at] == '"':
                    at += 1
                    break
                else:
                    word, at = word + line[at], at + 1
            out.append(word)
        else:
            end = line.find(' ', at)
            end = len(line) if end < 0 else end
            out.append(line[at:end])
            at = end
    return out


def inline_fonts(text):
    """Roman text with \\fI...\\fP: the italic runs as VALUE."""
    return re.sub(r'\\fI.*?\\f[PR]', VALUE, text)


FONTS = {'.B': 'B', '.I': 'I', '.BI': 'BI', '.IB': 'IB', '.BR': 'BR', '.RB': 'RB', '.IR': 'IR', '.RI': 'RI'}


def diagnostics(man_page):
    """The phrases DIAGNOSTICS gives in bold and italics or in quotes, and its .TP tags."""
    with open(man_page, encoding='utf-8') as file:
        lines = file.read().split('\n')
    start = lines.index('.SH DIAGNOSTICS')
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith('.SH '))
    phrases, tags, prose = [], [], []
    tag_next = False

    def flush_prose():
        text = ' '.join(prose)
        prose.clear()
        for quoted in re.findall(r'\\\(lq(.*?)\\\(rq', text):
            phrases.append(unescape(inline_fonts(quoted)))

    for line in lines[start + 1:end]:
        if not line.startswith('.'):
            prose.append(line)
            continue
        flush_prose()
        macro, _, rest = line.partition(' ')
        if macro == '.TP':
            tag_next = True
            continue
        if macro not in FONTS:
            tag_next = False
            continue
        fonts, parts = FONTS[macro], arguments(rest)
        if macro in ('.B', '.I'):
            parts = [' '.join(parts)]
        line_phrases, phrase = [], ''
        for i, part in enumerate(parts):
            font = fonts[i % len(fonts)]
            if font == 'R':
                line_phrases.append(phrase)
                phrase = ''
            elif font == 'I':
                phrase += VALUE
            else:
                phrase += unescape(part)
        line_phrases.append(phrase)
        line_phrases = [p for p in line_phrases if p]
        phrases.extend(line_phrases)
        if tag_next and line_phrases:
            tags.append(line_phrases[0])
        tag_next = False
    flush_prose()
    return phrases, tags


def man_form(format_text):
    """The format as the man page writes it, as a pattern: values match a
    value, words given as an example, or nothing."""
    pattern, at = '', 0
    for match in FORMAT_PART.finditer(format_text):
        pattern += re.escape(format_text[at:match.start()])
        pattern += re.escape(match.group(3)) if match.group(2) is not None else '.*?'
        at = match.end()
    return pattern + re.escape(format_text[at:])


def main():
    man_page, readme_windows, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    entries = catalog(command)
    phrases, tags = diagnostics(man_page)
    problems = []

    keys = [entry['key'] for entry in entries]
    for key in {k for k in keys if keys.count(k) > 1}:
        problems.append('key %s is given twice' % key)
    for entry in entries:
        key, english, japanese = entry['key'], entry['english'], entry['japanese']
        if not re.fullmatch(r'[a-z0-9]+(-[a-z0-9]+)*', key):
            problems.append('%s: a key is lower case words joined by -' % key)
        for text in (english, japanese):
            if re.sub(FORMAT_PART, '', text).count('{') or re.sub(FORMAT_PART, '', text).count('}'):
                problems.append('%s: a brace that is no value: %r' % (key, text))
        if entry['kind'] != 'help' and not japanese:
            problems.append('%s: no Japanese wording' % key)
        names = {m.group(1) for m in FORMAT_PART.finditer(english)} | {'subject'}
        for match in FORMAT_PART.finditer(japanese):
            if match.group(1) not in names:
                problems.append('%s: the Japanese names {%s}, which the English lacks' % (key, match.group(1)))

    documented = [entry for entry in entries if entry['kind'] not in ('help', 'listing')]
    def documented_form(entry):
        # A part is documented without what joins it to its line (", ", "; ").
        text = entry['english'].split('\n')[0]
        return re.sub(r'^[,;]? *', '', text) if entry['kind'] == 'part' else text
    patterns = [(entry['key'], re.compile(man_form(documented_form(entry)), re.S)) for entry in documented]
    for key, pattern in patterns:
        if not any(pattern.search(phrase) for phrase in phrases):
            problems.append('%s: not under DIAGNOSTICS as %r' % (key, pattern.pattern))
    for tag in tags:
        # "d88extract: SUBJECT: ...: REASON" is covered by an entry for any tail after a ": ".
        tails = [tag]
        if tag.startswith('d88extract: '):
            tails += [tag[m.end():] for m in re.finditer(': ', tag)]
        if not any(pattern.fullmatch(tail) for _, pattern in patterns for tail in tails):
            problems.append('DIAGNOSTICS gives %r, which is no line of the catalog' % tag.replace(VALUE, '<value>'))

    with open(readme_windows, encoding='utf-8-sig') as file:
        readme = file.read()
    for entry in entries:
        if entry['kind'] != 'window' or entry['key'] == 'how-to-use':
            continue
        for text in (entry['english'], entry['japanese']):
            # Values are shown by a word in capitals, or in Japanese.
            form = man_form(text.replace('{subject}', '')).replace('.*?', '[^\\n]*?')
            if not re.search(form, readme):
                problems.append('%s: the Windows readme does not show %r' % (entry['key'], text))

    for problem in problems:
        print(problem)
    print('%d entries, %d documented, %d DIAGNOSTICS entries: %d problems'
          % (len(entries), len(documented), len(tags), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
