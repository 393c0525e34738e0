// The endpoint catalogue: one named operation per REST endpoint, each bound to its answer check.
// Every view and service reaches the server only through this object.
import {
  appConfigSchema,
  attachmentSchema,
  authResultSchema,
  authTokensSchema,
  callJoinResponseSchema,
  callsStateResponseSchema,
  channelSearchResponseSchema,
  chatDetailsSchema,
  chatListResponseSchema,
  chatPreviewSchema,
  chatSummarySchema,
  deviceKeySchema,
  deviceKeysResponseSchema,
  googleExchangeResponseSchema,
  historyResponseSchema,
  inviteLinkResponseSchema,
  mediaUrlResponseSchema,
  meSchema,
  messageSchema,
  otpChannelsResponseSchema,
  otpRequestResponseSchema,
  otpVerifyResponseSchema,
  presenceResponseSchema,
  presignResponseSchema,
  publicUserSchema,
  pushConfigResponseSchema,
  receiptSchema,
  receiptsResponseSchema,
  searchResponseSchema,
  sessionsResponseSchema,
  twoFactorBackupCodesSchema,
  twoFactorSetupResponseSchema,
  twoFactorStatusSchema,
  userSearchResponseSchema,
  type addMembersBodySchema,
  type createChatBodySchema,
  type Envelope,
  type googleExchangeBodySchema,
  type googleStartBodySchema,
  type MediaTab,
  type otpRequestBodySchema,
  type otpResendBodySchema,
  type otpVerifyBodySchema,
  type presignAttachmentBodySchema,
  type presignAvatarBodySchema,
  type registerDeviceKeyBodySchema,
  type sendMessageBodySchema,
  type startCallBodySchema,
  type twoFactorVerifyBodySchema,
  type updateChatBodySchema,
  type updateMemberBodySchema,
  type updateMyChatSettingsBodySchema,
  type updateProfileBodySchema,
  type visitBodySchema,
} from '@kelo/shared';
import {
  emailLinkAnswer,
  forwardAnswer,
  googleStartAnswer,
  phoneChangeStepAnswer,
  reactionsAnswer,
  usernameAvailableAnswer,
} from './answerSchemas';
import type { AnswerSchema, ApiClient, QueryValue } from './apiClient';

/** What a request-body schema accepts (its input side, before defaults apply). */
type BodyOf<S> = S extends { readonly '~standard': { readonly types?: infer Types } }
  ? NonNullable<Types> extends { readonly input: infer Input }
    ? Input
    : never
  : never;

/** Path segments that are names or tokens from outside are encoded; ids are inserted as is. */
const segment = encodeURIComponent;

