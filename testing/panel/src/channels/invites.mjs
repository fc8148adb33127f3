// Channel invitations and the presence heartbeat: a member asks another member to join a channel,
// the invitee accepts (and becomes a member) or declines, the inviter learns the outcome; both
// sides hear "live:channel-invite". Answers are {ok: true, data}.
import { HttpError, isObject, reply, text } from '../http/respond.mjs';
import { authenticate } from '../auth/session.mjs';
import { accountById, channelsOf } from '../auth/store.mjs';

const API = '/api/customer/v1';
const INVITE_TTL_S = 300;
const answer = (data) => reply(200, { ok: true, data });

export function registerInvites(router) {
  router.add('POST', `${API}/channel-invites/send`, send);
  router.add('POST', `${API}/channel-invites/sent`, (ctx) => {
    const { account } = authenticate(ctx);
    const list = invitesOf(ctx.panel.store).filter((i) => i.inviterId === account.userId);
    return answer({ invitations: list.map((i) => wire(ctx.panel.store, i, account)) });
  });
  router.add('POST', `${API}/channel-invites/incoming`, (ctx) => {
    const { account } = authenticate(ctx);
    const pending = invitesOf(ctx.panel.store).filter((i) => i.inviteeId === account.userId && current(i).status === 'pending');
    const latest = pending[pending.length - 1];
    return answer(latest ? wire(ctx.panel.store, latest, account) : null);
  });
  router.add('POST', `${API}/channel-invites/:id/accept`, (ctx) => decide(ctx, 'accepted'));
  router.add('POST', `${API}/channel-invites/:id/decline`, (ctx) => decide(ctx, 'declined'));
  router.add('POST', `${API}/presence/here`, here);
}

function invitesOf(store) {
  store.invites ??= [];
  return store.invites;
}

function current(invite) {
  if (invite.status === 'pending' && Date.now() > invite.expiresAt) invite.status = 'expired';
  return invite;
}

function wire(store, invite, viewer) {
  const channel = store.channels.find((c) => c.channel_id === invite.channelId);
  const inviter = accountById(store, invite.inviterId);
  const invitee = accountById(store, invite.inviteeId);
  current(invite);
  return {
    invitation_id: invite.id,
    channel_id: invite.channelId,
    channel_name: channel?.name ?? invite.channelId,
    status: invite.status,
    inviter_id: invite.inviterId,
    invitee_id: invite.inviteeId,
    inviter_name: inviter?.displayName ?? '',
    invitee_name: invitee?.displayName ?? '',
    expires_in: Math.max(0, Math.round((invite.expiresAt - Date.now()) / 1000)),
    decline_reason: invite.declineReason,
    inviter_has_avatar: false,
    mine: viewer?.userId === invite.inviterId,
  };
}

function tell(ctx, invite, accountIds) {
  const { store, live } = ctx.panel;
  const data = wire(store, invite, null);
  delete data.mine;
  live.publishMany(accountIds, 'live:channel-invite', data, { channelId: invite.channelId });
}

function send(ctx) {
  const { store } = ctx.panel;
  const { account } = authenticate(ctx);
  const body = isObject(ctx.body) ? ctx.body : {};
  const channelId = text(body.channel_id);
  const channel = store.channels.find((c) => c.channel_id === channelId);
  if (!channel || !channelsOf(store, account).some(({ channel: c }) => c.channel_id === channelId)) {
    throw new HttpError(403, 'customer_channel_not_yours', 'You are not on that channel.');
  }
  if (channel.invites === false) throw new HttpError(403, 'customer_channel_join_off', 'This channel takes no invitations.');
  const invitee = accountById(store, Number(body.user_id));
  if (!invitee || invitee.guest || invitee.status !== 'approved' || invitee === account) throw new HttpError(404, 'customer_invitee_not_found', 'No such person to invite.');
  if (channel.branch_id && invitee.branch && invitee.branch !== channel.branch_id) {
    throw new HttpError(403, 'customer_invite_not_allowed_there', 'That person cannot join this channel.');
  }
  if (channelsOf(store, invitee).some(({ channel: c }) => c.channel_id === channelId)) throw new HttpError(409, 'customer_invite_already_member', 'Already on the channel.');
  store.nextInviteId ??= 1;
  const invite = { id: store.nextInviteId++, channelId, inviterId: account.userId, inviteeId: invitee.userId, status: 'pending', declineReason: '', expiresAt: Date.now() + INVITE_TTL_S * 1000 };
  invitesOf(store).push(invite);
  tell(ctx, invite, [invitee.userId, account.userId]);
  return answer(wire(store, invite, account));
}

function decide(ctx, status) {
  const { store, live } = ctx.panel;
  const { account } = authenticate(ctx);
  const invite = invitesOf(store).find((i) => i.id === Number(ctx.params.id));
  if (!invite || invite.inviteeId !== account.userId) throw new HttpError(404, 'customer_invite_not_found', 'No such invitation.');
  if (current(invite).status !== 'pending') throw new HttpError(409, 'customer_invite_not_pending', `The invitation is ${invite.status}.`);
  invite.status = status;
  if (status === 'declined') invite.declineReason = text(ctx.body?.reason);
  if (status === 'accepted' && account.channels !== '*' && !account.channels.includes(invite.channelId)) {
    account.channels = [...account.channels, invite.channelId];
    live.publish(account.userId, 'live:membership-changed', { operation: 'added', channel_id: invite.channelId }, { channelId: invite.channelId });
  }
  tell(ctx, invite, [invite.inviterId, invite.inviteeId]);
  return answer(wire(store, invite, account));
}

// The presence heartbeat: who is at their device, and on which channel.
function here(ctx) {
  const { account } = authenticate(ctx);
  const body = isObject(ctx.body) ? ctx.body : {};
  const store = ctx.panel.store;
  store.presence ??= {};
  store.presence[account.userId] = { on_screen: body.on_screen === true, on_channel: text(body.on_channel), at: new Date().toISOString() };
  return answer({ recorded: true });
}
