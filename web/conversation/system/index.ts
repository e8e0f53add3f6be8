// The product's scripted chats. Every flow registers once in the page-wide
// registry; new flows add a definition file and one line here.
import { tableFor } from '../../i18n/translate';
import {
  createInstallFlow,
  downloadFlow,
  feedbackFlow,
  installDevice,
  inviteFlow,
  sharedInviteFlow,
  type InstallDevice,
  type InstallGuideOf,
} from './productFlows';
import { signInFlow } from './signInFlow';
import { createSystemFlowRegistry, type SystemFlowRegistry } from './systemFlows';

const guideFromTables: InstallGuideOf = (language, device) => tableFor(language).commandInput.installGuides[device];

/** The device the page runs on, for the install guide. */
export function pageDevice(): InstallDevice {
  if (typeof navigator === 'undefined') return 'generic';
  return installDevice(navigator.userAgent ?? '', navigator.platform ?? '', navigator.maxTouchPoints ?? 0);
}

export function createDefaultSystemFlows(
  options: { guideOf?: InstallGuideOf; device?: () => InstallDevice } = {},
): SystemFlowRegistry {
  const registry = createSystemFlowRegistry();
  registry.register(signInFlow);
  registry.register(inviteFlow);
  registry.register(downloadFlow);
  registry.register(createInstallFlow(options.guideOf ?? guideFromTables, options.device ?? pageDevice));
  registry.register(feedbackFlow);
  registry.register(sharedInviteFlow);
  return registry;
}

export * from './systemFlows';
export * from './signInFlow';
export * from './openSystemChat';
export * from './productFlows';
export * from './systemActions';
export * from './legacyTickets';
export * from './systemCommands';
export * from './accountSystemApi';
export { productFlowBodies, desktopPackageUrl, DESKTOP_PACKAGE } from './ProductFlowBodies';
