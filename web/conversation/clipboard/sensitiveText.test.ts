import { describe, expect, it } from 'vitest';
import { isSensitiveText } from './sensitiveText';

// Fake secrets are assembled here at run time, so the repository holds no
// string that a secret scanner would take for a real one.
const CHARS = 'aB3dE5fG7hJ9kL2mN4pQ6rS8tU0vW1xY';
const tail = (length: number, chars = CHARS) => Array.from({ length }, (_, i) => chars[(i * 7) % chars.length]).join('');
const upperTail = (length: number) => tail(length, 'ABCDEFGHJKLMNPQRSTUVWXYZ234567');
const join = (...parts: string[]) => parts.join('');

describe('isSensitiveText', () => {
  // One row per format: a text that must never be recorded, and a near miss that must be.
  it.each([
    ['model provider key', join('s', 'k-', tail(40)), 'sk-learn is a library'],
    ['model provider project key', join('s', 'k-', 'proj-', tail(40)), 'the sk- prefix alone'],
    ['model provider key inside a command', `export KEY=${join('s', 'k-', 'ant-', tail(30))}`, 'task-force-meeting-notes-for-friday'],
    ['fast inference key', join('gs', 'k_', tail(48)), 'gsk_short'],
    ['hub token', join('h', 'f_', tail(34)), 'hf_is_a_prefix'],
    ['model provider API key', join('AI', 'za', tail(35)), 'AIzaSyShort'],
    ['code hosting personal token', join('gh', 'p_', tail(36)), 'ghp_ is how the token starts'],
    ['code hosting app token', join('gh', 's_', tail(36)), 'the ghs_short token'],
    ['code hosting fine-grained token', join('github', '_pat_', tail(60)), 'github_pat_ is a prefix'],
    ['code hosting project token', join('gl', 'pat-', tail(20)), 'glpat-abc'],
    ['chat workspace bot token', join('xo', 'xb-', '12345-67890-', tail(24)), 'xoxb-1'],
    ['chat workspace user token', join('xo', 'xp-', '12345-67890-', tail(24)), 'xoxo-hugs-and-kisses-for-everyone'],
    ['chat workspace app token', join('xa', 'pp-', '1-A0-', tail(30)), 'xapp-short'],
    ['cloud access key id', join('AK', 'IA', upperTail(16)), join('AK', 'IA', upperTail(12))],
    ['cloud temporary key id', `id=${join('AS', 'IA', upperTail(16))}`, 'ASIAN recipes for tonight'],
    ['payment secret key', join('s', 'k_live_', tail(24)), 'sk_live_'],
    ['payment restricted key', join('r', 'k_test_', tail(24)), 'rk_test_short'],
    ['payment webhook secret', join('wh', 'sec_', tail(32)), 'whsec_x'],
    ['package registry token', join('np', 'm_', tail(36)), 'npm_modules folder'],
    ['messenger bot token', join('123456789', ':', tail(35)), 'Order 1234567: shipped tomorrow'],
    ['password assignment', 'password=hunter2', 'Forgot your password? Reset it here.'],
    ['password with colon', 'Password: correct horse', 'password reset link sent'],
    ['database password variable', 'DB_PASSWORD="hunter2"', 'the password field is empty'],
    ['JSON secret', '{"client_secret": "abc"}', 'a secret garden'],
    ['api key with a hyphen', 'api-key: 1234', 'the API is key to this'],
    ['api key in one word', 'APIKEY=1234', 'apikey'],
    ['access token', 'access_token=abc.def', 'access tokens expire'],
    ['refresh token', 'refreshToken: abc', 'refresh the token list'],
    ['bot token', 'BOT_TOKEN = abc', 'the bot token is in the vault'],
    ['opaque key', join(tail(30), 'Z9', tail(30)), `${'a'.repeat(60)}`],
    ['opaque base64 key', join('Qm', tail(50), '+/=='), 'https://example.com/a-very-long-path/with/many/segments/and/Digits/123'],
  ])('%s', (_label, secret, nearMiss) => {
    expect(isSensitiveText(secret)).toBe(true);
    expect(isSensitiveText(nearMiss)).toBe(false);
  });

  it('sees through zero-width characters and surrounding space', () => {
    expect(isSensitiveText(` \u200Bpass\u200Bword = x\u200B `)).toBe(true);
  });

  it('treats an opaque key with white space, or without digits, as text', () => {
    const long = tail(70);
    expect(isSensitiveText(`${long.slice(0, 35)} ${long.slice(35)}`)).toBe(false);
    expect(isSensitiveText('AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGhIjKlMnOpQrStUvWxYzAbCdEf')).toBe(false);
  });
});
