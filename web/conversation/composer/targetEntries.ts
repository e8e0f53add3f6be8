// The entries of the target selector and how keys and the wheel move through them.
import { PSEUDO_TARGETS, type ChatModel } from '../chats/types';

export type TargetEntry = ChatModel;

/** Enabled agents in their order, then Consensus, Manage.. and Auto. */
export function targetEntries(enabledAgents: readonly ChatModel[]): TargetEntry[] {
  return [...enabledAgents, PSEUDO_TARGETS.all, PSEUDO_TARGETS.manage, PSEUDO_TARGETS.auto];
}

/** The entry `step` places from the current one, skipping "Manage.."; wraps around. */
export function stepTarget(entries: readonly TargetEntry[], currentId: string, step: number): TargetEntry | null {
  const choosable = entries.filter((entry) => entry.id !== 'manage');
  if (choosable.length === 0) return null;
  const at = choosable.findIndex((entry) => entry.id === currentId);
  const from = at < 0 ? (step > 0 ? -1 : 0) : at;
  const next = (((from + step) % choosable.length) + choosable.length) % choosable.length;
  return choosable[next];
}

export const WHEEL_STEP_PX = 60;

/** Whole steps in the accumulated wheel distance, and what is left over. */
export function wheelSteps(accumulated: number): { steps: number; rest: number } {
  const steps = Math.trunc(accumulated / WHEEL_STEP_PX);
  return { steps, rest: accumulated - steps * WHEEL_STEP_PX };
}

export const SHOWCASE_MS = 5200;

/** Provider and model pairs shown to signed-out visitors in place of a target. */
export const SHOWCASE: ReadonlyArray<{ provider: string; model: string }> = [
  { provider: 'OpenAI', model: 'GPT-4o' },
  { provider: 'Anthropic', model: 'Claude Sonnet' },
  { provider: 'Google', model: 'Gemini Pro' },
  { provider: 'DeepSeek', model: 'DeepSeek Reasoner' },
];
