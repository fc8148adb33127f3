// Message pictures: GET /chat/media/<id>?size=thumb|poster|original answers only to a Bearer
// header (never to a query or body token). Protection as the real server has it: a "view_once"
// picture is refused "customer_chat_media_already_opened" from its second read by an account, an
// "expires_on_open" one "customer_chat_media_expired" after its first; "expired" media is refused
// at once, "gone" media and unknown ids "customer_chat_media_gone", "mobile_only" media
// "customer_chat_media_not_on_web". Bodies of bad pictures for the client's defences: "huge"
// (50 MB), "truncated" (a JPEG cut short), "empty" (200 with no body), "garbage" (not a picture).
// Control: POST /chat/media {id, colour, width, height, protection, allow_save, allow_capture,
// mobile_only, expired, gone, body} sets a picture and answers {data: {media}}, the record a
// message carries (with a "data:" preview); {refused} in it is passed on as the message's word.
import { authenticate, bearerToken } from '../auth/session.mjs';
import { HttpError, isObject, ok } from '../http/respond.mjs';
import { encodePng } from '../maps/tiles.mjs';
import { chatOf } from './routes.mjs';

const API = '/api/customer/v1';
const BODIES = ['png', 'huge', 'truncated', 'empty', 'garbage'];
const PROTECTIONS = ['normal', 'view_once', 'expires_on_open'];

export function registerChatMedia(router) {
  router.add('GET', `${API}/chat/media/:id`, media);
}

export function registerChatMediaControl(router) {
  router.add('POST', '/chat/media', setMedia);
}

function mediaOf(store) {
  const chat = chatOf(store);
  if (!chat.media) {
    chat.media = new Map();
    // The seeded messages' pictures.
    chat.media.set(501, facts({ id: 501, colour: [67, 160, 71], width: 640, height: 480 }));
    chat.media.set(502, facts({ id: 502, colour: [30, 136, 229], width: 1280, height: 720 }));
    chat.media.set(503, facts({ id: 503, colour: [251, 140, 0], width: 480, height: 640 }));
  }
  return chat.media;
}

function facts(body) {
  const id = Number(body.id);
  if (!Number.isInteger(id) || id <= 0) throw new HttpError(400, 'bad_media', 'id must be a positive integer.');
  const colour = Array.isArray(body.colour) && body.colour.length === 3 ? body.colour.map((c) => Math.max(0, Math.min(255, Number(c) | 0))) : [120, 120, 120];
  const width = Math.max(1, Math.min(4000, Number(body.width) | 0 || 640));
  const height = Math.max(1, Math.min(4000, Number(body.height) | 0 || 480));
  const protection = PROTECTIONS.includes(body.protection) ? body.protection : 'normal';
  const kind = BODIES.includes(body.body) ? body.body : 'png';
  return {
    id, colour, width, height, protection, kind,
    allowSave: body.allow_save !== false, allowCapture: body.allow_capture !== false,
    mobileOnly: body.mobile_only === true, expired: body.expired === true, gone: body.gone === true,
    refused: typeof body.refused === 'string' ? body.refused : undefined,
    opened: new Set(),
  };
}

// The record a message carries for this picture.
export function mediaRecord(f) {
  const record = {
    id: f.id, kind: 'image', url: `/chat/media/${f.id}`, thumb_url: `/chat/media/${f.id}?size=thumb`,
    width: f.width, height: f.height, preview: previewOf(f),
    protection: f.protection, allow_save: f.allowSave, allow_capture: f.allowCapture, mobile_only: f.mobileOnly,
  };
  if (f.refused) record.refused = f.refused;
  return record;
}

function setMedia(ctx) {
  if (!isObject(ctx.body)) throw new HttpError(400, 'bad_media', 'A JSON object is required.');
  const f = facts(ctx.body);
  mediaOf(ctx.panel.store).set(f.id, f);
  return ok({ media: mediaRecord(f) });
}

function media(ctx) {
  // Media addresses take the token from the Authorization header only.
  if (!bearerToken(ctx.headers)) throw new HttpError(401, 'missing_session_token', 'Media needs the Authorization header.');
  const { account } = authenticate({ ...ctx, body: undefined });
  const f = mediaOf(ctx.panel.store).get(Number(ctx.params.id));
  if (!f || f.gone) throw new HttpError(404, 'customer_chat_media_gone', 'This picture is not here.');
  if (f.mobileOnly) throw new HttpError(403, 'customer_chat_media_not_on_web', 'Open this on your phone.');
  if (f.expired) throw new HttpError(410, 'customer_chat_media_expired', 'This picture has gone.');
  const seen = f.opened.has(account.userId);
  if (seen && f.protection === 'view_once') throw new HttpError(403, 'customer_chat_media_already_opened', 'This picture was opened once already.');
  if (seen && f.protection === 'expires_on_open') throw new HttpError(410, 'customer_chat_media_expired', 'This picture has gone.');
  f.opened.add(account.userId);
  const size = String(ctx.query.size ?? 'original');
  return { status: 200, raw: bodyOf(f, size), headers: { 'content-type': f.kind === 'truncated' ? 'image/jpeg' : 'image/png', 'cache-control': 'no-store' } };
}

function bodyOf(f, size) {
  switch (f.kind) {
    case 'huge': {
      const bytes = Buffer.alloc(50 * 1024 * 1024, 0x41);
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
      return bytes;
    }
    case 'truncated':
      return Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43]);
    case 'empty':
      return Buffer.alloc(0);
    case 'garbage':
      return Buffer.from('this is not a picture at all');
    default: {
      const longest = size === 'thumb' || size === 'poster' ? 320 : 1280;
      const scale = Math.min(1, longest / Math.max(f.width, f.height));
      return picture(f, Math.max(1, Math.round(f.width * scale)), Math.max(1, Math.round(f.height * scale)));
    }
  }
}

// A soft diagonal shading of the colour with a pale disc, so that crops and fits show.
function picture(f, width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  const [r, g, b] = f.colour;
  const cx = width * 0.62, cy = height * 0.38, radius = Math.min(width, height) * 0.22;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      const shade = 0.75 + 0.45 * (1 - t);
      const inDisc = (x - cx) ** 2 + (y - cy) ** 2 < radius ** 2;
      const at = (y * width + x) * 3;
      rgb[at] = inDisc ? 250 : Math.min(255, r * shade);
      rgb[at + 1] = inDisc ? 240 : Math.min(255, g * shade);
      rgb[at + 2] = inDisc ? 200 : Math.min(255, b * shade);
    }
  }
  return encodePng(rgb, width, height);
}

function previewOf(f) {
  const scale = 12 / Math.max(f.width, f.height);
  const png = picture(f, Math.max(1, Math.round(f.width * scale)), Math.max(1, Math.round(f.height * scale)));
  return `data:image/png;base64,${png.toString('base64')}`;
}
