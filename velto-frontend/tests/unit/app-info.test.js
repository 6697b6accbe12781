import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { pollAfterEachAnswer, shownValue } from '../../src/appinfo/poll.js';

describe('app information polling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('asks again 500 ms after each answer, never while one is outstanding', async () => {
    let answer;
    const fetchOnce = vi.fn(() => new Promise((r) => (answer = r)));
    const stop = pollAfterEachAnswer(fetchOnce, 500);
    await vi.advanceTimersByTimeAsync(500);
    expect(fetchOnce).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(fetchOnce).toHaveBeenCalledTimes(1);
    answer();
    await vi.advanceTimersByTimeAsync(499);
    expect(fetchOnce).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchOnce).toHaveBeenCalledTimes(2);
    stop();
    answer();
    await vi.advanceTimersByTimeAsync(5000);
    expect(fetchOnce).toHaveBeenCalledTimes(2);
  });

  test('a fetch that throws does not end the polling', async () => {
    const fetchOnce = vi.fn(() => Promise.reject(new Error('gone')));
    const stop = pollAfterEachAnswer(fetchOnce, 500);
    await vi.advanceTimersByTimeAsync(1500);
    expect(fetchOnce).toHaveBeenCalledTimes(3);
    stop();
  });

  test.each([[undefined, '—'], [null, '—'], ['', '—'], ['Code', 'Code'], [0, '0']])('%s is shown as %s', (value, shown) => {
    expect(shownValue(value)).toBe(shown);
  });
});
