// The new-chat dialog's rules: the group button's text and the channel link name.
/** "Создать группу", and the member count with the creator once anyone is picked. */
export function groupButtonLabel(picked: number): string {
  return picked > 0 ? `Создать группу · ${picked + 1}` : 'Создать группу';
}

/** 5 to 32 characters: a Latin letter first, a letter or digit last, "_" between but never "__". */
const LINK_NAME = /^[A-Za-z][A-Za-z0-9_]{3,30}[A-Za-z0-9]$/;

export function isValidLinkName(name: string): boolean {
  return LINK_NAME.test(name) && !name.includes('__');
}

/** The public prefix shown before a channel's link name. */
export function channelLinkPrefix(webHost: string): string {
  return `${webHost.replace(/\/+$/, '')}/c/`;
}
