// Serves a built web client from 127.0.0.1 on the first free port of 4173-4199,
// with the given extra headers on every HTML document (an object, or a function
// of the document's path for per-document headers), and test scripts of
// the flows (path -> text) from the same origin, as the policy wants them.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
};

export async function serveDirectory(
  root,
  { firstPort = 4173, lastPort = 4199, documentHeaders = {}, extraScripts = {} } = {},
) {
  const base = normalize(root + sep);
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
      if (Object.hasOwn(extraScripts, path)) {
        res.writeHead(200, { 'content-type': TYPES['.js'] }).end(extraScripts[path]);
        return;
      }
      const file = normalize(join(base, path === '/' ? 'index.html' : path));
      if (!file.startsWith(base) || !(await stat(file)).isFile()) throw new Error('not found');
      const type = extname(file);
      res.writeHead(200, {
        'content-type': TYPES[type] ?? 'application/octet-stream',
        ...(type === '.html' ? (typeof documentHeaders === 'function' ? documentHeaders(path) : documentHeaders) : {}),
      });
      res.end(await readFile(file));
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('Not found');
    }
  });
  for (let port = firstPort; port <= lastPort; port++) {
    const listening = await new Promise((resolve) => {
      server.once('error', () => resolve(false));
      server.listen(port, '127.0.0.1', () => resolve(true));
    });
    if (listening) {
      return {
        origin: `http://127.0.0.1:${port}`,
        close: () => new Promise((resolve) => server.close(resolve)),
      };
    }
  }
  throw new Error(`no free port in ${firstPort}-${lastPort} for the static server`);
}
