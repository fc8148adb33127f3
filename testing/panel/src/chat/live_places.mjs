// Live place shares: the server decides how long one runs. A share is kept as its end on the
// panel's clock; every read works out `seconds_left` and `sharing` from it, so a share ends by
// itself when its time is up. Tests move the panel's clock forward with the control call
// POST /clock {"advance_seconds"} and end a share early with POST /chat/live-location/end.
import { HttpError, reply } from '../http/respond.mjs';

// The panel's clock: real time plus what tests moved it on by.
export function panelNow(store) {
  return Date.now() + (store.clockOffsetMs ?? 0);
}

// The share a new live place message starts, or nothing for any other message.
export function startShare(store, kind, fields) {
  if (kind !== 'live_location' || !Number.isInteger(fields.for_seconds) || fields.for_seconds <= 0) return null;
  const now = panelNow(store);
  const placed = typeof fields.latitude === 'number' && typeof fields.longitude === 'number';
  return {
    until: now + fields.for_seconds * 1000,
    ended: false,
    stopped: false,
    latitude: placed ? fields.latitude : null,
    longitude: placed ? fields.longitude : null,
    moved_at: placed ? new Date(now).toISOString() : null,
  };
}

// The `live_location` object as a reader sees it now.
export function liveLocationOf(store, share) {
  const left = Math.max(0, Math.ceil((share.until - panelNow(store)) / 1000));
  const sharing = !share.ended && left > 0;
  return {
    sharing,
    seconds_left: sharing ? left : 0,
    latitude: share.latitude,
    longitude: share.longitude,
    moved_at: share.moved_at,
    stopped: share.stopped,
  };
}

// A position posted for the share: taken only while it runs. Answers whether it still runs.
export function moveShare(store, share, latitude, longitude) {
  if (!liveLocationOf(store, share).sharing) return false;
  if (typeof latitude !== 'number' || typeof longitude !== 'number') throw new HttpError(422, 'validation_failed', 'latitude and longitude are numbers.');
  share.latitude = latitude;
  share.longitude = longitude;
  share.moved_at = new Date(panelNow(store)).toISOString();
  return true;
}

export function stopShare(share, byHand) {
  if (share.ended) return;
  share.ended = true;
  share.stopped = byHand;
}

export function registerLivePlacesControl(router, findShare) {
  router.add('POST', '/clock', (ctx) => {
    const seconds = Number(ctx.body?.advance_seconds);
    if (!Number.isFinite(seconds) || seconds < 0) throw new HttpError(400, 'bad_clock', 'advance_seconds is a number of 0 or more.');
    const store = ctx.panel.store;
    store.clockOffsetMs = (store.clockOffsetMs ?? 0) + seconds * 1000;
    return reply(200, { data: { now: new Date(panelNow(store)).toISOString() } });
  });
  // As the server ends a share whose time is up: not "stopped" by its sender.
  router.add('POST', '/chat/live-location/end', (ctx) => {
    const share = findShare(ctx.panel.store, Number(ctx.body?.message_id));
    if (!share) throw new HttpError(404, 'no_share', 'No live place has that message id.');
    stopShare(share, false);
    return reply(200, { data: liveLocationOf(ctx.panel.store, share) });
  });
}
