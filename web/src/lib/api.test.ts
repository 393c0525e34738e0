import * as wire from '@kelo/shared';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, json } from '../testing/fakeTransport';
import { MESSAGE, ME } from '../testing/fixtures';
import { createApi, type Api } from './api';
import { ApiClient, type AnswerSchema } from './apiClient';
import * as answers from './answerSchemas';

interface Row {
  call: (api: Api) => Promise<unknown>;
  method: string;
  /** Path and query as they must reach the server. */
  url: string;
  body?: unknown;
  auth: boolean;
  /** The check the answer must pass; absent: not checked. */
  schema?: AnswerSchema<unknown>;
}

const ENV = { ciphertext: 'c', nonce: 'n', recipientDeviceId: 'd1', senderDeviceId: 'd2' };
const DEVICE = {
  deviceId: 'device-0001',
  deviceName: 'Chrome · Linux',
  os: 'web',
  appVersion: '0.3.0',
};

// One row per endpoint, kept one line each so the table reads like the catalogue.
// prettier-ignore
const ROWS: Record<string, Row> = {
  'auth.otpChannels': { call: (a) => a.auth.otpChannels(), method: 'GET', url: '/v1/auth/otp/channels', auth: false, schema: wire.otpChannelsResponseSchema },
  'auth.requestOtp': { call: (a) => a.auth.requestOtp({ phone: '+79123456789', deviceId: 'device-0001', channel: 'sms' }), method: 'POST', url: '/v1/auth/otp/request', body: { phone: '+79123456789', deviceId: 'device-0001', channel: 'sms' }, auth: false, schema: wire.otpRequestResponseSchema },
  'auth.resendOtp': { call: (a) => a.auth.resendOtp({ requestId: 'r1', phone: '+79123456789', deviceId: 'device-0001', channel: 'auto' }), method: 'POST', url: '/v1/auth/otp/resend', body: { requestId: 'r1', phone: '+79123456789', deviceId: 'device-0001', channel: 'auto' }, auth: false, schema: wire.otpRequestResponseSchema },
  'auth.verifyOtp': { call: (a) => a.auth.verifyOtp({ requestId: 'r1', phone: '+79123456789', code: '123456', device: DEVICE }), method: 'POST', url: '/v1/auth/otp/verify', body: { requestId: 'r1', phone: '+79123456789', code: '123456', device: DEVICE }, auth: false, schema: wire.otpVerifyResponseSchema },
  'auth.verifyTwoFactor': { call: (a) => a.auth.verifyTwoFactor({ challengeId: 'ch', code: '654321', device: DEVICE }), method: 'POST', url: '/v1/auth/2fa/verify', body: { challengeId: 'ch', code: '654321', device: DEVICE }, auth: false, schema: wire.authResultSchema },
  'auth.refresh': { call: (a) => a.auth.refresh('refresh-token-0123456789'), method: 'POST', url: '/v1/auth/refresh', body: { refreshToken: 'refresh-token-0123456789' }, auth: false, schema: wire.authTokensSchema },
  'auth.logout': { call: (a) => a.auth.logout(), method: 'POST', url: '/v1/auth/logout', auth: true },
  'auth.sessions': { call: (a) => a.auth.sessions(), method: 'GET', url: '/v1/auth/sessions', auth: true, schema: wire.sessionsResponseSchema },
  'auth.revokeSession': { call: (a) => a.auth.revokeSession('s1'), method: 'DELETE', url: '/v1/auth/sessions/s1', auth: true },
  'auth.revokeOthers': { call: (a) => a.auth.revokeOthers(), method: 'POST', url: '/v1/auth/sessions/revoke-others', auth: true },
  'auth.googleStart': { call: (a) => a.auth.googleStart({ codeChallenge: 'x'.repeat(43), mode: 'link', platform: 'web' }), method: 'POST', url: '/v1/auth/oauth/google/start', body: { codeChallenge: 'x'.repeat(43), mode: 'link', platform: 'web' }, auth: true, schema: answers.googleStartAnswer },
  'auth.googleExchange': { call: (a) => a.auth.googleExchange({ ticket: 't'.repeat(20), codeVerifier: 'v'.repeat(43) }), method: 'POST', url: '/v1/auth/oauth/google/exchange', body: { ticket: 't'.repeat(20), codeVerifier: 'v'.repeat(43) }, auth: false, schema: wire.googleExchangeResponseSchema },
  'me.get': { call: (a) => a.me.get(), method: 'GET', url: '/v1/me', auth: true, schema: wire.meSchema },
  'me.update': { call: (a) => a.me.update({ bio: null }), method: 'PATCH', url: '/v1/me', body: { bio: null }, auth: true, schema: wire.meSchema },
  'me.remove': { call: (a) => a.me.remove(), method: 'DELETE', url: '/v1/me', body: { confirm: 'DELETE' }, auth: true },
  'me.usernameAvailable': { call: (a) => a.me.usernameAvailable('john_doe'), method: 'GET', url: '/v1/users/username-available?username=john_doe', auth: true, schema: answers.usernameAvailableAnswer },
  'me.linkEmail': { call: (a) => a.me.linkEmail('a@b.cd'), method: 'POST', url: '/v1/me/email', body: { email: 'a@b.cd' }, auth: true, schema: answers.emailLinkAnswer },
  'me.unlinkGoogle': { call: (a) => a.me.unlinkGoogle(), method: 'DELETE', url: '/v1/me/identities/google', auth: true },
  'me.twoFactor.status': { call: (a) => a.me.twoFactor.status(), method: 'GET', url: '/v1/me/2fa', auth: true, schema: wire.twoFactorStatusSchema },
  'me.twoFactor.setup': { call: (a) => a.me.twoFactor.setup(), method: 'POST', url: '/v1/me/2fa/setup', auth: true, schema: wire.twoFactorSetupResponseSchema },
  'me.twoFactor.enable': { call: (a) => a.me.twoFactor.enable('123456'), method: 'POST', url: '/v1/me/2fa/enable', body: { code: '123456' }, auth: true, schema: wire.twoFactorBackupCodesSchema },
  'me.twoFactor.disable': { call: (a) => a.me.twoFactor.disable('123456'), method: 'POST', url: '/v1/me/2fa/disable', body: { code: '123456' }, auth: true },
  'me.twoFactor.backupCodes': { call: (a) => a.me.twoFactor.backupCodes('123456'), method: 'POST', url: '/v1/me/2fa/backup-codes', body: { code: '123456' }, auth: true, schema: wire.twoFactorBackupCodesSchema },
  'me.startPhoneChange': { call: (a) => a.me.startPhoneChange('+79000000000', 'device-0001'), method: 'POST', url: '/v1/me/phone/change/start', body: { newPhone: '+79000000000', deviceId: 'device-0001' }, auth: true, schema: answers.phoneChangeStepAnswer },
  'me.confirmOldPhone': { call: (a) => a.me.confirmOldPhone('ch1', '111111'), method: 'POST', url: '/v1/me/phone/change/confirm-old', body: { changeId: 'ch1', code: '111111' }, auth: true, schema: answers.phoneChangeStepAnswer },
  'me.confirmNewPhone': { call: (a) => a.me.confirmNewPhone('ch1', '222222'), method: 'POST', url: '/v1/me/phone/change/confirm-new', body: { changeId: 'ch1', code: '222222' }, auth: true, schema: wire.meSchema },
  'users.search': { call: (a) => a.users.search('ann k'), method: 'GET', url: '/v1/users/search?q=ann+k', auth: true, schema: wire.userSearchResponseSchema },
  'users.get': { call: (a) => a.users.get('u1'), method: 'GET', url: '/v1/users/u1', auth: true, schema: wire.publicUserSchema },
  'users.presence': { call: (a) => a.users.presence(['u1', 'u2']), method: 'GET', url: '/v1/presence?userIds=u1%2Cu2', auth: true, schema: wire.presenceResponseSchema },
  'chats.list': { call: (a) => a.chats.list(), method: 'GET', url: '/v1/chats', auth: true, schema: wire.chatListResponseSchema },
  'chats.get': { call: (a) => a.chats.get('c1'), method: 'GET', url: '/v1/chats/c1', auth: true, schema: wire.chatDetailsSchema },
  'chats.create': { call: (a) => a.chats.create({ type: 'direct', userId: 'u1' }), method: 'POST', url: '/v1/chats', body: { type: 'direct', userId: 'u1' }, auth: true, schema: wire.chatSummarySchema },
  'chats.update': { call: (a) => a.chats.update('c1', { title: 'New' }), method: 'PATCH', url: '/v1/chats/c1', body: { title: 'New' }, auth: true, schema: wire.chatDetailsSchema },
  'chats.updateMine': { call: (a) => a.chats.updateMine('c1', { pinned: true }), method: 'PATCH', url: '/v1/chats/c1/me', body: { pinned: true }, auth: true, schema: wire.chatSummarySchema },
  'chats.media': { call: (a) => a.chats.media('c1', { tab: 'video_note', before: 'm9', limit: 30 }), method: 'GET', url: '/v1/chats/c1/media?tab=video_note&before=m9&limit=30', auth: true, schema: wire.historyResponseSchema },
  'chats.join': { call: (a) => a.chats.join('c1'), method: 'POST', url: '/v1/chats/c1/join', auth: true, schema: wire.chatSummarySchema },
  'chats.resetInviteLink': { call: (a) => a.chats.resetInviteLink('c1'), method: 'POST', url: '/v1/chats/c1/invite-link', auth: true, schema: wire.inviteLinkResponseSchema },
  'chats.addMembers': { call: (a) => a.chats.addMembers('c1', ['u1']), method: 'POST', url: '/v1/chats/c1/members', body: { userIds: ['u1'] }, auth: true, schema: wire.chatDetailsSchema },
  'chats.removeMember': { call: (a) => a.chats.removeMember('c1', 'u1'), method: 'DELETE', url: '/v1/chats/c1/members/u1', auth: true },
  'chats.setRole': { call: (a) => a.chats.setRole('c1', 'u1', 'admin'), method: 'PATCH', url: '/v1/chats/c1/members/u1', body: { role: 'admin' }, auth: true, schema: wire.chatDetailsSchema },
  'chats.history': { call: (a) => a.chats.history('c1', { after: 'm1', limit: 50 }), method: 'GET', url: '/v1/chats/c1/messages?after=m1&limit=50', auth: true, schema: wire.historyResponseSchema },
  'chats.send': { call: (a) => a.chats.send('c1', { clientMsgId: 'k1', body: 'hi' }), method: 'POST', url: '/v1/chats/c1/messages', body: { clientMsgId: 'k1', body: 'hi' }, auth: true, schema: wire.messageSchema },
  'chats.read': { call: (a) => a.chats.read('c1', 'm1'), method: 'POST', url: '/v1/chats/c1/read', body: { messageId: 'm1' }, auth: true, schema: wire.receiptSchema },
  'chats.receipts': { call: (a) => a.chats.receipts('c1'), method: 'GET', url: '/v1/chats/c1/receipts', auth: true, schema: wire.receiptsResponseSchema },
  'channels.search': { call: (a) => a.channels.search('news'), method: 'GET', url: '/v1/channels/search?q=news', auth: true, schema: wire.channelSearchResponseSchema },
  'channels.byUsername': { call: (a) => a.channels.byUsername('a b/c?'), method: 'GET', url: '/v1/channels/by-username/a%20b%2Fc%3F', auth: true, schema: wire.chatPreviewSchema },
  'invites.preview': { call: (a) => a.invites.preview('t/k+n'), method: 'GET', url: '/v1/invites/t%2Fk%2Bn', auth: true, schema: wire.chatPreviewSchema },
  'invites.join': { call: (a) => a.invites.join('t/k+n'), method: 'POST', url: '/v1/invites/t%2Fk%2Bn/join', auth: true, schema: wire.chatSummarySchema },
  'app.config': { call: (a) => a.app.config(), method: 'GET', url: '/v1/app/config', auth: false, schema: wire.appConfigSchema },
  'app.visit': { call: (a) => a.app.visit({ page: 'app' }), method: 'POST', url: '/v1/stats/visit', body: { page: 'app' }, auth: false },
  'keys.register': { call: (a) => a.keys.register({ deviceId: 'device-0001', publicKey: 'k'.repeat(43) }), method: 'PUT', url: '/v1/keys/device', body: { deviceId: 'device-0001', publicKey: 'k'.repeat(43) }, auth: true, schema: wire.deviceKeySchema },
  'keys.forChat': { call: (a) => a.keys.forChat('c1'), method: 'GET', url: '/v1/chats/c1/devices/keys', auth: true, schema: wire.deviceKeysResponseSchema },
  'keys.forUser': { call: (a) => a.keys.forUser('u1'), method: 'GET', url: '/v1/users/u1/devices/keys', auth: true, schema: wire.deviceKeysResponseSchema },
  'attachments.presign': { call: (a) => a.attachments.presign({ fileName: 'a.png', mime: 'image/png', size: 10 }), method: 'POST', url: '/v1/attachments/presign', body: { fileName: 'a.png', mime: 'image/png', size: 10 }, auth: true, schema: wire.presignResponseSchema },
  'attachments.complete': { call: (a) => a.attachments.complete('f1'), method: 'POST', url: '/v1/attachments/f1/complete', auth: true, schema: wire.attachmentSchema },
  'attachments.url': { call: (a) => a.attachments.url('f1'), method: 'GET', url: '/v1/attachments/f1/url', auth: true, schema: wire.mediaUrlResponseSchema },
  'attachments.presignAvatar': { call: (a) => a.attachments.presignAvatar({ mime: 'image/png', size: 10 }), method: 'POST', url: '/v1/me/avatar/presign', body: { mime: 'image/png', size: 10 }, auth: true, schema: wire.presignResponseSchema },
  'attachments.setAvatar': { call: (a) => a.attachments.setAvatar('avatars/k1'), method: 'POST', url: '/v1/me/avatar', body: { key: 'avatars/k1' }, auth: true, schema: wire.meSchema },
  'attachments.removeAvatar': { call: (a) => a.attachments.removeAvatar(), method: 'DELETE', url: '/v1/me/avatar', auth: true, schema: wire.meSchema },
  'calls.state': { call: (a) => a.calls.state(), method: 'GET', url: '/v1/calls', auth: true, schema: wire.callsStateResponseSchema },
  'calls.start': { call: (a) => a.calls.start('c1', 'video'), method: 'POST', url: '/v1/chats/c1/call', body: { kind: 'video' }, auth: true, schema: wire.callJoinResponseSchema },
  'calls.join': { call: (a) => a.calls.join('c1'), method: 'POST', url: '/v1/chats/c1/call/join', auth: true, schema: wire.callJoinResponseSchema },
  'calls.decline': { call: (a) => a.calls.decline('c1'), method: 'POST', url: '/v1/chats/c1/call/decline', auth: true },
  'calls.leave': { call: (a) => a.calls.leave('c1'), method: 'POST', url: '/v1/chats/c1/call/leave', auth: true },
  'push.config': { call: (a) => a.push.config(), method: 'GET', url: '/v1/push/config', auth: true, schema: wire.pushConfigResponseSchema },
  'push.register': { call: (a) => a.push.register('fcm-token-1'), method: 'PUT', url: '/v1/push/token', body: { token: 'fcm-token-1', platform: 'fcm' }, auth: true },
  'push.unregister': { call: (a) => a.push.unregister('fcm-token-1'), method: 'DELETE', url: '/v1/push/token', body: { token: 'fcm-token-1', platform: 'fcm' }, auth: true },
  'search (in a chat)': { call: (a) => a.search('hello there', 'c1'), method: 'GET', url: '/v1/search?q=hello+there&chatId=c1', auth: true, schema: wire.searchResponseSchema },
  'search (everywhere)': { call: (a) => a.search('hello'), method: 'GET', url: '/v1/search?q=hello', auth: true, schema: wire.searchResponseSchema },
  'messages.edit': { call: (a) => a.messages.edit('m1', 'fixed'), method: 'PATCH', url: '/v1/messages/m1', body: { body: 'fixed' }, auth: true, schema: wire.messageSchema },
  'messages.editEncrypted': { call: (a) => a.messages.editEncrypted('m1', [ENV]), method: 'PATCH', url: '/v1/messages/m1', body: { envelopes: [ENV] }, auth: true, schema: wire.messageSchema },
  'messages.remove': { call: (a) => a.messages.remove('m1'), method: 'DELETE', url: '/v1/messages/m1', auth: true },
  'messages.forward': { call: (a) => a.messages.forward(['m1'], ['c2', 'c3']), method: 'POST', url: '/v1/messages/forward', body: { messageIds: ['m1'], toChatIds: ['c2', 'c3'] }, auth: true, schema: answers.forwardAnswer },
  'messages.react': { call: (a) => a.messages.react('m1', '👍🏽'), method: 'PUT', url: '/v1/messages/m1/reactions/%F0%9F%91%8D%F0%9F%8F%BD', auth: true, schema: answers.reactionsAnswer },
  'messages.unreact': { call: (a) => a.messages.unreact('m1', '❤️'), method: 'DELETE', url: '/v1/messages/m1/reactions/%E2%9D%A4%EF%B8%8F', auth: true, schema: answers.reactionsAnswer },
};

