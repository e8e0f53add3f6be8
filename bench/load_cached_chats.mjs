// Reading the cached chat list at start: loadCachedChats on 1,000 chats of 20
// messages each, stored as the page stores them, against a bare JSON.parse of
// the whole list as one text (the floor any reader pays). Runs alternate;
// prints the medians and their ratio (target at most 2x).
// usage: node bench/load_cached_chats.mjs
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median } from './lib.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const webDir = join(root, 'web');
const require = createRequire(join(webDir, 'package.json'));
const { build } = require('esbuild');

const CHATS = 1000;
const MESSAGES = 20;
const RUNS = 15;
const WARM_UP = 3;

async function loadModule() {
  const result = await build({
    stdin: {
      contents: "export { loadCachedChats } from './chatCache'; export { writeChatCache } from './chatCacheWriter';",
      resolveDir: join(webDir, 'conversation/chats'),
      loader: 'ts',
    },
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    target: 'es2022',
    write: false,
    logLevel: 'silent',
  });
  const code = result.outputFiles[0].text;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

function sampleText(i, j) {
  const words = ['deploy', 'the', 'service', 'with', 'a', 'rolling', 'update', 'and', 'check', 'latency', 'charts', 'погода', '数据'];
  const line = Array.from({ length: 40 }, (_, k) => words[(i * 7 + j * 3 + k) % words.length]).join(' ');
  return j % 2 ? `## Answer ${j}\n\n${line}\n\n\`\`\`ts\nconst x = ${i} + ${j};\n\`\`\`\n- ${line}` : line;
}

function makeChats() {
  const chats = [];
  for (let i = 0; i < CHATS; i += 1) {
    const messages = [];
    for (let j = 0; j < MESSAGES; j += 1) {
      const user = j % 2 === 0;
      messages.push({
        role: user ? 'user' : 'assistant',
        text: sampleText(i, j),
        timestamp: '10:42',
        kind: user ? undefined : 'text',
        backendRequestId: '8bfa2bd8-b099-526e-8db4-3784d125a386',
        backendSendTime: '2026-12-15T10:42:00.000Z',
        backendConversationId: 1000 + i,
        backendMessageId: i * 100 + j,
        backendSenderId: user ? 77 : null,
        backendAgentId: user ? null : 5,
        backendAgentName: user ? null : 'Coder',
        creditsCharged: user ? null : 2,
        sourceUrl: null,
        attachments: j === 0 && i % 10 === 0 ? [{ url: `https://files/${i}.png`, name: `${i}.png`, size: 1234, kind: 'image' }] : null,
      });
    }
    chats.push({
      id: `history:${1000 + i}:t${i}`,
      chatId: `t${i}`,
      chatTitle: 'Coder',
      title: 'deploy the service...',
      query: messages[0].text,
      response: messages[MESSAGES - 1].text,
      status: 'ready',
      model: i % 3 === 0 ? { id: 'auto', name: 'Auto' } : { id: '1:5', agentId: 5, organizationId: 1, name: 'Coder', icon: {} },
      agentId: '1:5',
      organizationId: 1,
      organizationName: 'Team',
      pelkoAgentId: 5,
      backendConversationId: 1000 + i,
      backendGroupId: 2000 + i,
      backendContactId: 77,
      targetType: 'agent',
      unreadCount: 0,
      createdAt: 1765795320000 - i * 60000,
      updatedAt: 1765795320000 - i * 60000,
      messages,
    });
  }
  return chats;
}

const { loadCachedChats, writeChatCache } = await loadModule();
const chats = makeChats();
const text = JSON.stringify(chats);
const data = new Map();
const storage = {
  getItem: (k) => data.get(k) ?? null,
  setItem: (k, v) => data.set(k, String(v)),
  removeItem: (k) => data.delete(k),
};
writeChatCache(storage, '42', chats, console.warn);

const parseTimes = [];
const loadTimes = [];
for (let run = 0; run < WARM_UP + RUNS; run += 1) {
  let start = performance.now();
  const parsed = JSON.parse(text);
  const parseMs = performance.now() - start;
  start = performance.now();
  const loaded = loadCachedChats(storage, '42');
  const loadMs = performance.now() - start;
  if (parsed.length !== CHATS || loaded.length !== CHATS) throw new Error('the benchmark lost chats');
  if (run >= WARM_UP) {
    parseTimes.push(parseMs);
    loadTimes.push(loadMs);
  }
}
const parseMedian = median(parseTimes);
const loadMedian = median(loadTimes);
console.log(`cached chat list: ${CHATS} chats x ${MESSAGES} messages, ${(text.length / 1048576).toFixed(1)} MiB of JSON`);
console.log(`JSON.parse (baseline): median ${parseMedian.toFixed(1)} ms over ${RUNS} runs`);
console.log(`loadCachedChats:       median ${loadMedian.toFixed(1)} ms over ${RUNS} runs`);
console.log(`ratio: ${(loadMedian / parseMedian).toFixed(2)}x (target <= 2x)`);
