export { apiBase, productApi, chatMessageApi, resolveApiBase } from './apiBase';
export {
  requestJson,
  getPublicJson,
  uploadForm,
  setTransport,
  addRoutingFields,
  type JsonAnswer,
  type JsonRequest,
  type RequestJsonOptions,
  type RoutingFields,
  type Transport,
} from './apiClient';
export {
  PelkoApiError,
  isAuthError,
  isSecondFactorRequired,
  isQuotaError,
  isGatewayTimeout,
  isCancellation,
  serviceErrorCode,
  transportFailureKind,
  quotaMessage,
  gatewayTimeoutMessage,
  describeError,
  type Translate,
} from './apiError';
export {
  SIGN_IN_STORAGE_KEY,
  removeStoredSignIn,
  readStoredSignIn,
  userIdText,
  shownName,
  type SignInRecord,
  type SignInUser,
} from './sessionRecord';
export { createAuthApi, type AuthApi } from './authApi';
export {
  createSignInService,
  type SignInService,
  type SignInChatHooks,
  type SignInPageHooks,
} from './signInService';
export type { SignInFormMode, SignInSessionState } from './signInSession';
export { useSignInService, useSignInView } from './useSignIn';
