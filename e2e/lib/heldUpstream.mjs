// An OpenAI-compatible model provider on loopback that holds every completion
// until the test lets it answer, so a reply can be stopped or outlived. With
// `firstWords`, a request that asks for a stream gets those words at once, as
// the first delta, and the rest only when released.
import { createServer } from 'node:http';

const sseChunk = (content, finish = null) =>
  `data: ${JSON.stringify({ id: 'held-1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: content === null ? {} : { content }, finish_reason: finish }] })}\n\n`;

export async function startHeldUpstream({ firstWords = null } = {}) {
  const held = [];
  const seen = [];
  /** Streams whose client went away before they were released. */
  const hungUp = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      if (req.method !== 'POST' || !req.url.endsWith('/chat/completions')) {
        res.writeHead(404).end();
        return;
      }
      const messages = JSON.parse(body).messages ?? [];
      const question = [...messages].reverse().find((m) => m.role === 'user')?.content ?? '';
      seen.push(question);
      const streamed = firstWords !== null && JSON.parse(body).stream === true;
      if (streamed) {
        res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
        res.write(sseChunk(firstWords));
        res.on('close', () => {
          if (!res.writableEnded) hungUp.push(question);
        });
      }
      held.push({ res, question, streamed });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const answer = ({ res, question, streamed }) => {
    const text = `Held answer to: ${typeof question === 'string' ? question : JSON.stringify(question)}`;
    if (streamed) {
      if (res.destroyed) return;
      res.end(sseChunk(` ${text}`) + sseChunk(null, 'stop') + 'data: [DONE]\n\n');
      return;
    }
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({
      id: 'held-1',
      object: 'chat.completion',
      choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }],
      usage: { prompt_tokens: 5, completion_tokens: 5, total_tokens: 10 },
    }));
  };
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    /** Questions received so far, held or answered. */
    seen,
    hungUp,
    /** How many requests wait for release. */
    heldCount: () => held.length,
    /** Answers every held request. */
    release() {
      for (const request of held.splice(0)) answer(request);
    },
    close() {
      for (const { res } of held.splice(0)) res.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