const PROBE = { probe: true };
const CHECKED = Symbol('checked');

afterEach(() => {
  vi.restoreAllMocks();
});

describe('endpoints', () => {
  it.each(Object.entries(ROWS))('%s', async (_name, row) => {
    const transport = new FakeTransport();
    const client = new ApiClient('http://api.test', transport.send, {});
    client.setTokenProvider({
      getAccessToken: () => Promise.resolve('tok'),
      onUnauthorized: () => Promise.resolve(undefined),
    });
    const path = row.url.split('?')[0] ?? '';
    transport.on(`${row.method} ${path}`, () => json(200, PROBE));
    const check = row.schema ? vi.spyOn(row.schema, 'parse').mockReturnValue(CHECKED) : undefined;

    const value = await row.call(createApi(client));

    expect(transport.requests).toHaveLength(1);
    const [request] = transport.requests;
    expect(request?.method).toBe(row.method);
    expect(request?.url).toBe(`http://api.test${row.url}`);
    expect(request?.body === undefined ? undefined : JSON.parse(request.body)).toEqual(row.body);
    expect(request?.headers.Authorization).toBe(row.auth ? 'Bearer tok' : undefined);
    if (check) {
      expect(check).toHaveBeenCalledWith(PROBE);
      expect(value).toBe(CHECKED);
    } else {
      expect(value).toBeUndefined();
    }
  });
});

