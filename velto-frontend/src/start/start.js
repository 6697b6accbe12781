// Start of a page: the plug-ins one after another, then the root on the mount element. A plug-in
// that throws is recorded and the root shows the error page.
import { createApp, shallowRef } from 'vue';

export const appError = shallowRef(null);

export async function startApp(Root, plugins, mountSelector = '#__app', rootProps = undefined) {
  const app = createApp(Root, rootProps);
  app.config.errorHandler = (error) => {
    console.error('[app] error:', error);
    appError.value = error;
  };
  for (const [name, run] of plugins) {
    try {
      await run(app);
    } catch (error) {
      console.error(`[start] plug-in ${name} failed:`, error);
      appError.value = error;
    }
  }
  const router = app.config.globalProperties.$router;
  if (router) await router.isReady().catch(() => {});
  app.mount(mountSelector);
  return app;
}
