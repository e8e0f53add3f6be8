// The page–host protocol as the web client declares it (web/bridge/protocol.ts,
// generated from protocol/commands.json like the host's own header), compiled
// once for node so the stand-in host answers exactly those commands, with the
// host's failure kinds and texts.
import { build } from 'esbuild';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web', 'bridge', 'protocol.ts');

let loaded;

export function loadProtocol() {
  loaded ??= (async () => {
    const result = await build({
      entryPoints: [source],
      bundle: true,
      format: 'esm',
      platform: 'neutral',
      target: 'es2022',
      write: false,
      logLevel: 'silent',
    });
    const code = result.outputFiles[0].text;
    return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
  })();
  return loaded;
}

/** The plain values the in-page stand-in needs; functions do not cross into the page. */
export async function protocolForPage() {
  const protocol = await loadProtocol();
  return {
    commandArguments: protocol.COMMAND_ARGUMENTS,
    hostEvents: protocol.HOST_EVENTS,
    messages: protocol.MESSAGES,
  };
}

/** One of the protocol's texts with its "{field}" filled in, as the host does. */
export function protocolText(text, value) {
  return text.replace(/\{[^}]*\}/, value);
}