describe('answers checked by the page itself', () => {
  const OTP = {
    requestId: '0191f3a2-7c1e-7a10-8b2c-3d4e5f607100',
    channel: 'sms',
    codeLength: 6,
    expiresInSec: 300,
    resendAfterSec: 60,
  };
  const CHANGE_ID = '0191f3a2-7c1e-7a10-8b2c-3d4e5f607101';

  // prettier-ignore
  it.each([
    { name: 'Google start with a text that is no URL', schema: answers.googleStartAnswer, value: { authUrl: 'not a url' } },
    { name: 'phone change at confirm_old', schema: answers.phoneChangeStepAnswer, value: { changeId: CHANGE_ID, step: 'confirm_old', otp: OTP } },
    { name: 'phone change at confirm_new', schema: answers.phoneChangeStepAnswer, value: { changeId: CHANGE_ID, step: 'confirm_new', otp: OTP } },
    { name: 'forwarded messages', schema: answers.forwardAnswer, value: { items: [MESSAGE] } },
    { name: 'reactions', schema: answers.reactionsAnswer, value: { reactions: [{ emoji: '👍', userIds: [ME.id] }] } },
    { name: 'username check', schema: answers.usernameAvailableAnswer, value: { available: false } },
    { name: 'e-mail link', schema: answers.emailLinkAnswer, value: { sent: true } },
  ])('accept $name', ({ schema, value }) => {
    expect(schema.parse({ ...value, unknown: 1 })).toEqual(value);
  });

  // prettier-ignore
  // prettier-ignore
  it.each([
    { name: 'Google start without authUrl', schema: answers.googleStartAnswer, value: {} },
    { name: 'phone change at another step', schema: answers.phoneChangeStepAnswer, value: { changeId: CHANGE_ID, step: 'done', otp: OTP } },
    { name: 'phone change with a bad id', schema: answers.phoneChangeStepAnswer, value: { changeId: 'x', step: 'confirm_old', otp: OTP } },
    { name: 'forward with a broken message', schema: answers.forwardAnswer, value: { items: [{ ...MESSAGE, id: 'x' }] } },
    { name: 'reactions that are no list', schema: answers.reactionsAnswer, value: { reactions: {} } },
    { name: 'username check without a boolean', schema: answers.usernameAvailableAnswer, value: { available: 'yes' } },
    { name: 'e-mail link answer that is a list', schema: answers.emailLinkAnswer, value: [true] },
    { name: 'nothing', schema: answers.emailLinkAnswer, value: undefined },
  ])('reject $name', ({ schema, value }) => {
    expect(() => schema.parse(value)).toThrow();
  });
});
