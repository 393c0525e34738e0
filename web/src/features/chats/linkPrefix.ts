// The public host of channel links, a setting of the build; development builds name the
// server they talk to.
import { DEFAULT_API_URL } from '../../lib/serverAddress';
import { channelLinkPrefix } from './newChat';

const configured = import.meta.env.VITE_KELO_WEB_HOST as string | undefined;

export const CHANNEL_LINK_PREFIX = channelLinkPrefix(configured || new URL(DEFAULT_API_URL).host);
