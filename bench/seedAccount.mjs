// An account on the account service (PELKO_ACCOUNT_SERVICE_URL) with history
// seeded through its API, as a user's earlier chats would have left it: a
// contact and a conversation per chat, the messages put one by one.
const serviceUrl = (process.env.PELKO_ACCOUNT_SERVICE_URL || '').trim().replace(/\/+$/, '');
const api = `${serviceUrl}/api`;
const IN_FLIGHT = 8;
export const PASSWORD = 'Bench-restore-42x';

/** A caller of the service's API that keeps its session cookie. */
export function client() {
  const cookies = new Map();
  return async (method, path, body, extraHeaders = {}) => {
    const headers = { 'content-type': 'application/json', ...extraHeaders };
    if (cookies.size) headers.cookie = [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
    const text = body === undefined ? '' : JSON.stringify(body);
    const response = await fetch(`${api}${path}`, { method, headers: { ...headers, 'content-length': String(Buffer.byteLength(text)) }, body: text || undefined });
    for (const line of response.headers.getSetCookie?.() ?? []) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      if (at > 0) cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
    }
    const answer = await response.json().catch(() => null);
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  };
}

/** An agent's answer `j` in chat `i`: a heading, prose, a table and code. */
export function answerText(i, j) {
  return [
    `## Step ${j} of plan ${i}`,
    `Roll the service out region by region, watch the p95 latency and the error budget, and keep the previous build warm for a quick rollback.`,
    `| region | share | p95 |\n|---|---|---|\n| eu | ${(i * 7 + j) % 60}% | ${120 + j} ms |\n| us | ${(i * 3 + j) % 40}% | ${140 + j} ms |`,
    '```ts\nexport const canary = { share: 0.05, holdMinutes: 30 };\n```',
  ].join('\n\n');
}

/**
 * Signs up a fresh account and gives it `conversations` chats of `messages`
 * messages each, the user's questions alternating with answers from
 * `answer(i, j)`. Answers { email, password, conversations, conversationIds }.
 */
export async function seedAccount(conversations, messages, { prefix = 'bench-restore', answer = answerText } = {}) {
  const call = client();
  const email = `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;
  const password = PASSWORD;
  await call('POST', '/sign-up', { login: email, password, entry: 'bench', referer: '', userLanguage: 'en' });
  const user = await call('POST', '/auth', undefined, { authorization: `Basic ${Buffer.from(`${email}:${password}`).toString('base64')}` });
  const projects = await call('GET', '/pelko-api/agents');
  const agents = projects.flatMap((project) => project.agents ?? []);
  const start = Date.now() - (conversations * messages + 60) * 60_000;
  const jobs = [];
  const conversationIds = [];
  for (let i = 0; i < conversations; i += 1) {
    jobs.push(async () => {
      const agent = agents[i % agents.length];
      const thread = `bench-${i}`;
      const contact = await call('POST', '/pelko-api/chat-message/contact', { externalId: `admin_id:${user.id}:thread:${thread}`, name: email });
      const conversation = await call('POST', '/pelko-api/chat-message/conversation', { name: agent.name, contactId: contact.id, courseId: null });
      conversationIds[i] = conversation.id;
      for (let j = 0; j < messages; j += 1) {
        const fromUser = j % 2 === 0;
        await call('PUT', `/pelko-api/chat-message/conversation/${conversation.id}/message`, {
          sendTime: new Date(start + (i * messages + j) * 60_000).toISOString(),
          text: fromUser ? `Question ${j / 2 + 1} about plan ${i}: how should we roll out the new build this week?` : answer(i, j),
          senderId: fromUser ? contact.id : null,
          requestId: `bench-${i}-${j}`,
          agentId: fromUser ? null : agent.id,
          sourceUrl: null,
          attachments: null,
        });
      }
    });
  }
  let next = 0;
  await Promise.all(
    Array.from({ length: IN_FLIGHT }, async () => {
      while (next < jobs.length) await jobs[next++]();
    }),
  );
  return { email, password, conversations, conversationIds };
}
