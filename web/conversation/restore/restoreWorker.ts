// Runs the heavy part of the history restore off the page's main thread.
import { restoreChats } from './restoreChats';
import { createRestoreJobHandler, replyMessages, type RestoreJob } from './restoreJobs';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<RestoreJob>) => void) | null;
  postMessage(message: unknown): void;
};

const handle = createRestoreJobHandler(restoreChats);
scope.onmessage = (event) => {
  for (const message of replyMessages(handle(event.data))) scope.postMessage(message);
};
