// The channel list of an account and the admission to a channel's voice session.
import crypto from 'node:crypto';
import { checkClientPlatform, platformPolicy } from '../http/platform.mjs';
import { ok, requireObject, text } from '../http/respond.mjs';
import { authenticate, deviceHashOf } from '../auth/session.mjs';
import { channelsOf, tokenHash } from '../auth/store.mjs';
import { takeMatching } from '../signaling/socket_server.mjs';
import { callRoomMember } from '../calls/calls.mjs';
import { tileTemplate } from '../maps/tiles.mjs';
import { restrictionOf } from '../chat/standing.mjs';
import { pictureVisibilityOf } from '../profile/own.mjs';

const API = '/api/customer/v1';
const ADMISSION_TTL_MS = 5 * 60 * 1000;
const PERMISSION_KEYS = ['can_listen', 'can_speak', 'can_send_sos', 'can_view_map', 'can_whisper', 'recording_allowed'];

export function registerChannels(router) {
  router.add('POST', `${API}/channels/sync`, syncChannels);
  router.add('POST', `${API}/rtc/admission`, rtcAdmission);
}

// Both endpoints take the scoped-session body: session token, device, platform, scope.
function scopedRequest(ctx) {
  const { account } = authenticate(ctx);
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const platformWord = checkClientPlatform(body.client_platform);
  deviceHashOf(body);
  return { account, body, platformWord };
}

function syncChannels(ctx) {
  const { store } = ctx.panel;
  const { account } = scopedRequest(ctx);
  const channels = channelsOf(store, account).map(({ channel, permissions }) => {
    const out = { channel_id: channel.channel_id, name: channel.name };
    if (channel.icon) out.icon = channel.icon;
    if (channel.colour) out.colour = channel.colour;
    if (channel.branch_id) out.branch_id = channel.branch_id;
    if (channel.department_id) out.department_id = channel.department_id;
    out.permissions = Object.fromEntries(PERMISSION_KEYS.map((k) => [k, permissions[k] === true]));
    return out;
  });
  const me = {
    user_id: account.userId,
    display_name: account.displayName,
    role: account.role,
    bio: account.bio,
    has_team: account.teamRank > 0,
    team: account.team,
  };
  if (account.handle) me.handle = account.handle;
  if (account.rank > 0) me.rank = account.rank;
  if (account.teamRank > 0) me.team_rank = account.teamRank;
  return ok({
    channels,
    policy_revision: store.policyRevision ?? 1,
    app_permissions: account.permissions,
    me,
    avatar_privacy: pictureVisibilityOf(store, account),
    approved_map_tile_url_template: tileTemplate(ctx.panel.settings.origin),
    ...(restrictionOf(account) ? { restriction: restrictionOf(account) } : {}),
  });
}

function rtcAdmission(ctx) {
  const { store, settings } = ctx.panel;
  const { account, body, platformWord } = scopedRequest(ctx);
  const scope = requireObject(body.requested_scope, 'request_rejected', 'requested_scope is required.');
  const channelId = text(scope.channel_id);
  const operation = text(scope.operation) || 'push_to_talk';
  const policy = { policy_revision: store.policyRevision ?? 1, platform_policy: platformPolicy(platformWord) };
  const deny = (code) => ok({ decision: 'denied', denial_code: code, ...policy });
  const refusal = takeMatching(ctx.panel.scenario.signaling.admissionRefusals, (r) => !r.channel_id || r.channel_id === channelId);
  if (refusal) return deny(refusal.code);

  if (operation === 'presence') {
    if (channelId !== 'presence') return deny('rtc_admission_denied');
  } else if (operation === 'push_to_talk') {
    const entry = channelsOf(store, account).find(({ channel }) => channel.channel_id === channelId);
    const member = callRoomMember(store, account, channelId);
    if (!member && (!entry || entry.permissions.can_listen !== true)) return deny('channel_denied');
  } else {
    return deny('rtc_admission_denied');
  }

  const token = `zadm_${crypto.randomBytes(32).toString('base64url')}`;
  const expiresAt = Date.now() + ADMISSION_TTL_MS;
  store.admissions.set(tokenHash(token), { accountId: account.userId, channelId, operation, expiresAt });
  return ok({
    decision: 'granted',
    rtc_admission_token: token,
    expires_at: new Date(expiresAt).toISOString(),
    signaling_url: settings.signalingUrl,
    monitoring_scope: 'customer_only',
    ...policy,
  });
}
