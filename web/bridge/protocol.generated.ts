// Generated from protocol/commands.json by protocol/generate.mjs; do not edit.

/** Why a command failed: the `kind` of every rejection the host sends. */
export const FAILURE_KINDS = ["not_allowed","not_found","bad_arguments","scope","timeout","connect","dns","tls","cancelled","too_many_redirects","io","shortcut","clipboard","window","unavailable"] as const;
export type FailureKind = (typeof FAILURE_KINDS)[number];

/** Texts both sides send as the `message` of a rejection; `{name}` is filled in. */
export const MESSAGES = {
  "notAllowed": "Command {name} not allowed by ACL",
  "notFound": "Command {name} not found",
  "outOfScope": "url not allowed on the configured scope: {url}",
  "cancelled": "Request cancelled",
  "hostNotFound": "error sending request: the server's name was not found",
  "connectRefused": "error sending request: the server refused the connection",
  "connectTimedOut": "error sending request: connecting to the server timed out",
  "timedOut": "error sending request: the server did not answer in time",
  "secureConnection": "error sending request: the secure connection failed",
  "connectionLost": "error sending request: the connection was lost",
  "badResponse": "error sending request: the server's answer is not valid HTTP",
  "transferFailed": "error sending request",
  "hostUnavailable": "The desktop host is not available",
  "noReply": "The desktop host sent no reply"
} as const;

export interface ClipboardImagePayload { data_url: string; width: number; height: number }

export interface ShortcutBinding { shortcut: string; chosen: boolean; bound: boolean }

export interface HttpClientConfig { method: string; url: string; headers: [string, string][]; data: number[] | null; maxRedirections?: number; connectTimeout?: number; proxy?: unknown; danger?: unknown }

export interface HttpFetchSendAnswer { status: number; statusText?: string; url: string; headers: [string, string][]; rid: number }

export interface ListenTarget { kind: string }

export interface CommandSignatures {
  'get_desktop_shortcut': { args: Record<string, never>; result: string };
  'get_shortcut_bindings': { args: Record<string, never>; result: ShortcutBinding[] };
  'set_desktop_shortcut': { args: { shortcut: string }; result: string };
  'read_clipboard_image': { args: Record<string, never>; result: ClipboardImagePayload | null };
  'show_command_bar': { args: Record<string, never>; result: null };
  'hide_command_bar': { args: Record<string, never>; result: null };
  'quit_app': { args: Record<string, never>; result: null };
  'plugin:window|set_ignore_cursor_events': { args: { label: string; value: boolean }; result: null };
  'plugin:window|is_visible': { args: { label: string }; result: boolean };
  'plugin:event|listen': { args: { event: string; target: ListenTarget; handler: number }; result: number };
  'plugin:event|unlisten': { args: { event: string; eventId: number }; result: null };
  'plugin:autostart|is_enabled': { args: Record<string, never>; result: boolean };
  'plugin:autostart|enable': { args: Record<string, never>; result: null };
  'plugin:http|fetch': { args: { clientConfig: HttpClientConfig }; result: number };
  'plugin:http|fetch_send': { args: { rid: number }; result: HttpFetchSendAnswer };
  'plugin:http|fetch_read_body': { args: { rid: number }; result: Uint8Array | number[] };
  'plugin:http|fetch_cancel': { args: { rid: number }; result: null };
  'plugin:http|fetch_cancel_body': { args: { rid: number }; result: null };
}

/** Every command with the names of its arguments. */
export const COMMAND_ARGUMENTS = {
  "get_desktop_shortcut": [],
  "get_shortcut_bindings": [],
  "set_desktop_shortcut": [
    "shortcut"
  ],
  "read_clipboard_image": [],
  "show_command_bar": [],
  "hide_command_bar": [],
  "quit_app": [],
  "plugin:window|set_ignore_cursor_events": [
    "label",
    "value"
  ],
  "plugin:window|is_visible": [
    "label"
  ],
  "plugin:event|listen": [
    "event",
    "target",
    "handler"
  ],
  "plugin:event|unlisten": [
    "event",
    "eventId"
  ],
  "plugin:autostart|is_enabled": [],
  "plugin:autostart|enable": [],
  "plugin:http|fetch": [
    "clientConfig"
  ],
  "plugin:http|fetch_send": [
    "rid"
  ],
  "plugin:http|fetch_read_body": [
    "rid"
  ],
  "plugin:http|fetch_cancel": [
    "rid"
  ],
  "plugin:http|fetch_cancel_body": [
    "rid"
  ]
} as const;

/** The host's own commands (the rest are shell services: "plugin:<service>|<operation>"). */
export const HOST_COMMANDS = ["get_desktop_shortcut","get_shortcut_bindings","set_desktop_shortcut","read_clipboard_image","show_command_bar","hide_command_bar","quit_app"] as const;

/** Host events on the event bus. */
export const HOST_EVENTS = {
  "openCommandBar": "open-command-bar",
  "openSettings": "open-settings"
} as const;

/** The events that summon the command bar. */
export const SUMMONS_EVENTS = ["open-command-bar","open-settings"] as const;

/** The document previews run in, and the policy the host serves it with. */
export const PREVIEW_FRAME_PATH = "html-preview-frame.html";
export const PREVIEW_FRAME_POLICY = "default-src 'none'; script-src 'unsafe-inline' https:; style-src 'unsafe-inline' https:; font-src https: data:; img-src https: data: blob:; connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'self'; sandbox allow-scripts";
