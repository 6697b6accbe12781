// The windows that float over other programs, in rows as the other pages' (routes.js). Such a
// window starts lean, its page alone with no router (overlay.js), from a document of its own (the
// shell with overlay-entry.js for its script, see vite.config.js) that loads none of the other
// pages' start. `texts`: the loaders of each locale's part of the text table the page shows, read
// without the translation runtime (none for a page that shows no text).
const hudTexts = {
  'en-US': () => import('../texts/en-US.js?only=dravel.key_sequences'),
  'zh-CN': () => import('../texts/zh-CN.js?only=dravel.key_sequences'),
};

export const OVERLAY_ROWS = [
  ['hud', '/hud', null, () => import('../pages/hud.vue'), { start: 'overlay', texts: hudTexts }],
  ['toast', '/toast', null, () => import('../pages/toast.vue'), { start: 'overlay' }],
];

export const toRoutes = (rows) =>
  rows.map(([name, path, layout, component, overlay]) => ({ name, path, meta: { ...(layout ? { layout } : {}), ...overlay }, component }));

// The route of a document path ('/hud' and '/hud/' alike) in `routes`, or none.
export const routeOf = (routes, pathname) => {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  return routes.find((r) => r.path === path);
};
