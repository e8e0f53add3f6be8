// The account service endpoints of the system chats and support threads.
import { chatMessageApi, productApi } from '../../account/apiBase';
import { requestJson } from '../../account/apiClient';
import type { SystemApi } from './systemActions';

export function accountServiceSystemApi(): SystemApi {
  const q = encodeURIComponent;
  return {
    invite: (projectId, login) =>
      requestJson(`${productApi}/users/-/invite`, { method: 'POST', body: JSON.stringify({ projectId, login }) }),
    // A 401 here is the feedback's failure, not the end of the session.
    feedback: (body) =>
      requestJson(`${productApi}/feedback`, { method: 'POST', body: JSON.stringify(body) }, { clearAuthOn401: false }),
    storeMessage: (conversationId, body) =>
      requestJson(`${chatMessageApi}/conversation/${q(conversationId)}/message`, { method: 'PUT', body: JSON.stringify(body) }),
    markRead: (conversationId, groupId) =>
      requestJson(`${chatMessageApi}/conversation/${q(conversationId)}/group/${q(groupId)}/read`, { method: 'PUT' }),
  };
}
