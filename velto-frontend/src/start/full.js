// The start of every window but the overlays: the router, the head manager, the stores and the
// translators before the root.
import Root from '../Root.vue';
import { makePlugins } from './plugins.js';
import { startApp } from './start.js';

export const startFull = () => startApp(Root, makePlugins());
