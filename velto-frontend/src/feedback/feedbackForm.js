// The feedback form as the engine takes it (POST "/vle/user-feedback"). No log folder goes along:
// the engine attaches the logs it finds itself.

export const FeedbackType = Object.freeze({
  bugReport: 'bugReport',
  featureRequest: 'featureRequest',
  crashReport: 'crashReport',
});

export const ResponseKind = Object.freeze({
  Ok: 'Ok',
  BadRequest: 'BadRequest',
  Unauthorized: 'Unauthorized',
  NotFound: 'NotFound',
  InternalError: 'InternalError',
  WebServerError: 'WebServerError',
});

export const ATTACHMENT_LIMIT_MB = 10;
export const ATTACHMENT_LIMIT_BYTES = ATTACHMENT_LIMIT_MB * 1024 * 1024;

export const exceedsAttachmentLimit = (files) =>
  Array.from(files).reduce((total, file) => total + file.size, 0) > ATTACHMENT_LIMIT_BYTES;

// RFC 4648 Base64, standard alphabet, with padding.
export function base64(bytes) {
  const CHUNK = 0x8000;
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return globalThis.btoa(binary);
}

export async function readAttachment(file) {
  return { name: file.name, type: file.type || '', data: base64(new Uint8Array(await file.arrayBuffer())) };
}

export const buildFeedbackForm = (state, attachFiles) => ({
  feedback_type: state.kind,
  user: state.name,
  email: state.email,
  title: state.title,
  description: state.details,
  is_send_infos: state.sendInfos,
  attach_files: attachFiles,
});

// Only an answer of kind Ok is a success; a failed request is a failure too.
export const isSubmitted = (answer) => answer?.kind === ResponseKind.Ok;