export function createApi(client: ApiClient) {
  const get = <T>(path: string, schema: AnswerSchema<T>, query?: Record<string, QueryValue>) =>
    client.request('GET', path, { schema, ...(query ? { query } : {}) });
  const send = <T>(method: string, path: string, schema: AnswerSchema<T>, body?: unknown) =>
    client.request(method, path, { schema, body });
  // Answers nobody reads are not checked.
  const fire = async (method: string, path: string, body?: unknown): Promise<void> => {
    await client.request(method, path, { body });
  };
  const open = { auth: false } as const;

  return {
    client,

    auth: {
      otpChannels: () =>
        client.request('GET', '/v1/auth/otp/channels', {
          ...open,
          schema: otpChannelsResponseSchema,
        }),
      requestOtp: (body: BodyOf<typeof otpRequestBodySchema>) =>
        client.request('POST', '/v1/auth/otp/request', {
          ...open,
          body,
          schema: otpRequestResponseSchema,
        }),
      resendOtp: (body: BodyOf<typeof otpResendBodySchema>) =>
        client.request('POST', '/v1/auth/otp/resend', {
          ...open,
          body,
          schema: otpRequestResponseSchema,
        }),
      verifyOtp: (body: BodyOf<typeof otpVerifyBodySchema>) =>
        client.request('POST', '/v1/auth/otp/verify', {
          ...open,
          body,
          schema: otpVerifyResponseSchema,
        }),
      verifyTwoFactor: (body: BodyOf<typeof twoFactorVerifyBodySchema>) =>
        client.request('POST', '/v1/auth/2fa/verify', { ...open, body, schema: authResultSchema }),
      refresh: (refreshToken: string) =>
        client.request('POST', '/v1/auth/refresh', {
          ...open,
          body: { refreshToken },
          schema: authTokensSchema,
        }),
      logout: () => fire('POST', '/v1/auth/logout'),
      sessions: () => get('/v1/auth/sessions', sessionsResponseSchema),
      revokeSession: (id: string) => fire('DELETE', `/v1/auth/sessions/${id}`),
      revokeOthers: () => fire('POST', '/v1/auth/sessions/revoke-others'),
      // Authenticated when a token exists, so the same call serves sign-in and linking.
      googleStart: (body: BodyOf<typeof googleStartBodySchema>) =>
        send('POST', '/v1/auth/oauth/google/start', googleStartAnswer, body),
      googleExchange: (body: BodyOf<typeof googleExchangeBodySchema>) =>
        client.request('POST', '/v1/auth/oauth/google/exchange', {
          ...open,
          body,
          schema: googleExchangeResponseSchema,
        }),
    },

    me: {
      get: () => get('/v1/me', meSchema),
      update: (body: BodyOf<typeof updateProfileBodySchema>) =>
        send('PATCH', '/v1/me', meSchema, body),
      remove: () => fire('DELETE', '/v1/me', { confirm: 'DELETE' }),
      usernameAvailable: (username: string) =>
        get('/v1/users/username-available', usernameAvailableAnswer, { username }),
      linkEmail: (email: string) => send('POST', '/v1/me/email', emailLinkAnswer, { email }),
      unlinkGoogle: () => fire('DELETE', '/v1/me/identities/google'),
      twoFactor: {
        status: () => get('/v1/me/2fa', twoFactorStatusSchema),
        setup: () => send('POST', '/v1/me/2fa/setup', twoFactorSetupResponseSchema),
        enable: (code: string) =>
          send('POST', '/v1/me/2fa/enable', twoFactorBackupCodesSchema, { code }),
        disable: (code: string) => fire('POST', '/v1/me/2fa/disable', { code }),
        backupCodes: (code: string) =>
          send('POST', '/v1/me/2fa/backup-codes', twoFactorBackupCodesSchema, { code }),
      },
      startPhoneChange: (newPhone: string, deviceId: string) =>
        send('POST', '/v1/me/phone/change/start', phoneChangeStepAnswer, { newPhone, deviceId }),
      confirmOldPhone: (changeId: string, code: string) =>
        send('POST', '/v1/me/phone/change/confirm-old', phoneChangeStepAnswer, { changeId, code }),
      confirmNewPhone: (changeId: string, code: string) =>
        send('POST', '/v1/me/phone/change/confirm-new', meSchema, { changeId, code }),
    },

    users: {
      search: (q: string) => get('/v1/users/search', userSearchResponseSchema, { q }),
      get: (id: string) => get(`/v1/users/${id}`, publicUserSchema),
      presence: (userIds: readonly string[]) =>
        get('/v1/presence', presenceResponseSchema, { userIds: userIds.join(',') }),
    },

    chats: {
      list: () => get('/v1/chats', chatListResponseSchema),
      get: (id: string) => get(`/v1/chats/${id}`, chatDetailsSchema),
      create: (body: BodyOf<typeof createChatBodySchema>) =>
        send('POST', '/v1/chats', chatSummarySchema, body),
      update: (id: string, body: BodyOf<typeof updateChatBodySchema>) =>
        send('PATCH', `/v1/chats/${id}`, chatDetailsSchema, body),
      updateMine: (id: string, body: BodyOf<typeof updateMyChatSettingsBodySchema>) =>
        send('PATCH', `/v1/chats/${id}/me`, chatSummarySchema, body),
      media: (id: string, query: { tab: MediaTab; before?: string; limit?: number }) =>
        get(`/v1/chats/${id}/media`, historyResponseSchema, query),
      join: (id: string) => send('POST', `/v1/chats/${id}/join`, chatSummarySchema),
      resetInviteLink: (id: string) =>
        send('POST', `/v1/chats/${id}/invite-link`, inviteLinkResponseSchema),
      addMembers: (id: string, userIds: BodyOf<typeof addMembersBodySchema>['userIds']) =>
        send('POST', `/v1/chats/${id}/members`, chatDetailsSchema, { userIds }),
      removeMember: (id: string, userId: string) =>
        fire('DELETE', `/v1/chats/${id}/members/${userId}`),
      setRole: (id: string, userId: string, role: BodyOf<typeof updateMemberBodySchema>['role']) =>
        send('PATCH', `/v1/chats/${id}/members/${userId}`, chatDetailsSchema, { role }),
      history: (id: string, query: { before?: string; after?: string; limit?: number } = {}) =>
        get(`/v1/chats/${id}/messages`, historyResponseSchema, query),
      send: (id: string, body: BodyOf<typeof sendMessageBodySchema>) =>
        send('POST', `/v1/chats/${id}/messages`, messageSchema, body),
      read: (id: string, messageId: string) =>
        send('POST', `/v1/chats/${id}/read`, receiptSchema, { messageId }),
      receipts: (id: string) => get(`/v1/chats/${id}/receipts`, receiptsResponseSchema),
    },

    channels: {
      search: (q: string) => get('/v1/channels/search', channelSearchResponseSchema, { q }),
      byUsername: (username: string) =>
        get(`/v1/channels/by-username/${segment(username)}`, chatPreviewSchema),
    },

    invites: {
      preview: (token: string) => get(`/v1/invites/${segment(token)}`, chatPreviewSchema),
      join: (token: string) =>
        send('POST', `/v1/invites/${segment(token)}/join`, chatSummarySchema),
    },

    app: {
      config: () => client.request('GET', '/v1/app/config', { ...open, schema: appConfigSchema }),
      visit: async (body: BodyOf<typeof visitBodySchema>) => {
        await client.request('POST', '/v1/stats/visit', { ...open, body });
      },
    },

    keys: {
      register: (body: BodyOf<typeof registerDeviceKeyBodySchema>) =>
        send('PUT', '/v1/keys/device', deviceKeySchema, body),
      forChat: (chatId: string) =>
        get(`/v1/chats/${chatId}/devices/keys`, deviceKeysResponseSchema),
      forUser: (userId: string) =>
        get(`/v1/users/${userId}/devices/keys`, deviceKeysResponseSchema),
    },

    attachments: {
      presign: (body: BodyOf<typeof presignAttachmentBodySchema>) =>
        send('POST', '/v1/attachments/presign', presignResponseSchema, body),
      complete: (id: string) => send('POST', `/v1/attachments/${id}/complete`, attachmentSchema),
      url: (id: string) => get(`/v1/attachments/${id}/url`, mediaUrlResponseSchema),
      presignAvatar: (body: BodyOf<typeof presignAvatarBodySchema>) =>
        send('POST', '/v1/me/avatar/presign', presignResponseSchema, body),
      setAvatar: (key: string) => send('POST', '/v1/me/avatar', meSchema, { key }),
      removeAvatar: () => send('DELETE', '/v1/me/avatar', meSchema),
    },

    calls: {
      state: () => get('/v1/calls', callsStateResponseSchema),
      start: (chatId: string, kind: BodyOf<typeof startCallBodySchema>['kind'] = 'audio') =>
        send('POST', `/v1/chats/${chatId}/call`, callJoinResponseSchema, { kind }),
      join: (chatId: string) =>
        send('POST', `/v1/chats/${chatId}/call/join`, callJoinResponseSchema),
      decline: (chatId: string) => fire('POST', `/v1/chats/${chatId}/call/decline`),
      leave: (chatId: string) => fire('POST', `/v1/chats/${chatId}/call/leave`),
    },

    push: {
      config: () => get('/v1/push/config', pushConfigResponseSchema),
      register: (token: string) => fire('PUT', '/v1/push/token', { token, platform: 'fcm' }),
      unregister: (token: string) => fire('DELETE', '/v1/push/token', { token, platform: 'fcm' }),
    },

    search: (q: string, chatId?: string) =>
      get('/v1/search', searchResponseSchema, { q, ...(chatId ? { chatId } : {}) }),

    messages: {
      edit: (id: string, body: string) =>
        send('PATCH', `/v1/messages/${id}`, messageSchema, { body }),
      editEncrypted: (id: string, envelopes: Envelope[]) =>
        send('PATCH', `/v1/messages/${id}`, messageSchema, { envelopes }),
      remove: (id: string) => fire('DELETE', `/v1/messages/${id}`),
      forward: (messageIds: readonly string[], toChatIds: readonly string[]) =>
        send('POST', '/v1/messages/forward', forwardAnswer, { messageIds, toChatIds }),
      react: (id: string, emoji: string) =>
        send('PUT', `/v1/messages/${id}/reactions/${segment(emoji)}`, reactionsAnswer),
      unreact: (id: string, emoji: string) =>
        send('DELETE', `/v1/messages/${id}/reactions/${segment(emoji)}`, reactionsAnswer),
    },
  };
}

export type Api = ReturnType<typeof createApi>;
