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
  quotaMessage,
  gatewayTimeoutMessage,
  describeError,
  type Translate,
} from './apiError';
export { SIGN_IN_STORAGE_KEY, removeStoredSignIn } from './sessionRecord';
