// The product's scripted chats. Every flow registers once in the page-wide
// registry; new flows add a definition file and one line here.
import { signInFlow } from './signInFlow';
import { createSystemFlowRegistry, type SystemFlowRegistry } from './systemFlows';

export function createDefaultSystemFlows(): SystemFlowRegistry {
  const registry = createSystemFlowRegistry();
  registry.register(signInFlow);
  return registry;
}

export * from './systemFlows';
export * from './signInFlow';
export * from './openSystemChat';
