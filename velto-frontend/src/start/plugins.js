// The start plug-ins, in the order they run; each is awaited before the next.
import { createPinia } from 'pinia';
import { createRouter, createWebHistory } from 'vue-router';
import { i18nPlugin, payloadPlugin } from './steps.js';
import { createHead } from '@unhead/vue/client';
import { routes, layouts } from './routes.js';
import { bridgePlugin } from '../bridge/plugin.js';
import { makeTranslators } from '../texts/translate.js';
import { useEnvStore } from '../stores/env.js';
import { useConfigStore } from '../stores/config.js';
import { useUserSettingsStore } from '../stores/userSettings.js';
import { useAppStatusStore } from '../stores/appStatus.js';

const BUILD_CHECK_MS = 60 * 60 * 1000;

export function makePlugins() {
  let router;
  let reloadOnNavigation = false;
  return [
    payloadPlugin,
    ['head', (app) => app.use(createHead())],
    ['router', (app) => {
      router = createRouter({
        history: createWebHistory('/'),
        routes,
        scrollBehavior: () => ({ left: 0, top: 0, behavior: 'auto' }),
      });
      router.beforeEach((to) => {
        if (reloadOnNavigation) {
          globalThis.location.assign(to.fullPath);
          return false;
        }
        return true;
      });
      app.use(router);
    }],
    ['payload-prefetch', () => {}],
    ['build-check', async () => {
      const read = async (path) => (await fetch(`/_build/builds/${path}`)).json();
      const check = async () => {
        try {
          const [latest, running] = await Promise.all([read('latest.json'), read(`meta/${__DRAVEL_BUILD_ID__}.json`)]);
          if (latest.id !== running.id) reloadOnNavigation = true;
        } catch (e) {
          console.warn('[build-check] error:', e);
        }
      };
      setTimeout(() => {
        check();
        setInterval(check, BUILD_CHECK_MS);
      }, BUILD_CHECK_MS);
    }],
    ['stores', (app) => {
      app.use(createPinia());
      app.provide('stores', { useEnvStore, useConfigStore, useUserSettingsStore, useAppStatusStore });
    }],
    ['global-components', () => {}],
    ['layout-prefetch', () => {
      router.beforeEach(async (to) => {
        if (to.meta.layout && layouts[to.meta.layout]) await layouts[to.meta.layout]();
      });
    }],
    i18nPlugin,
    ['chunk-reload', () => {
      router.onError((error, to) => {
        if (/dynamically imported module|Importing a module script failed|error loading/i.test(String(error?.message)))
          globalThis.location.assign(to.fullPath);
      });
    }],
    // The kit's components are imported by the pages that show them (src/kit).
    ['component-kit', () => {}],
    ['key-prefix-translator', (app) => {
      const { i18nPrefixT } = makeTranslators(app.config.globalProperties.$i18n.global ?? app.config.globalProperties.$i18n);
      app.provide('i18nPrefixT', i18nPrefixT);
      app.config.globalProperties.i18nPrefixT = i18nPrefixT;
    }],
    ['bridge', (app) => bridgePlugin(app, { configStore: useConfigStore })],
  ];
}
