import { describe, expect, it } from 'vitest';
import { completionBody, contentOf, readCompletion } from './completion';

describe('completion body', () => {
  it('sends text alone, or parts with images and files told apart', () => {
    const image = { url: 'https://f/x.JPG?sig=1', name: 'x' };
    const file = { url: 'https://f/report.pdf', name: 'report.pdf', contentType: 'application/pdf' };
    expect(contentOf({ role: 'user', text: '  hi  ' }).content).toBe('hi');
    expect(contentOf({ role: 'user', text: ' ', attachments: [image, file] }).content).toEqual([
      { type: 'image_url', image_url: image },
      { type: 'file_url', file_url: file },
    ]);
    expect(completionBody('abc', [])).toEqual({ model: 'tarnix-chat', messages: [], stream: false, user: 'thread:abc' });
  });
});

describe('readCompletion', () => {
  it.each([
    [{ choices: [{ message: { content: '' } }, { message: { content: ' two ' } }], creditsCharged: 2.6 }, 'two', 3],
    [{ choices: [], credits_charged: 4 }, '', 4],
    [{ choices: [{ message: { content: 'x' } }], creditsCharged: 0, credits_charged: 5 }, 'x', 5],
    [{ choices: [{ message: { content: 'x' } }], creditsCharged: Number.NaN }, 'x', null],
    [null, '', null],
  ])('%#', (response, text, credits) => {
    expect(readCompletion(response)).toMatchObject({ text, creditsCharged: credits });
  });

  it('keeps the notices that are text', () => {
    expect(readCompletion({ notices: ['Coder cannot see images.', 3, ' '] }).notices).toEqual(['Coder cannot see images.']);
    expect(readCompletion({}).notices).toEqual([]);
  });

  it('ignores routing ids that are not finite numbers', () => {
    expect(readCompletion({ selectedAgentId: Number.NaN, selectedOrganizationId: 3 })).toMatchObject({
      selectedAgentId: null,
      selectedOrganizationId: 3,
    });
  });
});
