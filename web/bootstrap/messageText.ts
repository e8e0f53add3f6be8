import { isValidElement, type ReactNode } from 'react';

/**
 * A notification's message as plain text: texts and numbers as they are,
 * lists joined with single spaces, rich content reduced to its text.
 */
export function messageText(node: ReactNode): string {
  if (node === null || node === undefined || typeof node === 'boolean') return '';
  if (typeof node === 'string' || typeof node === 'number' || typeof node === 'bigint') {
    return String(node);
  }
  if (Array.isArray(node)) {
    return node.map(messageText).filter((part) => part !== '').join(' ');
  }
  if (isValidElement<{ children?: ReactNode }>(node)) {
    const children = node.props.children;
    // Inside one element the pieces are already spaced as written.
    return Array.isArray(children) ? children.map(messageText).join('') : messageText(children);
  }
  return '';
}
