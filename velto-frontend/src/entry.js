import 'virtual:kit-base.css';
import './styles/global.css';
import Root from './Root.vue';
import { makePlugins } from './start/plugins.js';
import { startApp } from './start/start.js';

startApp(Root, makePlugins());
