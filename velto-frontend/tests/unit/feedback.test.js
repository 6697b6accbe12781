import { describe, expect, test } from 'vitest';
import {
  ATTACHMENT_LIMIT_BYTES,
  base64,
  buildFeedbackForm,
  exceedsAttachmentLimit,
  isSubmitted,
  readAttachment,
} from '../../src/feedback/feedbackForm.js';

const bytes = (text) => new TextEncoder().encode(text);

describe('feedback form', () => {
  test.each([
    ['', ''],
    ['f', 'Zg=='],
    ['fo', 'Zm8='],
    ['foo', 'Zm9v'],
    ['foobar', 'Zm9vYmFy'],
  ])('Base64 of "%s" is "%s"', (text, encoded) => {
    expect(base64(bytes(text))).toBe(encoded);
  });

  test('Base64 of every byte value, and of a file larger than one encoding chunk', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(base64(all)).toBe(Buffer.from(all).toString('base64'));
    const large = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 31) & 0xff);
    expect(base64(large)).toBe(Buffer.from(large).toString('base64'));
  });

  test('the limit is 10 MiB for what is picked in one go', () => {
    expect(ATTACHMENT_LIMIT_BYTES).toBe(10_485_760);
    expect(exceedsAttachmentLimit([{ size: 10_485_760 }])).toBe(false);
    expect(exceedsAttachmentLimit([{ size: 10_485_761 }])).toBe(true);
    expect(exceedsAttachmentLimit([{ size: 5_242_880 }, { size: 5_242_881 }])).toBe(true);
    expect(exceedsAttachmentLimit([])).toBe(false);
  });

  test('an attachment: its name, its media type or "", its content in Base64', async () => {
    const file = new File([bytes('log line\n')], 'engine.log', { type: '' });
    expect(await readAttachment(file)).toEqual({ name: 'engine.log', type: '', data: 'bG9nIGxpbmUK' });
    const png = new File([Uint8Array.of(0x89, 0x50)], 'shot.png', { type: 'image/png' });
    expect((await readAttachment(png)).type).toBe('image/png');
  });

  test('the members in order, and no log folder', () => {
    const form = buildFeedbackForm(
      { kind: 'featureRequest', name: 'Ann', email: 'a@b', title: 'T', details: 'D', sendInfos: false },
      [{ name: 'x', type: '', data: '' }],
    );
    expect(Object.keys(form)).toEqual(['feedback_type', 'user', 'email', 'title', 'description', 'is_send_infos', 'attach_files']);
    expect(form).toEqual({ feedback_type: 'featureRequest', user: 'Ann', email: 'a@b', title: 'T', description: 'D', is_send_infos: false, attach_files: [{ name: 'x', type: '', data: '' }] });
  });

  test.each([
    [{ code: 0, kind: 'Ok' }, true],
    [{ code: 550, kind: 'WebServerError' }, false],
    [{ code: 500, kind: 'InternalError' }, false],
    [{ code: 400, kind: 'BadRequest' }, false],
    [null, false],
  ])('answer %j is a success: %s', (answer, ok) => {
    expect(isSubmitted(answer)).toBe(ok);
  });
});
