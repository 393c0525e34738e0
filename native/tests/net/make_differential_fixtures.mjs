// Computes the expected results of the differential corpora with Node's own implementations of
// the same standards (URL, TextDecoder, util.MIMEType) and writes them next to the corpora.
//   node make_differential_fixtures.mjs          rewrite the *.expected.jsonl files
//   node make_differential_fixtures.mjs --check  fail when a committed fixture is out of date
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { MIMEType } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const check = process.argv.includes('--check');

function readJsonLines(name) {
  return readFileSync(join(here, name), 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('//'))
    .map((line) => JSON.parse(line));
}

function url(entry) {
  try {
    const parsed =
      entry.base === undefined ? new URL(entry.input) : new URL(entry.input, entry.base);
    return {
      ...entry,
      href: parsed.href,
      protocol: parsed.protocol,
      username: parsed.username,
      password: parsed.password,
      hostname: parsed.hostname,
      port: parsed.port,
      pathname: parsed.pathname,
      search: parsed.search,
      hash: parsed.hash,
    };
  } catch {
    return { ...entry, failure: true };
  }
}

// Labels of the standard's "replacement" encoding, which TextDecoder refuses to construct.
const replacementLabels = new Set([
  'csiso2022kr',
  'hz-gb-2312',
  'iso-2022-cn',
  'iso-2022-cn-ext',
  'iso-2022-kr',
  'replacement',
]);

// Node's TextDecoder lacks two encodings of the standard: their labels are named here, and
// x-user-defined (a fixed mapping) is decoded here; ISO-8859-16 has unit tests instead.
const missingInNode = new Set(['iso-8859-16', 'x-user-defined']);

function decodeUserDefined(bytes) {
  return String.fromCharCode(
    ...[...bytes].map((byte) => (byte < 0x80 ? byte : 0xf780 + byte - 0x80)),
  );
}

// Node 20's TextDecoder decodes windows-1252 (and so latin1, ascii, ...) as ISO-8859-1, against
// the standard; where it does, bytes 0x80-0x9F come from the standard's index instead.
const windows1252Low = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039,
  0x152, 0x8d, 0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc,
  0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];
const nodeDecodesWindows1252AsLatin1 =
  new TextDecoder('windows-1252').decode(Uint8Array.of(0x80)) !== '\u20ac';

function decodeWindows1252(bytes) {
  return String.fromCodePoint(
    ...[...bytes].map((byte) => (byte >= 0x80 && byte < 0xa0 ? windows1252Low[byte - 0x80] : byte)),
  );
}

function hexBytes(hex) {
  return Uint8Array.from(hex.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

// The standard's "decode": a byte-order mark wins and is removed, otherwise the label's
// encoding, UTF-8 for a label nobody knows.
function decode(entry) {
  let bytes = hexBytes(entry.bytes);
  const label = entry.label.trim().toLowerCase();
  let encoding = null;
  try {
    encoding = new TextDecoder(entry.label).encoding;
  } catch {
    if (replacementLabels.has(label)) encoding = 'replacement';
    if (missingInNode.has(label)) encoding = label;
  }
  let decodeAs = encoding ?? 'utf-8';
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    decodeAs = 'utf-8';
    bytes = bytes.subarray(3);
  } else if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    decodeAs = 'utf-16be';
    bytes = bytes.subarray(2);
  } else if (bytes[0] === 0xff && bytes[1] === 0xfe) {
    decodeAs = 'utf-16le';
    bytes = bytes.subarray(2);
  }
  if (decodeAs === 'iso-8859-16' && bytes.length > 0) {
    throw new Error(`${entry.label}: Node cannot decode ISO-8859-16; test it in C++`);
  }
  let text = '';
  if (decodeAs === 'replacement') text = bytes.length > 0 ? '\uFFFD' : '';
  else if (decodeAs === 'x-user-defined') text = decodeUserDefined(bytes);
  else if (decodeAs === 'windows-1252' && nodeDecodesWindows1252AsLatin1) text = decodeWindows1252(bytes);
  else if (decodeAs !== 'iso-8859-16')
    text = new TextDecoder(decodeAs, { ignoreBOM: true }).decode(bytes);
  return { ...entry, encoding, text };
}

function mediaType(entry) {
  try {
    const parsed = new MIMEType(entry.input);
    return {
      ...entry,
      type: parsed.type,
      subtype: parsed.subtype,
      parameters: [...parsed.params.entries()],
    };
  } catch {
    return { ...entry, failure: true };
  }
}

const fixtures = [
  ['url_corpus.jsonl', 'url.expected.jsonl', url],
  ['encoding_corpus.jsonl', 'encoding.expected.jsonl', decode],
  ['media_type_corpus.jsonl', 'media_type.expected.jsonl', mediaType],
];

let stale = 0;
for (const [corpus, expected, compute] of fixtures) {
  const text = readJsonLines(corpus)
    .map((entry) => JSON.stringify(compute(entry)) + '\n')
    .join('');
  const path = join(here, expected);
  if (check) {
    let committed = '';
    try {
      committed = readFileSync(path, 'utf8');
    } catch {
      // a missing fixture counts as stale
    }
    if (committed !== text) {
      console.error(
        `${expected} is out of date: run node ${join(here, 'make_differential_fixtures.mjs')}`,
      );
      stale += 1;
    }
  } else {
    writeFileSync(path, text);
  }
}
process.exitCode = stale === 0 ? 0 : 1;
