// Splits message text into plain runs and web links.
export type TextPart = { type: 'text'; value: string } | { type: 'link'; value: string };

// The last character may not be punctuation that usually closes the sentence around the link.
const LINK = /\bhttps?:\/\/[^\s<>"']*[^\s<>"'.,;:!?)\]}]/gi;

/** The parts of `text` in order; joined again they give `text`. */
export function linkify(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(LINK)) {
    const start = match.index;
    if (start > last) parts.push({ type: 'text', value: text.slice(last, start) });
    parts.push({ type: 'link', value: match[0] });
    last = start + match[0].length;
  }
  if (last < text.length) parts.push({ type: 'text', value: text.slice(last) });
  return parts;
}

/** The URL a link part opens, parsed ("HTTPS://Example.org" → "https://example.org/"); null when it does not parse. */
export function linkHref(text: string): string | null {
  try {
    return new URL(text).href;
  } catch {
    return null;
  }
}
