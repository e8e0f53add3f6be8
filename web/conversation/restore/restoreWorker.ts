// Runs the heavy part of the history restore off the page's main thread.
import { restoreChats, type RestoreInput } from './restoreChats';

interface Job {
  id: number;
  input: RestoreInput;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Job>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (event) => {
  const { id, input } = event.data;
  try {
    scope.postMessage({ id, chats: restoreChats(input) });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
