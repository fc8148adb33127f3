// Floor control of one room: at most one holder; a press from a higher talk priority takes the
// floor, an equal or lower one is busy. The generation rises on every grant and every release,
// so clients can drop floor events older than what they have seen.
import crypto from 'node:crypto';

// Talk priority from an account's ranks: the team rank counts a hundred person ranks.
export function talkPriority(teamRank, personRank) {
  return (Number(teamRank) || 0) * 100 + (Number(personRank) || 0);
}

// Why the holder outranks a candidate: "team" (higher team rank), "person" (same team rank,
// higher person rank) or "neither".
export function rankReason(holderPriority, candidatePriority) {
  const team = (p) => Math.trunc(p / 100);
  const person = (p) => ((p % 100) + 100) % 100;
  if (team(holderPriority) > team(candidatePriority)) return 'team';
  if (team(holderPriority) === team(candidatePriority) && person(holderPriority) > person(candidatePriority)) return 'person';
  return 'neither';
}

export class Floor {
  constructor() {
    this.holder = null; // {id, name, priority, sos, floorId, requestId, since}
    this.generation = 0;
  }

  // candidate: {id, name, priority, sos}. Answers one of
  //   {outcome: 'granted', holder, generation, taken: {previous, generation} | null}
  //   {outcome: 'already', holder, generation}      the candidate holds it already
  //   {outcome: 'busy', holder, generation, because, reason}
  press(candidate, requestId = '') {
    const current = this.holder;
    if (current && current.id === candidate.id) {
      if (candidate.sos && !current.sos) current.sos = true;
      return { outcome: 'already', holder: current, generation: this.generation };
    }
    if (current) {
      const outranks = candidate.sos ? !current.sos : !current.sos && candidate.priority > current.priority;
      if (!outranks) {
        return {
          outcome: 'busy',
          holder: current,
          generation: this.generation,
          because: current.sos ? 'neither' : rankReason(current.priority, candidate.priority),
          reason: current.sos ? 'sos_priority_active' : 'floor_busy',
        };
      }
    }
    let taken = null;
    if (current) {
      this.generation += 1;
      taken = { previous: current, generation: this.generation };
    }
    this.generation += 1;
    this.holder = {
      id: candidate.id,
      name: candidate.name,
      priority: candidate.priority,
      sos: candidate.sos === true,
      floorId: `fl_${crypto.randomBytes(8).toString('hex')}`,
      requestId,
      since: Date.now(),
    };
    return { outcome: 'granted', holder: this.holder, generation: this.generation, taken };
  }

  // A release by `id`; a floor id that names an older floor of the same holder is not current.
  release(id, floorId = '') {
    const current = this.holder;
    if (!current || current.id !== id) return { outcome: 'not_holder', generation: this.generation };
    if (floorId && floorId !== current.floorId) return { outcome: 'stale_floor', generation: this.generation };
    this.holder = null;
    this.generation += 1;
    return { outcome: 'released', previous: current, generation: this.generation };
  }

  // The holder left the room or lost the right to talk.
  drop(id) {
    if (!this.holder || this.holder.id !== id) return null;
    return this.release(id);
  }
}
