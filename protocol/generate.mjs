#!/usr/bin/env node
// Turns protocol/commands.json into the declarations each side compiles:
//   node protocol/generate.mjs cpp <header>   the host's C++ header (build time)
//   node protocol/generate.mjs ts [<file>]    web/bridge/protocol.generated.ts
//   node protocol/generate.mjs check          fails when the TypeScript is stale
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const PROTOCOL_FILE = join(here, 'commands.json');
export const TS_FILE = join(here, '..', 'web', 'bridge', 'protocol.generated.ts');

export function readProtocol(file = PROTOCOL_FILE) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

const banner = (comment) => `${comment} Generated from protocol/commands.json by protocol/generate.mjs; do not edit.\n`;

// "plugin:http|fetch_send" -> "HttpFetchSend"; "not_allowed" -> "NotAllowed".
const pascal = (name) =>
  name
    .replace(/^plugin:/, '')
    .split(/[^A-Za-z0-9]+/)
    .filter(Boolean)
    .map((part) => part[0].toUpperCase() + part.slice(1))
    .join('');

const optional = (type) => type.endsWith('?');
const bare = (type) => type.replace(/\?$/, '');

function tsType(type) {
  return bare(type)
    .replace(/\binteger\b/g, 'number')
    .replace(/\bbytes\b/g, 'Uint8Array | number[]');
}

function tsFields(fields) {
  const entries = Object.entries(fields);
  if (entries.length === 0) return 'Record<string, never>';
  const key = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : `'${name}'`);
  return `{ ${entries.map(([name, type]) => `${key(name)}${optional(type) ? '?' : ''}: ${tsType(type)}`).join('; ')} }`;
}

function checkTypes(protocol) {
  const known = new Set(['string', 'boolean', 'integer', 'number', 'null', 'bytes', 'unknown', ...Object.keys(protocol.types)]);
  const uses = [
    ...Object.values(protocol.types).flatMap((fields) => Object.values(fields)),
    ...Object.values(protocol.commands).flatMap((c) => [...Object.values(c.args), c.result]),
    ...Object.values(protocol.events).map((e) => e.payload),
  ];
  for (const use of uses) {
    for (const word of bare(use).match(/[A-Za-z_]\w*/g) ?? []) {
      if (!known.has(word)) throw new Error(`protocol: unknown type ${word} in "${use}"`);
    }
  }
  const kinds = new Set(Object.keys(protocol.failures));
  for (const [name, command] of Object.entries(protocol.commands)) {
    for (const kind of command.failures ?? []) {
      if (!kinds.has(kind)) throw new Error(`protocol: ${name} names the unknown failure ${kind}`);
    }
  }
}

export function renderTs(protocol) {
  checkTypes(protocol);
  const lines = [banner('//')];
  const kinds = Object.keys(protocol.failures);
  lines.push('/** Why a command failed: the `kind` of every rejection the host sends. */');
  lines.push(`export const FAILURE_KINDS = ${JSON.stringify(kinds)} as const;`);
  lines.push('export type FailureKind = (typeof FAILURE_KINDS)[number];\n');
  lines.push('/** Texts both sides send as the `message` of a rejection; `{name}` is filled in. */');
  lines.push(`export const MESSAGES = ${JSON.stringify(protocol.messages, null, 2)} as const;\n`);
  for (const [name, fields] of Object.entries(protocol.types)) {
    lines.push(`export interface ${name} ${tsFields(fields)}\n`);
  }
  lines.push('export interface CommandSignatures {');
  for (const [name, command] of Object.entries(protocol.commands)) {
    lines.push(`  '${name}': { args: ${tsFields(command.args)}; result: ${tsType(command.result)} };`);
  }
  lines.push('}\n');
  lines.push('/** Every command with the names of its arguments. */');
  const argNames = Object.fromEntries(Object.entries(protocol.commands).map(([n, c]) => [n, Object.keys(c.args)]));
  lines.push(`export const COMMAND_ARGUMENTS = ${JSON.stringify(argNames, null, 2)} as const;\n`);
  lines.push("/** The host's own commands (the rest are shell services: \"plugin:<service>|<operation>\"). */");
  const host = Object.entries(protocol.commands).filter(([, c]) => c.host).map(([n]) => n);
  lines.push(`export const HOST_COMMANDS = ${JSON.stringify(host)} as const;\n`);
  lines.push('/** Host events on the event bus. */');
  const events = Object.fromEntries(Object.entries(protocol.events).map(([n, e]) => [e.name, n]));
  lines.push(`export const HOST_EVENTS = ${JSON.stringify(events, null, 2)} as const;\n`);
  const summons = Object.entries(protocol.events).filter(([, e]) => e.summons).map(([n]) => n);
  lines.push('/** The events that summon the command bar. */');
  lines.push(`export const SUMMONS_EVENTS = ${JSON.stringify(summons)} as const;\n`);
  lines.push('/** The document previews run in, and the policy the host serves it with. */');
  lines.push(`export const PREVIEW_FRAME_PATH = ${JSON.stringify(protocol.previewFrame.path)};`);
  lines.push(`export const PREVIEW_FRAME_POLICY = ${JSON.stringify(previewFramePolicy(protocol))};`);
  return `${lines.join('\n')}\n`;
}

