// Shape of one interface table (tables/<code>.json, after merging over English).

export interface PricingFeatureTexts {
  title: string;
  description?: string;
}

export interface PricingPlanTexts {
  name: string;
  subtitle: string;
  /** Absent for the free plan, which has no button. */
  button?: string;
  features: PricingFeatureTexts[];
}

export interface PricingTexts {
  /** Title of the pricing page; the card shows it without its " - Pelko" ending. */
  pageTitle: string;
  title: string;
  heading: string;
  subtitle: string;
  yearly: string;
  monthly: string;
  currency: string;
  securePayment: string;
  legalPrefix: string;
  terms: string;
  and: string;
  privacy: string;
  legalSuffix: string;
  providersHeading: string;
  providersLabel: string;
  perMonth: string;
  perYear: string;
  /** "{count} credits" */
  credits: string;
  discount: string;
  checkout: {
    title: string;
    openInNewTab: string;
    close: string;
    refresh: string;
    vpnWarning: string;
  };
  plans: {
    free: PricingPlanTexts;
    start: PricingPlanTexts;
    ultimate: PricingPlanTexts;
  };
}

export interface InstallGuideTexts {
  assistantText: string;
  subtitle: string;
  intro: string;
  steps: string[];
  note: string;
}

export interface CommandInputTexts {
  placeholders: {
    /** Alternating placeholders of the main composer. */
    default: string[];
    search: string;
    startTyping: string;
    roundtable: string;
    utilityDone: string;
    auth: string;
    feedback: string;
    edit: string;
  };
  commands: {
    invite: string;
    downloadMac: string;
    downloadPlugin: string;
    installPhone: string;
    installPhoneHome: string;
    installIphone: string;
    installIphoneHome: string;
    sendFeedback: string;
  };
  guest: {
    noAgents: string;
    loginExplanation: string;
    loginAction: string;
  };
  autoRouting: {
    choosing: string;
    stopped: string;
    /** "Auto chose {agent}. Why?" */
    chosenLabel: string;
    /** {agent} of chosenLabel when the chat's agent is unknown. */
    fallbackAgent: string;
    /** {name} of details when the agent has no name. */
    fallbackDetailsAgent: string;
    promptReason: string;
    modelReason: string;
    fallbackReason: string;
    /** "{name}{model} was selected because {reason}" */
    details: string;
  };
  askSeparately: {
    notice: string;
    forwarded: string;
  };
  installGuides: {
    android: InstallGuideTexts;
    ios: InstallGuideTexts;
    generic: InstallGuideTexts;
  };
  /** English interface text -> text in this language. */
  phrases: Record<string, string>;
}

export interface InterfaceTable {
  pricing: PricingTexts;
  paywall: { title: string; open: string };
  markdown: {
    rendering: string;
    preparingHtmlPreview: string;
    copyCode: string;
    downloadMarkdown: string;
    latex: string;
    copyLatex: string;
  };
  htmlPreview: {
    title: string;
    subtitle: string;
    code: string;
    preview: string;
    fullscreen: string;
    exitFullscreen: string;
    exitFullscreenLabel: string;
    desktop: string;
    mobile: string;
    copy: string;
    share: string;
    sharing: string;
    shared: string;
    download: string;
    downloadPptx: string;
    downloadPdf: string;
    preparingPptx: string;
    preparingPdf: string;
    exportFailed: string;
    /** "Preview paused: {count} active iframe limit reached." */
    pausedLimit: string;
    pausedOffscreen: string;
    runtimeError: string;
    stoppedResponding: string;
  };
  commandInput: CommandInputTexts;
}
