import { hostGlobal } from './host.js';

export const getName = () => Promise.resolve('DravelUI');
export const getVersion = () => Promise.resolve('0.10.0');
// Links to other sites open in the system browser.
export const openUrl = (url) => hostGlobal().open(url);
