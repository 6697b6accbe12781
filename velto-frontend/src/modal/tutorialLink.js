// Links that arrive as data are opened in the system browser only when they lead to the
// product's own site over https; anything else (another host, a file, a script address) is dropped.
import { SITE } from '../texts/site.js';

const siteHost = new URL(SITE).hostname;

export function isProductSiteUrl(text) {
  if (typeof text !== 'string' || text === '') return false;
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  return (
    url.protocol === 'https:' &&
    url.username === '' &&
    url.password === '' &&
    url.port === '' &&
    (host === siteHost || host.endsWith(`.${siteHost}`))
  );
}
