// Streamed answers through the account service: 64 concurrent streams of a
// fake provider (a child process; 50 deltas 20 ms apart each, a fast model's
// pace), read by one client through the service's completion route, against
// the same client reading the same provider directly. Each delta carries the monotonic clock
// at which the provider wrote it; its latency is the clock when the client
// read it minus that. Prints p50 and p99 of both ways, each round's p99, and
// what the service adds at p99 as the difference of the median round p99s
// (target under 5 ms), and how long the streams waited for their first delta
// (the service runs upstream calls on a bounded pool). Rounds alternate the
// two ways so that other load on the machine falls on both.
// usage: node bench/stream_forwarding.mjs [build dir]
// It reports, it does not judge: exits 0 after printing.
import { fork } from 'node:child_process';
import { existsSync } from 'node:fs';
import { request } from 'node:http';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, percentile } from './lib.mjs';
import { accountWithAgent, startService } from './streamingService.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/test');
const serviceBinary = join(buildDir, 'account_service', 'pelko-account-service');
const STREAMS = 64;
const CHUNKS = 50;
const INTERVAL_MS = 20;
const ROUNDS = 5;

/** One stream read to its end: every delta's latency, and the wait for the first. */
function readStream(url, headers, body) {
  return new Promise((ok, fail) => {
    const started = process.hrtime.bigint();
    const latencies = [];
    let firstWait = null;
    let buffer = '';
    let done = false;
    const req = request(url, { method: 'POST', headers: { ...headers, 'content-type': 'application/json', accept: 'text/event-stream', 'content-length': Buffer.byteLength(body) } }, (res) => {
      if (res.statusCode !== 200) {
        res.resume();
        return fail(new Error(`${url}: status ${res.statusCode}`));
      }
      res.setEncoding('utf8');
      res.on('data', (piece) => {
        const arrived = process.hrtime.bigint();
        buffer += piece;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const data = buffer.slice(0, end).replace(/^data: ?/, '');
          buffer = buffer.slice(end + 2);
          if (data === '[DONE]') {
            done = true;
            continue;
          }
          const parsed = JSON.parse(data);
          if (parsed.error) return fail(new Error(`${url}: ${JSON.stringify(parsed.error)}`));
          const content = parsed.choices?.[0]?.delta?.content;
          if (!content) continue;
          if (firstWait === null) firstWait = Number(arrived - started) / 1e6;
          latencies.push(Number(arrived - BigInt(content.trim())) / 1e6);
        }
      });
      res.on('end', () => (done && latencies.length === CHUNKS ? ok({ latencies, firstWait }) : fail(new Error(`${url}: ${latencies.length} of ${CHUNKS} deltas, done ${done}`))));
    });
    req.on('error', fail);
    req.end(body);
  });
}

async function round(url, headers) {
  const streams = await Promise.all(
    Array.from({ length: STREAMS }, (_, i) =>
      readStream(url, headers, JSON.stringify({ model: 'bench-model', stream: true, user: `thread:bench-${i}`, messages: [{ role: 'user', content: `Stream ${i}, please` }] }))),
  );
  return { latencies: streams.flatMap((s) => s.latencies), waits: streams.map((s) => s.firstWait) };
}

async function main() {
  if (!existsSync(serviceBinary)) return console.log(`stream forwarding: ${serviceBinary} is missing; build the account service`);
  const provider = fork(fileURLToPath(new URL('./streamingProvider.mjs', import.meta.url)), [String(CHUNKS), String(INTERVAL_MS)]);
  const ask = (message) => new Promise((ok) => { provider.once('message', ok); provider.send(message); });
  const { port } = await new Promise((ok) => provider.once('message', ok));
  const providerBase = `http://127.0.0.1:${port}/v1`;
  let service;
  try {
    service = await startService(serviceBinary);
    const account = await accountWithAgent(service, providerBase);
    const ways = {
      direct: { url: `${providerBase}/chat/completions`, headers: {} },
      service: { url: `${service.url}${account.completionsPath}`, headers: { cookie: account.cookie } },
    };
    const results = {
      direct: { latencies: [], waits: [], roundP99s: [], mostOpen: 0 },
      service: { latencies: [], waits: [], roundP99s: [], mostOpen: 0 },
    };
    // A warm-up of each way first: connections, the provider's record, the pools.
    for (const way of ['direct', 'service']) await round(ways[way].url, ways[way].headers);
    await ask('most-open');
    for (let r = 0; r < ROUNDS; r += 1) {
      for (const way of r % 2 ? ['service', 'direct'] : ['direct', 'service']) {
        const { latencies, waits } = await round(ways[way].url, ways[way].headers);
        results[way].latencies.push(...latencies);
        results[way].roundP99s.push(percentile(latencies, 99));
        results[way].waits.push(...waits);
        results[way].mostOpen = Math.max(results[way].mostOpen, (await ask('most-open')).mostOpen);
      }
    }
    const ms = (v) => `${v.toFixed(2)} ms`;
    console.log(`${STREAMS} concurrent streams of ${CHUNKS} deltas ${INTERVAL_MS} ms apart, ${ROUNDS} rounds each way (${results.service.latencies.length} deltas a way)`);
    for (const way of ['direct', 'service']) {
      const { latencies, waits, mostOpen } = results[way];
      console.log(`  ${way === 'direct' ? 'provider read directly' : 'through the account service'}: delta latency p50 ${ms(percentile(latencies, 50))}, p99 ${ms(percentile(latencies, 99))}, max ${ms(Math.max(...latencies))}; first delta after ${ms(percentile(waits, 50))} p50, ${ms(percentile(waits, 99))} p99; ${mostOpen} streams open at the provider at once`);
    }
    // A burst of other work on the machine lands in one round: the median of
    // the rounds' p99s keeps it from deciding the comparison.
    const roundP99 = (way) => median(results[way].roundP99s);
    console.log(`  p99 of each round, direct: ${results.direct.roundP99s.map((v) => v.toFixed(1)).join(', ')} ms; through the service: ${results.service.roundP99s.map((v) => v.toFixed(1)).join(', ')} ms`);
    console.log(`added by the service at p99 (median of the rounds): ${ms(roundP99('service') - roundP99('direct'))} (target under 5 ms); ratio ${(roundP99('service') / roundP99('direct')).toFixed(2)}`);
  } catch (error) {
    console.log(`stream forwarding: failed: ${error.message}`);
  } finally {
    await service?.stop();
    provider.kill();
  }
}

await main();
