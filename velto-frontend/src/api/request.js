// The request envelope as pages build it, and the window events pages listen to.

export const RequestMethod = Object.freeze({
  GET: 'GET',
  PUT: 'PUT',
  POST: 'POST',
  DELETE: 'DELETE',
});

const given = (value) => value !== undefined && value !== null;

export class VlRequest {
  constructor({ method, path, data, headers } = {}) {
    this.method = method;
    this.path = path;
    this.data = given(data) ? data : {};
    this.headers = given(headers) ? headers : {};
  }

  // A copy with the members `changes` gives; an absent or null member keeps this one's.
  extend(changes = {}) {
    const pick = (name) => (given(changes[name]) ? changes[name] : this[name]);
    return new VlRequest({
      method: pick('method'),
      path: pick('path'),
      data: pick('data'),
      headers: pick('headers'),
    });
  }
}

export const HandledRequestEvent = Object.freeze({
  postKeysetRecording: 'POST:/vlf/keyset/recording',
  putLocale: 'PUT:/vlf/locale',
  postConfigReloaded: 'POST:/vlf/config/reloaded',
  postConfigError: 'POST:/vlf/config/error',
  postLayerChanged: 'POST:/vlf/layer/changed',
  postKeySequenceProgress: 'POST:/vlf/key-sequence/progress',
  putUpdaterDownloadProgress: 'PUT:/vlf/updater/download-progress',
  putUpdaterError: 'PUT:/vlf/updater/error',
  putUpdaterCheckResult: 'PUT:/vlf/updater/check-result',
});
