// Runs the heavy part of the history restore off the page's main thread.
import { restoreChats } from './restoreChats';
import { createRestoreJobHandler, type RestoreJob } from './restoreJobs';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<RestoreJob>) => void) | null;
  postMessage(message: unknown): void;
};

const handle = createRestoreJobHandler(restoreChats);
scope.onmessage = (event) => scope.postMessage(handle(event.data));
