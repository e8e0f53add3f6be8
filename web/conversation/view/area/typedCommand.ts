import { notify } from '../../../bootstrap/notify';
import { saveDownload } from '../../commands/saveDownload';
import { runTypedCommand, type TypedCommand } from '../../commands/typedCommands';

/** Runs a product command typed into the composer. */
export function runCommand(command: TypedCommand, t: (phrase: string) => string) {
  runTypedCommand(command, {
    download: saveDownload,
    notifySuccess: (text) => notify.success(text),
    t: (phrase) => t(phrase),
  });
}
