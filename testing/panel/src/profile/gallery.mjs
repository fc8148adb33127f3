// A member's pictures as others see them: POST /profile/gallery/{id} lists their ids (session
// token in the body), GET /profile/gallery/{id}/{pictureId} serves one as a generated PNG (token
// in the "token" query). Control `POST /profile/gallery` {login, count} sets how many a person has.
import { authenticate } from '../auth/session.mjs';
import { accountById, findAccount, tokenHash } from '../auth/store.mjs';
import { HttpError, isObject, ok } from '../http/respond.mjs';
import { encodePng } from '../maps/tiles.mjs';

const API = '/api/customer/v1';
const COLOURS = [[229, 57, 53], [67, 160, 71], [30, 136, 229], [251, 140, 0], [142, 36, 170]];

export function registerProfileGallery(router) {
  router.add('POST', `${API}/profile/gallery/:id`, (ctx) => {
    authenticate(ctx);
    const person = accountById(ctx.panel.store, Number(ctx.params.id));
    if (!person) throw new HttpError(404, 'unknown_person', 'No member has that id.');
    return ok({ pictures: pictureIds(ctx.panel.store, person.userId).map((id) => ({ id })) });
  });
  router.add('GET', `${API}/profile/gallery/:id/:pictureId`, picture);
}

export function registerProfileGalleryControl(router) {
  router.add('POST', '/profile/gallery', (ctx) => {
    const body = ctx.body;
    if (!isObject(body)) throw new HttpError(400, 'bad_gallery', 'A JSON object is required.');
    const account = findAccount(ctx.panel.store, body.login);
    if (!account) throw new HttpError(404, 'unknown_account', 'No account has that login.');
    const count = Math.max(0, Math.min(10, Number(body.count) || 0));
    galleriesOf(ctx.panel.store).set(account.userId, count);
    return ok({ user_id: account.userId, pictures: pictureIds(ctx.panel.store, account.userId) });
  });
}

function galleriesOf(store) {
  store.galleries ??= new Map();
  return store.galleries;
}

// Picture ids run from the person's id times 100 upwards, so every person's are distinct.
function pictureIds(store, userId) {
  const count = galleriesOf(store).get(userId) ?? 0;
  return Array.from({ length: count }, (_, i) => userId * 100 + i + 1);
}

function picture(ctx) {
  const { store } = ctx.panel;
  const token = String(ctx.query.token ?? '');
  const session = token ? store.sessions.get(tokenHash(token)) : null;
  if (!session || session.expiresAt <= Date.now()) throw new HttpError(401, 'invalid_session', 'This session is not known.');
  const userId = Number(ctx.params.id);
  const pictureId = Number(ctx.params.pictureId);
  const at = pictureIds(store, userId).indexOf(pictureId);
  if (at < 0) throw new HttpError(404, 'no_picture', 'This picture is not there.');
  return { status: 200, raw: pngOf(COLOURS[at % COLOURS.length], at + 1), headers: { 'content-type': 'image/png' } };
}

// A square in the picture's colour with as many white bars as its place, so pages tell apart.
function pngOf(colour, bars) {
  const size = 96;
  const rgb = Buffer.alloc(size * size * 3);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 3;
      const bar = y > 30 && y < 66 && x % 16 >= 4 && x % 16 < 10 && Math.floor(x / 16) < bars;
      rgb[i] = bar ? 255 : colour[0];
      rgb[i + 1] = bar ? 255 : colour[1];
      rgb[i + 2] = bar ? 255 : colour[2];
    }
  }
  return encodePng(rgb, size, size);
}