const cppString = (text) => JSON.stringify(text);
const previewFramePolicy = (protocol) => protocol.previewFrame.policy.join('; ');

export function renderCpp(protocol) {
  checkTypes(protocol);
  const kinds = Object.keys(protocol.failures);
  const commands = Object.entries(protocol.commands);
  const host = commands.filter(([, c]) => c.host).map(([n]) => n);
  const out = [];
  out.push('#pragma once');
  out.push(banner('//').trimEnd());
  out.push('#include <array>\n#include <optional>\n#include <string_view>\n');
  out.push('namespace pelko::protocol {\n');
  out.push('// Why a command failed; the page receives {kind, message}.');
  out.push('enum class FailureKind {');
  for (const kind of kinds) out.push(`  ${pascal(kind)},  // ${protocol.failures[kind]}`);
  out.push('};\n');
  out.push('constexpr std::string_view failure_kind_name(FailureKind kind) {');
  out.push('  switch (kind) {');
  for (const kind of kinds) out.push(`    case FailureKind::${pascal(kind)}:\n      return ${cppString(kind)};`);
  out.push('  }');
  out.push('  return "io";');
  out.push('}\n');
  out.push('constexpr std::optional<FailureKind> failure_kind_named(std::string_view name) {');
  for (const kind of kinds) out.push(`  if (name == ${cppString(kind)}) return FailureKind::${pascal(kind)};`);
  out.push('  return std::nullopt;');
  out.push('}\n');
  out.push('// Texts the host sends as messages; "{name}"-style fields are filled in.');
  for (const [name, text] of Object.entries(protocol.messages)) {
    out.push(`inline constexpr std::string_view k${pascal(name)}Message = ${cppString(text)};`);
  }
  out.push('');
  out.push('// Every command the page sends.');
  for (const [name] of commands) out.push(`inline constexpr std::string_view k${pascal(name)} = ${cppString(name)};`);
  out.push('');
  out.push("// The host's own commands, answered by the host dispatcher.");
  out.push(`inline constexpr std::array<std::string_view, ${host.length}> kHostCommands{`);
  out.push(`    ${host.map((n) => `k${pascal(n)}`).join(', ')}};\n`);
  out.push('// Shell service commands the page sends; each must have a handler.');
  const services = commands.filter(([, c]) => !c.host).map(([n]) => n);
  out.push(`inline constexpr std::array<std::string_view, ${services.length}> kServiceCommands{`);
  out.push(`    ${services.map((n) => `k${pascal(n)}`).join(', ')}};\n`);
  out.push('// Host events.');
  for (const [name] of Object.entries(protocol.events)) {
    out.push(`inline constexpr std::string_view k${pascal(name)} = ${cppString(name)};`);
  }
  out.push('\n// The document previews run in, and the policy the host serves it with.');
  out.push(`inline constexpr std::string_view kPreviewFramePath = ${cppString(`/${protocol.previewFrame.path}`)};`);
  out.push(`inline constexpr std::string_view kPreviewFramePolicy =\n    ${cppString(previewFramePolicy(protocol))};`);
  out.push('\n}  // namespace pelko::protocol');
  return `${out.join('\n')}\n`;
}

function main([mode, target]) {
  const protocol = readProtocol();
  if (mode === 'cpp' && target) {
    writeFileSync(target, renderCpp(protocol));
  } else if (mode === 'ts') {
    writeFileSync(target ?? TS_FILE, renderTs(protocol));
  } else if (mode === 'check') {
    if (readFileSync(TS_FILE, 'utf8') !== renderTs(protocol)) {
      console.error('web/bridge/protocol.generated.ts is stale: run node protocol/generate.mjs ts');
      process.exit(1);
    }
  } else {
    console.error('usage: generate.mjs cpp <header> | ts [<file>] | check');
    process.exit(2);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
