// The registry of the product's scripted chats. Each flow names its chat
// title and opening text, the card above its messages, the body under the
// card, how the main input looks while it is open, and how it answers what
// the user types into it. Flows register themselves; the view and the
// follow-up routing only look them up.
import type { Chat } from '../chats/types';

export type Translate = (language: string, key: string, values?: Record<string, unknown>) => string;

export interface SystemFlowContext {
  translate: Translate;
  interfaceLanguage: string;
  signedIn: boolean;
  /** The current project's name, when one is chosen. */
  projectName: string | null;
  /** The current project's id, when one is chosen. */
  projectId?: number | null;
}

/** What a flow does with a text the user sent in its chat. */
export type SystemAnswer =
  /** Append the user message and an assistant message with this reply. */
  | { type: 'reply'; text: string }
  /** Show an error notification; nothing is appended. */
  | { type: 'refuse'; notice: string }
  /** The flow runs its own asynchronous exchange. */
  | { type: 'custom' };

export interface SystemFlowCard {
  /** "signIn" shows the key-like sign-in sign, "product" the product icon. */
  icon: 'signIn' | 'product';
  title(ctx: SystemFlowContext): string;
  subtitle(ctx: SystemFlowContext): string;
}

export interface SystemFlowDefinition {
  /** The `pelkoFlow` value of its chats. */
  kind: string;
  /** Whether its chats carry `pelkoFlow` = kind (default true). */
  recordsFlowName?: boolean;
  /** Whether a chat belongs to this flow (defaults to `pelkoFlow === kind`). */
  owns?(chat: Pick<Chat, 'targetType' | 'pelkoFlow'>): boolean;
  chatTitle(query: string, ctx: SystemFlowContext): string;
  /** The assistant text the chat opens with; `query` decides its language where the flow says so. */
  flowText(query: string, ctx: SystemFlowContext): string;
  card: SystemFlowCard;
  /** The name of the body the view draws under the card (a form, a guide), if any. */
  body?(chat: Chat, ctx: SystemFlowContext): string | null;
  /** The main input while this chat is open: read-only with this placeholder key. */
  lockedComposerPlaceholder?(ctx: SystemFlowContext): string | null;
  answer?(chat: Chat, text: string, ctx: SystemFlowContext): SystemAnswer;
}

export interface SystemFlowRegistry {
  register(flow: SystemFlowDefinition): void;
  get(kind: string): SystemFlowDefinition | undefined;
  /** The flow a system chat belongs to; undefined for any other chat. */
  flowOf(chat: Pick<Chat, 'targetType' | 'pelkoFlow'>): SystemFlowDefinition | undefined;
}

const ownsByKind = (flow: SystemFlowDefinition, chat: Pick<Chat, 'targetType' | 'pelkoFlow'>) =>
  flow.owns ? flow.owns(chat) : chat.pelkoFlow === flow.kind;

export function createSystemFlowRegistry(): SystemFlowRegistry {
  const flows = new Map<string, SystemFlowDefinition>();
  return {
    register(flow) {
      if (flows.has(flow.kind)) throw new Error(`A system chat flow "${flow.kind}" is already registered`);
      flows.set(flow.kind, flow);
    },
    get: (kind) => flows.get(kind),
    flowOf(chat) {
      if (chat.targetType !== 'auth') return undefined;
      // A flow that claims the chat by its own rule goes first, then the plain match by kind.
      for (const flow of flows.values()) if (flow.owns?.(chat)) return flow;
      for (const flow of flows.values()) if (!flow.owns && ownsByKind(flow, chat)) return flow;
      return undefined;
    },
  };
}
