// A fake OpenAI-compatible provider on loopback, run as a child process of a
// benchmark so that its timers do not share the client's event loop. A
// streamed completion is `chunks` deltas `intervalMs` apart; each delta's text
// is the monotonic clock (process.hrtime, shared by every process on the
// machine) read just before it was written, so a reader can tell how long it
// took to arrive. It tells its parent its port, and on request the most
// streams it held open at once.
import { createServer } from 'node:http';
import { sseChunk, sseEnd } from './streamingService.mjs';

const [chunks, intervalMs] = process.argv.slice(2).map(Number);
let open = 0;
let mostOpen = 0;

const server = createServer((req, res) => {
  let body = '';
  req.on('data', (piece) => (body += piece));
  req.on('end', () => {
    if (req.method !== 'POST' || !req.url.endsWith('/chat/completions') || JSON.parse(body).stream !== true) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    open += 1;
    mostOpen = Math.max(mostOpen, open);
    let sent = 0;
    const timer = setInterval(() => {
      if (res.destroyed) return stop();
      res.write(sseChunk(`${process.hrtime.bigint()} `));
      sent += 1;
      if (sent === chunks) {
        res.end(sseEnd());
        stop();
      }
    }, intervalMs);
    function stop() {
      clearInterval(timer);
      open -= 1;
    }
  });
});

server.listen(0, '127.0.0.1', () => process.send({ port: server.address().port }));
process.on('message', (message) => {
  if (message === 'most-open') {
    process.send({ mostOpen });
    mostOpen = 0;
  }
});
