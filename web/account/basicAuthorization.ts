// "Basic" credentials with the user-id and password encoded as UTF-8, as the
// charset="UTF-8" form of RFC 7617 does: btoa on the raw text would throw on
// any character outside Latin-1.

function base64OfBytes(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function basicAuthorization(email: string, password: string): string {
  return `Basic ${base64OfBytes(new TextEncoder().encode(`${email}:${password}`))}`;
}
