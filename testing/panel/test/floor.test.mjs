// Floor rules on their own: who gets the floor, who is busy and why, and the generation.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { Floor, rankReason, talkPriority } from '../src/rooms/floor.mjs';

const person = (id, priority, sos = false) => ({ id, name: id, priority, sos });

describe('floor', () => {
  it('grants a free floor and raises the generation on every grant and release', () => {
    const floor = new Floor();
    const first = floor.press(person('a', 105), 'floor-1');
    assert.equal(first.outcome, 'granted');
    assert.equal(first.generation, 1);
    assert.equal(floor.press(person('a', 105)).outcome, 'already');
    assert.equal(floor.generation, 1, 'a repeated press by the holder changes nothing');
    assert.equal(floor.release('b').outcome, 'not_holder');
    assert.equal(floor.release('a', 'fl_other').outcome, 'stale_floor');
    const released = floor.release('a', first.holder.floorId);
    assert.deepEqual([released.outcome, released.generation, floor.holder], ['released', 2, null]);
    const again = floor.press(person('b', 1));
    assert.equal(again.generation, 3);
    assert.notEqual(again.holder.floorId, first.holder.floorId);
  });

  it('lets only a higher priority take the floor, and says why the others are busy', () => {
    const cases = [
      // holder, candidate, outcome, because
      [105, 105, 'busy', 'neither'],
      [105, 104, 'busy', 'person'],
      [205, 199, 'busy', 'team'],
      [105, 106, 'granted', null],
      [105, 201, 'granted', null],
    ];
    for (const [held, asking, outcome, because] of cases) {
      const floor = new Floor();
      floor.press(person('holder', held));
      const result = floor.press(person('asker', asking));
      assert.equal(result.outcome, outcome, `${asking} against ${held}`);
      if (outcome === 'busy') {
        assert.equal(result.because, because, `${asking} against ${held}`);
        assert.equal(result.holder.id, 'holder');
        assert.equal(floor.generation, 1, 'a busy press does not move the generation');
      } else {
        assert.equal(result.taken.previous.id, 'holder');
        assert.deepEqual([result.taken.generation, result.generation], [2, 3], 'taking releases and grants');
      }
    }
  });

  it('gives SOS the floor over any priority, and keeps it from everybody else', () => {
    const floor = new Floor();
    floor.press(person('boss', 999));
    const sos = floor.press(person('caller', 1, true));
    assert.equal(sos.outcome, 'granted');
    assert.equal(sos.taken.previous.id, 'boss');
    const boss = floor.press(person('boss', 999));
    assert.deepEqual([boss.outcome, boss.reason], ['busy', 'sos_priority_active']);
    assert.equal(floor.press(person('second-sos', 5, true)).outcome, 'busy', 'a second SOS does not take it from the first');
  });

  it('computes priorities and rank reasons from team and person ranks', () => {
    assert.equal(talkPriority(2, 4), 204);
    assert.equal(talkPriority(undefined, 3), 3);
    assert.equal(rankReason(305, 405), 'neither');
    assert.equal(rankReason(405, 305), 'team');
    assert.equal(rankReason(307, 305), 'person');
  });
});
