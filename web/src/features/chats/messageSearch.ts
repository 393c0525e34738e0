// Found messages: the server's hits and the device's opened copies, merged; the shown snippet.
import type { SearchResponse } from '@kelo/shared';
import type { LocalSearchHit } from '../../lib/e2ee';

export interface SearchHit {
  id: string;
  chatId: string;
  chatTitle: string;
  body: string;
  createdAt: string;
  /** From the device's plaintext copies of encrypted messages. */
  encrypted: boolean;
}

/**
 * Server hits, then local hits of chats in the list (titled from it; a local hit replaces the
 * server's of the same id), newest first.
 */
export function mergeHits(
  server: SearchResponse['messages'],
  local: readonly LocalSearchHit[],
  chats: readonly { id: string; title: string }[],
): SearchHit[] {
  const titles = new Map(chats.map((chat) => [chat.id, chat.title]));
  const byId = new Map<string, SearchHit>();
  for (const { message, chatTitle } of server) {
    byId.set(message.id, {
      id: message.id,
      chatId: message.chatId,
      chatTitle,
      body: message.body ?? '',
      createdAt: message.createdAt,
      encrypted: false,
    });
  }
  for (const hit of local) {
    const title = titles.get(hit.chatId);
    if (title === undefined) continue;
    byId.set(hit.id, { ...hit, chatTitle: title, encrypted: true });
  }
  return [...byId.values()].sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt));
}

export const SNIPPET_LEAD = 32;

export interface Snippet {
  /** Text before the match, with a leading "…" when the body was cut. */
  before: string;
  match: string;
  after: string;
}

/** The body around the first case-insensitive match of the query; the whole body without one. */
export function snippet(body: string, query: string): Snippet {
  const q = query.trim().toLowerCase();
  const at = q === '' ? -1 : body.toLowerCase().indexOf(q);
  if (at < 0) return { before: body, match: '', after: '' };
  const start = at > SNIPPET_LEAD ? at - SNIPPET_LEAD : 0;
  return {
    before: (start > 0 ? '…' : '') + body.slice(start, at),
    match: body.slice(at, at + q.length),
    after: body.slice(at + q.length),
  };
}
