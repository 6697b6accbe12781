// The UI host's windows, read from its window table at build time (tools/make-vocabulary.mjs):
// the labels pages name in the UI host's window requests, and the page each window opens.
import { BUILT_IN_WINDOWS } from '../generated/vocabulary.js';

export { BuiltInWindow } from '../generated/vocabulary.js';

// The page path the window `label` opens.
export const windowPage = (label) => BUILT_IN_WINDOWS.find((w) => w.label === label)?.page;
