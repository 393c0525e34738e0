import type { AppConfig, OtpChannelsResponse } from '@kelo/shared';
import { OTP_RESEND_INTERVAL_SEC } from '@kelo/shared';

import { defaultAppConfig, defaultOtpChannels } from './appConfig.js';
import { CallStore } from './calls.js';
import { ChallengeStore } from './challenges.js';
import { ChatStore } from './chats.js';
import { DeviceKeyStore } from './deviceKeys.js';
import { GoogleStore } from './google.js';
import { MemberStateStore } from './memberStates.js';
import { OtpStore } from './otp.js';
import { PresenceStore } from './presence.js';
import { RequestLog } from './requestLog.js';
import { SessionStore } from './sessions.js';
import { AttachmentStore, ObjectStore } from './storage.js';
import { UpdateStore } from './updates.js';
import { UserStore } from './users.js';

/**
 * Everything the server remembers, all in memory. The stores live as long as the server
 * (handlers may keep references to them); `reset` empties them.
 */
export class DevState {
  readonly users: UserStore;
  readonly sessions: SessionStore;
  readonly otp: OtpStore;
  readonly challenges: ChallengeStore;
  readonly chats: ChatStore;
  readonly memberStates = new MemberStateStore();
  readonly presence = new PresenceStore();
  readonly deviceKeys = new DeviceKeyStore();
  readonly calls = new CallStore();
  readonly requestLog = new RequestLog();
  readonly attachments = new AttachmentStore();
  /** The server's own object storage behind the presigned URLs. */
  readonly storage = new ObjectStore();
  /** Avatar uploads by storage key, with the user who may set them. */
  readonly avatarUploads = new Map<string, string>();
  /** The desktop updater's manifest and installers. */
  readonly updates: UpdateStore;
  appConfig: AppConfig;
  otpChannels: OtpChannelsResponse;
  otpDelivery: OtpDelivery;
  readonly google: GoogleStore;

  constructor(
    newId: () => string,
    now: () => number,
    private readonly baseUrl: () => string,
  ) {
    this.users = new UserStore(newId, now);
    this.sessions = new SessionStore(newId, now);
    this.otp = new OtpStore(newId, now);
    this.google = new GoogleStore(newId, now);
    this.challenges = new ChallengeStore(now);
    this.chats = new ChatStore(newId, now);
    this.updates = new UpdateStore(now);
    this.appConfig = defaultAppConfig(baseUrl());
    this.otpChannels = defaultOtpChannels();
    this.otpDelivery = defaultOtpDelivery();
  }

  reset(): void {
    this.users.clear();
    this.sessions.clear();
    this.otp.clear();
    this.google.clear();
    this.challenges.clear();
    this.chats.clear();
    this.memberStates.clear();
    this.presence.clear();
    this.deviceKeys.clear();
    this.calls.clear();
    this.requestLog.clear();
    this.attachments.clear();
    this.storage.clear();
    this.avatarUploads.clear();
    this.updates.reset();
    this.appConfig = defaultAppConfig(this.baseUrl());
    this.otpChannels = defaultOtpChannels();
    this.otpDelivery = defaultOtpDelivery();
  }
}

/**
 * How codes are "delivered" (always to the log): which channel the answer names (`asked`: the one
 * the client asked for, `auto` read as sms), the wait the answer announces and the wait the server
 * itself enforces between two codes for one number.
 */
export interface OtpDelivery {
  channel: 'console' | 'asked';
  resendAfterSec: number;
  resendIntervalSec: number;
}

export function defaultOtpDelivery(): OtpDelivery {
  return {
    channel: 'console',
    resendAfterSec: OTP_RESEND_INTERVAL_SEC,
    resendIntervalSec: OTP_RESEND_INTERVAL_SEC,
  };
}
